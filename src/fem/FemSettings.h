#pragma once
// Field-solver settings of charge.call.

#include <array>
#include <vector>

struct FemSettings {
  bool fullWave = false;   // "FullWave ... True", read by the pre-scan
  bool fieldsOff = false;  // "FieldsOff = True"; clears fullWave
  bool conductiveScaling = false;
  int conductiveSteps = 0;
  // One entry per "Material" line in deck order; value 2 (index 1) is the conductivity [S/m].
  std::vector<std::array<double, 8>> materials;
};
