// The per-step rate fields: production, energy and momentum exchange and inverse mean free paths
// of every particle species on the elements and every fluid species on the nodes.
//
// For a colliding species S (mass M, density n_S, temperature kT_S and mean energy T_S [eV], mean
// velocity v_S, speed w_S) and one of its rates with partner l (density n_l, mass m, mean energy
// T_l, velocity v_l):
//   K   = <sigma v>(kT_S) / sqrt(mu),  mu = M m / (M + m), or M for a massless partner
//   R   = n_l n_S K                    [m^-3 s^-1], at most n_S / (|c_1| dt) when slot 1 consumes
//   E_x = R threshold                  (inelastic) [eV m^-3 s^-1]
//       = (T_S - T_l) 2 M m / (M + m)^2 R   (elastic: the mean energy handed to the partner)
//   P   = -R 2 m / (M + m) (v_l - v_S)      (elastic, momentum transfer, heavy S)
// A product slot holding S takes -1 of E_x and P, one holding the partner +1, any other only
// production.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "core/Constants.h"
#include "core/MeshArrays.h"
#include "core/NodeMoments.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double joulesPerEv = 1.6022e-19;  // [J/eV]
// Keeps the energies handed to the rate lookups positive where a cell or node is empty or cold; a
// zero or negative mean energy is raised to this value before it is used.
constexpr double energyFloor = 1e-12;       // [eV] least mean energy of a colliding species
// A fluid at kelvinPerEv kelvin has kT = 1 eV and so a mean energy of 1.5 eV.
constexpr double meanEnergyPerKelvin = 1.5 / kelvinPerEv;  // [eV/K] 3/2 k T in eV

using Rows = RateInputs::Rows;
using Axes = std::array<double, 3>;

// The state of a collision partner.
struct Partner {
  double density = 0.0;  // [m^-3]
  // Zero stands for a massless partner, as a background is: ReducedMass then returns the
  // collider's mass, and the elastic energy and momentum factors in Exchanged vanish.
  double mass = 0.0;     // [kg]
  double energy = 0.0;   // [eV] mean energy
  Axes velocity{};       // [m/s]
};

// Reads a missing list, row or column as zero, so callers need no bounds checks of their own but
// cannot tell an absent value from a stored zero.
double At(const Rows* rows, std::size_t row, std::size_t column) {
  if (rows == nullptr || row >= rows->size()) return 0.0;
  const auto& values = (*rows)[row];
  return column < values.size() ? values[column] : 0.0;
}

// Borrows the row without copying it; the span is valid only while the underlying vector is
// neither resized nor destroyed.
std::span<const double> Row(const Rows* rows, std::size_t row) {
  if (rows == nullptr || row >= rows->size()) return {};
  return (*rows)[row];
}

bool HasRow(const Rows* rows, std::size_t row) { return rows != nullptr && row < rows->size(); }

double ReducedMass(double big, double small) {
  return small > 0.0 ? big * small / (big + small) : big;
}

// The exchanges of one rate at its reaction rate.
struct Exchange {
  double rate = 0.0;    // R
  double energy = 0.0;  // E_x
  // Like the energy, signed as the partner's gain: positive where the collider is faster than the
  // partner. Callers multiply by role, -1 for the collider and +1 for the partner.
  Axes momentum{};      // P
};

Exchange Exchanged(double R, double threshold, bool elastic, bool momentumTransfer, bool heavy,
                   double M, double colliderEnergy, const Axes& colliderVelocity,
                   const Partner& partner) {
  Exchange x;
  x.rate = R;
  const double m = partner.mass;
  // For equal masses the factor 2 M m / (M + m)^2 is 1/2, so a collider at 10 eV hands a partner
  // at 2 eV (10 - 2) / 2 = 4 eV per elastic collision. A partner hotter than the collider turns
  // the sign, and energy flows the other way.
  x.energy = elastic ? (colliderEnergy - partner.energy) * 2.0 * M * m / ((M + m) * (M + m)) * R
                     : R * threshold;
  if (elastic && momentumTransfer && heavy) {
    const double beta = 2.0 * m / (M + m);
    for (int a = 0; a < 3; ++a) {
      x.momentum[a] = -R * beta * (partner.velocity[a] - colliderVelocity[a]);
    }
  }
  return x;
}

