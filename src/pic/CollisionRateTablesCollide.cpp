// The Monte-Carlo collision of one particle of the particle model.
//
// Rate r of the particle's species fires with probability P = dt |v| sigma(E) n_partner, tried in
// file order with one uniform draw per rate whose threshold the energy reaches; the first that
// fires is the collision. An inelastic rate (threshold Q > 0) takes Q from the kinetic energy c,
// so the speed becomes sqrt(1 - Q/c) |v|; an elastic rate on a colder partner of mass M2 gives it
// the share 2 M1 M2 / (M1 + M2)^2 of the excess energy, or for a heavy particle the momentum
// 2 M2 / (M1 + M2) (v - u) per collision. Products are new particle pairs; the partner's share and
// the fluid products go to the rate fields.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double joulesPerEv = 1.6022e-19;             // the factor of the tables' energies
constexpr double kelvinJoules = 11604.525 * 1.38e-23;  // [J/eV] of the temperature conversions
constexpr double electronVoltsPerJoule = 6.242e18;
constexpr double speedFloor = 1e-6;  // [m/s]

using Axes = std::array<double, 3>;

double RowAt(const std::vector<std::vector<double>>& rows, std::size_t row, int column) {
  if (row >= rows.size() || column < 0 || static_cast<std::size_t>(column) >= rows[row].size()) {
    return 0.0;
  }
  return rows[row][static_cast<std::size_t>(column)];
}

// sigma(E) of a table: the end values outside it, linear inside.
double CrossSectionAt(const std::vector<double>& sigma, const std::vector<double>& energy,
                      double E) {
  const std::size_t n = std::min(sigma.size(), energy.size());
  if (n == 0) return 0.0;
  if (n == 1) return sigma[0];
  if (E <= energy[0]) return sigma[0];
  if (E >= energy[n - 1]) return sigma[n - 1];
  for (std::size_t j = 0; j + 1 < n; ++j) {
    if (energy[j] <= E && E < energy[j + 1]) {
      return sigma[j] + (sigma[j + 1] - sigma[j]) * (E - energy[j]) / (energy[j + 1] - energy[j]);
    }
  }
  return 0.0;
}

// Three signed draws, x, y, z, normalised without rejection.
Axes RandomDirection(ReadNew& r) {
  Axes a{};
  for (double& c : a) c = r.uniformSigned(r.rng);
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  if (length > 0.0) {
    for (double& c : a) c /= length;
  }
  return a;
}

// The fluid model holds node arrays of component f.
bool FluidHas(const ReadNew& r, std::size_t f) {
  return r.fluid && f < r.fluid->massDensity.size() && f < r.fluid->temperature.size() &&
         f < r.fluid->velocity.size();
}

}  // namespace

