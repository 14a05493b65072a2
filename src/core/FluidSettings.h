#pragma once
// Options of the fluid model and of the rate tables read from charge.call, and the fluid bodies,
// materials and boundary conditions.

#include <array>
#include <unordered_map>
#include <vector>

#include "core/DeckConditions.h"

// One "Fluid Material" pair.
struct FluidMaterial {
  double kinematic = 1e-5;
  double thermal = 1e-6;
  bool operator==(const FluidMaterial&) const = default;
};

// One "Fluid_Body" record: 1-based entries into the InitTemp, InitDens, InitVx, InitVy, InitVz
// lists of fluidInitialValues, then the 1-based heat source number (below 1: none).
using FluidBody = std::array<int, 6>;

// A "Chemkin Surface" entry: {"Regular": surface index} or {"Null": 0}.
using ChemkinSurface = TypeValueMap<int>;

struct FluidSettings {
  int fluidComponentCount = 0;  // "FluidComps", read by the pre-scan
  bool fluidTrackConserved = false;
  bool fluidCycles = false;
  bool coupledFluidCycles = false;
  bool strictCycles = false;
  // "Stabilize Momentum Transfer = True" and the number after it: the one axis (0, 1, 2 for x, y,
  // z) whose velocity the fluid model stabilises, -1 for every axis.
  bool stabilizeMomentumTransfer = false;
  int stabilizationAxis = -1;
  double fluidCycleTime = 0.0;  // [s]
  int fluidMaxIterations = 0;
  bool fluidStabilized = false;
  bool fluidStabilizedModerate = false;
  double fluidModeratedDt = -1.0;  // [s]
  bool coarseGrainedChemkin = false;
  bool fluidPressureGradient = false;
  bool fluidCompressible = false;
  bool fluidVelocityResolve = false;  // no key turns it on
  int nonlinearIterations = 10;
  double nonlinearTolerance = 1e-6;
  bool importRates = false;
  bool jouleHeating = false;
  bool ratePreprocess = false;
  int ratePreprocessPoints = 10000;
  // Means over the "Fluid Material" entries, derived after the pass.
  double thermalAveraging = 0.0;
  double kinematicAveraging = 0.0;

  // Per fluid component (index = component number - 1), sized to fluidComponentCount before the
  // first line of the deck is read.
  std::vector<std::vector<FluidMaterial>> fluidMaterials;  // one per "Material" line expected
  std::vector<std::vector<FluidBody>> fluidBodies;         // entry k - 1 is volume k
  std::vector<double> fluidParticleMass;                   // [kg], 5.1e-26 unless given
  std::vector<double> fluidParticleCharge;                 // [e], 0 unless given
  // "InitTemp", "InitDens", "InitVx", "InitVy", "InitVz" values in deck order; list 5 stays empty.
  std::array<std::vector<double>, 6> fluidInitialValues;

  // Fluid boundary conditions. Temperature and density lines are positional per component (entry
  // k - 1 is boundary k); velocity lines carry their boundary number, mapped by the index maps
  // (boundary number as written -> 1-based entry number).
  std::vector<ChemkinSurface> chemkinSurfaces;  // entry k - 1 is boundary k
  std::vector<std::vector<DeckCondition>> fluidTemperatureBoundaries;
  std::vector<std::vector<TimeTable>> fluidTemperatureTables;
  std::vector<std::vector<DeckCondition>> fluidDensityBoundaries;
  std::vector<std::vector<TimeTable>> fluidDensityTables;
  bool partialNullDensity = false;     // a density "Null" with a fraction between 0 and 1
  bool normalVelocityPresent = false;  // a "Normal" x-velocity condition
  bool eFluxPresent = false;           // an "EFlux" density condition
  std::vector<std::vector<DeckCondition>> fluidVelocityBoundaryX;
  std::vector<std::vector<DeckCondition>> fluidVelocityBoundaryY;
  std::vector<std::vector<DeckCondition>> fluidVelocityBoundaryZ;
  std::vector<std::vector<TimeTable>> fluidVelocityTablesX;
  std::vector<std::vector<TimeTable>> fluidVelocityTablesY;
  std::vector<std::vector<TimeTable>> fluidVelocityTablesZ;
  std::vector<std::unordered_map<int, int>> fluidVelocityIndexX;
  std::vector<std::unordered_map<int, int>> fluidVelocityIndexY;
  std::vector<std::unordered_map<int, int>> fluidVelocityIndexZ;

  bool convectiveBiasOn = false;
  int convectiveBias = 0;
  bool fluidFileWriteIterations = false;
  bool fluidStatic = false;
};