// Caps the rate so that one step of length dt removes no more than the density present. With
// density 1e18, a count of -2 and dt = 1e-6 the cap is 1e18 / (2 * 1e-6) = 5e23. The sign of the
// count is not looked at; a zero count or a dt that is not positive leaves R uncapped.
double Deplete(double R, double density, int count, double dt) {
  if (count == 0 || !(dt > 0.0)) return R;
  return std::min(R, density / (std::abs(count) * dt));
}

}  // namespace

// -- Allocation ---------------------------------------------------------------------------------

void CollisionRateTables::AllocateRateFields() {
  // Without a mesh both sizes are zero, and every species gets empty fields.
  const std::size_t nodes = inputs.mesh != nullptr ? inputs.mesh->nodes.size() : 0;
  const std::size_t elements = inputs.mesh != nullptr ? inputs.mesh->elements.size() : 0;
  const auto fluids = static_cast<std::size_t>(std::max(0, FluidSpeciesCount()));
  const auto particles = static_cast<std::size_t>(ParticleSpeciesCount());
  const std::vector<double> nodeZeros(nodes, 0.0), elementZeros(elements, 0.0);

  // assign replaces earlier contents, so a repeated call also resets the sums that the rate
  // methods below add to.
  fluidProductionRate.assign(fluids, nodeZeros);
  fluidHeatingRate.assign(fluids, nodeZeros);
  fluidMomentumRate.assign(fluids, {nodeZeros, nodeZeros, nodeZeros});
  particleProductionRate.assign(particles, elementZeros);
  particleEnergyRate.assign(particles, elementZeros);
  particleMomentumRate.assign(particles, {elementZeros, elementZeros, elementZeros});
  particleInverseMeanFreePath.assign(particles, elementZeros);
  // Allocated only when fluid collisions are in use; FluidNodeRates checks the size before
  // writing, since the list can otherwise stay empty.
  if (fluidScattering || fluidIonization) fluidInverseMeanFreePath.assign(fluids, nodeZeros);
}

// -- The update ---------------------------------------------------------------------------------

void CollisionRateTables::UpdateRates() {
  if (!inputs.computeProcess) return;
  if (inputs.picOn && scatteringOn && inputs.particleCollisions) inputs.particleCollisions();
  // Fluid rates need scatteringOn as well as fluidScattering. Each process visits only the nodes
  // of its own part, which lets ReduceRateFields add the processes' nodal contributions together.
  if (inputs.fluidOn && fluidScattering && scatteringOn && inputs.ownedNodes != nullptr &&
      inputs.ownedPart < inputs.ownedNodes->size()) {
    for (const int node : (*inputs.ownedNodes)[inputs.ownedPart]) {
      FluidNodeRates(static_cast<unsigned>(node));
    }
  }
}

