/*
 * Keeps the state of one tracked particle. Energy, direction and definition live in the dynamic
 * particle, and the track's accessors forward to it; position, time, weight, identifiers and
 * lengths are the track's own fields. The setters are independent of each other, so whoever moves
 * the track must update position, step length, track length, step number and step pointer one by
 * one.
 */
#pragma once
// A track: its particle, its present position and energy, where it began and its latest step.

#include <memory>

#include "G4DynamicParticle.hh"
#include "G4ThreeVector.hh"
#include "globals.hh"

class G4Step;
class G4Material;
class G4VPhysicalVolume;
class G4MaterialCutsCouple;

class G4Track {
public:
  // Takes ownership of the dynamic particle.
  G4Track(G4DynamicParticle* particle, G4double time, const G4ThreeVector& position);

  G4int GetTrackID() const { return trackID; }
  void SetTrackID(G4int value) { trackID = value; }
  G4int GetParentID() const { return parentID; }
  void SetParentID(G4int value) { parentID = value; }
  const G4DynamicParticle* GetDynamicParticle() const { return dynamicParticle.get(); }
  G4DynamicParticle* GetDynamicParticle() { return dynamicParticle.get(); }
  // Dereferences the particle without a check, as the energy and direction accessors do, so the
  // track needs a non-null particle.
  const G4ParticleDefinition* GetDefinition() const { return dynamicParticle->GetDefinition(); }
  const G4ParticleDefinition* GetParticleDefinition() const { return GetDefinition(); }
  const G4ThreeVector& GetPosition() const { return position; }
  void SetPosition(const G4ThreeVector& value) { position = value; }
  G4double GetGlobalTime() const { return globalTime; }
  G4double GetKineticEnergy() const { return dynamicParticle->GetKineticEnergy(); }
  // Changes the owned particle itself; the vertex energy stays as it was.
  void SetKineticEnergy(G4double value) { dynamicParticle->SetKineticEnergy(value); }
  const G4ThreeVector& GetMomentumDirection() const {
    return dynamicParticle->GetMomentumDirection();
  }
  const G4ThreeVector& GetVertexPosition() const { return vertexPosition; }
  void SetVertexPosition(const G4ThreeVector& value) { vertexPosition = value; }
  G4double GetVertexKineticEnergy() const { return vertexKineticEnergy; }
  void SetVertexKineticEnergy(G4double value) { vertexKineticEnergy = value; }
  G4double GetWeight() const { return weight; }
  void SetWeight(G4double value) { weight = value; }
  // The volume the track is in; null when it has no touchable (stand-in: SetVolume).
  G4VPhysicalVolume* GetVolume() const { return volume; }
  void SetVolume(G4VPhysicalVolume* value) { volume = value; }
  // Length of the latest step [mm].
  G4double GetStepLength() const { return stepLength; }
  void SetStepLength(G4double value) { stepLength = value; }
  G4int GetCurrentStepNumber() const { return currentStepNumber; }
  void IncrementCurrentStepNumber() { ++currentStepNumber; }
  G4double GetTrackLength() const { return trackLength; }
  // Adds to the running total, which SetStepLength leaves alone: steps of 2 and 3 mm give a track
  // length of 5 only if both are added here, while the step length ends as 3.
  void AddTrackLength(G4double length) { trackLength += length; }
  // The latest step; null before the first.
  const G4Step* GetStep() const { return step; }
  void SetStep(const G4Step* value) { step = value; }
  G4Material* GetMaterial() const { return material; }
  void SetMaterial(G4Material* value) { material = value; }
  const G4MaterialCutsCouple* GetMaterialCutsCouple() const { return couple; }
  void SetMaterialCutsCouple(const G4MaterialCutsCouple* value) { couple = value; }

private:
  // Sole owner, so the particle dies with the track and a track can't be copied.
  std::unique_ptr<G4DynamicParticle> dynamicParticle;
  G4double globalTime;
  G4ThreeVector position;
  G4ThreeVector vertexPosition;
  G4double vertexKineticEnergy = 0.0;
  G4int trackID = 0;
  G4int parentID = 0;
  G4double weight = 1.0;
  G4VPhysicalVolume* volume = nullptr;
  G4double stepLength = 0.0;
  G4int currentStepNumber = 0;
  G4double trackLength = 0.0;
  // Not owned, like the volume, material and couple pointers: the objects must outlive their use
  // through the track.
  const G4Step* step = nullptr;
  G4Material* material = nullptr;
  const G4MaterialCutsCouple* couple = nullptr;
};
