#pragma once
// The fluid model's operations as the driver reaches them (members of femFluid, declared in
// femFluid.h). Until the fluid model lands there is nothing to advance: a cycle finishes the model
// at once (done, and the run's fluidDone), so the driver's fluid loops end; the checks pass unless
// a test makes them fail through the hook below.

#include <functional>

struct FemFluidSeamHooks {
  std::function<bool()> qualityChecks;  // result of femFluid::QualityChecks
};
FemFluidSeamHooks& femFluidSeamHooks();

// The ElmerPost header of chemSURFACE_results.dat for `recordCount` records.
void WriteDepositionElmerHeader(int recordCount);
