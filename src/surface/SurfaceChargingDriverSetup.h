#pragma once
// Surface charging's operations as the driver reaches them (members of SurfaceChargingDriver,
// declared in SurfaceChargingDriver.h). Until surface charging lands: the set-up succeeds, a step
// brings the surface clock up to the master clock, and there is nothing left to run at shutdown.

#include "surface/SurfaceChargingDriver.h"
