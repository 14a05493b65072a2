// The run manager of the stand-in: ownership of the user classes, the "/run/" and verbosity
// commands, and the replay of recorded events.

#include <mpi.h>

#include <fstream>
#include <memory>

#include "G4Event.hh"
#include "G4Material.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4Run.hh"
#include "G4RunManager.hh"
#include "G4RunManagerKernel.hh"
#include "G4StateManager.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4UIcommand.hh"
#include "G4UImessenger.hh"
#include "G4UserEventAction.hh"
#include "G4UserRunAction.hh"
#include "G4UserSteppingAction.hh"
#include "G4UserTrackingAction.hh"
#include "G4VUserActionInitialization.hh"
#include "G4VUserDetectorConstruction.hh"
#include "G4VUserPhysicsList.hh"
#include "G4VUserPrimaryGeneratorAction.hh"
#include "platform/InputBounds.h"
#include "platform/geant4/CommandText.h"
#include "platform/geant4/ReplayEventFile.h"

namespace {
// Set by the constructor and cleared by the destructor; it refers to the manager without owning
// it.
G4RunManager* theRunManager = nullptr;

// "/run/initialize", "/run/beamOn", "/run/verbose" and the verbosity settings of the event,
// tracking and geometry managers, which the stand-in only records.
class RunMessenger : public G4UImessenger {
public:
  // The messenger keeps a reference to the manager, so it must be gone before the manager is. The
  // manager's destructor sees to that.
  explicit RunMessenger(G4RunManager& manager) : manager(manager) {
    for (const char* path :
         {"/run/initialize", "/run/beamOn", "/run/verbose", "/event/verbose", "/tracking/verbose",
          "/geometry/navigator/verbose", "/geometry/test/verbosity", "/geometry/test/tolerance"}) {
      commands.push_back(std::make_unique<G4UIcommand>(path, this));
    }
  }

  // Runs or checks the command and then records its text for GetCurrentValue. A rejected command
  // returns early, so the last accepted value stays recorded.
  void SetNewValue(G4UIcommand* command, G4String value) override {
    const std::vector<std::string> t = g4standin::SplitTokens(value);
    const G4String& path = command->GetCommandPath();
    int n = 0;
    if (path == "/run/initialize") {
      manager.Initialize();
    } else if (path == "/geometry/test/tolerance") {
      double tolerance = 0.0;
      // The tolerance is checked for form and then just recorded: "1 mm" passes, while a missing
      // or unknown unit fails. A unit value of 0 counts as unknown.
      if (t.size() != 2 || !g4standin::ParseDouble(t[0], tolerance) ||
          g4standin::UnitValue(t[1]) == 0.0) {
        return command->CommandFailed("expected <tolerance> <length unit>");
      }
    } else {
      // The optional trailing arguments of "/run/beamOn" (macro file, selection) are ignored.
      if (t.empty() || !g4standin::ParseInt(t[0], n) || (path != "/run/beamOn" && t.size() > 1)) {
        return command->CommandFailed("expected an integer");
      }
      if (path == "/run/beamOn") {
        if (n < 0) return command->CommandFailed(fParameterOutOfRange, "event count below 0");
        manager.BeamOn(n);
      } else if (path == "/run/verbose") {
        manager.SetVerboseLevel(n);
      }
    }
    settings[path] = value;
  }

