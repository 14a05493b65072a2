#pragma once
// Surface charging's operations as the driver reaches them (members of SurfaceChargingDriver,
// declared in SurfaceChargingDriver.h). Until surface charging lands: the set-up succeeds, a step
// brings the surface clock up to the master clock, and there is nothing left to run at shutdown.
// A test can make the set-up fail through the hook below.

#include <functional>

#include "surface/SurfaceChargingDriver.h"

struct SurfaceChargingSeamHooks {
  std::function<int()> setup;  // result of SurfaceChargingDriver::Setup (0 on failure)
};
SurfaceChargingSeamHooks& surfaceChargingSeamHooks();
