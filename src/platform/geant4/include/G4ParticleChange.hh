#pragma once
// The general particle change: a proposed kinetic energy, direction, position and time of the
// track besides the deposits and secondaries.

#include "G4ThreeVector.hh"
#include "G4VParticleChange.hh"
#include "globals.hh"

class G4DynamicParticle;

class G4ParticleChange : public G4VParticleChange {
public:
  G4ParticleChange() = default;

  // Also takes the track's kinetic energy, direction, position and time as the proposals.
  void Initialize(const G4Track& track) override;

  void ProposeEnergy(G4double kineticEnergy) { proposedKineticEnergy = kineticEnergy; }
  G4double GetEnergy() const { return proposedKineticEnergy; }
  void ProposeMomentumDirection(const G4ThreeVector& direction) {
    proposedMomentumDirection = direction;
  }
  void ProposeMomentumDirection(G4double px, G4double py, G4double pz) {
    proposedMomentumDirection.set(px, py, pz);
  }
  const G4ThreeVector* GetMomentumDirection() const { return &proposedMomentumDirection; }
  void ProposePosition(const G4ThreeVector& position) { proposedPosition = position; }
  const G4ThreeVector* GetPosition() const { return &proposedPosition; }
  void ProposeGlobalTime(G4double time) { proposedGlobalTime = time; }
  G4double GetGlobalTime() const { return proposedGlobalTime; }

  using G4VParticleChange::AddSecondary;
  // A new track of the particle (taken over) at the current track's position and time.
  void AddSecondary(G4DynamicParticle* particle, G4bool isGoodForTracking = false);

private:
  G4double proposedKineticEnergy = 0.0;
  G4ThreeVector proposedMomentumDirection;
  G4ThreeVector proposedPosition;
  G4double proposedGlobalTime = 0.0;
};