double CollisionRateTables::CollideParticle(int i, int s, int el, double c, double d) {
  if (el < 0 || s < 0) return 0.0;
  ReadNew& r = sim;
  picCharge& pic = *r.pic;
  const auto si = static_cast<std::size_t>(s);
  const auto ii = static_cast<std::size_t>(i);
  if (si >= particleThreshold.size() || si >= pic.environments.size()) return 0.0;
  const double dt = pic.dt;
  const double sampler = r.picSamplerNormalisation;
  const auto massOf = [&pic](int p) {
    return pic.environments[static_cast<std::size_t>(p)].ParticleMass();
  };
  const auto environmentCount = static_cast<int>(pic.environments.size());

  // The rate that fires, with its partner's state and its cross-section; and the sum of sigma n
  // over every rate the energy reaches, whether it fires or not.
  int fired = -1;
  double P = 0.0, Tp = 0.0, M2 = 0.0;
  double inversePath = 0.0;
  Axes u{};
  for (std::size_t rr = 0; rr < particleThreshold[si].size(); ++rr) {
    const double Q = particleThreshold[si][rr];
    if (!(Q >= 0.0 && c >= Q)) continue;
    const int code = rr < particlePartner[si].size() ? particlePartner[si][rr] : -1;
    double nr = 0.0, Tr = 0.0, Mr = 0.0;
    Axes ur{};
    if (code >= 0 && code < backgroundCodeBase) {
      if (code < environmentCount) {
        const auto row = static_cast<std::size_t>(code) + 1;
        nr = RowAt(r.elementMoments.elementDensity, row, el);
        Tr = RowAt(r.elementMoments.elementTemperature, row, el) * electronVoltsPerJoule * sampler;
        Mr = massOf(code);
        if (nr > 0.0) {
          ur = {RowAt(r.elementMoments.elementMomentumX, row, el) / (nr * Mr),
                RowAt(r.elementMoments.elementMomentumY, row, el) / (nr * Mr),
                RowAt(r.elementMoments.elementMomentumZ, row, el) / (nr * Mr)};
        }
      }
    } else if (code >= backgroundCodeBase && code < fluidCodeBase) {
      const auto j = static_cast<std::size_t>(code - backgroundCodeBase);
      nr = j < backgroundDensity.size() ? backgroundDensity[j] : 0.0;
    } else if (code >= fluidCodeBase) {
      const int f = code - fluidCodeBase;
      const auto fu = static_cast<std::size_t>(f);
      if (FluidHas(r, fu) && fu < r.fluidSettings.fluidParticleMass.size() &&
          r.fluidSettings.fluidParticleMass[fu] > 0.0) {
        Mr = r.fluidSettings.fluidParticleMass[fu];
        nr = r.fluid->ElementDensity(el, f) / Mr;
        Tr = r.fluid->ElementTemperature(el, f) * sampler / 11604.525;
        for (int a = 0; a < 3; ++a)
          ur[static_cast<std::size_t>(a)] = r.fluid->ElementVelocity(el, f, a);
      }
    }
    const double sr = c > 0.0 ? CrossSectionAt(particleCrossSection[si][rr], particleEnergy[si][rr],
                                               c * joulesPerEv)
                              : 0.0;
    inversePath += sr * nr;
    if (fired >= 0) continue;
    const double Pr = c > 0.0 ? dt * d * sr * nr : 0.0;
    if (Pr > r.uniform01(r.rng)) {
      fired = static_cast<int>(rr);
      P = Pr, Tp = Tr, M2 = Mr, u = ur;
    }
  }
  if (fired < 0) return inversePath;

  const auto rr = static_cast<std::size_t>(fired);
  const double Q = particleThreshold[si][rr];
  const int partner = particlePartner[si][rr];
  const bool elastic = particleElastic[si][rr];
  const bool momentum = particleMomentumTransfer[si][rr] && !r.setupSwitches.ecsim;
  const FinalStates& slots = particleFinalStates[si][rr];
  const bool electron = pic.environments[si].species == 1;
  const double M1 = massOf(s);
  const double V = r.GetElementVolume(el);
  const double F = pic.inverseGamma[ii] * pic.weight[ii] / V;  // real particles per m^3
  const double Fdt = F / dt;
  const double fE = M2 > 0.0 ? 2.0 * M1 * M2 / ((M1 + M2) * (M1 + M2)) : 0.0;
  const Axes v{pic.velocityX[ii], pic.velocityY[ii], pic.velocityZ[ii]};

  const double dE = Q == 0.0 ? std::clamp(std::max(P, 1.0) * fE, 0.0, 1.0) * (c - Tp) : Q;
  const double Edt = dE * Fdt;
  Axes J{};
  double L = dE;
  if (!electron && elastic && momentum) {
    // -(S v + 2/(R+1) u) with S = (R-1)/(R+1) - 1 and R = M1/M2 is 2 M2/(M1+M2) (v - u); a
    // massless partner (a background gas) takes no momentum.
    const double share = M2 > 0.0 ? 2.0 * M2 / (M1 + M2) : 0.0;
    for (std::size_t a = 0; a < 3; ++a) J[a] = share * (v[a] - u[a]) * Fdt;
    L = 0.0;
  }

  if (Q > 0.0) L = Q;
  const double H = std::clamp((c - L) / c, 0.0, 1.0);
  Axes next{};
  double w = 0.0;
  if (L < 0.0) {
    w = std::max(speedFloor, std::sqrt(2.0 * (c - L) * kelvinJoules / M1));
    const Axes R = RandomDirection(r);
    for (std::size_t a = 0; a < 3; ++a) next[a] = w * R[a];
  } else if (Q > 0.0) {
    w = std::max(speedFloor, std::sqrt(H) * d);
    const Axes R = RandomDirection(r);
    double mix = 1.0 - H;
    const double U = r.picSettings.picIsotropy;
    if (U > 0.0 && mix < 1.0) {
      const double W = (1.5 * mix - 1.0) / (1.0 - mix);
      mix = (mix * U * (1.0 - U) + (W + 1.0) * U) / (W * U + 1.0);
    }
    Axes D{};
    for (std::size_t a = 0; a < 3; ++a) D[a] = mix * w * R[a] + (1.0 - mix) * v[a];
    const double length = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    for (std::size_t a = 0; a < 3; ++a) next[a] = length > 0.0 ? w * D[a] / length : w * R[a];
  } else if (momentum) {
    Axes after{};
    for (std::size_t a = 0; a < 3; ++a) after[a] = v[a] - J[a] * dt / F;
    w = std::max(speedFloor,
                 std::sqrt(after[0] * after[0] + after[1] * after[1] + after[2] * after[2]));
    const Axes R = RandomDirection(r);
    for (std::size_t a = 0; a < 3; ++a) next[a] = w * R[a];
  } else {
    w = std::max(speedFloor, std::sqrt(2.0 * (c - L) * kelvinJoules / M1));
    const Axes R = RandomDirection(r);
    for (std::size_t a = 0; a < 3; ++a) next[a] = w * R[a];
  }
  pic.velocityX[ii] = next[0];
  pic.velocityY[ii] = next[1];
  pic.velocityZ[ii] = next[2];

  // Products and losses of particle species; the partner's share of an elastic collision.
  const auto e = static_cast<std::size_t>(el);
  const double parentWeight = pic.weight[ii] * pic.inverseGamma[ii];
  for (std::size_t position = 0; position < slots.size(); position += 2) {
    const auto [q, m] = slots[position];
    if (q < 1 || q > environmentCount) continue;
    const int p = q - 1;
    const auto pu = static_cast<std::size_t>(p);
    const bool inFields =
        pu < particleProductionRate.size() && e < particleProductionRate[pu].size();
    if (m < 0) {
      if (p == s) {
        pic.alive[ii] = 0;
      } else if (inFields) {
        particleProductionRate[pu][e] += m * Fdt;
      }
    } else if (m >= 1) {
      const PlasmaEnvironment& product = pic.environments[pu];
      const bool electronLike = position == 0;
      const double charge =
          (electronLike ? -1.0 : 1.0) * product.chargeMultiplier * elementaryCharge;
      const double mass = product.massMultiplier * (electronLike ? electronMass : protonMass);
      const double kT = product.TemperatureAt(r.fem ? r.fem->currentTime : 0.0) * kelvinJoules;
      pic.CreateParticlePairs(el, charge, mass, parentWeight / (2.0 * m), kT, p, 2 * m, false, {});
    }
    if (p != partner || !elastic || !inFields) continue;
    if (position == 0) {
      particleEnergyRate[pu][e] += Edt;
    } else {
      const double np = RowAt(r.elementMoments.elementDensity, pu + 1, el);
      if (!(np > 0.0)) continue;
      if (!electron && momentum) {
        for (std::size_t a = 0; a < 3; ++a) particleMomentumRate[pu][a][e] += J[a] / np;
      } else {
        particleEnergyRate[pu][e] += Edt;
      }
    }
  }

  // Fluid products, spread over the element's nodes as the mean of the elements around each.
  if (!r.fluid || e >= r.elements.size()) return inversePath;
  const auto& corners = r.elements[e];
  for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
    const auto node = static_cast<std::size_t>(corners[k]);
    if (node >= r.nodeElements.size() || r.nodeElements[node].empty()) continue;
    const auto G = static_cast<double>(r.nodeElements[node].size());
    for (std::size_t position = 1; position < slots.size(); position += 2) {
      const auto [q, m] = slots[position];
      const auto f = static_cast<std::size_t>(q - 1);
      if (q < 1 || !FluidHas(r, f) || f >= fluidProductionRate.size() ||
          node >= fluidProductionRate[f].size() || f >= r.fluidSettings.fluidParticleMass.size() ||
          !(r.fluidSettings.fluidParticleMass[f] > 0.0)) {
        continue;
      }
      const double nf = r.fluid->ElementDensity(el, q - 1) / r.fluidSettings.fluidParticleMass[f];
      fluidProductionRate[f][node] += m * Fdt / G;
      if (!elastic || !(nf > 0.0) || q - 1 != partner - fluidCodeBase) continue;
      fluidHeatingRate[f][node] += Edt / (nf * G * sampler);
      if (!electron && momentum) {
        for (std::size_t a = 0; a < 3; ++a) fluidMomentumRate[f][a][node] += J[a] / (nf * G);
      }
    }
  }
  return inversePath;
}
