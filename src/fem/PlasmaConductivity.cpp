#include "fem/PlasmaConductivity.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "fem/MaterialValues.h"
#include "fem/femCharge.h"

namespace {
constexpr double elementaryCharge = 1.60217662e-19;  // [C]
constexpr double electronMass = 9.10938356e-31;      // [kg]
constexpr double boltzmann = 1.380649e-23;           // [J/K]
constexpr double coldLimit = 30.0;                   // [K]
constexpr double mobilityCap = 1e3;
constexpr double fluidNodeCap = 1e4;  // [S/m]
}  // namespace

double PlasmaMobility(double q, double m, double T, double nu) {
  if (!(T > coldLimit)) return 0.0;
  const double inverseCollision = nu > 0.0 ? 1.0 / nu : 0.0;
  const double mu = inverseCollision * std::abs(q) / std::sqrt(6.0 * m * boltzmann * T);
  return std::min(mobilityCap, mu);
}

double ParticleConductivity(const std::vector<ParticlePopulation>& environments,
                            std::vector<double>& mobilities) {
  mobilities.assign(environments.size(), 0.0);
  double s = 0.0;
  for (std::size_t k = 0; k < environments.size(); ++k) {
    const ParticlePopulation& p = environments[k];
    if (!p.electrons) continue;
    const double q = std::abs(elementaryCharge * p.chargeMultiplier);
    const double m = p.massMultiplier * electronMass;
    const double mu = PlasmaMobility(q, m, p.temperatureJ / boltzmann, p.collision);
    mobilities[k] = mu;
    s += mu * q * p.density;
  }
  return s;
}

double FluidNodeConductivity(const std::vector<FluidPopulation>& components) {
  double s = 0.0;
  for (const FluidPopulation& c : components) {
    if (!(c.mass > 0.0)) continue;
    const double q = std::abs(elementaryCharge * c.chargeNumber);
    const double n = c.massDensity / c.mass;
    s += PlasmaMobility(q, c.mass, c.temperature, c.collision) * q * n;
  }
  return std::min(fluidNodeCap, s);
}

// The material part plus the plasma part. The particle model's element moments and the fluid
// model's node moments with their collision rates are not available to the field solver yet, so
// the plasma part is zero until those models hand them over.
void femCharge::UpdatePlasmaConductivity() {
  conductivityChanged = true;
  // The material part, as the conductivity update computes it: layer elements keep their
  // overrides.
  const std::vector<double> material = ElementConductivities(GlobalMaterialInputs());
  std::vector<double> plasma(material.size(), 0.0);
  if (worldSize > 1 && computeComm != MPI_COMM_NULL && !plasma.empty()) {
    MPI_Allreduce(MPI_IN_PLACE, plasma.data(), static_cast<int>(plasma.size()), MPI_DOUBLE, MPI_SUM,
                  computeComm);
  }
  elementConductivity.assign(material.size(), 0.0);
  for (std::size_t e = 0; e < material.size(); ++e)
    elementConductivity[e] = material[e] + plasma[e];
  if (worldRank == rootRank) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const double v : plasma) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    *logStream << "Min plasma conductivity: " << lo << '\n'
               << "Max plasma conductivity: " << hi << '\n';
  }
}
