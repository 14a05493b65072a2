#include "run/PlasmaConductivity.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <string>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/MaterialValues.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

namespace {
constexpr double chargeUnit = 1.60217662e-19;        // [C]
constexpr double electronMassUnit = 9.10938356e-31;  // [kg]
constexpr double boltzmann = 1.380649e-23;           // [J/K]
constexpr double coldLimit = 30.0;                   // [K]
constexpr double mobilityCap = 1e3;
constexpr double fluidNodeCap = 1e4;  // [S/m]
}  // namespace

double PlasmaMobility(double q, double m, double T, double E, double inversePath) {
  if (!(T > coldLimit)) return 0.0;
  const double nu = inversePath * RelativisticSpeed(m, E);  // [1/s]
  const double mu = nu > 0.0 ? std::abs(q) / (m * nu) : 0.0;
  return std::min(mobilityCap, mu);
}

double ParticleConductivity(const std::vector<ParticlePopulation>& environments,
                            std::vector<double>& mobilities) {
  mobilities.assign(environments.size(), 0.0);
  double s = 0.0;
  for (std::size_t k = 0; k < environments.size(); ++k) {
    const ParticlePopulation& p = environments[k];
    if (!p.electrons) continue;
    const double q = std::abs(chargeUnit * p.chargeMultiplier);
    const double m = p.massMultiplier * electronMassUnit;
    const double mu = PlasmaMobility(q, m, p.temperatureJ / boltzmann, p.meanEnergyJ, p.collision);
    mobilities[k] = mu;
    s += mu * q * p.density;
  }
  return s;
}

double FluidNodeConductivity(const std::vector<FluidPopulation>& components) {
  double s = 0.0;
  for (const FluidPopulation& c : components) {
    if (!(c.mass > 0.0)) continue;
    const double q = std::abs(chargeUnit * c.chargeNumber);
    const double n = c.massDensity / c.mass;
    // The fluid's rates take its mean energy as 3/2 kB T.
    const double E = 1.5 * boltzmann * c.temperature;
    s += PlasmaMobility(q, c.mass, c.temperature, E, c.collision) * q * n;
  }
  return std::min(fluidNodeCap, s);
}

