/*
 * A plain record of a particle's state and surroundings at one place, filled through setters and
 * read back unchanged. Values are independent: changing the volume leaves the material alone, and
 * changing the mass leaves the kinetic energy alone.
 */
#pragma once
// One end of a step.

#include "G4StepStatus.hh"
#include "G4ThreeVector.hh"
#include "globals.hh"

class G4Material;
class G4VPhysicalVolume;

class G4StepPoint {
public:
  const G4ThreeVector& GetPosition() const { return position; }
  void SetPosition(const G4ThreeVector& value) { position = value; }
  G4Material* GetMaterial() const { return material; }
  void SetMaterial(G4Material* value) { material = value; }
  G4double GetKineticEnergy() const { return kineticEnergy; }
  void SetKineticEnergy(G4double value) { kineticEnergy = value; }
  const G4ThreeVector& GetMomentumDirection() const { return momentumDirection; }
  void SetMomentumDirection(const G4ThreeVector& value) { momentumDirection = value; }
  G4double GetCharge() const { return charge; }
  void SetCharge(G4double value) { charge = value; }
  G4double GetMass() const { return mass; }
  void SetMass(G4double value) { mass = value; }
  G4double GetWeight() const { return weight; }
  void SetWeight(G4double value) { weight = value; }
  G4StepStatus GetStepStatus() const { return stepStatus; }
  void SetStepStatus(G4StepStatus value) { stepStatus = value; }
  // The volume of the point (stand-in: SetPhysicalVolume instead of a touchable).
  G4VPhysicalVolume* GetPhysicalVolume() const { return physicalVolume; }
  void SetPhysicalVolume(G4VPhysicalVolume* value) { physicalVolume = value; }

private:
  G4ThreeVector position;
  // Not owned, and null until set, so readers must check it before use.
  G4Material* material = nullptr;
  G4double kineticEnergy = 0.0;
  // Starts as the zero vector, not a unit vector, and is stored without normalisation.
  G4ThreeVector momentumDirection;
  G4double charge = 0.0;
  G4double mass = 0.0;
  // Starts at 1, so an unweighted track counts once.
  G4double weight = 1.0;
  G4StepStatus stepStatus = fUndefined;
  // Not owned; null until a volume is set.
  G4VPhysicalVolume* physicalVolume = nullptr;
};
