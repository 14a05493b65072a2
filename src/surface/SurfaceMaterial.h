#pragma once
// One material of materials_defined.dat and the table of them held by the global object.

#include <array>
#include <string>
#include <vector>

#include "fem/DeckConditions.h"

struct SurfaceMaterial {
  std::string name;
  // Values 1 to 16 of the file, in file order (values[0] is value 1). Among them: value 5 the
  // largest secondary yield (DMAX), value 6 its energy (EMAX), values 7 to 10 the yield curve's
  // b1, q1, b2, q2.
  std::array<double, 16> values{};
  bool conductor = false;
  double triboConstant = 0.0;
  bool triboFromFile = false;
  TimeTable triboTable;
  double seyScale = 0.0;  // scale of the fitted yield curve
};

struct SurfaceMaterialTable {
  std::vector<SurfaceMaterial> definedMaterials;
  int materialNameWidth = 1;  // longest material name + 1
};
