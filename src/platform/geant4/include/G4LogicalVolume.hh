#pragma once
// A logical volume: a solid with its material, settings and the placements inside it. It is
// entered in the logical-volume store on construction and taken out of it when deleted; deleting
// it deletes neither its solid nor its daughters.

#include <vector>

#include "globals.hh"

class G4VSolid;
class G4Material;
class G4FieldManager;
class G4VSensitiveDetector;
class G4UserLimits;
class G4VPhysicalVolume;

class G4LogicalVolume {
public:
  G4LogicalVolume(G4VSolid* pSolid, G4Material* pMaterial, const G4String& name,
                  G4FieldManager* pFieldMgr = nullptr, G4VSensitiveDetector* pSDetector = nullptr,
                  G4UserLimits* pULimits = nullptr, G4bool optimise = true);
  virtual ~G4LogicalVolume();
  G4LogicalVolume(const G4LogicalVolume&) = delete;
  G4LogicalVolume& operator=(const G4LogicalVolume&) = delete;

  // True only for volumes of a derived kind that says so.
  virtual G4bool IsExtended() const { return false; }

  const G4String& GetName() const { return fName; }
  void SetName(const G4String& pName) { fName = pName; }
  G4VSolid* GetSolid() const { return fSolid; }
  G4Material* GetMaterial() const { return fMaterial; }
  G4FieldManager* GetFieldManager() const { return fFieldManager; }
  G4VSensitiveDetector* GetSensitiveDetector() const { return fSensitiveDetector; }
  G4UserLimits* GetUserLimits() const { return fUserLimits; }
  G4bool IsToOptimise() const { return fOptimise; }

  std::size_t GetNoDaughters() const { return fDaughters.size(); }
  G4VPhysicalVolume* GetDaughter(std::size_t i) const {
    return i < fDaughters.size() ? fDaughters[i] : nullptr;
  }
  void AddDaughter(G4VPhysicalVolume* p) { fDaughters.push_back(p); }
  G4bool IsDaughter(const G4VPhysicalVolume* p) const;
  void RemoveDaughter(const G4VPhysicalVolume* p);
  void ClearDaughters() { fDaughters.clear(); }

private:
  G4VSolid* fSolid;
  G4Material* fMaterial;
  G4String fName;
  G4FieldManager* fFieldManager;
  G4VSensitiveDetector* fSensitiveDetector;
  G4UserLimits* fUserLimits;
  G4bool fOptimise;
  std::vector<G4VPhysicalVolume*> fDaughters;
};
