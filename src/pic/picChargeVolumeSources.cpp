// The particle-species rates of the rate tables turned into particles: new pairs for a creation
// rate, weight taken away for a loss rate and, with per-particle collisions off, velocities
// scaled toward the energy the rates take away.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double joulesPerEv = 1.6022e-19;
constexpr double kelvinJoules = 11604.525 * 1.38e-23;  // [J/eV]
constexpr double restingSpeed = 1e-6;                  // [m/s]
constexpr double creationThreshold = 1e-6;  // least relative density increase that creates
constexpr double lossFloor = -0.99;         // a loss keeps at least 1 % of each weight
constexpr int creationCap = 10;             // particles per element beyond the present ones

using Axes = std::array<double, 3>;

// An index past the rows or columns reads as 0, so a species or element without an entry counts as
// having no rate, energy or density.
double At(const std::vector<std::vector<double>>& rows, std::size_t row, std::size_t column) {
  return row < rows.size() && column < rows[row].size() ? rows[row][column] : 0.0;
}

Axes RandomDirection(ReadNew& r) {
  Axes a{};
  for (double& c : a) c = r.uniformSigned(r.rng);
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  // A draw of exactly zero length stays the zero vector, which avoids a division by zero; the
  // caller's blend then keeps the old direction.
  if (length > 0.0) {
    for (double& c : a) c /= length;
  }
  return a;
}

}  // namespace

