#include "transport/QuenPrimaryGeneratorAction.h"

#include "G4ParticleTable.hh"
#include "G4SystemOfUnits.hh"
#include "G4ThreeVector.hh"

QuenPrimaryGeneratorAction::QuenPrimaryGeneratorAction()
    : particleSource(std::make_unique<G4GeneralParticleSource>()) {
  // The physics list has built its particles by now, so the geantino is in the table.
  particleSource->SetParticleDefinition(
      G4ParticleTable::GetParticleTable()->FindParticle("geantino"));
  particleSource->SetParticlePosition(G4ThreeVector(-1000.0 * mm, 0.0, 0.0));
}

QuenPrimaryGeneratorAction::~QuenPrimaryGeneratorAction() = default;

void QuenPrimaryGeneratorAction::GeneratePrimaries(G4Event* anEvent) {
  particleSource->GeneratePrimaryVertex(anEvent);
}
