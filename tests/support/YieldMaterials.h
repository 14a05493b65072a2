#pragma once
// Surface materials with the yield data of three common spacecraft surfaces, and a Maxwellian
// population, for the tests of the yields and the environment currents.

#include <cmath>

#include "core/PlasmaEnvironment.h"
#include "core/SurfaceMaterial.h"

// Kapton film: the first secondary form's range law.
inline SurfaceMaterial KaptonYields() {
  SurfaceMaterial m;
  m.atomicNumber = 5.0;
  m.deltaMax = 2.1;
  m.eMax = 0.15;
  m.range1 = 71.3;
  m.exponent1 = 0.6;
  m.range2 = 312.0;
  m.exponent2 = 1.77;
  m.seyRangeScale = 0.0628;
  m.protonYield = 0.455;
  m.protonMax = 140.0;
  m.photoemission = 2e-5;
  return m;
}

// Aluminium structure: the first form.
inline SurfaceMaterial AluminiumYields() {
  SurfaceMaterial m;
  m.isConductor = true;
  m.atomicNumber = 13.0;
  m.deltaMax = 0.97;
  m.eMax = 0.3;
  m.range1 = 154.0;
  m.exponent1 = 0.8;
  m.range2 = 220.0;
  m.exponent2 = 1.76;
  m.seyRangeScale = 0.03;
  m.protonYield = 0.244;
  m.protonMax = 230.0;
  m.photoemission = 4e-5;
  return m;
}

// Silver under the universal yield curve of the second form.
inline SurfaceMaterial SilverYields() {
  SurfaceMaterial m;
  m.isConductor = true;
  m.atomicNumber = 47.0;
  m.deltaMax = 1.5;
  m.eMax = 0.8;
  m.form2Exponent = 1.67;
  m.form2Coefficient1 = 1.614 / std::pow(0.8, 1.67);
  m.form2Coefficient2 = 0.2;
  m.form2ExponentOffset = 0.3;
  m.protonYield = 0.3;
  m.protonMax = 200.0;
  m.photoemission = 3e-5;
  return m;
}

// A Maxwellian population of 10^6 m^-3 of singly charged particles at T [eV] (species 1:
// electrons, 2: ions).
inline PlasmaEnvironment MaxwellianPopulation(int species, double T) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = 1e6;
  e.temperature = T;
  e.chargeMultiplier = 1.0;
  e.massMultiplier = 1.0;
  return e;
}
