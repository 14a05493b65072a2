#pragma once
// Pieces of the fluid model the driver and the tests reach beside femFluid's members. The set-up
// checks (femFluid::QualityChecks) are not built yet: they pass unless a test makes them fail
// through the hook below. Nor are the fluid writers: the hook sees each record the cycle asks for.
// The collision-rate tables do not yet hold the fluid node rates: the sources read them through
// ImportedFluidRates, which until then gives the rates a test hands in.

#include <array>
#include <functional>
#include <vector>

// The collision-rate tables' fluid node rates as the fluid sources read them with "Import Fluid
// Rates = True", per component and node. A null table, or a missing row or node, adds nothing.
struct FluidNodeRates {
  const std::vector<std::vector<double>>* number = nullptr;                   // [m^-3 s^-1]
  const std::vector<std::vector<double>>* heating = nullptr;                  // [eV/s] per particle
  const std::vector<std::array<std::vector<double>, 3>>* momentum = nullptr;  // [m s^-2]
};

struct FemFluidSeamHooks {
  std::function<bool()> qualityChecks;  // result of femFluid::QualityChecks
  // Sees each fluid, cycle or deposition record asked for: the writer's name and the component
  // (-1 for the deposition record).
  std::function<void(const char* writer, int component)> record;
  // The rate tables' fluid rates until the tables hand them over themselves.
  FluidNodeRates importedRates;
  // The particle model's node moments that the momentum-transfer stabilisation reads, until the
  // particle model holds them: the time-summed momentum of species s along an axis [kg m/s, per
  // proton mass as the model sums it] and the number density of species s + 1 [m^-3] at a node.
  // Without them particle partners give no target.
  std::function<double(int node, int species, int axis)> picMomentumSum;
  std::function<double(int node, int speciesNumber)> picDensity;
};

// The fluid node rates of the run's rate tables.
FluidNodeRates ImportedFluidRates();
FemFluidSeamHooks& femFluidSeamHooks();

// The ElmerPost header of chemSURFACE_results.dat for `recordCount` records.
void WriteDepositionElmerHeader(int recordCount);

// The number of cycle-average records a schedule writes with "Fluid Cycles = True": walking
// through the stages' cycles in order, a record each time the summed cycle lengths reach the
// averaging window `cycleTime`, the sum then starting again at 0.
int CycleRecordCount(const std::vector<int>& intervals, const std::vector<double>& stepSizes,
                     double cycleTime);
