#pragma once
// Base of every physics process: a name, a type and sub-type, the three actions (at rest, along
// the step, after the step) each with its interaction-length proposal, and the bookkeeping of
// the number of interaction lengths left. On the stand-in the run manager invokes no process;
// tests and the program's own code call them directly.

#include "G4ForceCondition.hh"
#include "G4GPILSelection.hh"
#include "G4ParticleChange.hh"
#include "G4ProcessType.hh"
#include "globals.hh"

class G4ParticleDefinition;
class G4Step;
class G4Track;

class G4VProcess {
public:
  explicit G4VProcess(const G4String& processName = "NoName", G4ProcessType type = fNotDefined);
  virtual ~G4VProcess() = default;
  G4VProcess(const G4VProcess&) = delete;
  G4VProcess& operator=(const G4VProcess&) = delete;

  virtual G4double PostStepGetPhysicalInteractionLength(const G4Track& track,
                                                        G4double previousStepSize,
                                                        G4ForceCondition* condition) = 0;
  virtual G4double AlongStepGetPhysicalInteractionLength(const G4Track& track,
                                                         G4double previousStepSize,
                                                         G4double currentMinimumStep,
                                                         G4double& proposedSafety,
                                                         G4GPILSelection* selection) = 0;
  virtual G4double AtRestGetPhysicalInteractionLength(const G4Track& track,
                                                      G4ForceCondition* condition) = 0;
  virtual G4VParticleChange* PostStepDoIt(const G4Track& track, const G4Step& step) = 0;
  virtual G4VParticleChange* AlongStepDoIt(const G4Track& track, const G4Step& step) = 0;
  virtual G4VParticleChange* AtRestDoIt(const G4Track& track, const G4Step& step) = 0;

  virtual G4bool IsApplicable(const G4ParticleDefinition&) { return true; }
  virtual void PreparePhysicsTable(const G4ParticleDefinition&) {}
  virtual void BuildPhysicsTable(const G4ParticleDefinition&) {}
  virtual void StartTracking(G4Track*);
  virtual void EndTracking();

  const G4String& GetProcessName() const { return theProcessName; }
  void SetProcessName(const G4String& name) { theProcessName = name; }
  G4ProcessType GetProcessType() const { return theProcessType; }
  void SetProcessType(G4ProcessType type) { theProcessType = type; }
  G4int GetProcessSubType() const { return theProcessSubType; }
  void SetProcessSubType(G4int subType) { theProcessSubType = subType; }
  // "NotDefined", "Transportation", "Electromagnetic", ...
  static const G4String& GetProcessTypeName(G4ProcessType type);

  void SetVerboseLevel(G4int value) { verboseLevel = value; }
  G4int GetVerboseLevel() const { return verboseLevel; }

  // The mean free path [mm] the process proposed at its latest post-step request.
  G4double GetCurrentInteractionLength() const { return currentInteractionLength; }
  G4double GetNumberOfInteractionLengthLeft() const { return theNumberOfInteractionLengthLeft; }

protected:
  // Draws a new number of interaction lengths, -ln(u) with u uniform in (0, 1].
  void ResetNumberOfInteractionLengthLeft();
  void ClearNumberOfInteractionLengthLeft();
  void SubtractNumberOfInteractionLengthLeft(G4double previousStepSize);

  G4VParticleChange* pParticleChange = nullptr;
  G4ParticleChange aParticleChange;
  G4double theNumberOfInteractionLengthLeft = -1.0;
  G4double currentInteractionLength = -1.0;
  G4double theInitialNumberOfInteractionLength = -1.0;
  G4String theProcessName;
  G4ProcessType theProcessType;
  G4int theProcessSubType = -1;
  G4int verboseLevel = 0;
};