// Sums the nodal fluid fields over the processes by packing them into one buffer and unpacking the
// total in the same order. Call it once per accumulation: afterwards each process holds the full
// sum, so a second call on four processes would multiply it by four. The element fields of the
// particle species are not part of this sum.
void CollisionRateTables::ReduceRateFields() {
  if (!inputs.computeProcess || inputs.sumComm == MPI_COMM_NULL) return;
  int processes = 1;
  MPI_Comm_size(inputs.sumComm, &processes);
  if (processes == 1) return;

  // The pointers fix the order for both packing and unpacking. They refer to the fields
  // themselves, so no field may be resized before the copy back.
  std::vector<std::vector<double>*> rows;
  if (fluidScattering || fluidIonization) {
    for (auto& row : fluidInverseMeanFreePath) rows.push_back(&row);
  }
  for (std::size_t f = 0; f < fluidProductionRate.size(); ++f) {
    for (auto& row : fluidMomentumRate[f]) rows.push_back(&row);
    rows.push_back(&fluidProductionRate[f]);
    rows.push_back(&fluidHeatingRate[f]);
  }
  std::vector<double> buffer;
  for (const auto* row : rows) buffer.insert(buffer.end(), row->begin(), row->end());

  // Every process must sum buffers of one length: agree on it first.
  long long lengths[2] = {static_cast<long long>(buffer.size()),
                          -static_cast<long long>(buffer.size())};
  // One maximum over the length and its negative yields both extremes. Lengths 100 and 120 give
  // 120 and -100, so the test below sees 120 against 100 and every process returns together with
  // its fields unsummed; equal lengths L give L and -L.
  MPI_Allreduce(MPI_IN_PLACE, lengths, 2, MPI_LONG_LONG, MPI_MAX, inputs.sumComm);
  if (lengths[0] != -lengths[1]) return;

  // MPI takes its count as an int, so a long buffer goes in pieces of 2^28 = 268435456 values. As
  // the lengths agree, all processes make the same number of calls.
  constexpr std::size_t chunk = std::size_t{1} << 28;
  for (std::size_t start = 0; start < buffer.size(); start += chunk) {
    const std::size_t n = std::min(chunk, buffer.size() - start);
    MPI_Allreduce(MPI_IN_PLACE, buffer.data() + start, static_cast<int>(n), MPI_DOUBLE, MPI_SUM,
                  inputs.sumComm);
  }
  std::size_t at = 0;
  for (auto* row : rows) {
    std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), row->size(), row->begin());
    at += row->size();
  }
}

// -- Particle species in one element ------------------------------------------------------------

