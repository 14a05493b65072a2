#pragma once
// The user step limiter: charged particles take steps of at most maxStep inside the volume named
// "Absorber", and unlimited steps elsewhere. "/testem/stepMax" sets the limit.

#include <cfloat>
#include <memory>

#include "G4VDiscreteProcess.hh"

class StepMaxMessenger;

class StepMax : public G4VDiscreteProcess {
public:
  explicit StepMax(const G4String& processName = "UserStepMax");
  ~StepMax() override;

  G4VParticleChange* PostStepDoIt(const G4Track& track, const G4Step& step) override;
  G4double PostStepGetPhysicalInteractionLength(const G4Track& track, G4double previousStepSize,
                                                G4ForceCondition* condition) override;
  G4bool IsApplicable(const G4ParticleDefinition& particle) override;

  // [mm]
  void SetMaxStep(G4double length) { maxStep = length; }
  G4double GetMaxStep() const { return maxStep; }

protected:
  // Never consulted: the interaction length above replaces the computation that would use it.
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return 0.0; }

private:
  G4double maxStep = DBL_MAX;  // [mm]
  std::unique_ptr<StepMaxMessenger> messenger;
};
