#pragma once
// The moving particle of a track: its kind, kinetic energy, direction and dynamic charge and mass.

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4ParticleDefinition;

class G4DynamicParticle {
public:
  G4DynamicParticle(const G4ParticleDefinition* definition, const G4ThreeVector& momentumDirection,
                    G4double kineticEnergy);

  const G4ParticleDefinition* GetDefinition() const { return definition; }
  const G4ParticleDefinition* GetParticleDefinition() const { return definition; }
  G4double GetKineticEnergy() const { return kineticEnergy; }
  void SetKineticEnergy(G4double value) { kineticEnergy = value; }
  const G4ThreeVector& GetMomentumDirection() const { return momentumDirection; }
  void SetMomentumDirection(const G4ThreeVector& value) { momentumDirection = value; }
  // Charge [e units of the toolkit] and mass [MeV]; from the definition unless set.
  G4double GetCharge() const { return charge; }
  void SetCharge(G4double value) { charge = value; }
  G4double GetMass() const { return mass; }
  void SetMass(G4double value) { mass = value; }

private:
  const G4ParticleDefinition* definition;
  G4ThreeVector momentumDirection;
  G4double kineticEnergy;
  G4double charge;
  G4double mass;
};