void CollisionRateTables::ElementCollisionFrequencies(unsigned element, int count) {
  // Adds the contributions of every particle collider in one element: particle fields are written
  // on the element itself, fluid fields on its corner nodes. All writes are sums, so visiting an
  // element twice without clearing the fields counts it twice.
  if (count <= 0 || inputs.mesh == nullptr || inputs.elementDensity == nullptr) return;
  const MeshArrays& mesh = *inputs.mesh;
  const std::size_t e = element;
  if (e >= mesh.elements.size()) return;
  const double sampler = inputs.samplerMean != nullptr ? *inputs.samplerMean : 1.0;
  const double dt = inputs.particleDt != nullptr ? *inputs.particleDt : 0.0;
  const Rows* density = inputs.elementDensity;
  const Rows* temperature = inputs.elementTemperature;
  const std::array<const Rows*, 3> momentum{inputs.elementMomentumX, inputs.elementMomentumY,
                                            inputs.elementMomentumZ};
  const auto& elementNodes = mesh.elements[e];
  // The last entry of an element's list is not a corner node and is left out of the count.
  const std::size_t cornerCount = elementNodes.empty() ? 0 : elementNodes.size() - 1;
  const auto particles = static_cast<int>(particleProductionRate.size());
  const auto fluids = fluidProductionRate.size();
  // Species s is stored in row s + 1 of the density, temperature and momentum lists, hence the row
  // count less one. The smallest of the sizes bounds the loop.
  const int species =
      std::min({count, ParticleSpeciesCount(), particles, static_cast<int>(particlePartner.size()),
                static_cast<int>(density->size()) - 1});

  // A particle partner's state in this element; false when it names no species.
  const auto particleState = [&](int p, Partner& out) {
    const auto row = static_cast<std::size_t>(p) + 1;
    if (p >= ParticleSpeciesCount() || !HasRow(density, row)) return false;
    out.density = At(density, row, e);
    out.mass = ParticleMass(p);
    out.energy = At(temperature, row, e) * sampler * kJouleToElectronVolt;
    for (int a = 0; a < 3; ++a) {
      // Momentum density over mass density gives the mean velocity; an empty element gets zero
      // instead of a division by zero.
      out.velocity[a] =
          out.density > 0.0 ? At(momentum[a], row, e) / (out.density * out.mass) : 0.0;
    }
    return true;
  };
  // The partner code selects the kind by range: below backgroundCodeBase a particle species, from
  // there to fluidCodeBase a background, above that a fluid species. A negative code yields an
  // all-zero partner, whose zero density makes the reaction rate zero.
  const auto partnerState = [&](int l, Partner& out) {
    out = Partner{};
    if (l < 0) return true;
    if (l < backgroundCodeBase) return particleState(l, out);
    if (l < fluidCodeBase) {
      const auto k = static_cast<std::size_t>(l - backgroundCodeBase);
      if (k >= backgroundDensity.size()) return false;
      out.density = backgroundDensity[k];
      return true;
    }
    return FluidElementState(l - fluidCodeBase, e, out.density, out.mass, out.energy, out.velocity);
  };

  for (int s = 0; s < species; ++s) {
    const auto si = static_cast<std::size_t>(s);
    const auto row = si + 1;
    const double M = ParticleMass(s);
    // Kept without the floor: for an energy of zero RelativisticSpeed returns 0, and the inverse
    // mean free path is then skipped rather than divided by a tiny speed.
    const double meanEnergy = sampler * At(temperature, row, e);  // [J]
    const double T = std::max(energyFloor, meanEnergy * kJouleToElectronVolt);
    // The species' temperature kT [eV], at which its rates are the Maxwellian averages: the mean
    // energy over the sampler's mean, as the particles were drawn.
    const double kT = std::max(energyFloor, At(temperature, row, e) * kJouleToElectronVolt);
    const double n = At(density, row, e);
    Axes v{};
    for (int a = 0; a < 3; ++a) v[a] = n > 0.0 ? At(momentum[a], row, e) / (n * M) : 0.0;
    const double w = RelativisticSpeed(M, meanEnergy);
    // Species code 1 counts as light, any other as heavy; only heavy colliders exchange momentum.
    // The environments list must be set and have an entry for each species.
    const bool heavy = (*inputs.environments)[si].species != 1;

    for (std::size_t r = 0; r < particlePartner[si].size(); ++r) {
      const int l = particlePartner[si][r];
      if (l == -1) continue;
      Partner partner;
      if (!partnerState(l, partner)) continue;
      const double mu = ReducedMass(M, partner.mass);
      const int ri = static_cast<int>(r);
      double K = 0.0;
      if (IsCoulombRate(s, ri)) {
        // The Coulomb logarithm needs a partner density; without partners nothing collides.
        if (partner.density > 0.0) {
          // Takes the mean energy T, not kT, because MaxwellianCoulombCoefficients divides by the
          // sampler's mean itself and the interpolated table was filled by that same method.
          // Passing kT would divide twice. A rate whose Coulomb table was not built gives zero
          // coefficients.
          const CoefficientPair ab = inputs.ratePreprocess
                                         ? InterpolateCoulombCoefficients(s, ri, T)
                                         : MaxwellianCoulombCoefficients(s, ri, T);
          // The tables hold the Coulomb logarithm for unit density. With first = b^2 (8 ln L + 1)
          // / pi and second = -8 b^2 / pi, adding second times ln sqrt(n) gives b^2 (8 ln(L /
          // sqrt(n)) + 1) / pi, so the density enters here without a table of its own.
          K = (ab.first + ab.second * std::log(std::sqrt(partner.density))) / std::sqrt(mu);
        }
      } else {
        // Both sources give the average times sqrt(mu), so the division by sqrt(mu) must follow
        // either one. The direct integral takes kelvin, the lookup electronvolts.
        K = (inputs.ratePreprocess ? InterpolateRate(s, ri, kT)
                                   : MaxwellianRateCoefficient(s, ri, kT * kelvinPerEv)) /
            std::sqrt(mu);
      }
      // The final states, thresholds and flags are indexed like particlePartner without checks, so
      // all these lists must have the same shape.
      const FinalStates& slots = particleFinalStates[si][r];
      const double threshold = particleThreshold[si][r];
      const bool elastic = particleElastic[si][r];
      const bool transfer = particleMomentumTransfer[si][r];
      const double R = Deplete(partner.density * n * K, n, slots[0].second, dt);
      const Exchange x = Exchanged(R, threshold, elastic, transfer, heavy, M, T, v, partner);

      // Uses K rather than the capped R, so depletion does not shorten the sum. Adding over the
      // rates gives the species' total inverse mean free path.
      if (w > 0.0) particleInverseMeanFreePath[si][e] += K * partner.density / w;

      // Even positions name particle species and odd ones fluid species, both counted from 1; a
      // number below 1 is an unused slot. Each slot pairs the species with its signed count.
      for (std::size_t position = 0; position < slots.size(); position += 2) {
        const auto [X, c] = slots[position];
        if (X < 1 || X > particles) continue;
        const auto xi = static_cast<std::size_t>(X - 1);
        particleProductionRate[xi][e] += c * R;
        const double nX = At(density, xi + 1, e);
        // The collider test comes first, so a species colliding with itself gets -1. Its elastic
        // exchange is then zero up to the energy floor, as both sides have the same energy and
        // velocity.
        const int role = X - 1 == s ? -1 : (X - 1 == l ? 1 : 0);
        if (!(nX > 0.0) || role == 0) continue;
        // The first slot books energy only. In later slots an elastic rate of a heavy collider
        // with momentum transfer books momentum per particle instead of energy. For inelastic
        // rates only the collider pays the threshold; the partner gets nothing.
        if (position == 0) {
          if (elastic || (threshold > 0.0 && role == -1))
            particleEnergyRate[xi][e] += role * x.energy;
        } else if (elastic) {
          if (!heavy || !transfer) {
            particleEnergyRate[xi][e] += role * x.energy;
          } else {
            for (int a = 0; a < 3; ++a) particleMomentumRate[xi][a][e] += role * x.momentum[a] / nX;
          }
        } else if (threshold > 0.0 && role == -1) {
          particleEnergyRate[xi][e] += role * x.energy;
        }
      }

      if (cornerCount == 0) continue;
      for (std::size_t position = 1; position < slots.size(); position += 2) {
        const auto [F, c] = slots[position];
        if (F < 1 || static_cast<std::size_t>(F) > fluids) continue;
        const auto fi = static_cast<std::size_t>(F - 1);
        double nF = 0.0;
        // Only the fluid that is the elastic partner gets heating and momentum. For any other
        // product nF stays zero, which limits it to the production term below; it also stays zero
        // if FluidElementState fails.
        if (elastic && F - 1 == l - fluidCodeBase) {
          double mass = 0.0, unusedEnergy = 0.0;
          Axes unusedVelocity{};
          FluidElementState(F - 1, e, nF, mass, unusedEnergy, unusedVelocity);
        }
        for (std::size_t corner = 0; corner < cornerCount; ++corner) {
          const auto q = static_cast<std::size_t>(elementNodes[corner]);
          if (q >= mesh.nodeElements.size() || q >= fluidProductionRate[fi].size()) continue;
          // Each element around a node contributes an equal share. A node touched by four elements
          // takes a quarter of each rate, so a rate R uniform over the elements comes back as R at
          // the node.
          const double shared = static_cast<double>(mesh.nodeElements[q].size());
          if (shared == 0.0) continue;
          fluidProductionRate[fi][q] += c * R / shared;
          if (!(nF > 0.0)) continue;
          // As the mean energy is 3/2 kT, a gain of 3 eV per particle raises kT by 2 eV; dividing
          // by nF turns the exchange per volume into one per particle.
          fluidHeatingRate[fi][q] += (2.0 / 3.0) * x.energy / (nF * shared);
          if (heavy && transfer) {
            for (int a = 0; a < 3; ++a)
              fluidMomentumRate[fi][a][q] += x.momentum[a] / (nF * shared);
          }
        }
      }
    }
  }
}

