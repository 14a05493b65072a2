// The analytic rates of charge.ionization.rates evaluated at this process's nodes.
//
// A rate of projectile density f and partner density E follows the law its coefficient count
// selects: a0 f E; (T/300)^a1 a0 f E; or the Arrhenius form T^a1 a0 f E exp(-a2 / T), T in
// kelvin. An inelastic rate costs its reaction energy per event, an elastic one exchanges the
// share 2 g e / (g + e)^2 of the temperature difference and, for a heavy projectile, the
// momentum 2 e / (g + e) (v_projectile - v_partner) per event. Fluid species receive their terms
// at the node, particle species on every element around it (1/L of the node's value per node of
// the element), so each element holds the mean of its nodes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

#include "core/Constants.h"
#include "core/MeshArrays.h"
#include "core/NodeMoments.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double kelvinPerElectronVolt = 11604.525;
constexpr double referenceKelvin = 300.0;

using Rows = RateInputs::Rows;
using Axes = std::array<double, 3>;

// A missing table or row gives an empty span, which the callers below turn into a zero density,
// temperature or momentum.
std::span<const double> RowOf(const Rows* rows, std::size_t row) {
  if (rows == nullptr || row >= rows->size()) return {};
  return (*rows)[row];
}

double Entry(const Rows* rows, std::size_t row, std::size_t column) {
  if (rows == nullptr || row >= rows->size() || column >= (*rows)[row].size()) return 0.0;
  return (*rows)[row][column];
}

// The state of one side of a reaction at a node.
struct Side {
  double density = 0.0;  // [m^-3]
  double mass = 0.0;     // [kg]
  // Filled for the projectile only, since the rate laws use no partner temperature.
  double kelvin = 0.0;   // temperature of the rate laws [K]
  double energy = 0.0;   // temperature of the energy exchange [eV]
  Axes velocity{};       // [m/s]
  bool electronLike = false;
  int fluid = -1;     // the fluid component, or -1
  int particle = -1;  // the particle species, or -1
};

}  // namespace

