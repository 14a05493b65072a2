#pragma once
// Decay in flight and at rest, for particles with a mean life and a mass. On the stand-in it is
// attached only; nothing decays.

#include <cfloat>

#include "G4ParticleDefinition.hh"
#include "G4VDiscreteProcess.hh"

class G4Decay : public G4VDiscreteProcess {
public:
  explicit G4Decay(const G4String& processName = "Decay")
      : G4VDiscreteProcess(processName, fDecay) {}

  G4bool IsApplicable(const G4ParticleDefinition& particle) override {
    return particle.GetPDGLifeTime() >= 0.0 && particle.GetPDGMass() > 0.0;
  }

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return DBL_MAX; }
};
