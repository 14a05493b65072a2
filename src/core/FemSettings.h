#pragma once
// Field-solver settings of charge.call: volume sources, bodies, boundary conditions, materials and
// imported fields.

#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/DeckConditions.h"
#include "core/FieldImport.h"

struct FemSettings {
  bool fullWave = false;   // "FullWave ... True", read by the pre-scan
  bool fieldsOff = false;  // "FieldsOff = True"; clears fullWave
  bool conductiveScaling = false;
  int conductiveSteps = 0;

  // Volume sources, one entry per source line in deck order; source number k is entry k - 1. The
  // three lists always have the same length.
  std::vector<DeckCondition> volumeSources;
  std::vector<TimeTable> volumeSourceTables;  // rows of the source's data file
  std::vector<std::set<int>> sourceNodeSets;  // nodes (0-based, as written) of "NodeBased"
  bool particlePicSource = false;             // "ParticlePIC"
  bool picSource = false;                     // "PIC_Source"
  bool picConductivity = false;               // "PIC_Conductivity"
  bool fluidSource = false;                   // "Fluid_Source"
  bool fluidConductivity = false;             // "Fluid_Conductivity"
  bool picNonlinear = false;                  // "PIC_Nonlinear"
  bool picBarometric = false;                 // "PIC_Barometric"
  double rfNonlinearScale = 1.0;              // "RF_Nonlinear" first value; nothing reads it
  double debyeRadiusFactor = 0.0;             // "RF_Nonlinear" second value; 0: no screening
  // History weights of the space-charge sources, index k = level k (0 = this step, 1 = the step
  // before, ...); normalised to sum 1 when read from the deck.
  std::array<double, 3> barometricHistoryWeights{0.5, 0.5, 0.0};
  std::array<double, 3> nonlinearHistoryWeights{0.5, 0.5, 0.0};
  std::array<double, 2> picSourceHistoryWeights{1.0, 0.0};  // nothing reads it
  double picDvLimit = 1e6;                                  // within [0.01, 1e6]; nothing reads it
  bool nodeBasedSources = false;                            // some "NodeBased" line
  bool nodeBasedConductive = false;    // "NodeBasedC": such elements use nodeBasedConductivity
  bool nodeBasedValue = false;         // a "NodeBased" source given by a value
  bool nodeBasedFile = false;          // a "NodeBased" source given by a data file that opened
  double nodeBasedConductivity = 1e6;  // [S/m]
  bool currentSourcePresent = false;   // an "Analytic ... Current" line
  // Source number as written on the current line -> axis 1, 2 or 3.
  std::unordered_map<int, int> currentAxisBySource;
  bool velocitySourcePresent = false;  // "XVel", "YVel", "ZVel"
  bool emWaveSource = false;           // "EMWAVE" without a boundary
  int emWaveComponent = 1;
  int emWaveDirection = 1;
  double emWaveAmplitude = 1.0;
  double emWaveFrequency = 1e9;  // [Hz]
  int emWaveBoundary = -1;       // as written; -1 for none

  // Bodies: entry k - 1 is volume k: {source number, material number, further source numbers},
  // all 1-based (sources into volumeSources, the material into materials).
  std::vector<std::vector<int>> bodies;
  // Volume number (1-based) -> axis 1..3 of the body's current source (the last on its line).
  std::unordered_map<int, int> volumeCurrentAxis;

  // Electric boundary conditions: entry k - 1 is boundary number k.
  std::vector<DeckCondition> boundaryConditions;
  std::vector<TimeTable> boundaryTables;  // rows of a "BoundFile" boundary
  // Boundary index (number - 1) -> power of a "Boundary" line holding "Power"; its keys are the
  // boundaries that have a power.
  std::unordered_map<int, double> boundaryPowers;
  bool surfChargePresent = false;  // some "SurfCharge" boundary (surfIChargePresent is run state)
  std::vector<int> seyBoundaries;  // per "SEY Boundary" line: the number (1 or more) or -1
  std::unordered_set<int> sycBoundaries;  // boundary indices (number - 1) of "SYC Boundary"
  // Vector-potential boundaries of the full-wave solver, per axis, with their tables and the map
  // boundary number as written -> 1-based entry number.
  std::vector<DeckCondition> vectorBoundaryX;
  std::vector<DeckCondition> vectorBoundaryY;
  std::vector<DeckCondition> vectorBoundaryZ;
  std::vector<TimeTable> vectorBoundaryTablesX;
  std::vector<TimeTable> vectorBoundaryTablesY;
  std::vector<TimeTable> vectorBoundaryTablesZ;
  std::unordered_map<int, int> vectorBoundaryIndexX;
  std::unordered_map<int, int> vectorBoundaryIndexY;
  std::unordered_map<int, int> vectorBoundaryIndexZ;

  // One entry per "Material" line in deck order (material k is entry k - 1), SI units:
  // permittivity [F/m], conductivity [S/m], breakdown field [V/m], radiation-induced conductivity
  // coefficient and exponent, permeability [H/m], discharge channel and post-arc conductivity
  // [S/m].
  std::vector<std::array<double, 8>> materials;

  // Imported time-harmonic fields, keyed by import number - 1.
  bool fieldImportOn = false;
  std::set<int> fieldImportNumbers;
  std::map<int, std::string> fieldImportFiles;
  std::map<int, int> fieldImportAxes;       // 0, 1, 2
  std::map<int, FieldImport> fieldImports;  // built after the last line of the deck

  // "Mapped BFields": the static node B field [T], row i for node i.
  bool mappedBField = false;
  std::vector<std::array<double, 3>> mappedBFieldValues;

  // Nodes made conductors by charge_nodal.conductor (0-based, as written).
  std::unordered_set<int> conductorNodes;
  bool fixedDebyeOn = false;
  double fixedDebyeLength = 0.0;  // [m]
  bool asymptoticInitialPotentials = true;
  // Roughness of the discharge model: boundary index (number - 1) and its field factor, in line
  // order; the second factors only where one above 0 was given.
  bool roughSurfacesOn = false;
  std::vector<int> roughSurfaceBoundaries;
  std::vector<double> roughSurfaceFactors;
  bool roughSurfaceSecondFactorsOn = false;
  std::vector<double> roughSurfaceSecondFactors;
};
