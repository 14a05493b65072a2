/*
 * Keeps the angular settings of a source as plain values that setters overwrite and getters
 * return. No direction is sampled here, and no setter checks or adjusts another field.
 */
#pragma once
// Angular distribution of one particle source: recorded settings only.

#include "G4ThreeVector.hh"
#include "globals.hh"

class G4SPSAngDistribution {
public:
  void SetAngDistType(const G4String& value) { angDistType = value; }
  const G4String& GetDistType() const { return angDistType; }
  void SetMinTheta(G4double value) { minTheta = value; }
  void SetMaxTheta(G4double value) { maxTheta = value; }
  void SetMinPhi(G4double value) { minPhi = value; }
  void SetMaxPhi(G4double value) { maxPhi = value; }
  G4double GetMinTheta() const { return minTheta; }
  G4double GetMaxTheta() const { return maxTheta; }
  G4double GetMinPhi() const { return minPhi; }
  G4double GetMaxPhi() const { return maxPhi; }
  void SetParticleMomentumDirection(const G4ThreeVector& value) { direction = value; }
  const G4ThreeVector& GetDirection() const { return direction; }

private:
  G4String angDistType = "planar";
  G4double minTheta = 0.0;
  // Radians: with the other defaults, theta from 0 to pi and phi from 0 to 2 pi span the full
  // sphere.
  G4double maxTheta = 3.14159265358979323846;
  G4double minPhi = 0.0;
  G4double maxPhi = 2.0 * 3.14159265358979323846;
  // Unit vector along -x, held until replaced; a new vector is stored without being normalised.
  G4ThreeVector direction{-1.0, 0.0, 0.0};
};
