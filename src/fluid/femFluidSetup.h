#pragma once
// Pieces of the fluid model the run and the tests reach beside femFluid's members. The hook
// `record` sees each record the cycle asks of the fluid writers.

#include <functional>
#include <vector>

struct FemFluidSeamHooks {
  // Sees each fluid, cycle or deposition record asked for: the writer's name and the component
  // (-1 for the deposition record).
  std::function<void(const char* writer, int component)> record;
};

FemFluidSeamHooks& femFluidSeamHooks();

// The ElmerPost header of chemSURFACE_results.dat for `recordCount` records (root only), one
// value per node for each array of depositionValues.
void WriteDepositionElmerHeader(int recordCount);

// The number of cycle-average records a schedule writes with "Fluid Cycles = True": walking
// through the stages' cycles in order, a record each time the summed cycle lengths reach the
// averaging window `cycleTime`, the sum then starting again at 0.
int CycleRecordCount(const std::vector<int>& intervals, const std::vector<double>& stepSizes,
                     double cycleTime);