// Averages the fluid's corner values, equally weighted, into one state for the element. On false
// the outputs are left as the caller set them. The mass must be positive, since the number density
// is the mass density divided by it.
bool CollisionRateTables::FluidElementState(int k, std::size_t element, double& density,
                                            double& mass, double& energy, Axes& velocity) const {
  const auto* masses = inputs.fluidParticleMass;
  const auto ki = static_cast<std::size_t>(k);
  if (k < 0 || inputs.mesh == nullptr || inputs.massDensity == nullptr || masses == nullptr ||
      ki >= inputs.massDensity->size() || ki >= masses->size() || !((*masses)[ki] > 0.0) ||
      element >= inputs.mesh->elements.size()) {
    return false;
  }
  const auto& corners = inputs.mesh->elements[element];
  const std::size_t count = corners.empty() ? 0 : corners.size() - 1;
  double rho = 0.0, kelvin = 0.0;
  Axes u{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto q = static_cast<std::size_t>(corners[i]);
    rho += At(inputs.massDensity, ki, q);
    kelvin += At(inputs.fluidTemperature, ki, q);
    if (inputs.fluidVelocity != nullptr && ki < inputs.fluidVelocity->size()) {
      for (int a = 0; a < 3; ++a) {
        const auto& axis = (*inputs.fluidVelocity)[ki][a];
        u[a] += q < axis.size() ? axis[q] : 0.0;
      }
    }
  }
  // An element without corners gives a state of zero density, energy and velocity, and still
  // returns true.
  const double inverse = count > 0 ? 1.0 / static_cast<double>(count) : 0.0;
  mass = (*masses)[ki];
  density = rho * inverse / mass;
  energy = kelvin * inverse * meanEnergyPerKelvin;
  for (int a = 0; a < 3; ++a) velocity[a] = u[a] * inverse;
  return true;
}

