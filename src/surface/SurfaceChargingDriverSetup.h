#pragma once
// Stand-ins for the surface solutions' own work, for tests that drive the host with solutions
// whose state they set themselves. Unset, the host calls the solutions.

#include <functional>

#include "surface/SurfaceChargingDriver.h"

enum class SolutionCall {
  step,
  copyRadiationFluxes,
  storeResults,
  refreshNormalFields,
  writeSimplePlot
};

struct SurfaceChargingSeamHooks {
  std::function<int()> setup;  // replaces SurfaceChargingDriver::Setup (0 on failure)
  // Replaces ReadNew::SurfacePotentials::Initialize(copy of `mesh`, true).
  std::function<void(ReadNew::SurfacePotentials&, const mesh_initialize& mesh)> initialize;
  // Replaces the solution call `call`; `stepIndex` is the step's list entry (step only).
  std::function<void(ReadNew::SurfacePotentials&, SolutionCall call, int& stepIndex)> solutionCall;
};
SurfaceChargingSeamHooks& surfaceChargingSeamHooks();
