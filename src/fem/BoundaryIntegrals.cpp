// The per-volume integral values the result writers record in the eleven integral files. No
// current or transport integral is evaluated: every entry, totals included, is zero.

#include "core/FemSettings.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"

void femCharge::BoundaryIntegrals() {
  // Entry 0 is the total over all volumes, entry v + 1 volume v (one per Body line).
  const std::size_t entries = sim.femSettings.bodies.size() + 1;
  for (auto& values : boundaryIntegrals) values.assign(entries, 0.0);
}
