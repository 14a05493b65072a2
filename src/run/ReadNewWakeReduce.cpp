#include <ostream>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/WakeDensity.h"
#include "surface/SurfaceChargingDriver.h"

// Collective on computeComm: every compute process calls it after the surface-charging set-up.
// Only the nonlinear and barometric space-charge sources read the factors.
void ReadNew::WakeReduce(ReadNew& r) {
  if (!r.picBarometric && !r.picNonlinear) return;
  const WholeVehicleSolution& surface = r.surfaceDriver->wholeSolution;
  const WakeObstacle obstacle(r.surfaceNodes, r.surfaceTriangles, surface.boxTriangles);
  r.wakeDensityFactor =
      ComputeWakeDensityFactors(surface, obstacle, r.environmentClock->time, r.nodes, *logStream);
}
