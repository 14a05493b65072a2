#pragma once
// A placed volume: a logical volume placed, with a rotation (not owned) and a translation, in a
// mother logical volume. It is entered in the placed-volume store on construction and taken out of
// it when deleted. A world may be made from its name alone.

#include "G4RotationMatrix.hh"
#include "G4ThreeVector.hh"
#include "globals.hh"

class G4LogicalVolume;

class G4VPhysicalVolume {
public:
  explicit G4VPhysicalVolume(const G4String& name);
  G4VPhysicalVolume(G4RotationMatrix* pRot, const G4ThreeVector& tlate, const G4String& pName,
                    G4LogicalVolume* pLogical, G4VPhysicalVolume* pMother);
  virtual ~G4VPhysicalVolume();
  G4VPhysicalVolume(const G4VPhysicalVolume&) = delete;
  G4VPhysicalVolume& operator=(const G4VPhysicalVolume&) = delete;

  const G4String& GetName() const { return name; }
  void SetName(const G4String& value) { name = value; }
  G4LogicalVolume* GetLogicalVolume() const { return flogical; }
  void SetLogicalVolume(G4LogicalVolume* pLogical) { flogical = pLogical; }
  G4LogicalVolume* GetMotherLogical() const { return flmother; }
  void SetMotherLogical(G4LogicalVolume* pMother) { flmother = pMother; }
  const G4ThreeVector& GetTranslation() const { return ftrans; }
  void SetTranslation(const G4ThreeVector& v) { ftrans = v; }
  G4RotationMatrix* GetRotation() const { return frot; }
  void SetRotation(G4RotationMatrix* r) { frot = r; }
  virtual G4bool IsMany() const { return false; }
  virtual G4int GetCopyNo() const { return 0; }

private:
  G4String name;
  G4LogicalVolume* flogical = nullptr;
  G4LogicalVolume* flmother = nullptr;
  G4RotationMatrix* frot = nullptr;
  G4ThreeVector ftrans;
};
