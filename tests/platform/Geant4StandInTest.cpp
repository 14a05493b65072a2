// The Geant4 stand-in: its event file, the UI commands and macros, the particle source commands,
// the field manager's accuracy rules and the replay of recorded events through user actions.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "G4Event.hh"
#include "G4FieldManager.hh"
#include "G4GeneralParticleSource.hh"
#include "G4IonTable.hh"
#include "G4Material.hh"
#include "G4ParticleDefinition.hh"
#include "G4Run.hh"
#include "G4RunManager.hh"
#include "G4StandInParticles.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4UImanager.hh"
#include "G4UserEventAction.hh"
#include "G4UserRunAction.hh"
#include "G4UserSteppingAction.hh"
#include "G4UserTrackingAction.hh"
#include "G4VPhysicalVolume.hh"
#include "G4VUserActionInitialization.hh"
#include "G4VUserDetectorConstruction.hh"
#include "G4VUserPhysicsList.hh"
#include "G4VUserPrimaryGeneratorAction.hh"
#include "platform/geant4/ReplayEventFile.h"
#include "support/ScratchDirectory.h"

namespace {

// MPI must be running before the first call, as MPI_Comm_rank requires. The replay test picks its
// expected events by this number, because an event line may be bound to one rank.
int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- Event file -------------------------------------------------------------------------------

struct BadFileCase {
  const char* name;
  // The whole input file as one string, with \n ending each record.
  const char* text;
  // A fragment is enough, since the test searches for it anywhere in the error.
  const char* message;  // what the error says after "events.dat line N: "
  int line;
};

class ReplayFileRefuses : public testing::TestWithParam<BadFileCase> {};

// Runs once per BadFileCase. The reader reports a fault through its returned string, which has to
// name the file as it was passed in and the line where reading failed.
TEST_P(ReplayFileRefuses, NamingFileLineAndFault) {
  std::istringstream in(GetParam().text);
  G4ReplayFile file;
  const std::string error = ReadReplayEvents(in, "events.dat", file);
  const std::string where = "events.dat line " + std::to_string(GetParam().line) + ": ";
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  // Any other result, npos included, means the error does not open with the file and line.
  EXPECT_EQ(error.rfind(where, 0), 0u) << error;
  EXPECT_TRUE(Contains(error, GetParam().message)) << error;
}

constexpr const char* goodStep = "step 1 e- -1 0 0 0 0 0 1 0.5 0.1 0 Si\n";

// A full step line has 14 fields, the word "step" included: track, particle, charge, start point x
// y z, end point x y z, kinetic energy, energy deposit, non-ionizing deposit and material. A new
// case should carry just the fault it is meant to show, or another message may come first. The
// lambda at the end turns the case name into the test name, so names must be unique and consist of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayFileRefuses,
    testing::Values(
        BadFileCase{"StepBeforeEvent", "material Si 2.33\nstep 1 e- -1 0 0 0 0 0 1 1 0 0 Si\n",
                    "a step comes before the first event line", 2},
        BadFileCase{"MissingField", "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 0 Si\n", "a step line is",
                    2},
        BadFileCase{"NumberWithTail", "event 0\nstep 1 e- -1 0 0 0 0 0 1mm 1 0 0 Si\n",
                    "finite numbers", 2},
        BadFileCase{"InfiniteNumber", "event 0\nstep 1 e- -1 0 0 0 0 0 inf 1 0 0 Si\n",
                    "finite numbers", 2},
        BadFileCase{"TrackZero", "event 0\nstep 0 e- -1 0 0 0 0 0 1 1 0 0 Si\n",
                    "track number of 1 or more", 2},
        // The field and its text are named.
        BadFileCase{"CoordinateAsWord", "event 0\n\nstep 1 e- -1 0 zero 0 0 0 1 1 0 0 Si\n",
                    "the y0 \"zero\" is not a finite number", 3},
        BadFileCase{"DepositAsWord", "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 0,5 0 Si\n",
                    "the energy deposit \"0,5\" is not a finite number", 2},
        BadFileCase{"TrackAsWord", "event 0\nstep one e- -1 0 0 0 0 0 1 1 0 0 Si\n",
                    "the track \"one\" is not a number of 1 or more", 2},
        BadFileCase{"FieldCount", "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 0 Si\n",
                    "this one has 13 fields, not 14", 2},
        BadFileCase{"NegativeDeposit", "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 -0.1 0 Si\n",
                    "energies cannot be negative", 2},
        BadFileCase{"NielAboveDeposit", "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 0.1 0.2 Si\n",
                    "cannot exceed the energy deposit", 2},
        BadFileCase{"TrackResumed",
                    "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 0 0 Si\n"
                    "step 2 e- -1 0 0 0 0 0 1 1 0 0 Si\nstep 1 e- -1 0 0 1 0 0 2 1 0 0 Si\n",
                    "track 1 continues after another track's steps", 4},
        BadFileCase{
            "ParticleChanges",
            "event 0\nstep 1 e- -1 0 0 0 0 0 1 1 0 0 Si\nstep 1 e+ 1 0 0 1 0 0 2 1 0 0 Si\n",
            "track 1 was a e-, not a e+", 3},
        BadFileCase{"NegativeSource", "event -1\n", "source index and rank of 0 or more", 1},
        BadFileCase{"BadRank", "# header\n\nevent 0 one\n", "source index and rank of 0 or more",
                    3},
        BadFileCase{"ZeroDensity", "material Si 0\n", "positive density", 1},
        BadFileCase{"MaterialTwice", "material Si 2.33\nmaterial Si 2.33\n",
                    "material \"Si\" is defined twice", 2},
        BadFileCase{"UnknownRecord", "event 0\nstap 1\n", "unknown record \"stap\"", 2}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

// The sample also covers layout: a comment after a record, runs of several spaces, and an event
// line with and without a rank.
TEST(ReplayFile, ReadsMaterialsEventsTracksAndSteps) {
  std::istringstream in(
      "# two events\n"
      "material Si 2.33   # silicon\n"
      "event 3\n"
      "step 1 e- -1  0 0 0  0 0 1  0.5 0.1 0.01 Si\n"
      "step 1 e- -1  0 0 1  0 0 2  0   0.5 0    Si\n"
      "step 2 gamma 0  0 0 2  1 0 2  1 0 0 Si\n"
      "event 0 1\n");
  G4ReplayFile file;
  ASSERT_EQ(ReadReplayEvents(in, "events.dat", file), "");
  ASSERT_EQ(file.materials.size(), 1u);
  EXPECT_EQ(file.materials[0].density, 2.33);
  ASSERT_EQ(file.events.size(), 2u);
  EXPECT_EQ(file.events[0].sourceIndex, 3);
  // An event line without a rank reads as -1, which is distinct from rank 0.
  EXPECT_EQ(file.events[0].rank, -1);
  EXPECT_EQ(file.events[1].rank, 1);
  // An event with no step lines is kept, with an empty track list, and is not dropped.
  EXPECT_TRUE(file.events[1].tracks.empty());
  const auto& tracks = file.events[0].tracks;
  // Consecutive steps with the same track number form one track: the three step lines give track 1
  // with two steps and track 2 with one.
  ASSERT_EQ(tracks.size(), 2u);
  ASSERT_EQ(tracks[0].steps.size(), 2u);
  EXPECT_EQ(tracks[0].particle, "e-");
  EXPECT_EQ(tracks[0].steps[0].nonIonizingDeposit, 0.01);
  EXPECT_EQ(tracks[0].steps[1].pre[2], 1.0);
  EXPECT_EQ(tracks[0].steps[1].line, 5);
  EXPECT_EQ(tracks[1].trackId, 2);
}

// --- UI commands, macros and the particle source --------------------------------------------

class UiTest : public testing::Test {
protected:
  // The particles must exist before a command such as "/gps/particle proton" can find one by name.
  // The UI manager is reached through a global pointer and outlives each test, so its log of
  // applied commands is emptied here to keep earlier tests out of it.
  void SetUp() override {
    G4ConstructStandInParticles();
    ui->ClearAppliedCommands();
  }
  G4int Apply(const std::string& line) { return ui->ApplyCommand(line); }

  G4UImanager* ui = G4UImanager::GetUIpointer();
  ScratchDirectory dir;
  // Built afresh with the fixture for each test, and the object the "/gps/" commands act on. It
  // starts with one source of its own, at index 0, so the first source added gets index 1.
  G4GeneralParticleSource gps;
};

TEST_F(UiTest, LoopSetsTheAliasForEveryPointAndMacrosStopAtTheFirstFailure) {
  // With the default source this makes four, at indices 0 to 3, so the loop below can select 1, 2
  // and 3.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Apply("/gps/source/add 1.0"), 0);
  ScratchDirectory::Write("point.mac",
                          "# one point\n\n  /gps/source/set {pointID}\n"
                          "/gps/source/intensity {pointID}\n");
  // The loop arguments are first value, last value and increment, the last value included. On the
  // pass with pointID 2, the macro selects source 2 and gives it intensity 2, which is why
  // intensity and index agree afterwards.
  EXPECT_EQ(Apply("/control/loop point.mac pointID 1 3 1"), 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(gps.GetSourceIntensity(i), i);
  EXPECT_EQ(gps.GetSourceIntensity(0), 1.0);
  bool sawSet2 = false;
  // The log holds commands after alias substitution, so the search is for "set 2" and not for "set
  // {pointID}".
  for (const G4AppliedCommand& c : ui->GetAppliedCommands()) {
    sawSet2 = sawSet2 || (c.command == "/gps/source/set 2" && c.status == 0);
  }
  EXPECT_TRUE(sawSet2);

  ScratchDirectory::Write("stops.mac",
                          "/gps/source/intensity 7\n/gps/source/set 9\n/gps/source/intensity 8\n");
  // The loop left source 3 selected. Going back to 0 makes the first line of stops.mac change
  // source 0, where the checks below look for it.
  ASSERT_EQ(Apply("/gps/source/set 0"), 0);
  // Only indices 0 to 3 exist, so selecting 9 fails, and the macro command returns the status of
  // the line that stopped it.
  EXPECT_EQ(Apply("/control/execute stops.mac"), fParameterOutOfRange);
  EXPECT_EQ(gps.GetSourceIntensity(0), 7.0);  // the line after the failure never ran
  EXPECT_NE(Apply("/control/execute missing.mac"), 0);
}

struct StatusCase {
  const char* line;
  G4int status;
};

// The cases run in order on one fixture, and the history check at the end depends on that order.
// Only the default source exists here, so index 5 is out of range.
TEST_F(UiTest, CommandStatuses) {
  const StatusCase cases[] = {
      {" ", fCommandSucceeded},
      {"", fCommandSucceeded},
      {"#No traditional spectrum processed", fCommandSucceeded},
      {"/gps/source/intensity 0.5", fCommandSucceeded},
      {"/no/such/command 1", fCommandNotFound},
      {"/gps", fCommandNotFound},
      {"/gps/source/set {undefined}", fAliasNotFound},
      {"/gps/source/set 5", fParameterOutOfRange},
      {"/gps/particle unobtainium", fParameterOutOfCandidates},
      {"/gps/energy 2.5 furlong", fParameterUnreadable},
      {"/gps/energy 2.5.1 MeV", fParameterUnreadable},
      {"/gps/source/intensity -1", fParameterUnreadable},
      {"/run/beamOn 10", fCommandNotFound},  // no run manager: no "/run/" commands
  };
  // The quotes in the failure message make the blank and empty lines visible.
  for (const StatusCase& c : cases) EXPECT_EQ(Apply(c.line), c.status) << '"' << c.line << '"';
  // The intensity command is the last line that succeeded. The failing lines after it must not
  // enter the history, so it is still the newest entry. A successful case added after it would
  // change this expectation.
  EXPECT_EQ(ui->GetPreviousCommand(ui->GetNumberOfHistory() - 1), "/gps/source/intensity 0.5");
}

TEST_F(UiTest, SourceSettingsFollowTheCommandsWithTheirUnits) {
  // Adding a source also selects it, so the commands that follow all go to source 1 without a
  // "/gps/source/set".
  ASSERT_EQ(Apply("/gps/source/add 2"), 0);
  EXPECT_EQ(gps.GetCurrentSourceIndex(), 1);
  EXPECT_EQ(gps.GetCurrentSourceIntensity(), 2.0);
  ASSERT_EQ(Apply("/gps/particle proton"), 0);
  ASSERT_EQ(Apply("/gps/energy 2.5000e+00 MeV"), 0);
  ASSERT_EQ(Apply("/gps/pos/centre 1 2 3 m"), 0);
  ASSERT_EQ(Apply("/gps/ang/maxtheta 90 deg"), 0);
  ASSERT_EQ(Apply("/gps/hist/type energy"), 0);
  ASSERT_EQ(Apply("/gps/hist/point 1.0   0.25"), 0);
  ASSERT_EQ(Apply("/gps/hist/point 2.0   0.75"), 0);
  ASSERT_EQ(Apply("/gps/pos/type Plane"), 0);

  G4SingleParticleSource* source = gps.GetSource(1);
  EXPECT_EQ(source->GetParticleDefinition()->GetParticleName(), "proton");
  EXPECT_EQ(source->GetEneDist()->GetMonoEnergy(), 2.5 * MeV);
  // Lengths are held in millimetres, the toolkit's internal unit, so 1 2 3 m becomes 1000, 2000,
  // 3000. Angles are likewise held in radians, so 90 deg becomes pi/2.
  EXPECT_EQ(source->GetPosDist()->GetCentreCoords(), G4ThreeVector(1000, 2000, 3000));
  EXPECT_NEAR(source->GetAngDist()->GetMaxTheta(), M_PI / 2, 1e-15);
  ASSERT_EQ(source->GetEneDist()->GetUserEnergyHisto().size(), 2u);
  // The first index picks the histogram point and the second its part: 0 for the energy, 1 for the
  // weight. The second point was "2.0 0.75".
  EXPECT_EQ(source->GetEneDist()->GetUserEnergyHisto()[1][1], 0.75);
  // Settings keeps the argument as text under the full command path.
  EXPECT_EQ(source->Settings().at("/gps/pos/type"), "Plane");
  EXPECT_EQ(Apply("/gps/hist/reset energy"), 0);
  EXPECT_TRUE(source->GetEneDist()->GetUserEnergyHisto().empty());
  // The default source kept its own settings.
  EXPECT_EQ(gps.GetSource(0)->GetParticleDefinition(), nullptr);
}

// GetIon takes the charge number, the nucleon count and the excitation energy, in that order.
TEST(IonTable, NamesChargesAndMassesOfIons) {
  G4IonTable* ions = G4IonTable::GetIonTable();
  G4ParticleDefinition* h4 = ions->GetIon(1, 4, 0.0, 0);
  ASSERT_NE(h4, nullptr);
  EXPECT_EQ(h4->GetParticleName(), "H4");
  EXPECT_EQ(h4->GetPDGCharge(), 1.0);
  EXPECT_EQ(h4->GetAtomicMass(), 4);
  // Asking again gives the same pointer, so definitions can be compared by address.
  EXPECT_EQ(ions->GetIon(1, 4, 0.0, 0), h4);  // made once
  G4ParticleDefinition* xe = ions->GetIon(54, 131, 100 * keV);
  ASSERT_NE(xe, nullptr);
  // The name carries the excitation energy in keV with three decimals; a ground state such as H4
  // has no bracket.
  EXPECT_EQ(xe->GetParticleName(), "Xe131[100.000]");
  // The mass is the nucleon count times the atomic mass unit in MeV plus the excitation:
  // 122025.714 + 0.1. The tolerance is a tenth of the excitation, so leaving that term out would
  // fail.
  EXPECT_NEAR(xe->GetPDGMass(), 131 * 931.494 + 0.1, 0.01);
  EXPECT_EQ(ions->GetIon(0, 4, 0.0), nullptr);
}

// --- Field manager ---------------------------------------------------------------------------

TEST(FieldManager, AccuracySettingsFollowTheToolkitRules) {
  // A refused setter returns false and leaves the old value in place, so the getters after the
  // refusals still show the defaults, 5.0e-5 and 1.0e-3.
  G4FieldManager manager;
  EXPECT_FALSE(manager.SetMinimumEpsilonStep(0.0));
  EXPECT_FALSE(manager.SetMinimumEpsilonStep(-1.0));
  // The value is positive, but too small to change 1.0 in double precision.
  EXPECT_FALSE(manager.SetMinimumEpsilonStep(1e-20));  // 1 + 1e-20 == 1
  EXPECT_EQ(manager.GetMinimumEpsilonStep(), 5.0e-5);
  EXPECT_TRUE(manager.SetMinimumEpsilonStep(1e-4));
  EXPECT_FALSE(manager.SetMaximumEpsilonStep(1e-5));  // below the minimum
  EXPECT_EQ(manager.GetMaximumEpsilonStep(), 1.0e-3);
  EXPECT_TRUE(manager.SetMaximumEpsilonStep(1e-2));
  EXPECT_EQ(manager.GetMaximumEpsilonStep(), 1e-2);
}

// --- Replay ----------------------------------------------------------------------------------

struct Recorder {
  std::vector<std::string> calls;
  // One source index per generated event, in order.
  std::vector<int> sources;
};

class RecordingPhysics : public G4VUserPhysicsList {
public:
  void ConstructParticle() override { G4ConstructStandInParticles(); }
  // No processes are needed, because the steps come from the event file and are not simulated.
  void ConstructProcess() override {}
};

class RecordingDetector : public G4VUserDetectorConstruction {
public:
  explicit RecordingDetector(G4VPhysicalVolume* world) : world(world) {}
  G4VPhysicalVolume* Construct() override { return world; }
  // Points at the fixture's world volume; this class does not own it.
  G4VPhysicalVolume* world;
};

class RecordingGenerator : public G4VUserPrimaryGeneratorAction {
public:
  // Two sources on top of the default one give indices 0 to 2, enough for the event lines in these
  // tests, which name source 2 at most.
  explicit RecordingGenerator(Recorder& r) : r(r) {
    gps.AddaSource(1.0);
    gps.AddaSource(1.0);
  }
  void GeneratePrimaries(G4Event* event) override {
    gps.GeneratePrimaryVertex(event);
    // Read after the vertex is generated, because the replay selects the source of the recorded
    // event by then.
    r.sources.push_back(gps.GetCurrentSourceIndex());
  }
  Recorder& r;
  G4GeneralParticleSource gps;
};

class RecordingRun : public G4UserRunAction {
public:
  explicit RecordingRun(Recorder& r) : r(r) {}
  void BeginOfRunAction(const G4Run* run) override {
    r.calls.push_back("begin run " + std::to_string(run->GetRunID()));
  }
  // Logs the number of events, not the run ID that the begin entry shows: a first run of one event
  // gives "begin run 0" and "end run 1".
  void EndOfRunAction(const G4Run* run) override {
    r.calls.push_back("end run " + std::to_string(run->GetNumberOfEvent()));
  }
  Recorder& r;
};

class RecordingEvent : public G4UserEventAction {
public:
  explicit RecordingEvent(Recorder& r) : r(r) {}
  void BeginOfEventAction(const G4Event* e) override {
    r.calls.push_back("begin event " + std::to_string(e->GetEventID()));
  }
  void EndOfEventAction(const G4Event*) override { r.calls.push_back("end event"); }
  Recorder& r;
};

// Default stream formatting prints whole coordinates without decimals, as in "0,0,3", and the
// expected strings rely on it.
std::string Point(const G4ThreeVector& p) {
  std::ostringstream out;
  out << p.x() << ',' << p.y() << ',' << p.z();
  return out.str();
}

class RecordingTracking : public G4UserTrackingAction {
public:
  explicit RecordingTracking(Recorder& r) : r(r) {}
  void PreUserTrackingAction(const G4Track* t) override {
    r.calls.push_back("pre track " + std::to_string(t->GetTrackID()) + " " +
                      t->GetDefinition()->GetParticleName() + " at " + Point(t->GetPosition()));
  }
  // The track must still carry its last step when this is called, since the material is read from
  // that step's start point. The vertex position is where the track began and the position is
  // where it ended.
  void PostUserTrackingAction(const G4Track* t) override {
    std::ostringstream out;
    out << "post track " << t->GetTrackID() << " from " << Point(t->GetVertexPosition()) << " to "
        << Point(t->GetPosition()) << " charge " << t->GetDynamicParticle()->GetCharge()
        << " last material " << t->GetStep()->GetPreStepPoint()->GetMaterial()->GetName();
    r.calls.push_back(out.str());
  }
  Recorder& r;
};

class RecordingStepping : public G4UserSteppingAction {
public:
  explicit RecordingStepping(Recorder& r) : r(r) {}
  // Energy and charge are read from the track during the step, so they show what the replay has
  // set for this step. Default formatting rounds to six significant digits, hence 3727.38 and
  // 0.510999 for the masses. Dividing by g/cm3 brings the density back to the unit of the file.
  void UserSteppingAction(const G4Step* s) override {
    const G4Track* t = s->GetTrack();
    std::ostringstream out;
    out << "step " << Point(s->GetPreStepPoint()->GetPosition()) << " -> "
        << Point(s->GetPostStepPoint()->GetPosition()) << " length " << s->GetStepLength()
        << " deposit " << s->GetTotalEnergyDeposit() << '/' << s->GetNonIonizingEnergyDeposit()
        << " KE " << t->GetKineticEnergy() << " q " << t->GetDynamicParticle()->GetCharge() << " m "
        << t->GetDynamicParticle()->GetMass() << " rho "
        << s->GetPreStepPoint()->GetMaterial()->GetDensity() / (g / cm3);
    r.calls.push_back(out.str());
  }
  Recorder& r;
};

class RecordingActions : public G4VUserActionInitialization {
public:
  explicit RecordingActions(Recorder& r) : r(r) {}
  // Build is const, but the actions need a Recorder they can write to. The reference member allows
  // that, since constness does not extend to what a reference refers to.
  void Build() const override {
    SetUserAction(new RecordingGenerator(r));
    SetUserAction(new RecordingRun(r));
    SetUserAction(new RecordingEvent(r));
    SetUserAction(new RecordingTracking(r));
    SetUserAction(new RecordingStepping(r));
  }
  Recorder& r;
};

class ReplayTest : public testing::Test {
protected:
  // Setup only registers the user classes. Each test calls Initialize itself, so that one of them
  // can check what happens before it.
  void SetUp() override {
    manager = std::make_unique<G4RunManager>();
    manager->SetUserInitialization(new RecordingDetector(&world));
    manager->SetUserInitialization(new RecordingPhysics);
    manager->SetUserInitialization(new RecordingActions(recorder));
  }
  // The manager goes first, while the recorder and the world that its user classes refer to still
  // exist. A manager outliving the test would also keep the "/run/" commands alive, which
  // CommandStatuses expects to be missing.
  void TearDown() override { manager.reset(); }

  ScratchDirectory dir;
  Recorder recorder;
  G4VPhysicalVolume world{"World"};
  std::unique_ptr<G4RunManager> manager;
};

TEST_F(ReplayTest, RecordedStepsReachTheActionsInToolkitOrder) {
  // "event 2" names source 2, not an event number: the log below says "begin event 0", and the 2
  // shows up in recorder.sources. The alpha's charge drops from 2 to 1 between its steps, to show
  // that charge follows the single step.
  ScratchDirectory::Write("g4replay_events.dat",
                          "material StandInSilicon 2.33\n"
                          "event 2\n"
                          "step 1 alpha 2  0 0 0  0 0 3   4 1 0.25 StandInSilicon\n"
                          "step 1 alpha 1  0 0 3  0 4 3   0 4 0 StandInSilicon\n"
                          "step 2 e- -1  1 1 1  1 1 1   0 0.5 0 StandInSilicon\n");
  // The command itself succeeds although no run starts, so the status alone does not tell whether
  // events were replayed.
  EXPECT_EQ(G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn 1"), fCommandSucceeded);
  EXPECT_EQ(recorder.calls.size(), 0u);  // not initialised: no run
  manager->Initialize();
  EXPECT_EQ(manager->GetWorldVolume(), &world);
  manager->BeamOn(1);
  // Step length is not in the file but follows from the end points: (0,0,3) to (0,4,3) gives 4,
  // and equal points give 0. All calls for one track come before those of the next, and the
  // post-track entry has the charge of the last step, 1.
  const std::vector<std::string> expected = {
      "begin run 0",
      "begin event 0",
      "pre track 1 alpha at 0,0,0",
      "step 0,0,0 -> 0,0,3 length 3 deposit 1/0.25 KE 4 q 2 m 3727.38 rho 2.33",
      "step 0,0,3 -> 0,4,3 length 4 deposit 4/0 KE 0 q 1 m 3727.38 rho 2.33",
      "post track 1 from 0,0,0 to 0,4,3 charge 1 last material StandInSilicon",
      "pre track 2 e- at 1,1,1",
      "step 1,1,1 -> 1,1,1 length 0 deposit 0.5/0 KE 0 q -1 m 0.510999 rho 2.33",
      "post track 2 from 1,1,1 to 1,1,1 charge -1 last material StandInSilicon",
      "end event",
      "end run 1"};
  EXPECT_EQ(recorder.calls, expected);
  EXPECT_EQ(recorder.sources, std::vector<int>{2});
}

TEST_F(ReplayTest, RunsCycleThroughThisRanksEventsAndEmptyRunsDoNothing) {
  // Events for rank 1 only are skipped elsewhere; the others replay on every rank.
  ScratchDirectory::Write("g4replay_events.dat", "event 0\nevent 1 1\nevent 2\n");
  manager->Initialize();
  // A run of no events calls no action and is not counted, so the run total at the end is 2 and
  // not 3.
  manager->BeamOn(0);
  EXPECT_TRUE(recorder.calls.empty());
  manager->BeamOn(2);
  manager->BeamOn(3);
  // The position in the event list carries over from run to run and wraps at the end. Rank 1 has
  // 0, 1, 2: the first run takes 0, 1 and the second 2, 0, 1. Other ranks have 0, 2: the first run
  // takes both and the second 0, 2, 0.
  const std::vector<int> expected =
      Rank() == 1 ? std::vector<int>{0, 1, 2, 0, 1} : std::vector<int>{0, 2, 0, 2, 0};
  EXPECT_EQ(recorder.sources, expected);
  EXPECT_EQ(recorder.calls.back(), "end run 3");
  EXPECT_EQ(manager->GetNumberOfRuns(), 2);
}

// A missing file is not an error: the run and event actions are still called for each event, with
// no tracks or steps between them.
TEST_F(ReplayTest, WithoutAnEventFileEveryEventIsEmpty) {
  manager->Initialize();
  EXPECT_EQ(G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn 2"), fCommandSucceeded);
  const std::vector<std::string> expected = {"begin run 0",   "begin event 0", "end event",
                                             "begin event 1", "end event",     "end run 2"};
  EXPECT_EQ(recorder.calls, expected);
}

}  // namespace
