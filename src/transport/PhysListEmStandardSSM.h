#pragma once
// The single-scattering electromagnetic set ("standardSSM"): Coulomb scattering in place of
// multiple scattering, no nuclear stopping, no de-excitation; the shared EM parameters are left
// alone.

#include "G4VPhysicsConstructor.hh"

class PhysListEmStandardSSM : public G4VPhysicsConstructor {
public:
  explicit PhysListEmStandardSSM(const G4String& name) : G4VPhysicsConstructor(name) {}

  void ConstructParticle() override {}
  void ConstructProcess() override;
};
