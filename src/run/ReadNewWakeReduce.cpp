#include <ostream>

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/WakeDensity.h"
#include "surface/SurfaceChargingDriver.h"

// Collective on computeComm: every compute process calls it after the surface-charging set-up.
// Only the nonlinear and barometric space-charge sources read the factors.
void ReadNew::WakeReduce(ReadNew& r) {
  if (!r.femSettings.picBarometric && !r.femSettings.picNonlinear) return;
  const WholeVehicleSolution& surface = r.surfaceDriver->wholeSolution;
  const WakeObstacle obstacle(r.surfaceTables.surfaceNodes, r.surfaceTables.surfaceTriangles,
                              surface.boxTriangles);
  r.wakeDensityFactor =
      ComputeWakeDensityFactors(surface, obstacle, r.environmentClock->time, r.nodes, *logStream);
}
