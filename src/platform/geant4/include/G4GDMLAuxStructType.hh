#pragma once
// One auxiliary entry of a GDML model: type, value and unit, with an optional list of sub-entries
// (owned by whoever built the model).

#include <vector>

#include "globals.hh"

struct G4GDMLAuxStructType {
  G4String type;
  G4String value;
  G4String unit;
  std::vector<G4GDMLAuxStructType>* auxList = nullptr;
};

using G4GDMLAuxListType = std::vector<G4GDMLAuxStructType>;
