// The run action, event action, primary generator, detector construction and background field on
// the Geant4 stand-in: recorded events replayed through simple stepping and tracking actions that
// tally what the steps carry, so that every result is a hand sum.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "G4ChordFinder.hh"
#include "G4DormandPrince745.hh"
#include "G4Event.hh"
#include "G4FieldManager.hh"
#include "G4InterpolationDriver.hh"
#include "G4ParticleDefinition.hh"
#include "G4RunManager.hh"
#include "G4StandInParticles.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4TransportationManager.hh"
#include "G4UImanager.hh"
#include "G4UserSteppingAction.hh"
#include "G4UserTrackingAction.hh"
#include "G4VPhysicalVolume.hh"
#include "G4VUserActionInitialization.hh"
#include "G4VUserPhysicsList.hh"
#include "GroundMesh.h"
#include "Randomize.hh"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SurfaceTables.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "transport/EventProgress.h"
#include "transport/QuenBackgroundField.h"
#include "transport/QuenDetectorConstruction.h"
#include "transport/QuenEventAction.h"
#include "transport/QuenPrimaryGeneratorAction.h"
#include "transport/QuenRunAction.h"
#include "transport/RunSeeds.h"

namespace {

// The steps come from the event file, so particles need definitions but no physics processes.
class StandInPhysics : public G4VUserPhysicsList {
public:
  void ConstructParticle() override { G4ConstructStandInParticles(); }
  void ConstructProcess() override {}
};

// Per step: the deposit into the dose tallies of the element that holds the pre-step point, the
// step length [m] into the track-length tally of its charge and energy group, and the run's energy
// sums. Per track: +q where it ends, -q where it began.
class TallyStepping : public G4UserSteppingAction {
public:
  TallyStepping(QuenRunAction* run, QuenEventAction* event) : run(run), event(event) {}
  void UserSteppingAction(const G4Step* step) override {
    VolumetricsContext& c = *run->volumetrics;
    // Geant4 positions are in millimetres, while the element tree is searched in metres.
    const G4ThreeVector a = step->GetPreStepPoint()->GetPosition() * 0.001;
    const int e = run->elementTree->find_element(a.x(), a.y(), a.z());
    const double deposit = step->GetTotalEnergyDeposit();
    const double niel = step->GetNonIonizingEnergyDeposit();
    const double q = step->GetTrack()->GetDynamicParticle()->GetCharge();
    const double energy = step->GetTrack()->GetKineticEnergy();
    if (run->trackEnergyOn) run->depositedEnergy += deposit;
    // The energy of the first step seen in an event is taken as that event's contribution, and
    // later steps are skipped. Starting lastEvent at -1 lets event 0 count.
    if (run->trackEnergyOn && event->eventId != lastEvent) {
      lastEvent = event->eventId;
      run->totalEnergy += energy;
    }
    // A negative index means that no element holds the point. The energy sums above come before
    // this return, so they also include steps outside the mesh.
    if (e < 0) return;
    c.elementDoseTally[e] += deposit;
    c.elementIonizingDoseTally[e] += deposit - niel;
    c.elementNonIonizingDoseTally[e] += niel;
    // Dividing the length by 10 turns millimetres into centimetres: 0.1 MeV over 10 mm adds 0.1
    // MeV/cm.
    c.elementLetTally[e] += deposit / (step->GetStepLength() / 10);
    if (run->particleFlux) {
      // Group 0 is negative, 1 neutral and 2 positive. The limits at 0.99 stay clear of rounding
      // in the charge, and an alpha with charge 2 falls in group 2.
      const int group = q < -0.99 ? 0 : (q > 0.99 ? 2 : 1);
      c.fluxTallies[group][run->FindEnergyBin(energy)][e] += step->GetStepLength() * 0.001;
    }
  }
  QuenRunAction* run;
  QuenEventAction* event;
  int lastEvent = -1;
};

class ChargeTracking : public G4UserTrackingAction {
public:
  explicit ChargeTracking(QuenRunAction* run) : run(run) {}
  // Both ends are handled alike with opposite signs, so a track that starts and stops in one
  // element cancels out. The proton takes 1 from T0 and gives 1 to T1.
  void PostUserTrackingAction(const G4Track* track) override {
    const double q = track->GetDynamicParticle()->GetCharge();
    for (const auto& [p, sign] :
         {std::pair{track->GetPosition(), 1.0}, std::pair{track->GetVertexPosition(), -1.0}}) {
      const G4ThreeVector m = p * 0.001;
      // The skip applies to one end alone: a charged particle that leaves the box still takes its
      // charge from the element where it began.
      if (!run->InsideMeshBox(m.x(), m.y(), m.z())) continue;
      const int e = run->elementTree->find_element(m.x(), m.y(), m.z());
      if (e >= 0) run->volumetrics->elementChargeTally[e] += sign * q;
    }
  }
  QuenRunAction* run;
};

class GroundActions : public G4VUserActionInitialization {
public:
  GroundActions(GroundMesh& mesh, QuenRunAction*& runAction, QuenEventAction*& eventAction)
      : mesh(mesh), runAction(runAction), eventAction(eventAction) {}
  // Build is const, yet it can fill the fixture's pointers because the members are references. The
  // stepping action comes last since it needs both the run action and the event action.
  void Build() const override {
    auto* generator = new QuenPrimaryGeneratorAction;
    SetUserAction(generator);
    runAction = new QuenRunAction;
    SetUserAction(runAction);
    runAction->volumetrics = &mesh.context;
    runAction->elementTree = &mesh.tree;
    runAction->primaryGenerator = generator;
    // The two progress numbers are passed at construction, so the mesh context must hold them
    // before Build runs.
    eventAction = new QuenEventAction(mesh.context.eventsPerPercent, mesh.context.totalTimeSteps);
    SetUserAction(eventAction);
    SetUserAction(new ChargeTracking(runAction));
    SetUserAction(new TallyStepping(runAction, eventAction));
  }
  GroundMesh& mesh;
  QuenRunAction*& runAction;
  QuenEventAction*& eventAction;
};

// Event 0 (source 0): an electron stepping 10 mm inside T0 (0.1 MeV deposited, 0.02 of it
// non-ionising, 0.9 MeV left), then a proton crossing from T0's centroid to T1's (0.3 MeV, 5 MeV
// left). Event 1 (source 1): an alpha stepping 10 mm inside T2 (2 MeV, 0.5 non-ionising, 3 left).
constexpr const char* groundEvents =
    "material GroundSilicon 2.33\n"
    "event 0\n"
    "step 1 e- -1     250 250 250   250 250 260   0.9 0.1 0.02 GroundSilicon\n"
    "step 2 proton 1  250 250 250   500 500 500   5   0.3 0    GroundSilicon\n"
    "event 1\n"
    "step 1 alpha 2   750 250 750   750 250 760   3   2   0.5  GroundSilicon\n";

class RunActionReplay : public testing::Test {
protected:
  void SetUp() override {
    // The per-run energy lists are global and would otherwise carry rows from an earlier test into
    // this one's summary.
    depositedEnergyPerRun.clear();
    totalEnergyPerRun.clear();
    savedSim = {sim.picSettings.deterministic, sim.plumeSimulation, sim.kDeltaOneStep};
    sim.picSettings.deterministic = true;
    sim.plumeSimulation = false;
    sim.surfaceTables.surfaceElements.clear();
    sim.surfaceTables.surfaceTriangles.clear();
  }
  void TearDown() override {
    // The manager goes first because its shutdown destroys the run action, which writes the energy
    // summary and removes the field. The mesh, the world and the test's settings must still be in
    // place then.
    manager.reset();
    sim.picSettings.deterministic = std::get<0>(savedSim);
    sim.plumeSimulation = std::get<1>(savedSim);
    sim.kDeltaOneStep = std::get<2>(savedSim);
    // Cleared here as well as in the plume test, so that a test that stops early cannot leave
    // later runs marked as plume runs.
    plumeRunActive = false;
  }

