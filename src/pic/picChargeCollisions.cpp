// The collision hook the rate update calls: every live particle of a colliding environment meets
// the Monte-Carlo collision, or the rate tables work per element when per-particle collisions
// are off.

#include <cmath>
#include <cstddef>
#include <vector>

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
  // The collision frequency per element, the real-particle-weighted mean of |v| sigma n over the
  // particles, and their mean energy: the per-element inverse mean free path is that frequency
  // over the speed at the mean energy, as the per-element mode takes it from the rate
  // coefficient. A mean over the particles, not a sum over collision events, so it does not
  // change with the number of macro-particles.
  const std::size_t speciesCount = environments.size();
  const std::size_t elementCount = r.elements.size();
  std::vector<std::vector<double>> weightSum(speciesCount, std::vector<double>(elementCount, 0.0));
  std::vector<std::vector<double>> frequencySum = weightSum;  // [s^-1]
  std::vector<std::vector<double>> energySum = weightSum;     // [eV]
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
    const double W = weight[i] * inverseGamma[i];
    const int e = element[i];
    const double inversePath = rates.CollideParticle(static_cast<int>(i), s, e, c, d);
    const auto su = static_cast<std::size_t>(s);
    if (e < 0 || static_cast<std::size_t>(e) >= elementCount || su >= speciesCount) continue;
    const auto eu = static_cast<std::size_t>(e);
    weightSum[su][eu] += W;
    frequencySum[su][eu] += W * inversePath * d;
    energySum[su][eu] += W * c;
  }
  for (std::size_t s = 0; s < speciesCount && s < rates.particleInverseMeanFreePath.size(); ++s) {
    std::vector<double>& path = rates.particleInverseMeanFreePath[s];
    const double M = environments[s].ParticleMass();
    for (std::size_t e = 0; e < elementCount && e < path.size(); ++e) {
      if (!(weightSum[s][e] > 0.0)) continue;
      const double meanEnergy = energySum[s][e] / weightSum[s][e] / electronVoltsPerJoule;  // [J]
      const double w = RelativisticSpeed(M, meanEnergy);
      if (w > 0.0) path[e] += frequencySum[s][e] / weightSum[s][e] / w;
    }
  }
}
