#pragma once
// The boundary process: forced after every step, it acts only on a step that leaves the boundary
// cell for the World. It finds the face crossed from the navigator's exit normal, lets its change
// reflect or wrap the track on a configured face, and relocates the track where the change puts
// it. One process serves every particle but neutrinos and optical photons.

#include <memory>

#include "G4VDiscreteProcess.hh"
#include "transport/QuenBoundaryParticleChange.h"

class QuenBoundaryProcess : public G4VDiscreteProcess {
public:
  QuenBoundaryProcess(const G4String& name, std::unique_ptr<QuenBoundaryParticleChange> change,
                      G4int boundCode);
  ~QuenBoundaryProcess() override;

  G4VParticleChange* PostStepDoIt(const G4Track& track, const G4Step& step) override;
  G4bool IsApplicable(const G4ParticleDefinition& particle) override;

  // A position on the crossed axis within this fraction of the cell's extent of the lower face
  // counts as on the lower face.
  static constexpr G4double lowerFaceTolerance = 1e-6;

protected:
  // Never limits a step, but forces PostStepDoIt after every step.
  G4double GetMeanFreePath(const G4Track& track, G4double previousStepSize,
                           G4ForceCondition* condition) override;

private:
  std::unique_ptr<QuenBoundaryParticleChange> change;
  G4int boundCode;
};