// For each owned node and each rate, builds the two sides, evaluates the event rate G, derives the
// energy H and momentum o exchanged, and adds the results first to the fluid species at the node
// and then to the particle species on the surrounding elements. Everything is added with +=, and
// nothing is sized or cleared here, so the rate arrays must be prepared before the call.
void CollisionRateTables::NodeReactionSources() {
  if (!inputs.computeProcess || inputs.mesh == nullptr) return;
  if (inputs.fluidDone != nullptr && *inputs.fluidDone) return;
  const MeshArrays& mesh = *inputs.mesh;
  // Without these inputs, the sampler factor of 1 leaves energies unscaled and the time step of 0
  // switches off the cap on G further down.
  const double sampler = inputs.samplerMean != nullptr ? *inputs.samplerMean : 1.0;
  const double timeStep = inputs.fluidTimeStep != nullptr ? *inputs.fluidTimeStep : 0.0;
  const int rule = inputs.picElementWriteMode;
  const int electrons = inputs.electronEnvironment != nullptr ? *inputs.electronEnvironment : -1;
  const auto particles = static_cast<int>(particleProductionRate.size());
  const auto fluids = static_cast<int>(fluidProductionRate.size());
  const auto* masses = inputs.fluidParticleMass;
  const std::array<const Rows*, 3> momentum{inputs.elementMomentumX, inputs.elementMomentumY,
                                            inputs.elementMomentumZ};

  const auto fluidAt = [&](const Rows* rows, int k, std::size_t q) {
    return k >= 0 ? Entry(rows, static_cast<std::size_t>(k), q) : 0.0;
  };
  const auto fluidMass = [&](int k) {
    return masses != nullptr && k >= 0 && static_cast<std::size_t>(k) < masses->size()
               ? (*masses)[static_cast<std::size_t>(k)]
               : 0.0;
  };
  const auto fluidVelocity = [&](int k, std::size_t q) {
    Axes u{};
    const auto* velocity = inputs.fluidVelocity;
    if (velocity == nullptr || k < 0 || static_cast<std::size_t>(k) >= velocity->size()) return u;
    for (std::size_t a = 0; a < 3; ++a) {
      const auto& axis = (*velocity)[static_cast<std::size_t>(k)][a];
      u[a] = q < axis.size() ? axis[q] : 0.0;
    }
    return u;
  };
  const auto nodeDensity = [&](int q, int row) {
    const auto values = RowOf(inputs.elementDensity, static_cast<std::size_t>(row));
    return values.empty() ? 0.0 : NodeDensity(mesh, q, values, rule);
  };
  // A particle species' state at node q (temperature in eV, as the node moments give it).
  const auto particleSide = [&](int p, int q, Side& side, double& electronVolts) {
    // Rows of the element tables are numbered like the species in the file, from 1, so particle
    // index 0 reads row 1.
    const int row = p + 1;
    side.particle = p;
    side.density = nodeDensity(q, row);
    side.mass = ParticleMass(p);
    const auto temperature = RowOf(inputs.elementTemperature, static_cast<std::size_t>(row));
    electronVolts = temperature.empty() ? 0.0 : NodeTemperature(mesh, q, temperature, rule);
    side.electronLike = (*inputs.environments)[static_cast<std::size_t>(p)].species == 1;
    // The averaged momentum is divided by mass times density to get a velocity; at an empty node
    // the velocity stays zero instead of becoming a division by zero.
    if (side.density > 0.0) {
      for (std::size_t a = 0; a < 3; ++a) {
        const auto values = RowOf(momentum[a], static_cast<std::size_t>(row));
        const double sum = values.empty() ? 0.0 : NodeElementAverage(mesh, q, values);
        side.velocity[a] = sum / (side.mass * side.density);
      }
    }
  };

  for (std::size_t node = 0; node < mesh.nodes.size(); ++node) {
    const int owner = inputs.nodeOwner != nullptr && node < inputs.nodeOwner->size()
                          ? (*inputs.nodeOwner)[node]
                          : 0;
    // Only the part that owns a node evaluates it, so a node held by several parts is counted
    // once. A node without an owner entry belongs to part 0.
    if (owner != static_cast<int>(inputs.ownedPart)) continue;
    const int q = static_cast<int>(node);

    for (std::size_t i = 0; i < ionizationSpecies.size(); ++i) {
      const int partnerCode = i < ionizationPartner.size() ? ionizationPartner[i] : -1;
      const int code = ionizationSpecies[i];
      const double reactionEnergy = i < ionizationThreshold.size() ? ionizationThreshold[i] : 0.0;
      const bool elastic = i < ionizationElastic.size() && ionizationElastic[i];
      const FinalStates slots =
          i < ionizationFinalStates.size() ? ionizationFinalStates[i] : FinalStates{};

      Side partner;
      if (partnerCode >= 0 && partnerCode < backgroundCodeBase) {
        if (partnerCode < ParticleSpeciesCount()) {
          double eV = 0.0;
          particleSide(partnerCode, q, partner, eV);
          partner.energy = eV * sampler;
        }
      } else if (partnerCode >= backgroundCodeBase && partnerCode < fluidCodeBase) {
        const auto j = static_cast<std::size_t>(partnerCode - backgroundCodeBase);
        // A background has a density and nothing else. Its mass stays 0, which makes both the
        // elastic energy factor and the momentum share below zero, so it drives reactions but
        // exchanges no elastic energy or momentum.
        partner.density =
            j < ionizationBackgroundDensity.size() ? ionizationBackgroundDensity[j] : 0.0;
      } else if (partnerCode >= fluidCodeBase) {
        const int k = partnerCode - fluidCodeBase;
        partner.fluid = k;
        partner.mass = fluidMass(k);
        if (partner.mass > 0.0)
          partner.density = fluidAt(inputs.massDensity, k, node) / partner.mass;
        partner.energy = 1.5 * fluidAt(inputs.fluidTemperature, k, node) / kelvinPerElectronVolt;
        partner.velocity = fluidVelocity(k, node);
      }

      Side projectile;
      if (code >= 0 && code < backgroundCodeBase) {
        // A projectile code beyond the particle species skips the rate, whereas a partner code
        // beyond them leaves a partner of zero density and so G = 0.
        if (code >= ParticleSpeciesCount()) continue;
        double eV = 0.0;
        particleSide(code, q, projectile, eV);
        projectile.kelvin = eV * kelvinPerElectronVolt;
        projectile.energy = eV * sampler;
      } else if (code >= fluidCodeBase) {
        const int a = code - fluidCodeBase;
        projectile.fluid = a;
        projectile.mass = fluidMass(a);
        if (projectile.mass > 0.0) {
          projectile.density = fluidAt(inputs.massDensity, a, node) / projectile.mass;
        }
        projectile.kelvin = fluidAt(inputs.fluidTemperature, a, node);
        projectile.energy = projectile.kelvin / kelvinPerElectronVolt * sampler;
        projectile.velocity = fluidVelocity(a, node);
        // Anything lighter than a proton exchanges energy in elastic collisions; a projectile of
        // proton mass or more exchanges momentum instead.
        projectile.electronLike = projectile.mass < protonMass;
      }

      const Axes& c = projectile.velocity;
      const double s2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
      const double g = projectile.mass, e = partner.mass;
      // The elastic energy share is symmetric in the two masses and peaks at 0.5 when they are
      // equal. For an electron on a proton (mass ratio about 1836) it is roughly 0.0011. A missing
      // mass gives 0.
      const double ai = g > 0.0 && e > 0.0 ? 2.0 * g * e / ((g + e) * (g + e)) : 0.0;
      const std::vector<double> none;
      const std::vector<double>& a =
          i < ionizationCoefficients.size() ? ionizationCoefficients[i] : none;
      const double fE = projectile.density * partner.density;
      const double Tk = projectile.kelvin;
      double G = 0.0;
      // The number of coefficients picks the law; none, or more than three, leaves G at 0. With
      // two, a projectile at 600 K and a[1] = 0.5 scales a[0] by the square root of 2, about 1.41.
      if (a.size() == 1) {
        G = a[0] * fE;
      } else if (a.size() == 2) {
        G = std::pow(Tk / referenceKelvin, a[1]) * a[0] * fE;
      } else if (a.size() == 3 && projectile.energy > 0.0) {
        G = std::pow(Tk, a[1]) * a[0] * fE * std::exp(-a[2] / Tk);
      }
      // A law evaluated where it has no value (a negative power of a zero temperature) adds
      // nothing rather than an infinity.
      if (!std::isfinite(G)) G = 0.0;
      const int x0 = slots[0].second;
      if (x0 != 0 && timeStep > 0.0) {
        // Limits the electrons one rate adds or removes in a fluid step to the projectile density.
        // With a density of 1e16, x0 = 2 and a step of 1e-9 s, G is at most 5e24. The cap applies
        // to each rate alone, not to their sum, and a rate with x0 = 0 has none.
        G = std::min(G, projectile.density / (std::abs(x0) * timeStep));
      }
      // H is positive when the projectile loses energy. In an elastic rate it changes sign when
      // the partner is the hotter side, and the roles below then move the energy the other way.
      const double H = elastic ? G * ai * (projectile.energy - partner.energy) : G * reactionEnergy;
      Axes o{};
      if (elastic && !projectile.electronLike && g + e > 0.0) {
        // -G (J' c + 2/(R+1) P) with R = g/e and J' = (R-1)/(R+1) - 1, written so that a
        // massless partner gives no momentum.
        const double share = 2.0 * e / (g + e);
        for (std::size_t k = 0; k < 3; ++k) o[k] = G * share * (c[k] - partner.velocity[k]);
      }
      const double I = s2 > 0.0 && projectile.density > 0.0 ? G / (s2 * projectile.density) : 0.0;
      if (projectile.fluid >= 0 && projectile.fluid < fluids &&
          static_cast<std::size_t>(projectile.fluid) < fluidInverseMeanFreePath.size() &&
          node < fluidInverseMeanFreePath[static_cast<std::size_t>(projectile.fluid)].size()) {
        fluidInverseMeanFreePath[static_cast<std::size_t>(projectile.fluid)][node] += I;
      }

      // The sign of a species in the exchange: -1 for the projectile, which gives, 1 for the
      // partner, which receives, 0 for a bystander. The projectile is tested first, so a species
      // colliding with itself gets -1. An absent side has index -1, which matches no species asked
      // about here.
      const auto roleOf = [](int species, int projectileSpecies, int partnerSpecies) {
        return species == projectileSpecies ? -1 : (species == partnerSpecies ? 1 : 0);
      };

      // Slot 0 holds the electrons, odd slots name fluid species and even slots from 2 particle
      // species, with species numbers from 1. Energy and momentum reach a species only through a
      // slot that names it.
      for (std::size_t position = 1; position < slots.size(); position += 2) {
        const auto [number, count] = slots[position];
        const int f = number - 1;
        // Numbers below 1 mark a slot without a species. The size test looks at the production
        // array alone, so the heating and momentum arrays must cover the same species and nodes.
        if (number < 1 || f >= fluids ||
            node >= fluidProductionRate[static_cast<std::size_t>(f)].size()) {
          continue;
        }
        const auto fu = static_cast<std::size_t>(f);
        const double m = fluidMass(f);
        const double K = m > 0.0 ? fluidAt(inputs.massDensity, f, node) / m : 0.0;
        // Production is added even where the species has no density yet, so it can appear at an
        // empty node; heating and momentum divide by K and must wait for the test below.
        fluidProductionRate[fu][node] += count * G;
        const int role = roleOf(f, projectile.fluid, partner.fluid);
        if (!(K > 0.0) || role == 0) continue;
        if (reactionEnergy > 0.0 && role == -1) {
          // Dividing by K gives the energy per particle, and 2/3 turns it into a temperature rate,
          // as the mean energy is 3/2 of the temperature. A reaction energy is paid by the
          // projectile only; the partner gains nothing from it.
          fluidHeatingRate[fu][node] += role * H * (2.0 / 3.0) / K;
        } else if (elastic) {
          if (projectile.electronLike) {
            fluidHeatingRate[fu][node] += role * H * (2.0 / 3.0) / K;
          } else {
            for (std::size_t k = 0; k < 3; ++k) fluidMomentumRate[fu][k][node] += role * o[k] / K;
          }
        }
      }

      if (node >= mesh.nodeElements.size()) continue;
      for (const auto& [el, vertex] : mesh.nodeElements[node]) {
        (void)vertex;
        const auto eu = static_cast<std::size_t>(el);
        if (el < 0 || eu >= mesh.elements.size()) continue;
        // The entry count of an element is one more than its nodes. With four entries L is 3, so
        // three nodes with G = 6 add 2 each and the element ends with their mean, 6.
        const auto L = static_cast<double>(mesh.elements[eu].size() - 1);
        if (!(L > 0.0)) continue;
        // Only the production array is tested, so the other particle arrays must be at least as
        // large for every species and element.
        const auto inElements = [&](int p) {
          return p >= 0 && p < particles &&
                 eu < particleProductionRate[static_cast<std::size_t>(p)].size();
        };
        if (inElements(projectile.particle)) {
          particleInverseMeanFreePath[static_cast<std::size_t>(projectile.particle)][eu] += I / L;
        }
        // Electron products always belong to the electron species; without one they have no row.
        if (slots[0].first >= 1 && inElements(electrons)) {
          const auto ee = static_cast<std::size_t>(electrons);
          particleProductionRate[ee][eu] += x0 * G / L;
          const int role = roleOf(electrons, projectile.particle, partner.particle);
          // Electrons trade energy only where some are present at the node, and an inelastic rate
          // charges them only as the projectile.
          if (nodeDensity(q, electrons + 1) > 0.0 && role != 0 &&
              (elastic || (reactionEnergy > 0.0 && role == -1))) {
            particleEnergyRate[ee][eu] += role * H / L;
          }
        }
        for (std::size_t position = 2; position < slots.size(); position += 2) {
          const auto [number, count] = slots[position];
          const int p = number - 1;
          if (number < 1 || !inElements(p)) continue;
          const auto pu = static_cast<std::size_t>(p);
          particleProductionRate[pu][eu] += count * G / L;
          const int role = roleOf(p, projectile.particle, partner.particle);
          // The slot's species number is also its row in the density table, so no offset is
          // needed, unlike the electrons + 1 above.
          const double np = nodeDensity(q, number);
          if (!(np > 0.0) || role == 0) continue;
          if (reactionEnergy > 0.0 && role == -1) {
            // Unlike the fluid heating, this stays an energy per volume: neither the 2/3 nor the
            // density enters. The momentum below is divided by the density np.
            particleEnergyRate[pu][eu] += role * H / L;
          } else if (elastic) {
            if (projectile.electronLike) {
              particleEnergyRate[pu][eu] += role * H / L;
            } else {
              for (std::size_t k = 0; k < 3; ++k)
                particleMomentumRate[pu][k][eu] += role * o[k] / (np * L);
            }
          }
        }
      }
    }
  }
}