namespace {

// Entry i of row k, 0 outside the rows.
template <typename Rows>
double At(const Rows& rows, std::size_t k, std::size_t i) {
  return k < rows.size() && i < rows[k].size() ? rows[k][i] : 0.0;
}
double At(const std::vector<double>& v, std::size_t k) { return k < v.size() ? v[k] : 0.0; }

// The particle part over this process's particle-model elements: per element the sum over the
// electron environments, and each environment's mobility per element (zero elsewhere).
void AddParticleConductivity(const CollisionRateTables& rates, std::vector<double>& plasma,
                             std::vector<std::vector<double>>& mobility) {
  const ReadNew& r = sim;
  const auto& environments = r.pic->environments;
  const std::size_t count = environments.size();
  const std::size_t elements = plasma.size();
  mobility.assign(count, std::vector<double>(elements, 0.0));
  const unsigned me = ComputeIndex();
  if (me >= r.picProcessElements.size()) return;
  std::vector<ParticlePopulation> populations(count);
  std::vector<double> mobilities;
  for (const int element : r.picProcessElements[me]) {
    if (element < 0 || static_cast<std::size_t>(element) >= elements) continue;
    const auto e = static_cast<std::size_t>(element);
    for (std::size_t k = 0; k < count; ++k) {
      ParticlePopulation& p = populations[k];
      p.electrons = environments[k].species == 1;
      p.chargeMultiplier = environments[k].chargeMultiplier;
      p.massMultiplier = environments[k].massMultiplier;
      p.density = At(r.elementMoments.elementDensity, k + 1, e);
      p.temperatureJ = At(r.elementMoments.elementTemperature, k + 1, e);
      // The element temperature is the mean energy over the mean of the energy sampler.
      p.meanEnergyJ = r.picSamplerNormalisation * p.temperatureJ;
      p.collision = At(rates.particleInverseMeanFreePath, k, e);
    }
    plasma[e] = ParticleConductivity(populations, mobilities);
    for (std::size_t k = 0; k < count; ++k) mobility[k][e] = mobilities[k];
  }
}

// The fluid part over this process's owned nodes: each node's conductivity shared equally among
// the nodes of every element around it.
void AddFluidConductivity(const CollisionRateTables& rates, std::vector<double>& plasma) {
  const ReadNew& r = sim;
  const femFluid& fluid = *r.fluid;
  const auto components = static_cast<std::size_t>(std::max(fluid.componentCount, 0));
  std::vector<FluidPopulation> populations(components);
  const std::size_t me = ComputeIndex();
  if (me >= r.ownedNodes.size()) return;
  for (const int node : r.ownedNodes[me]) {
    if (node < 0 || static_cast<std::size_t>(node) >= r.nodeElements.size()) continue;
    const auto i = static_cast<std::size_t>(node);
    for (std::size_t k = 0; k < components; ++k) {
      FluidPopulation& c = populations[k];
      c.chargeNumber = At(r.fluidSettings.fluidParticleCharge, k);
      c.mass = At(r.fluidSettings.fluidParticleMass, k);
      c.temperature = At(fluid.temperature, k, i);
      c.massDensity = At(fluid.massDensity, k, i);
      c.collision = At(rates.fluidInverseMeanFreePath, k, i);
    }
    const double s = FluidNodeConductivity(populations);
    for (const auto& entry : r.nodeElements[i]) {
      const int element = entry.first;
      if (element < 0 || static_cast<std::size_t>(element) >= plasma.size()) continue;
      const auto e = static_cast<std::size_t>(element);
      plasma[e] += s / static_cast<double>(r.elements[e].size() - 1);
    }
  }
}

void LogRange(std::ostream& log, const std::string& label, const std::vector<double>& values) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const double v : values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  log << "Min " << label << lo << '\n' << "Max " << label << hi << '\n';
}

}  // namespace

// The material part plus the plasma part: the particle model's electron environments per element
// and the fluid components per node, each with its collision value from the rate tables.
void femCharge::UpdatePlasmaConductivity() {
  conductivityChanged = true;
  // The material part, as the conductivity update computes it: layer elements keep their
  // overrides.
  const std::vector<double> material = ElementConductivities(GlobalMaterialInputs());
  std::vector<double> plasma(material.size(), 0.0);
  std::vector<std::vector<double>> mobility;
  const CollisionRateTables* rates = sim.rates.get();
  if (rates != nullptr && computeComm != MPI_COMM_NULL) {
    if (sim.picOn && sim.pic && rates->scatteringOn)
      AddParticleConductivity(*rates, plasma, mobility);
    if (sim.fluidOn && sim.fluid && (rates->fluidScattering || rates->fluidIonization)) {
      AddFluidConductivity(*rates, plasma);
    }
  }
  if (worldSize > 1 && computeComm != MPI_COMM_NULL && !plasma.empty()) {
    MPI_Allreduce(MPI_IN_PLACE, plasma.data(), static_cast<int>(plasma.size()), MPI_DOUBLE, MPI_SUM,
                  computeComm);
  }
  elementConductivity.assign(material.size(), 0.0);
  for (std::size_t e = 0; e < material.size(); ++e)
    elementConductivity[e] = material[e] + plasma[e];
  plasmaConductivity = plasma;
  if (worldRank == rootRank) {
    LogRange(*logStream, "plasma conductivity: ", plasma);
    for (std::size_t k = 0; k < mobility.size(); ++k) {
      LogRange(*logStream, "mobility for PIC species " + std::to_string(k) + ": ", mobility[k]);
    }
  }
}

void femCharge::RestorePlasmaConductivity() {
  // A mesh grown since the plasma update has no plasma values for its new elements.
  if (plasmaConductivity.size() != elementConductivity.size()) return;
  for (std::size_t e = 0; e < elementConductivity.size(); ++e)
    elementConductivity[e] += plasmaConductivity[e];
}
