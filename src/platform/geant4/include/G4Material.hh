#pragma once
// A material: name, density and elements, entered in the process's material table on
// construction (the table owns nothing; a material lives until it is deleted, which takes it out
// of the table). A material of n components is complete when the n-th element is added; its
// numbers of atoms per volume exist from then on.

#include <memory>
#include <vector>

#include "G4Element.hh"
#include "globals.hh"

class G4Material;
using G4MaterialTable = std::vector<G4Material*>;

enum G4State { kStateUndefined = 0, kStateSolid, kStateLiquid, kStateGas };

class G4Material {
public:
  // density in toolkit units (g/cm3 = 1 g / CLHEP::cm3).
  G4Material(const G4String& name, G4double density, G4int nComponents = 0,
             G4State state = kStateUndefined);
  // A material of one element with atomic number z and molar mass a (toolkit units); the material
  // makes and owns that element (without isotopes).
  G4Material(const G4String& name, G4double z, G4double a, G4double density,
             G4State state = kStateUndefined);
  virtual ~G4Material();

  // By number of atoms in the molecule, or by mass fraction; one kind per material. A component
  // beyond the announced number is refused (G4Exception).
  void AddElement(G4Element* element, G4int nAtoms);
  void AddElement(G4Element* element, G4double massFraction);

  // The elements in the order added (empty until the material is complete).
  const G4ElementVector* GetElementVector() const { return &elements; }
  std::size_t GetNumberOfElements() const { return elements.size(); }
  const G4Element* GetElement(G4int i) const { return elements.at(i); }
  const G4double* GetFractionVector() const { return massFractions.data(); }
  // Atoms of each element per volume [1/mm3] and their sum.
  const G4double* GetVecNbOfAtomsPerVolume() const { return atomsPerVolume.data(); }
  G4double GetTotNbOfAtomsPerVolume() const { return totalAtomsPerVolume; }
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
  std::unique_ptr<G4Element> ownElement;
  G4ElementVector elements;
  std::vector<G4double> massFractions;
  std::vector<G4double> atomsPerVolume;
  G4double totalAtomsPerVolume = 0.0;
  // While components are added: by atoms (1) or by mass (2); the weights given.
  G4int componentKind = 0;
  std::vector<G4double> componentWeights;
  std::vector<const G4Element*> pendingElements;

  void Complete();
  void AddComponent(G4Element* element, G4double weight, G4int kind);
};
