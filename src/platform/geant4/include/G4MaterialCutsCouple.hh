#pragma once
// A material with its production cuts, as tracks see it. On the stand-in it carries the material
// and an index only.

#include "globals.hh"

class G4Material;

class G4MaterialCutsCouple {
public:
  explicit G4MaterialCutsCouple(const G4Material* material, G4int index = 0)
      : material(material), index(index) {}

  const G4Material* GetMaterial() const { return material; }
  G4int GetIndex() const { return index; }
  void SetIndex(G4int value) { index = value; }

private:
  const G4Material* material;
  G4int index;
};