// -- Fluid species at one node ------------------------------------------------------------------

void CollisionRateTables::FluidNodeRates(unsigned node) {
  // The nodal counterpart of ElementCollisionFrequencies: fluid colliders at one node write fluid
  // fields on the node and particle fields on the elements around it. These writes are sums too,
  // so each node may be visited once per accumulation.
  const auto* masses = inputs.fluidParticleMass;
  if (inputs.mesh == nullptr || inputs.massDensity == nullptr || masses == nullptr) return;
  const MeshArrays& mesh = *inputs.mesh;
  const std::size_t q = node;
  if (q >= mesh.nodes.size()) return;
  const double sampler = inputs.samplerMean != nullptr ? *inputs.samplerMean : 1.0;
  const double dt = inputs.fluidTimeStep != nullptr ? *inputs.fluidTimeStep : 0.0;
  const Rows* rho = inputs.massDensity;
  const Rows* kelvin = inputs.fluidTemperature;
  const auto* velocity = inputs.fluidVelocity;
  const auto velocityAt = [&](std::size_t k, int a) {
    if (velocity == nullptr || k >= velocity->size()) return 0.0;
    const auto& axis = (*velocity)[k][static_cast<std::size_t>(a)];
    return q < axis.size() ? axis[q] : 0.0;
  };
  const auto numberDensity = [&](std::size_t k) {
    return k < masses->size() && (*masses)[k] > 0.0 ? At(rho, k, q) / (*masses)[k] : 0.0;
  };
  // The shortest list bounds the species, so the unchecked mass and partner lookups below stay in
  // range.
  const std::size_t fluids =
      std::min({fluidProductionRate.size(), fluidPartner.size(), rho->size(), masses->size()});
  const auto particles = static_cast<int>(particleProductionRate.size());
  const Rows* density = inputs.elementDensity;
  const std::array<const Rows*, 3> momentum{inputs.elementMomentumX, inputs.elementMomentumY,
                                            inputs.elementMomentumZ};
  const int rule = inputs.picElementWriteMode;
  const auto nodeDensity = [&](std::size_t row) {
    return HasRow(density, row) ? NodeDensity(mesh, static_cast<int>(q), Row(density, row), rule)
                                : 0.0;
  };

  const auto partnerState = [&](int l, Partner& out) {
    out = Partner{};
    if (l < 0) return true;
    if (l < backgroundCodeBase) {
      const auto row = static_cast<std::size_t>(l) + 1;
      if (l >= ParticleSpeciesCount() || !HasRow(density, row)) return false;
      // Particle quantities live on elements, so the partner's state is first brought to the node,
      // in the write mode given by picElementWriteMode for density and temperature; momentum takes
      // the plain element average.
      out.density = nodeDensity(row);
      out.mass = ParticleMass(l);
      out.energy = HasRow(inputs.elementTemperature, row)
                       ? NodeTemperature(mesh, static_cast<int>(q),
                                         Row(inputs.elementTemperature, row), rule) *
                             sampler
                       : 0.0;
      for (int a = 0; a < 3; ++a) {
        const double p = NodeElementAverage(mesh, static_cast<int>(q), Row(momentum[a], row));
        out.velocity[a] = out.density > 0.0 ? p / (out.density * out.mass) : 0.0;
      }
      return true;
    }
    if (l < fluidCodeBase) {
      const auto k = static_cast<std::size_t>(l - backgroundCodeBase);
      if (k >= backgroundDensity.size()) return false;
      out.density = backgroundDensity[k];
      return true;
    }
    const auto k = static_cast<std::size_t>(l - fluidCodeBase);
    if (k >= fluids) return false;
    out.density = numberDensity(k);
    out.mass = (*masses)[k];
    out.energy = At(kelvin, k, q) * meanEnergyPerKelvin;
    for (int a = 0; a < 3; ++a) out.velocity[a] = velocityAt(k, a);
    return true;
  };

  for (std::size_t i = 0; i < fluids; ++i) {
    const double M = (*masses)[i];
    if (!(M > 0.0)) continue;
    const double meanEnergy = At(kelvin, i, q) * meanEnergyPerKelvin;  // [eV]
    const double E = meanEnergy * joulesPerEv;                         // [J]
    const double T = std::max(energyFloor, meanEnergy);
    // The rates are the Maxwellian averages at the species' temperature kT [eV].
    const double kT = std::max(energyFloor, At(kelvin, i, q) / kelvinPerEv);
    const double n = At(rho, i, q) / M;
    Axes v{};
    for (int a = 0; a < 3; ++a) v[a] = velocityAt(i, a);
    const double w = RelativisticSpeed(M, E);
    // Fluids have no species code here, so the mass decides: from the proton mass up a collider is
    // heavy and may exchange momentum.
    const bool heavy = M >= protonMass;
    const int ii = static_cast<int>(i);

    for (std::size_t j = 0; j < fluidPartner[i].size(); ++j) {
      const int l = fluidPartner[i][j];
      Partner partner;
      if (!partnerState(l, partner)) continue;
      const int ji = static_cast<int>(j);
      double K = 0.0;
      // A zero energy leaves K at zero, which also keeps CoulombCrossSection from dividing by the
      // square of zero.
      if (E > 0.0) {
        if (IsFluidCoulombRate(ii, ji)) {
          // sigma_C(E) times the species speed: a rate coefficient [m^3/s] whose inverse mean
          // free path K n / w is n sigma_C.
          K = CoulombCrossSection(E, 1.0, 1.0) * w;
        } else {
          K = (inputs.ratePreprocess ? InterpolateFluidRate(ii, ji, kT)
                                     : FluidMaxwellianRateCoefficient(ii, ji, kT * kelvinPerEv)) /
              std::sqrt(ReducedMass(M, partner.mass));
        }
      }
      // Indexed like fluidPartner without checks, as are the threshold and the flags, so these
      // lists must share its shape.
      const FinalStates& slots = fluidFinalStates[i][j];
      const double threshold = fluidThreshold[i][j];
      const bool elastic = fluidElastic[i][j];
      const bool transfer = fluidMomentumTransfer[i][j];
      const double R = Deplete(partner.density * n * K, n, slots[0].second, dt);
      const Exchange x = Exchanged(R, threshold, elastic, transfer, heavy, M, T, v, partner);

      for (std::size_t position = 1; position < slots.size(); position += 2) {
        const auto [F, c] = slots[position];
        if (F < 1 || static_cast<std::size_t>(F) > fluids) continue;
        const auto fi = static_cast<std::size_t>(F - 1);
        fluidProductionRate[fi][q] += c * R;
        const double nF = numberDensity(fi);
        // The collider is -1 and a fluid partner +1; any other product has role 0 and takes only
        // the production term above.
        const int role = fi == i ? -1 : (l == fluidCodeBase + F - 1 ? 1 : 0);
        if (!(nF > 0.0) || role == 0) continue;
        const double heating = role * (2.0 / 3.0) * x.energy / nF;
        // With a threshold the collider alone loses energy. An elastic rate heats or cools both
        // sides by opposite amounts, each divided by its own density: 6 eV per volume and time
        // with nF = 2 changes kT by 2/3 * 6 / 2 = 2 eV.
        if (threshold > 0.0 && role == -1) {
          fluidHeatingRate[fi][q] += heating;
        } else if (elastic) {
          fluidHeatingRate[fi][q] += heating;
          if (heavy && transfer) {
            for (int a = 0; a < 3; ++a) fluidMomentumRate[fi][a][q] += role * x.momentum[a] / nF;
          }
        }
      }

      if (w > 0.0 && i < fluidInverseMeanFreePath.size() &&
          q < fluidInverseMeanFreePath[i].size()) {
        fluidInverseMeanFreePath[i][q] += K * partner.density / w;
      }

      if (q >= mesh.nodeElements.size()) continue;
      for (std::size_t position = 0; position < slots.size(); position += 2) {
        const auto [X, c] = slots[position];
        if (X < 1 || X > particles) continue;
        const auto xi = static_cast<std::size_t>(X - 1);
        // Only the elastic partner takes energy or momentum; for other particle products nX stays
        // zero and the loop below adds production alone.
        const bool toPartner = elastic && X - 1 == l;
        const double nX = toPartner ? nodeDensity(xi + 1) : 0.0;
        for (const auto& [p, vertex] : mesh.nodeElements[q]) {
          const auto pe = static_cast<std::size_t>(p);
          if (pe >= particleProductionRate[xi].size()) continue;
          // The reverse of the sharing from element to node: each corner gives an element its
          // share, so an element with four corners ends with the mean of its nodal rates once all
          // four have been visited.
          const double corners = static_cast<double>(mesh.elements[pe].size() - 1);
          particleProductionRate[xi][pe] += c * R / corners;
          if (!(nX > 0.0)) continue;
          // No role factor is needed, as the species here is the partner and the exchange is
          // already its gain. The first slot, a light collider or a rate without momentum transfer
          // books energy; otherwise momentum per particle is booked instead.
          if (position == 0 || !heavy || !transfer) {
            particleEnergyRate[xi][pe] += x.energy / corners;
          } else {
            for (int a = 0; a < 3; ++a) {
              particleMomentumRate[xi][a][pe] += x.momentum[a] / (nX * corners);
            }
          }
        }
      }
    }
  }
}
