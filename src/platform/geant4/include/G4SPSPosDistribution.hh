/*
 * Keeps the position settings of a source, each stored independently and read back unchanged. No
 * point is sampled here, so choosing a type or shape neither resets nor validates the sizes.
 */
#pragma once
// Position distribution of one particle source: recorded settings only.

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4SPSPosDistribution {
public:
  void SetPosDisType(const G4String& value) { posDisType = value; }
  const G4String& GetPosDisType() const { return posDisType; }
  void SetPosDisShape(const G4String& value) { posDisShape = value; }
  const G4String& GetPosDisShape() const { return posDisShape; }
  void SetCentreCoords(const G4ThreeVector& value) { centreCoords = value; }
  const G4ThreeVector& GetCentreCoords() const { return centreCoords; }
  void SetRadius(G4double value) { radius = value; }
  G4double GetRadius() const { return radius; }
  void SetHalfX(G4double value) { halfx = value; }
  void SetHalfY(G4double value) { halfy = value; }
  void SetHalfZ(G4double value) { halfz = value; }
  G4double GetHalfX() const { return halfx; }
  G4double GetHalfY() const { return halfy; }
  G4double GetHalfZ() const { return halfz; }

private:
  // The defaults describe a point at the origin with zero extent.
  G4String posDisType = "Point";
  G4String posDisShape = "NULL";
  G4ThreeVector centreCoords;
  G4double radius = 0.0;
  // Half-lengths, not full widths: a box 10 mm wide in x is stored as halfx = 5 mm.
  G4double halfx = 0.0, halfy = 0.0, halfz = 0.0;
};
