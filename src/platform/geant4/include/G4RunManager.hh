#pragma once
// The run manager: owns the user initializations and user actions it is handed, and runs events.
//
// On the stand-in no particle is transported. BeamOn(n) replays n recorded events from the event
// file (EVENTS.md beside the stand-in): for each, the event action's begin, the primary
// generator, then every recorded track with the tracking action's pre hook, the stepping action on
// each recorded step and the tracking action's post hook, then the event action's end; the run
// action's begin and end frame the run. Events meant for another MPI rank are skipped; when the
// file runs out the replay starts again at its first event, and without a file (or with none for
// this rank) every event is empty.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "globals.hh"

class G4Run;
class G4Event;
class G4RunManagerKernel;
class G4VUserDetectorConstruction;
class G4VUserPhysicsList;
class G4VUserActionInitialization;
class G4VUserPrimaryGeneratorAction;
class G4UserRunAction;
class G4UserEventAction;
class G4UserSteppingAction;
class G4UserTrackingAction;
class G4VPhysicalVolume;
struct G4ReplayEvent;

class G4RunManager {
public:
  // Only one run manager exists at a time; the latest constructed is GetRunManager().
  G4RunManager();
  virtual ~G4RunManager();
  G4RunManager(const G4RunManager&) = delete;
  G4RunManager& operator=(const G4RunManager&) = delete;

  static G4RunManager* GetRunManager();

  // The detector and the physics list are owned from here on; the physics list builds its
  // particles at once. The action initialization is owned and builds the user actions at once.
  virtual void SetUserInitialization(G4VUserDetectorConstruction* userInit);
  virtual void SetUserInitialization(G4VUserPhysicsList* userInit);
  virtual void SetUserInitialization(G4VUserActionInitialization* userInit);
  // Each user action is owned; a second action of one kind replaces (and deletes) the first.
  virtual void SetUserAction(G4UserRunAction* userAction);
  virtual void SetUserAction(G4VUserPrimaryGeneratorAction* userAction);
  virtual void SetUserAction(G4UserEventAction* userAction);
  virtual void SetUserAction(G4UserTrackingAction* userAction);
  virtual void SetUserAction(G4UserSteppingAction* userAction);

  // Constructs the geometry and the processes; needs the detector and the physics list.
  virtual void Initialize();
  virtual void BeamOn(G4int n_event, const char* macroFile = nullptr, G4int n_select = -1);

  void SetVerboseLevel(G4int vl) { verboseLevel = vl; }
  G4int GetVerboseLevel() const { return verboseLevel; }
  G4RunManagerKernel* GetRunManagerKernel() const { return kernel.get(); }
  void SetRandomNumberStore(G4bool flag) { storeRandomNumberStatus = flag; }
  G4bool GetRandomNumberStore() const { return storeRandomNumberStatus; }

  const G4VUserDetectorConstruction* GetUserDetectorConstruction() const { return userDetector; }
  const G4VUserPhysicsList* GetUserPhysicsList() const { return physicsList; }
  const G4VUserActionInitialization* GetUserActionInitialization() const {
    return userActionInitialization;
  }
  const G4UserRunAction* GetUserRunAction() const { return userRunAction; }
  const G4VUserPrimaryGeneratorAction* GetUserPrimaryGeneratorAction() const {
    return userPrimaryGeneratorAction;
  }
  const G4UserEventAction* GetUserEventAction() const { return userEventAction; }
  const G4UserTrackingAction* GetUserTrackingAction() const { return userTrackingAction; }
  const G4UserSteppingAction* GetUserSteppingAction() const { return userSteppingAction; }
  const G4Run* GetCurrentRun() const { return currentRun; }
  const G4Event* GetCurrentEvent() const { return currentEvent; }

  // Stand-in only. The event file BeamOn replays; read at the first BeamOn after this call.
  // Default: "g4replay_events.dat" in the working directory.
  void SetReplayFile(const std::filesystem::path& path);
  // Stand-in only. What BeamOn replays: the event file, whether it could be opened, its events,
  // those of them this process replays, the events of this process's runs so far that replayed a
  // recorded one, and what is wrong with the file (file, line and fault; empty when nothing is:
  // BeamOn then ends the program through a fatal exception). Reads the file first when no run has
  // read it yet.
  struct ReplaySource {
    std::filesystem::path file;
    bool found = false;
    std::size_t fileEvents = 0;
    std::size_t processEvents = 0;
    std::size_t replayedEvents = 0;
    std::string error;
  };
  ReplaySource GetReplaySource();
  // Stand-in only. The world volume the detector construction returned, once initialised.
  G4VPhysicalVolume* GetWorldVolume() const { return worldVolume; }
  // Stand-in only. Runs begun so far.
  G4int GetNumberOfRuns() const { return numberOfRuns; }

protected:
  std::unique_ptr<G4RunManagerKernel> kernel;
  G4VUserDetectorConstruction* userDetector = nullptr;
  G4VUserPhysicsList* physicsList = nullptr;
  G4VUserActionInitialization* userActionInitialization = nullptr;
  G4UserRunAction* userRunAction = nullptr;
  G4VUserPrimaryGeneratorAction* userPrimaryGeneratorAction = nullptr;
  G4UserEventAction* userEventAction = nullptr;
  G4UserTrackingAction* userTrackingAction = nullptr;
  G4UserSteppingAction* userSteppingAction = nullptr;
  G4int verboseLevel = 0;
  G4bool storeRandomNumberStatus = false;
  G4bool initialized = false;

private:
  void LoadReplay();
  void ReplayEvent(const G4ReplayEvent* recorded, G4Event& event);

  G4Run* currentRun = nullptr;
  G4Event* currentEvent = nullptr;
  G4VPhysicalVolume* worldVolume = nullptr;
  G4int numberOfRuns = 0;
  std::filesystem::path replayFile{"g4replay_events.dat"};
  bool replayLoaded = false;
  bool replayFound = false;
  std::size_t replayFileEvents = 0;
  std::vector<G4ReplayEvent> replayEvents;  // this rank's events, in file order
  std::size_t replayPosition = 0;
  std::size_t replayedEvents = 0;  // events of the runs so far that replayed a recorded one
  std::string replayError;
};
