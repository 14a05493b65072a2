// The collision hook the rate update calls: every live particle of a colliding environment meets
// the Monte-Carlo collision, or the rate tables work per element when per-particle collisions
// are off.

#include <cmath>
#include <cstddef>

#include "core/Constants.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

namespace {
constexpr double electronVoltsPerJoule = 6.242e18;
}

void picCharge::ApplyCollisions() {
  ReadNew& r = sim;
  if (!r.rates) return;
  CollisionRateTables& rates = *r.rates;
  if (!particleCollisions) {
    const unsigned me = ComputeIndex();
    if (me >= r.picProcessElements.size()) return;
    const auto species = static_cast<int>(environments.size());
    for (const int e : r.picProcessElements[me]) {
      if (e >= 0) rates.ElementCollisionFrequencies(static_cast<unsigned>(e), species);
    }
    return;
  }
  const double c2 = speedOfLight * speedOfLight;
  // Products are appended at the end of the range and collide in the same pass.
  for (std::size_t i = firstParticle; i < particleCount; ++i) {
    if (alive[i] != 1) continue;
    const int s = environmentIndex[i];
    if (s < 0 || static_cast<std::size_t>(s) >= collidingEnvironments.size() ||
        !collidingEnvironments[static_cast<std::size_t>(s)]) {
      continue;
    }
    const double v2 =
        velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
    const double d = std::sqrt(v2);
    const double c = (1.0 / std::sqrt(1.0 - v2 / c2) - 1.0) * c2 * mass[i] * electronVoltsPerJoule;
    rates.CollideParticle(static_cast<int>(i), s, element[i], c, d);
  }
}
