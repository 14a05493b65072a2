#pragma once
// One material of materials_defined.dat, and the table of them that the deck checks keep in the
// global object.

#include <string>
#include <vector>

#include "core/DeckConditions.h"

struct SurfaceMaterial {
  std::string name;  // one word
  // Values 1 to 16 of the material's block, in block order.
  double dielectricConstant = 0.0;  // relative
  double thickness = 0.0;           // [m] of the dielectric layer
  double bulkConductivity = 0.0;    // [ohm^-1 m^-1], after the low-conductivity clamp
  double atomicNumber = 0.0;        // Z
  double deltaMax = 0.0;            // largest secondary yield; 0 once the yield parameters fail
  double eMax = 0.0;                // [keV] primary energy of the largest yield
  // First yield form: range R(E) = range1 E^exponent1 + range2 E^exponent2 (E in keV, ranges in
  // angstrom units). A range1 of -1 asks for ranges derived from Z and the density.
  double range1 = 0.0;
  double exponent1 = 0.0;
  double range2 = 0.0;
  double exponent2 = 0.0;
  double protonYield = 0.0;         // secondary yield under proton impact
  double protonMax = 0.0;           // [keV] proton energy of the largest yield
  double photoemission = 0.0;       // [A m^-2]
  double surfaceResistivity = 0.0;  // [ohm per square]; at least 1e13 unless negative
  double density = 0.0;             // [kg m^-3]
  double extraValue = 0.0;          // value 16: kept, not used
  // Working values of the surface solver's capacitance step.
  double dielectricCapacitance = 0.0;
  double freeSpaceCapacitance = 0.0;
  bool isConductor = false;
  double seyRangeScale = 0.0;    // s of the first yield form's (1 - exp(-s R)) / R'
  double yieldPeakEnergy = 0.0;  // [keV] of the largest isotropic backscatter yield
  double triboValue = 0.0;       // constant tribo current
  bool hasTriboTable = false;    // the tribo current comes from triboTable
  TimeTable triboTable;          // (time [s], value) rows in file order
  // Second yield form: coefficients of E^n and E^(n - m), the exponent n and the offset m.
  double form2Coefficient1 = 0.0;
  double form2Coefficient2 = 0.0;
  double form2Exponent = 0.0;
  double form2ExponentOffset = 0.0;

  // The tribo current at time t [s]: the constant without a table (or with an empty one); else the
  // table's end values outside its times and linear interpolation within them.
  double TriboCurrent(double t) const;

  bool operator==(const SurfaceMaterial&) const = default;
};

struct SurfaceMaterialTable {
  std::vector<SurfaceMaterial> definedMaterials;
  int materialNameWidth = 1;  // longest material name + 1
};
