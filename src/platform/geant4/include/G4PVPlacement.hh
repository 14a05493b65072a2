#pragma once
// A single placement of a logical volume in a mother logical volume, which it joins as a daughter.

#include "G4VPhysicalVolume.hh"

class G4PVPlacement : public G4VPhysicalVolume {
public:
  G4PVPlacement(G4RotationMatrix* pRot, const G4ThreeVector& tlate,
                G4LogicalVolume* pCurrentLogical, const G4String& pName,
                G4LogicalVolume* pMotherLogical, G4bool pMany, G4int pCopyNo,
                G4bool pSurfChk = false);

  G4bool IsMany() const override { return fmany; }
  G4int GetCopyNo() const override { return fcopyNo; }
  // Stand-in only: whether an overlap check was asked for.
  G4bool GetStandInSurfaceCheck() const { return fsurfaceCheck; }

private:
  G4bool fmany;
  G4int fcopyNo;
  G4bool fsurfaceCheck;
};
