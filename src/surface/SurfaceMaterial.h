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

  // The values the yield and photoemission formulas read, under their names (energies in keV).
  double atomicNumber = 0.0;  // Z
  double deltaMax = 0.0;      // largest secondary yield under electron impact
  double eMax = 0.0;          // [keV] primary energy of that yield
  // First yield form: range R(E) = range1 E^exponent1 + range2 E^exponent2, and the escape
  // coefficient s of exp(-s x) fitted so that the yield peaks at eMax.
  double range1 = 0.0;
  double exponent1 = 0.0;
  double range2 = 0.0;
  double exponent2 = 0.0;
  double seyRangeScale = 0.0;
  double protonYield = 0.0;    // largest secondary yield under proton impact
  double protonMax = 0.0;      // [keV] proton energy of that yield
  double photoemission = 0.0;  // [A m^-2] at normal incidence and unit intensity
  // Second yield form: coefficients of E^n and E^(n - m), the exponent n and the offset m.
  double form2Coefficient1 = 0.0;
  double form2Coefficient2 = 0.0;
  double form2Exponent = 0.0;
  double form2ExponentOffset = 0.0;
};

struct SurfaceMaterialTable {
  std::vector<SurfaceMaterial> definedMaterials;
  int materialNameWidth = 1;  // longest material name + 1
};