  // The set-up of a transport run on the ground mesh, as the run control will do it.
  void Start(bool particleFlux, std::vector<double> bins, bool trackEnergy, bool field = false) {
    mesh.Build(dir.path(), particleFlux, std::move(bins));
    mesh.context.spectrumFlux = {{1.0, 1.0, 1.0}};
    mesh.context.eventsPerPercent = 1;
    mesh.context.totalTimeSteps = 3;
    ScratchDirectory::Write("g4replay_events.dat", groundEvents);
    manager = std::make_unique<G4RunManager>();
    manager->SetUserInitialization(new QuenDetectorConstruction(&world));
    manager->SetUserInitialization(new StandInPhysics);
    // Handing over the action initialization calls Build at once, which is why runAction can be
    // used on the next line.
    manager->SetUserInitialization(new GroundActions(mesh, runAction, eventAction));
    runAction->particleFlux = particleFlux;
    runAction->trackEnergyOn = trackEnergy;
    runAction->backgroundFieldOn = field;
    runAction->kminEps = minEps;
    runAction->kmaxEps = maxEps;
    // The switches above must be set first, since the lists are sized here and the fluence list
    // depends on the flux switch and the energy bins. The field options likewise have to be known
    // before initialization.
    runAction->PrepareRun();
    manager->Initialize();
    // The source deck's second source, which the replayed event 1 names.
    ASSERT_EQ(G4UImanager::GetUIpointer()->ApplyCommand("/gps/source/add 1"), 0);
  }

