#pragma once
// A box centred on its frame's origin, given by its half-lengths [mm].

#include "G4VSolid.hh"

class G4Box : public G4VSolid {
public:
  G4Box(const G4String& pName, G4double pX, G4double pY, G4double pZ)
      : G4VSolid(pName), fDx(pX), fDy(pY), fDz(pZ) {}

  G4double GetXHalfLength() const { return fDx; }
  G4double GetYHalfLength() const { return fDy; }
  G4double GetZHalfLength() const { return fDz; }
  void BoundingLimits(G4ThreeVector& pMin, G4ThreeVector& pMax) const override {
    pMin.set(-fDx, -fDy, -fDz);
    pMax.set(fDx, fDy, fDz);
  }

private:
  G4double fDx, fDy, fDz;
};
