#pragma once
// The primary generator: owns the general particle source that the source macros and the plume
// source fill.

#include <memory>

#include "G4GeneralParticleSource.hh"
#include "G4VUserPrimaryGeneratorAction.hh"

class QuenPrimaryGeneratorAction : public G4VUserPrimaryGeneratorAction {
public:
  // The source starts with a geantino and the generator's own position at (-1000, 0, 0) mm; the
  // source deck defines the real sources.
  QuenPrimaryGeneratorAction();
  ~QuenPrimaryGeneratorAction() override;

  void GeneratePrimaries(G4Event* anEvent) override;

  std::unique_ptr<G4GeneralParticleSource> particleSource;
};