  ScratchDirectory dir;
  GroundMesh mesh;
  G4VPhysicalVolume world{"World"};
  // Declared after the mesh and the world, so it is also destroyed before them if it still exists
  // when the fixture goes.
  std::unique_ptr<G4RunManager> manager;
  QuenRunAction* runAction = nullptr;
  QuenEventAction* eventAction = nullptr;
  std::tuple<bool, bool, double> savedSim;
  double minEps = -1.0, maxEps = -1.0;
};

TEST_F(RunActionReplay, ReplayedEventsGiveTalliesNodeAveragesAndEnergyRowsEqualToHandSums) {
  LogCapture log;
  Start(true, {1.0, 4.0}, true);
  G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn 2");

  // Charge: the proton leaves T0 for T1; the electron and the alpha end where they began.
  EXPECT_EQ(runAction->elementChargeDensity, (std::vector<double>{-1.0, 1.0, 0.0}));
  // After a single run the accumulated charge must equal that run's own density.
  EXPECT_EQ(runAction->chargeDensitySum, runAction->elementChargeDensity);
  // The proton's 0.3 MeV counts for T0, where its step began, although it ends in T1. The sums are
  // written in the order the tally adds them, so exact equality can hold.
  EXPECT_EQ(runAction->elementDose, (std::vector<double>{0.1 + 0.3, 0.0, 2.0}));
  const double t0 = (0.1 - 0.02) + 0.3, t2 = 2.0 - 0.5;
  // Node lists: 0 {T0}, 1 {T0,T1,T2}, 2 {T0,T1}, 3 {T0,T1,T2}, 4 {T1,T2}, 5 {T2}, 6 {}.
  const std::vector<double> ionizing = {t0,
                                        t0 / 3 + 0.0 / 3 + t2 / 3,
                                        t0 / 2 + 0.0 / 2,
                                        t0 / 3 + 0.0 / 3 + t2 / 3,
                                        0.0 / 2 + t2 / 2,
                                        t2,
                                        0.0};
  // Nodes average their elements with equal weight: T0 holds 0.38 and T2 1.5, so node 1 gets
  // 0.38/3 + 0/3 + 1.5/3, about 0.627. Each term is divided before it is added, which keeps the
  // comparison exact.
  EXPECT_EQ(runAction->nodeIonizingDose, ionizing);
  EXPECT_EQ(runAction->nodeNonIonizingDose[0], 0.02);
  EXPECT_EQ(runAction->nodeNonIonizingDose[5], 0.5);
  // Track length [m] by charge group and energy group (edges 1 and 4 MeV).
  const double protonPath = std::sqrt(3 * 0.25 * 0.25);
  // Indices are charge group, energy group and node. With edges at 1 and 4 MeV, the electron's 0.9
  // falls in group 0, the alpha's 3 in group 1 and the proton's 5 in group 2. The proton's path is
  // about 0.433 m, halved at node 2 because T1 received none.
  const auto& fluence = runAction->nodeFluence;
  EXPECT_DOUBLE_EQ(fluence[0][0][0], 0.01);            // electron, 0.9 MeV, T0
  EXPECT_DOUBLE_EQ(fluence[2][2][2], protonPath / 2);  // proton, 5 MeV, T0
  EXPECT_DOUBLE_EQ(fluence[2][1][4], 0.01 / 2);        // alpha, 3 MeV, T2
  EXPECT_EQ(fluence[1][0][0], 0.0);
  // Node 6 belongs to no element, so its average must be zero and not the result of dividing by
  // zero.
  EXPECT_EQ(fluence[2][1][6], 0.0);

  G4UImanager::GetUIpointer()->ApplyCommand("/run/beamOn 2");
  EXPECT_EQ(runAction->runNumber, 2);
  EXPECT_TRUE(log.HasLine("Run Number: 1")) << log.str();
  EXPECT_TRUE(log.HasLine("Run Number: 2"));
  EXPECT_TRUE(log.HasLine(" The run consists of 2"));
  // Every event reports with one event per percent and three steps.
  EXPECT_TRUE(log.HasLine("Approximate percent complete: 4"));
  // The event action's count runs on across runs: two events in each of two runs.
  EXPECT_EQ(eventAction->eventCount, 4u);

  // Two processed runs: header, sums, zeros, sums, zeros; written by the root at shutdown.
  manager.reset();
  if (worldRank == rootRank) {
    // The deposits are 0.1 + 0.3 + 2 = 2.4. The total is 0.9 + 3 = 3.9, from the first step of
    // each event, so the proton's 5 MeV is not in it.
    EXPECT_EQ(ReadFile("mesh.energy"),
              "Deposited_Energy   Total_Energy\n2.4   3.9\n0   0\n2.4   3.9\n0   0\n");
  } else {
    EXPECT_FALSE(std::filesystem::exists("mesh.energy"));
  }
}

// A summary that cannot be written at shutdown fails the run, on the process that writes it.
TEST_F(RunActionReplay, AnUnwritableMeshEnergyFailsTheRun) {
  Start(false, {}, true);
  manager->BeamOn(1);
  // A directory with the result's name makes opening the file for writing fail, without depending
  // on file permissions.
  std::filesystem::create_directory("mesh.energy");
  LogCapture log;
  manager.reset();
  // The failure is noted where the write was tried, so the other processes must report none.
  EXPECT_EQ(RunFailureNoted(), worldRank == rootRank);
  if (worldRank == rootRank) {
    EXPECT_EQ(RunFailureMessage(), "Error writing result file mesh.energy");
  }
  // The noted failure is process-wide and would otherwise be seen by the tests that follow.
  ClearRunFailure();
}

TEST_F(RunActionReplay, ThePrimaryGeneratorMakesTheReplayedSourceCurrent) {
  Start(false, {}, false);
  QuenPrimaryGeneratorAction* generator = runAction->primaryGenerator;
  G4GeneralParticleSource& gps = *generator->particleSource;
  EXPECT_EQ(gps.GetSource(0)->GetParticleDefinition()->GetParticleName(), "geantino");
  EXPECT_EQ(gps.GetParticlePosition(), G4ThreeVector(-1000 * mm, 0, 0));
  G4Event event(7);
  // The index is valid because the set-up has added a second source. The generator must select it
  // and not stay at source 0.
  event.SetReplaySourceIndex(1);
  generator->GeneratePrimaries(&event);
  EXPECT_EQ(gps.GetCurrentSourceIndex(), 1);
  eventAction->BeginOfEventAction(&event);
  EXPECT_EQ(eventAction->eventId, 7);
  // The detector construction hands over the same world every time.
  QuenDetectorConstruction detector(&world);
  EXPECT_EQ(detector.Construct(), &world);
  EXPECT_EQ(detector.Construct(), &world);
}

TEST_F(RunActionReplay, APlumeRunKeepsTheRunNumberAndResetsOnlyThePlumeTallies) {
  Start(false, {}, false);
  // Two triangles go with two surface elements, so the per-triangle lists have equal lengths.
  sim.surfaceTables.surfaceTriangles = {{1, 2, 3}, {2, 3, 4}};
  sim.surfaceTables.surfaceElements.resize(2);
  runAction->fluxSourceOn = true;
  LogCapture log;
  manager->BeamOn(1);
  EXPECT_EQ(runAction->runNumber, 1);
  // Both fluxes get a non-zero value so that a reset of one can be told from a reset of the other.
  for (SurfaceElement& e : sim.surfaceTables.surfaceElements) e.geant4Flux = e.plumeFlux = 3.0;
  // An old count of 9 shows that the plume run starts again from zero. With 20 events expected,
  // its 4 events are reported as 20 percent.
  plumeEventCount = 9;
  plumeStatistics = 20;
  plumeRunActive = true;
  manager->BeamOn(4);
  plumeRunActive = false;
  EXPECT_EQ(runAction->runNumber, 1);
  EXPECT_EQ(log.str().find("Run Number: 2"), std::string::npos);
  EXPECT_EQ(sim.surfaceTables.surfaceElements[1].geant4Flux, 3.0);
  EXPECT_EQ(sim.surfaceTables.surfaceElements[1].plumeFlux, 0.0);
  EXPECT_EQ(plumeEventCount, 4);  // reset at the start, then one per plume event
  EXPECT_TRUE(log.HasLine("Plume Run Percent complete: 20"));
  // An ordinary run counts on from 1 to 2 and clears the flux that the plume run had kept.
  manager->BeamOn(1);
  EXPECT_EQ(runAction->runNumber, 2);
  EXPECT_EQ(sim.surfaceTables.surfaceElements[1].geant4Flux, 0.0);
  // These two are globals that the fixture does not restore.
  plumeStatistics = 0;
  plumeEventCount = 0;
}

TEST_F(RunActionReplay, SeedsAreRedrawnAtEveryRunUnlessDeterministic) {
  Start(false, {}, false);
  CLHEP::HepRandomEngine* engine = CLHEP::HepRandom::getTheEngine();
  // A recognisable seed is planted first: in deterministic mode the run must leave it as it is and
  // keep random number storing on.
  engine->setSeed(4242, 4);
  manager->BeamOn(1);
  EXPECT_EQ(engine->getSeed(), 4242);
  EXPECT_TRUE(manager->GetRandomNumberStore());

  sim.picSettings.deterministic = false;
  // The two numbers are drawn ahead and the generator is then wound back with the same seed, so
  // the run action meets the same r1 and r2.
  std::srand(17);
  const int r1 = std::rand();
  const int r2 = std::rand();
  std::srand(17);
  manager->BeamOn(1);
  const long first = FirstRunSeed(r1);
  // Rank 0 takes the first seed itself. The other ranks derive theirs from that seed, the second
  // draw and their rank.
  EXPECT_EQ(engine->getSeed(), worldRank == 0 ? first : RankRunSeed(first, r2, worldRank));
  EXPECT_FALSE(manager->GetRandomNumberStore());
}

TEST_F(RunActionReplay, PrepareRunRemovesTheOldExitSignalAndSizesTheLists) {
  // The file has to be written before Start, because the call to PrepareRun inside it does the
  // removal.
  ScratchDirectory::Write("az94lgg2y_G4exit.txt", "stop\n");
  Start(true, {1.0}, false);
  EXPECT_FALSE(std::filesystem::exists("az94lgg2y_G4exit.txt"));
  EXPECT_EQ(runAction->runNumber, 0);
  EXPECT_EQ(runAction->nodeEx.size(), 7u);
  EXPECT_EQ(runAction->elementDose.size(), 3u);
  ASSERT_EQ(runAction->nodeFluence.size(), 3u);
  // One edge at 1 MeV splits the energies into two groups, below and above, so there is one group
  // more than there are edges. The innermost lists have one entry for each of the 7 nodes.
  EXPECT_EQ(runAction->nodeFluence[1].size(), 2u);
  EXPECT_EQ(runAction->nodeFluence[1][1].size(), 7u);
}

TEST_F(RunActionReplay, SilencedSourcesGetTheirIntensitiesBack) {
  Start(false, {}, false);
  G4GeneralParticleSource& gps = *runAction->primaryGenerator->particleSource;
  G4UImanager* ui = G4UImanager::GetUIpointer();
  // The set command chooses the source that the following intensity command acts on, so the order
  // of these pairs matters.
  ASSERT_EQ(ui->ApplyCommand("/gps/source/set 0"), 0);
  ASSERT_EQ(ui->ApplyCommand("/gps/source/intensity 0.5"), 0);
  ASSERT_EQ(ui->ApplyCommand("/gps/source/set 1"), 0);
  ASSERT_EQ(ui->ApplyCommand("/gps/source/intensity 0.00001"), 0);
  ASSERT_EQ(ui->ApplyCommand("/gps/source/add 3"), 0);  // a plume source after the deck's
  // Two stored intensities mark the first two sources as the deck's. Silencing stops there, which
  // leaves the third at 3. Restoring must bring back even the small 1e-5 exactly.
  mesh.context.sourceIntensities = {0.5, 0.00001};
  runAction->SilenceSources();
  EXPECT_EQ(gps.GetSourceIntensity(0), 1e-20);
  EXPECT_EQ(gps.GetSourceIntensity(1), 1e-20);
  EXPECT_EQ(gps.GetSourceIntensity(2), 3.0);
  runAction->RestoreSourceIntensities();
  EXPECT_EQ(gps.GetSourceIntensity(0), 0.5);
  EXPECT_EQ(gps.GetSourceIntensity(1), 1e-05);
}

TEST_F(RunActionReplay, TheBackgroundFieldReachesTheToolkitInMegavoltPerMillimetre) {
  sim.kDeltaOneStep = 0.5;
  minEps = 1e-4;
  maxEps = 1e-5;  // below the minimum: the toolkit keeps its own
  G4FieldManager* fields = G4TransportationManager::GetTransportationManager()->GetFieldManager();
  // Read before the set-up changes the global field manager, so that the rejected maximum can be
  // compared with the toolkit's own value.
  const double defaultMaximum = fields->GetMaximumEpsilonStep();
  LogCapture log;
  Start(false, {}, false, true);
  EXPECT_TRUE(log.HasLine("********Background field is ON**************"));
  EXPECT_EQ(fields->GetMinimumEpsilonStep(), 1e-4);
  EXPECT_EQ(fields->GetMaximumEpsilonStep(), defaultMaximum);
  ASSERT_EQ(fields->GetDetectorField(), runAction->backgroundField.get());
  G4ChordFinder* chords = fields->GetChordFinder();
  ASSERT_NE(chords, nullptr);
  EXPECT_EQ(chords->GetDeltaChord(), 0.5);
  EXPECT_EQ(fields->GetDeltaOneStep(), 0.5);
  // The cast gives null if another driver or stepper was installed, so it checks the integration
  // method itself.
  const auto* driver = dynamic_cast<const G4InterpolationDriver<G4DormandPrince745>*>(
      chords->GetIntegrationDriver());
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->GetHmin(), 0.01);
  // Geant4 integrates eight variables when an electric field acts, since energy and time change
  // along with position and momentum.
  EXPECT_EQ(driver->GetNumberOfComponents(), 8);
  EXPECT_EQ(driver->GetVerboseLevel(), 0);

