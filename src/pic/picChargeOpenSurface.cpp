// Plasma streaming out through open boundaries, taken from the particle source rates instead of
// being tracked particle by particle.

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Constants.h"
#include "core/NodeMoments.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

void picCharge::ApplySpecialBoundaryLoss(double /*dt*/) {
  ReadNew& r = sim;
  const unsigned me = ComputeIndex();
  if (me >= r.picProcessElements.size() || !r.rates) return;
  auto& source = r.rates->particleProductionRate;  // [m^-3 s^-1]
  for (std::size_t k = 0; k < environments.size() && k < r.picSettings.picOpenSurfaces.size();
       ++k) {
    if (r.picSettings.picOpenSurfaces[k].empty() || k >= source.size() ||
        k + 1 >= r.elementMoments.elementDensity.size() ||
        k + 1 >= r.elementMoments.elementTemperature.size()) {
      continue;
    }
    const double m =
        environments[k].massMultiplier * (environments[k].species == 1 ? electronMass : protonMass);
    for (const int x : r.picProcessElements[me]) {
      const auto xu = static_cast<std::size_t>(x);
      if (x < 0 || xu >= elementBoundaryFaces.size() || xu >= source[k].size()) continue;
      const double T = r.elementMoments.elementTemperature[k + 1][xu];  // [J]
      const double n = r.elementMoments.elementDensity[k + 1][xu];      // [m^-3]
      const double V = r.GetElementVolume(x);                           // [m^3]
      if (!(T > 0.0) || !(m > 0.0) || !(V > 0.0)) continue;
      for (const int f : elementBoundaryFaces[xu]) {
        const int b = r.boundaryFaces[static_cast<std::size_t>(f)].back();
        const auto open = r.picSettings.picOpenSurfaces[k].find(b);
        if (open == r.picSettings.picOpenSurfaces[k].end()) continue;
        // The one-sided thermal flux n sqrt(kT / (2 pi m)) through the open part of the face is
        // a number of particles per second; the rate is per unit volume, so it is shared over the
        // element's volume. The element's plasma then drains at A f sqrt(kT / (2 pi m)) / V per
        // second, the effusion of a Maxwellian gas through an opening of area f A.
        const double outflow = std::sqrt(T / (2.0 * piValue * m)) * open->second *
                               r.faceAreas[static_cast<std::size_t>(f)] * n;  // [s^-1]
        source[k][xu] -= outflow / V;
      }
    }
  }
}
