/*
 * Proposes a step length for charged particles from the name of the current volume, and Geant4
 * weighs it against the lengths of the other processes. The process creates and owns its UI
 * messenger, which writes maxStep back through a plain pointer. A step that this limit ends leaves
 * the track unchanged.
 */
#include "transport/StepMax.h"

#include "G4ParticleDefinition.hh"
#include "G4Track.hh"
#include "G4UIcmdWithADoubleAndUnit.hh"
#include "G4VPhysicalVolume.hh"
#include "transport/StepMaxMessenger.h"

StepMax::StepMax(const G4String& processName)
    : G4VDiscreteProcess(processName), messenger(std::make_unique<StepMaxMessenger>(this)) {}

StepMax::~StepMax() = default;

G4bool StepMax::IsApplicable(const G4ParticleDefinition& particle) {
  return particle.GetPDGCharge() != 0.0;
}

G4double StepMax::PostStepGetPhysicalInteractionLength(const G4Track& track, G4double,
                                                       G4ForceCondition* condition) {
  *condition = NotForced;
  // The negated test also turns NaN into no limit; DBL_MAX leaves the step to the other processes.
  if (!(maxStep > 0.0)) return DBL_MAX;
  const G4VPhysicalVolume* volume = track.GetVolume();
  if (!volume) return DBL_MAX;
  return volume->GetName() == "Absorber" ? maxStep : DBL_MAX;
}

G4VParticleChange* StepMax::PostStepDoIt(const G4Track& track, const G4Step&) {
  aParticleChange.Initialize(track);
  return &aParticleChange;
}

StepMaxMessenger::StepMaxMessenger(StepMax* stepMax) : stepMax(stepMax) {
  stepMaxCmd = std::make_unique<G4UIcmdWithADoubleAndUnit>("/testem/stepMax", this);
  stepMaxCmd->SetGuidance("Set max allowed step length");
  stepMaxCmd->SetParameterName("mxStep", false);
  stepMaxCmd->SetRange("mxStep>0.");
  stepMaxCmd->SetUnitCategory("Length");
}

StepMaxMessenger::~StepMaxMessenger() = default;

void StepMaxMessenger::SetNewValue(G4UIcommand* command, G4String newValue) {
  if (command == stepMaxCmd.get()) {
    // The conversion gives Geant4's internal unit, mm: "2 cm" becomes 20.
    stepMax->SetMaxStep(G4UIcmdWithADoubleAndUnit::GetNewDoubleValue(newValue.c_str()));
  }
}