  // The nodes are filled after the field was installed, so the field must read the current lists
  // and not a copy. With one value at all nodes, interpolation gives 1000 V/m at each centroid.
  std::fill(runAction->nodeEx.begin(), runAction->nodeEx.end(), 1000.0);
  double b[6];
  for (const auto& p : GroundMesh::centroids) {
    const G4double point[4] = {p[0] * 1000, p[1] * 1000, p[2] * 1000, 0.0};
    fields->GetDetectorField()->GetFieldValue(point, b);
    // Entries 0 to 2 are the magnetic part and 3 to 5 the electric part. 1000 V/m is 1 V/mm, or
    // 1e-6 MV/mm.
    EXPECT_NEAR(b[3], 1e-6, 1e-20);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 0.0);
    EXPECT_EQ(b[2], 0.0);
    EXPECT_EQ(b[4], 0.0);
  }
  // The point at x = 3 m lies beyond the mesh, where the field must be zero.
  const G4double outside[4] = {3000.0, 0.0, 0.0, 0.0};
  fields->GetDetectorField()->GetFieldValue(outside, b);
  EXPECT_EQ(b[3], 0.0);
  EXPECT_TRUE(fields->GetDetectorField()->DoesFieldChangeEnergy());

  // The field leaves the global field manager with the run action.
  manager.reset();
  // The field manager belongs to the toolkit and outlives the run action, so a pointer left in it
  // would refer to a destroyed field.
  EXPECT_EQ(fields->GetDetectorField(), nullptr);
  EXPECT_EQ(fields->GetChordFinder(), nullptr);
}

TEST_F(RunActionReplay, WithTheFieldOffNothingIsInstalled) {
  G4FieldManager* fields = G4TransportationManager::GetTransportationManager()->GetFieldManager();
  const double deltaOneStep = fields->GetDeltaOneStep();
  // The step settings are given on purpose although the field is off: they must not reach the
  // field manager, whose step accuracy was noted above.
  sim.kDeltaOneStep = 0.5;
  minEps = 1e-4;
  LogCapture log;
  Start(false, {}, false, false);
  EXPECT_TRUE(log.HasLine("********Background field info**************"));
  EXPECT_TRUE(log.HasLine("********Background field is OFF**************"));
  EXPECT_EQ(
      G4TransportationManager::GetTransportationManager()->GetFieldManager()->GetDetectorField(),
      nullptr);
  EXPECT_EQ(runAction->fieldManager, nullptr);
  EXPECT_EQ(fields->GetDeltaOneStep(), deltaOneStep);
}

}  // namespace