  G4String GetCurrentValue(G4UIcommand* command) override {
    const auto found = settings.find(command->GetCommandPath());
    return found == settings.end() ? G4String() : found->second;
  }

private:
  G4RunManager& manager;
  std::vector<std::unique_ptr<G4UIcommand>> commands;
  std::map<G4String, G4String> settings;
};

// Holds the messenger outside the manager class. The manager's constructor fills it and its
// destructor empties it, so the commands exist as long as the manager does.
std::unique_ptr<RunMessenger>& Messenger() {
  static std::unique_ptr<RunMessenger> messenger;
  return messenger;
}

// MPI_Comm_rank may be called only between MPI_Init and MPI_Finalize, whereas the two queries
// above it are allowed at any time. Outside that span the process counts as rank 0, so a run
// without MPI replays the events meant for rank 0.
int WorldRank() {
  int initialized = 0;
  int finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (!initialized || finalized) return 0;
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

template <class T>
void Replace(T*& slot, T* value) {
  // Setting the same object again must not delete it, or the slot would keep a dangling pointer. A
  // null value deletes the old object and leaves the slot empty.
  if (slot != value) delete slot;
  slot = value;
}
}  // namespace

G4RunManager::G4RunManager() : kernel(std::make_unique<G4RunManagerKernel>()) {
  if (theRunManager) {
    G4Exception("G4RunManager::G4RunManager", "StandInRunManagerTwice", FatalException,
                "a run manager exists already; only one is allowed at a time");
  }
  theRunManager = this;
  Messenger() = std::make_unique<RunMessenger>(*this);
  G4StateManager::GetStateManager()->SetNewState(G4State_PreInit);
}

G4RunManager::~G4RunManager() {
  // The messenger goes first so that no command can reach a manager that is being taken apart.
  Messenger().reset();
  // User actions first, then the initializations that made them.
  delete userSteppingAction;
  delete userTrackingAction;
  delete userEventAction;
  delete userPrimaryGeneratorAction;
  delete userRunAction;
  delete userActionInitialization;
  delete physicsList;
  delete userDetector;
  // Another manager may have taken over the global pointer, so it is cleared only if it still
  // refers to this one.
  if (theRunManager == this) theRunManager = nullptr;
  G4StateManager::GetStateManager()->SetNewState(G4State_Quit);
}

G4RunManager* G4RunManager::GetRunManager() { return theRunManager; }

// The manager takes ownership and deletes the previous object at once; the same holds for the
// other user classes set below.
void G4RunManager::SetUserInitialization(G4VUserDetectorConstruction* userInit) {
  Replace(userDetector, userInit);
}

void G4RunManager::SetUserInitialization(G4VUserPhysicsList* userInit) {
  Replace(physicsList, userInit);
  // Particles are constructed as soon as the list is set and not in Initialize, so they can be
  // looked up before initialisation. ConstructProcess later attaches processes to these particles.
  if (physicsList) physicsList->ConstructParticle();
}

void G4RunManager::SetUserInitialization(G4VUserActionInitialization* userInit) {
  Replace(userActionInitialization, userInit);
  // Build runs immediately and hands its actions back through the SetUserAction forwarders below,
  // which find this manager through GetRunManager.
  if (userActionInitialization) userActionInitialization->Build();
}

void G4RunManager::SetUserAction(G4UserRunAction* userAction) {
  Replace(userRunAction, userAction);
}
void G4RunManager::SetUserAction(G4VUserPrimaryGeneratorAction* userAction) {
  Replace(userPrimaryGeneratorAction, userAction);
}
void G4RunManager::SetUserAction(G4UserEventAction* userAction) {
  Replace(userEventAction, userAction);
}
void G4RunManager::SetUserAction(G4UserTrackingAction* userAction) {
  Replace(userTrackingAction, userAction);
}
void G4RunManager::SetUserAction(G4UserSteppingAction* userAction) {
  Replace(userSteppingAction, userAction);
}

// This and the following overloads forward to the current manager, so they may be called only
// while one exists. Ownership of the action passes to it.
void G4VUserActionInitialization::SetUserAction(G4VUserPrimaryGeneratorAction* action) const {
  G4RunManager::GetRunManager()->SetUserAction(action);
}
void G4VUserActionInitialization::SetUserAction(G4UserRunAction* action) const {
  G4RunManager::GetRunManager()->SetUserAction(action);
}
void G4VUserActionInitialization::SetUserAction(G4UserEventAction* action) const {
  G4RunManager::GetRunManager()->SetUserAction(action);
}
void G4VUserActionInitialization::SetUserAction(G4UserTrackingAction* action) const {
  G4RunManager::GetRunManager()->SetUserAction(action);
}
void G4VUserActionInitialization::SetUserAction(G4UserSteppingAction* action) const {
  G4RunManager::GetRunManager()->SetUserAction(action);
}

// Without a detector or physics list it reports and returns with the initialised flag unset, so
// BeamOn refuses to run. Otherwise the geometry is built first, then the sensitive detectors and
// fields that attach to it, then processes and cuts.
void G4RunManager::Initialize() {
  if (!userDetector || !physicsList) {
    G4Exception("G4RunManager::Initialize", "StandInRun0033", RunMustBeAborted,
                "the detector construction and the physics list must be set before "
                "initialisation");
    return;
  }
  G4StateManager::GetStateManager()->SetNewState(G4State_Init);
  worldVolume = userDetector->Construct();
  userDetector->ConstructSDandField();
  physicsList->ConstructProcess();
  physicsList->SetCuts();
  initialized = true;
  G4StateManager::GetStateManager()->SetNewState(G4State_Idle);
}

// Forgets everything about the previous file but reads nothing yet. Loading waits for the next
// GetReplaySource or BeamOn, and the count of replayed events starts again at 0.
void G4RunManager::SetReplayFile(const std::filesystem::path& path) {
  replayFile = path;
  replayLoaded = false;
  replayEvents.clear();
  replayPosition = 0;
  replayedEvents = 0;
  replayError.clear();
}

G4RunManager::ReplaySource G4RunManager::GetReplaySource() {
  // Asking for the source may read the file, so the answer is complete even before the first run.
  // The result gives both the number of events in the file and the number kept for this rank.
  if (!replayLoaded) LoadReplay();
  return {replayFile,          replayFound,    replayFileEvents,
          replayEvents.size(), replayedEvents, replayError};
}

void G4RunManager::LoadReplay() {
  // Set before anything can fail, so a bad or missing file is not read again at every run.
  // SetReplayFile is the way to force another attempt.
  replayLoaded = true;
  replayFound = false;
  replayFileEvents = 0;
  replayEvents.clear();
  replayPosition = 0;
  replayError.clear();
  // An input like every other of the run: a readable regular file of bounded lines.
  if (std::string problem = plexa_platform::UnreadableInput(replayFile.string());
      !problem.empty()) {
    // Marks the file as found although it was not read, so the problem is reported as an error and
    // not taken for a missing file.
    replayFound = true;
    replayError = std::move(problem);
    return;
  }
  std::ifstream in(replayFile);
  replayFound = static_cast<bool>(in);
  // A file that cannot be opened is not an error: replayEvents stays empty and BeamOn runs its
  // events without recorded tracks.
  if (!in) {
    G4cout << "No event file " << replayFile.string()
           << ": the stand-in runs every event without tracks" << G4endl;
    return;
  }
  // The parser reads through this buffer, which draws on the file stream's own buffer, so both
  // must live until the parsing is done.
  plexa_platform::BoundedLines lines(*in.rdbuf(), replayFile.string());
  std::istream bounded(&lines);
  G4ReplayFile file;
  std::string error = ReadReplayEvents(bounded, replayFile.string(), file);
  // An overlong line takes precedence over whatever the parser reported.
  if (lines.Overlong()) error = lines.Problem();
  if (error.empty()) {
    for (const G4ReplayMaterial& m : file.materials) {
      // The second argument turns off the toolkit's warning, since a missing material is expected
      // here and is created next.
      G4Material* known = G4Material::GetMaterial(m.name, false);
      if (!known) {
        new G4Material(m.name,
                       m.density * g / cm3);  // lives as long as the process, as materials do
      } else if (known->GetDensity() != m.density * g / cm3) {
        error = replayFile.string() + " line " + std::to_string(m.line) + ": material \"" + m.name +
                "\" exists with another density";
        break;
      }
    }
  }
  const int rank = WorldRank();
  // Counted before the selection by rank, so this is the same on all ranks that read the same
  // file.
  replayFileEvents = file.events.size();
  // Events for other ranks are checked as well, so an unknown particle or material is reported
  // whichever rank its event belongs to.
  for (G4ReplayEvent& event : file.events) {
    if (!error.empty()) break;
    for (const G4ReplayTrack& track : event.tracks) {
      if (!G4ParticleTable::GetParticleTable()->FindParticle(track.particle)) {
        error = replayFile.string() + " line " + std::to_string(track.steps.front().line) +
                ": no particle \"" + track.particle + "\" in the particle table";
        break;
      }
      for (const G4ReplayStep& step : track.steps) {
        if (!G4Material::GetMaterial(step.material, false)) {
          error = replayFile.string() + " line " + std::to_string(step.line) + ": no material \"" +
                  step.material + "\"";
          break;
        }
      }
      if (!error.empty()) break;
    }
    // A negative rank means every rank. On rank 2, events marked 2 and events without a rank are
    // kept, and an event marked 0 is dropped.
    if (error.empty() && (event.rank < 0 || event.rank == rank)) {
      replayEvents.push_back(std::move(event));
    }
  }
  if (!error.empty()) {
    // Nothing of a malformed file is replayed.
    replayEvents.clear();
    replayError = error;
  }
}

// Runs the given number of events, each paired with a recorded event if this rank has any. Nothing
// happens before initialisation, for a count of zero or less, or after a failed load. The two
// trailing arguments are ignored.
void G4RunManager::BeamOn(G4int n_event, const char*, G4int) {
  if (!initialized) {
    G4Exception("G4RunManager::BeamOn", "StandInRun0034", JustWarning,
                "the run manager is not initialised; no run");
    return;
  }
  if (n_event <= 0) return;
  if (!replayLoaded) LoadReplay();
  // A bad replay file stops the run before any user action is called and before a run number is
  // used up.
  if (!replayError.empty()) {
    G4Exception("G4RunManager::BeamOn", "StandInEventFile", FatalException, replayError.c_str());
    return;
  }

  G4Run* run = userRunAction ? userRunAction->GenerateRun() : nullptr;
  if (!run) run = new G4Run();
  // The run is deleted when this method returns, after EndOfRunAction. User code that needs its
  // contents later has to copy them.
  std::unique_ptr<G4Run> ownedRun(run);
  run->SetRunID(numberOfRuns++);
  run->SetNumberOfEventToBeProcessed(n_event);
  currentRun = run;
  G4StateManager::GetStateManager()->SetNewState(G4State_GeomClosed);
  if (userRunAction) userRunAction->BeginOfRunAction(run);

  for (G4int i = 0; i < n_event; ++i) {
    // The event lives for one pass of the loop, so actions must not keep its address.
    G4Event event(i);
    const G4ReplayEvent* recorded = nullptr;
    if (!replayEvents.empty()) {
      recorded = &replayEvents[replayPosition];
      // The position wraps around and carries over between runs. With 3 recorded events, BeamOn(5)
      // replays 0, 1, 2, 0, 1 and the next run starts at 2. The test for an empty list also keeps
      // this remainder from dividing by zero.
      replayPosition = (replayPosition + 1) % replayEvents.size();
      event.SetReplaySourceIndex(recorded->sourceIndex);
      ++replayedEvents;
    }
    currentEvent = &event;
    G4StateManager::GetStateManager()->SetNewState(G4State_EventProc);
    ReplayEvent(recorded, event);
    G4StateManager::GetStateManager()->SetNewState(G4State_GeomClosed);
    // The run records the event after all its actions have finished and while it still exists.
    run->RecordEvent(&event);
    currentEvent = nullptr;
  }

  if (userRunAction) userRunAction->EndOfRunAction(run);
  // Cleared before the run is deleted at the end of the method, so the manager does not keep a
  // dangling pointer.
  currentRun = nullptr;
  G4StateManager::GetStateManager()->SetNewState(G4State_Idle);
}

// Calls the user actions in toolkit order: event begin, primaries, then for each track its start,
// its steps and its end, and last the event end. Without a recorded event the event actions and
// the primary generator still run, but there are no tracks. Tracks come from the record, not from
// the generated primaries.
void G4RunManager::ReplayEvent(const G4ReplayEvent* recorded, G4Event& event) {
  if (userEventAction) userEventAction->BeginOfEventAction(&event);
  if (userPrimaryGeneratorAction) userPrimaryGeneratorAction->GeneratePrimaries(&event);
  if (recorded) {
    G4ParticleTable* particles = G4ParticleTable::GetParticleTable();
    for (const G4ReplayTrack& recordedTrack : recorded->tracks) {
      // Needs at least one step per track, which the file reader guarantees.
      const G4ReplayStep& first = recordedTrack.steps.front();
      const G4ThreeVector vertex(first.pre[0] * mm, first.pre[1] * mm, first.pre[2] * mm);
      const G4ThreeVector firstEnd(first.post[0] * mm, first.post[1] * mm, first.post[2] * mm);
      // A first step of zero length has no direction to normalise, so the track then starts along
      // +z.
      const G4ThreeVector direction =
          (firstEnd - vertex).mag2() > 0.0 ? (firstEnd - vertex).unit() : G4ThreeVector(0, 0, 1);
      // Before its first step the track holds what it had at its vertex: the energy it keeps
      // after the step plus what the step deposited.
      const double vertexEnergy = (first.kineticEnergy + first.energyDeposit) * MeV;
      auto* dynamic = new G4DynamicParticle(particles->FindParticle(recordedTrack.particle),
                                            direction, vertexEnergy);
      G4Track track(dynamic, 0.0, vertex);
      track.SetTrackID(recordedTrack.trackId);
      track.SetMaterial(G4Material::GetMaterial(first.material, false));
      if (userTrackingAction) userTrackingAction->PreUserTrackingAction(&track);

      // One step object serves the whole track and is overwritten for each recorded step, so a
      // stepping action must copy what it wants to keep.
      G4Step step;
      step.SetTrack(&track);
      for (const G4ReplayStep& s : recordedTrack.steps) {
        const G4ThreeVector pre(s.pre[0] * mm, s.pre[1] * mm, s.pre[2] * mm);
        const G4ThreeVector post(s.post[0] * mm, s.post[1] * mm, s.post[2] * mm);
        G4StepPoint* a = step.GetPreStepPoint();
        G4StepPoint* b = step.GetPostStepPoint();
        G4Material* material = G4Material::GetMaterial(s.material, false);
        a->SetPosition(pre);
        a->SetMaterial(material);
        // The pre-step energy, charge and direction are read here before the particle is updated
        // below, so each step starts with the values the last one ended with. Moving the update up
        // would make both step points equal. The positions come from the file for both points.
        a->SetKineticEnergy(track.GetKineticEnergy());
        a->SetCharge(dynamic->GetCharge());
        a->SetMass(dynamic->GetMass());
        a->SetMomentumDirection(track.GetMomentumDirection());
        const G4ThreeVector delta = post - pre;
        // A step without movement keeps the previous direction, since a zero vector cannot be
        // normalised.
        if (delta.mag2() > 0.0) dynamic->SetMomentumDirection(delta.unit());
        dynamic->SetKineticEnergy(s.kineticEnergy * MeV);
        dynamic->SetCharge(s.charge * eplus);
        b->SetPosition(post);
        // The record names one material per step, so the post-step point gets the pre-step
        // material even if the next step lies in another one.
        b->SetMaterial(material);
        b->SetKineticEnergy(s.kineticEnergy * MeV);
        b->SetCharge(s.charge * eplus);
        b->SetMass(dynamic->GetMass());
        b->SetMomentumDirection(dynamic->GetMomentumDirection());
        step.SetStepLength(delta.mag());
        step.SetTotalEnergyDeposit(s.energyDeposit * MeV);
        step.SetNonIonizingEnergyDeposit(s.nonIonizingDeposit * MeV);
        // The track is brought to the end of the step before the stepping action is called, so the
        // action sees the new position, length and step number.
        track.SetPosition(post);
        track.SetMaterial(material);
        track.AddTrackLength(delta.mag());
        track.IncrementCurrentStepNumber();
        track.SetStep(&step);
        if (userSteppingAction) userSteppingAction->UserSteppingAction(&step);
      }
      if (userTrackingAction) userTrackingAction->PostUserTrackingAction(&track);
    }
  }
  if (userEventAction) userEventAction->EndOfEventAction(&event);
}
