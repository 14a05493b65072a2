#pragma once
// The standard electromagnetic set of the radiation transport: multiple scattering, ionisation
// and radiative processes by particle, nuclear stopping for ions, and atomic de-excitation with
// fluorescence only. Used as "local", and as "FTFP_BERT" when the run asks for that list.

#include "G4VPhysicsConstructor.hh"

class PhysListEmStandard : public G4VPhysicsConstructor {
public:
  // Also resets the shared EM parameters and sets the energy range 10 eV to 10 TeV, 10 bins per
  // decade and the safety-plus multiple-scattering step limit.
  explicit PhysListEmStandard(const G4String& name);

  void ConstructParticle() override {}
  void ConstructProcess() override;
};