// For each species and element of this process, x turns the rates into changes over the step.
// Velocities are handled before weights, so pairs created in this call do not lose energy to the
// same rates.
void picCharge::AddVolumeSources(double x) {
  ReadNew& r = sim;
  if (!r.fluidSettings.importRates || !r.rates) return;
  const unsigned me = ComputeIndex();
  if (me >= r.picProcessElements.size()) return;
  const CollisionRateTables& rates = *r.rates;
  const double clock = r.fem ? r.fem->currentTime : 0.0;
  const std::size_t n = environments.size();
  if (elementParticles.size() < n) elementParticles.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    // Species past the end of the production table have no rates, and neither has any later one,
    // so the loop ends.
    if (c >= rates.particleProductionRate.size()) break;
    const PlasmaEnvironment& environment = environments[c];
    const double q = environment.ParticleCharge();
    const double M = environment.ParticleMass();
    const double kT = environment.TemperatureAt(clock) * kelvinJoules;
    if (elementParticles[c].size() < r.elements.size())
      elementParticles[c].resize(r.elements.size());
    for (const int h : r.picProcessElements[me]) {
      if (h < 0 || r.picSettings.picBodyCodes.empty() ||
          IsEnvironmentBlocked(h, static_cast<int>(c)))
        continue;
      const auto hu = static_cast<std::size_t>(h);
      const double l = x * At(rates.particleProductionRate, c, hu);  // [m^-3]
      const double m = At(rates.particleEnergyRate, c, hu);          // [eV m^-3 s^-1]
      // Velocity shift from the momentum rate; it is added after the speed has been rescaled, so
      // it is not damped by the scaling.
      Axes o{};
      if (c < rates.particleMomentumRate.size()) {
        for (std::size_t a = 0; a < 3; ++a) {
          const auto& axis = rates.particleMomentumRate[c][a];
          o[a] = hu < axis.size() ? x * axis[hu] : 0.0;
        }
      }
      const double V = r.GetElementVolume(h);
      const double dW = V * x * m * joulesPerEv;  // [J]
      ElementSlots& here = elementParticles[c][hu];

      if (!particleCollisions) {
        // Row 0 of the moments holds all species together, hence c + 1.
        const double energy = At(r.picArrays.elementEnergy, c + 1, hu);
        // Without particles (no energy) there are no velocities to scale.
        const double w = energy > 0.0 ? dW / energy : 0.0;
        if (w > -1.0 && w <= 0.0 && energy > 0.0) {
          // Speed goes with the root of energy: w = -0.19 gives a = 0.9, so 19 % of the energy
          // goes.
          const double a = std::sqrt(1.0 + w);
          double f = std::abs(w);
          const double U = r.picSettings.picIsotropy;
          // Reshapes the share f of random direction. U = 0.5 leaves f as it is and a larger U
          // raises it: f = 0.2 with U = 0.8 gives W = -0.875 and f = 0.44. The test f < 1 guards
          // the division by 1 - f.
          if (U > 0.0 && f < 1.0) {
            const double W = (1.5 * f - 1.0) / (1.0 - f);
            f = (f * U * (1.0 - U) + (W + 1.0) * U) / (W * U + 1.0);
          }
          for (const ParticleIndex j : here) {
            const Axes v{velocityX[j], velocityY[j], velocityZ[j]};
            const double C = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const Axes R = RandomDirection(r);
            Axes D{};
            // The blend sets only the direction. Dividing by its length below makes the new speed
            // exactly C a, whatever the random draw.
            for (std::size_t k = 0; k < 3; ++k) D[k] = C * f * R[k] + (1.0 - f) * v[k];
            const double length = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
            Axes next = o;
            if (length > 0.0) {
              for (std::size_t k = 0; k < 3; ++k) next[k] += C * a * D[k] / length;
            }
            velocityX[j] = next[0];
            velocityY[j] = next[1];
            velocityZ[j] = next[2];
          }
        } else if (w < -1.0) {
          // The rates ask for more energy than the element holds, where the root above would be
          // undefined. Particles keep their direction at a token speed, plus the shift.
          for (const ParticleIndex j : here) {
            const Axes v{velocityX[j], velocityY[j], velocityZ[j]};
            const double C = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            Axes next = o;
            if (C > 0.0) {
              for (std::size_t k = 0; k < 3; ++k) next[k] += restingSpeed * v[k] / C;
            }
            velocityX[j] = next[0];
            velocityY[j] = next[1];
            velocityZ[j] = next[2];
          }
        }
        // Books the energy the rates ask for, not the change actually made to the velocities.
        fluidRateEnergy += dW;
      }

      const double density = At(r.elementMoments.elementDensity, c + 1, hu);
      // An element with no density has no relative change, so infinity carries the sign of l: a
      // gain still passes the threshold and a loss falls to the floor.
      const double w2 = density > 0.0 ? l / density
                        : l > 0.0     ? std::numeric_limits<double>::infinity()
                        : l < 0.0     ? -std::numeric_limits<double>::infinity()
                                      : 0.0;
      if (w2 > creationThreshold) {
        const auto A = static_cast<double>(here.size());
        const double planned = std::trunc(A * w2);
        // An empty element gives 0 times infinity, which is not a number; K is then 0 here and the
        // minimum of 2 below applies.
        int K = std::isfinite(planned) && planned <= INT_MAX ? static_cast<int>(planned) : 0;
        K = std::max(K, 2);
        // Pairs need an even count: 40 particles and w2 = 0.075 plan 3 and create 4.
        if (K % 2 == 1) ++K;
        // The cap acts only when more would be created than are present: 4 particles planning 20
        // get 10, while 100 planning 50 get all 50.
        if (K > static_cast<int>(A)) K = std::min(K, creationCap);
        // Dividing V l by K gives the same total weight however K was rounded or capped.
        CreateParticlePairs(h, q, M, V * l / K, kT, static_cast<int>(c), K, false, {});
      } else if (l < 0.0) {
        // Weight and charge shrink together, so the charge per real particle stays.
        const double keep = std::max(lossFloor, w2) + 1.0;
        // w2 = -0.3 leaves 0.7 of each weight, w2 = -2 leaves 0.01. No particle is removed from
        // the list.
        for (const ParticleIndex j : here) {
          weight[j] *= keep;
          charge[j] *= keep;
        }
      }
      fluidRateMass += V * l * M;
    }
  }
}
