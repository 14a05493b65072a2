#pragma once
// A process that acts only after a step: it limits the step by its mean free path and does its
// work in PostStepDoIt.

#include "G4VProcess.hh"

class G4VDiscreteProcess : public G4VProcess {
public:
  explicit G4VDiscreteProcess(const G4String& processName, G4ProcessType type = fNotDefined);

  // The distance to the next interaction: the interaction lengths left (drawn anew after an
  // interaction, else reduced by the previous step) times GetMeanFreePath; the largest finite
  // double for an infinite mean free path. The condition is NotForced unless GetMeanFreePath
  // changes it.
  G4double PostStepGetPhysicalInteractionLength(const G4Track& track, G4double previousStepSize,
                                                G4ForceCondition* condition) override;
  // Clears the interaction lengths left (a new number is drawn at the next request).
  G4VParticleChange* PostStepDoIt(const G4Track& track, const G4Step& step) override;

  G4double AlongStepGetPhysicalInteractionLength(const G4Track&, G4double, G4double, G4double&,
                                                 G4GPILSelection*) override {
    return -1.0;
  }
  G4double AtRestGetPhysicalInteractionLength(const G4Track&, G4ForceCondition*) override {
    return -1.0;
  }
  G4VParticleChange* AlongStepDoIt(const G4Track&, const G4Step&) override { return nullptr; }
  G4VParticleChange* AtRestDoIt(const G4Track&, const G4Step&) override { return nullptr; }

protected:
  // [mm]; may set the condition.
  virtual G4double GetMeanFreePath(const G4Track& track, G4double previousStepSize,
                                   G4ForceCondition* condition) = 0;
};
