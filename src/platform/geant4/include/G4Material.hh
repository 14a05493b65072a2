#pragma once
// A material: name and density, entered in the process's material table on construction (the
// table owns nothing; a material lives until it is deleted, which takes it out of the table).

#include <vector>

#include "globals.hh"

class G4Material;
using G4MaterialTable = std::vector<G4Material*>;

enum G4State { kStateUndefined = 0, kStateSolid, kStateLiquid, kStateGas };

class G4Material {
public:
  // density in toolkit units (g/cm3 = 1 g / CLHEP::cm3).
  G4Material(const G4String& name, G4double density, G4int nComponents = 0,
             G4State state = kStateUndefined);
  virtual ~G4Material();
  G4Material(const G4Material&) = delete;
  G4Material& operator=(const G4Material&) = delete;

  const G4String& GetName() const { return name; }
  G4double GetDensity() const { return density; }
  G4State GetState() const { return state; }
  std::size_t GetIndex() const { return index; }
  G4int GetNumberOfComponents() const { return numberOfComponents; }

  static G4MaterialTable* GetMaterialTable();
  static std::size_t GetNumberOfMaterials();
  // Null when none has that name; with warning set, says so on G4cout.
  static G4Material* GetMaterial(const G4String& name, G4bool warning = true);

private:
  G4String name;
  G4double density;
  G4int numberOfComponents;
  G4State state;
  std::size_t index;
};
