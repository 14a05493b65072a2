// The sources of a sub-step: the node sources of mass, heat and momentum (imported collision
// rates), the charge densities handed to the field solver, and each component's assembled source
// terms with the body sources, the Lorentz force and the flux boundaries.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"
#include "plasma/CollisionRateTables.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

int Me() { return static_cast<int>(ComputeIndex()); }

constexpr double kBoltzmann = 1.38e-23;  // [J/K] as the flux formulas were fitted

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

double Row(const std::vector<std::vector<double>>& table, std::size_t row, std::size_t i) {
  return row < table.size() ? At(table[row], i) : 0.0;
}

// The field solver's node field (x, y, z) at node n; zero where it has none.
Vector3 NodeField(const std::vector<std::vector<double>>& field, std::size_t n) {
  Vector3 value{0.0, 0.0, 0.0};
  for (std::size_t a = 0; a < 3 && a < field.size(); ++a) value[a] = At(field[a], n);
  return value;
}

// A value per element of the walk of the owned rows, each evaluated once.
template <typename Value>
std::vector<double> PerWalkElement(Value&& value) {
  std::vector<double> table(sim.elements.size(), 0.0);
  std::vector<char> done(sim.elements.size(), 0);
  for (const auto& elements : sim.ownedNodeElements) {
    for (const int e : elements) {
      if (done[U(e)] != 0) continue;
      done[U(e)] = 1;
      table[U(e)] = value(e);
    }
  }
  return table;
}

}  // namespace

void femFluid::UpdateSources(double h) {
  ReadNew& r = sim;
  const auto components = U(componentCount);
  const auto nodes = U(static_cast<int>(nodeCount));
  // 1. The reactors' sources of the last cycle act over this one (zeros without the Chemkin
  // coupling).
  StartSources();
  momentumSource.assign(components,
                        {NodeVector(nodes, 0.0), NodeVector(nodes, 0.0), NodeVector(nodes, 0.0)});
  // 2.
  if (chargedComponents) UpdateChargeDensity();
  // 3. The rates are per particle: a number rate becomes a mass rate, an energy rate [eV/s] a
  // temperature rate.
  if (r.fluidSettings.importRates) {
    const CollisionRateTables& rates = *r.rates;
    for (const int node : OwnedNodesOf(r, Me())) {
      const auto n = U(node);
      for (std::size_t k = 0; k < components; ++k) {
        massSource[k][n] +=
            Row(rates.fluidProductionRate, k, n) * r.fluidSettings.fluidParticleMass[k];
        heatSource[k][n] += Row(rates.fluidHeatingRate, k, n) * kelvinPerEv;
        if (k < rates.fluidMomentumRate.size()) {
          for (std::size_t a = 0; a < 3; ++a) {
            momentumSource[k][a][n] += At(rates.fluidMomentumRate[k][a], n);
          }
        }
      }
    }
    // The owned rows' source terms read the rates at the halo nodes too.
    for (std::size_t k = 0; k < components; ++k) {
      r.SyncNodeVector(massSource[k], 1);
      r.SyncNodeVector(heatSource[k], 1);
      for (auto& axis : momentumSource[k]) r.SyncNodeVector(axis, 1);
    }
  }
  // 4.
  sourceTerms.assign(components, {});
  for (int c = 0; c < componentCount; ++c) ApplyComponentSources(c, h);
}

void femFluid::ApplyComponentSources(int component, double h) {
  ReadNew& r = sim;
  const auto c = U(component);
  const auto nodes = U(static_cast<int>(nodeCount));
  auto& terms = sourceTerms[c];
  // 1.
  for (auto& term : terms) term.assign(nodes, 0.0);
  if (acceleratedMode) return;

  // 2. The deck's body heat source does not vary over an element.
  const std::vector<double> bodyHeat = PerWalkElement([&](int e) {
    return HeatSourceValue(r.femSettings, r.fluidSettings, r, e, component, fluidTime);
  });

  // 3.
  const femCharge& fem = *r.fem;
  const double mass = r.fluidSettings.fluidParticleMass[c];
  const double charge = r.fluidSettings.fluidParticleCharge[c];
  const double qm = elementaryCharge * charge / mass;
  const double joule = (elementaryCharge * charge) * (elementaryCharge * charge) / mass;
  const auto& T = temperature[c];
  const auto& rho = massDensity[c];
  const auto& v = velocity[c];
  WalkOwnedEntries(r, r, Me(), [&](int row, int e, int node, std::size_t k) {
    const double M = r.coefficients.Mass(k);
    const auto j = U(row);
    const auto m = U(node);
    const Vector3 E = NodeField(fem.eField, m);
    // The field's heating counts whether or not "Joule Heating = True" is given.
    const double heat = LimitedSourceRate(heatSource[c][m], T[m], cycleTime);
    terms[0][j] += M * (heat + bodyHeat[U(e)] + joule * (E[0] * E[0] + E[1] * E[1] + E[2] * E[2]));
    Vector3 a{momentumSource[c][0][m], momentumSource[c][1][m], momentumSource[c][2][m]};
    if (chargedComponents) {
      const Vector3 lorentz =
          LorentzAcceleration(qm, E, {v[0][m], v[1][m], v[2][m]}, NodeField(fem.bField, m));
      for (std::size_t axis = 0; axis < 3; ++axis) a[axis] += lorentz[axis];
    }
    for (std::size_t axis = 0; axis < 3; ++axis) terms[1 + axis][j] += M * a[axis];
    terms[4][j] += M * LimitedSourceRate(massSource[c][m], rho[m], cycleTime);
  });

  // 4.
  if (r.femSettings.velocitySourcePresent) {
    for (int axis = 0; axis < 3; ++axis) {
      const std::vector<double> bodyVelocity = PerWalkElement([&](int e) {
        return VelocitySourceValue(r.femSettings, r.fluidSettings, r, e, axis + 1, component,
                                   fluidTime);
      });
      auto& term = terms[U(1 + axis)];
      WalkOwnedEntries(r, r, Me(), [&](int row, int e, int, std::size_t k) {
        term[U(row)] += r.coefficients.Mass(k) * bodyVelocity[U(e)];
      });
    }
  }

  // 5. Flux boundaries of the component's density conditions.
  static const std::vector<DeckCondition> none;
  const auto& conditions = c < r.fluidSettings.fluidDensityBoundaries.size()
                               ? r.fluidSettings.fluidDensityBoundaries[c]
                               : none;
  const bool electronSink = electronFluid && !picElectrons;
  for (std::size_t f = 0; f < r.boundaryFaces.size(); ++f) {
    const auto& face = r.boundaryFaces[f];
    const int b = face.back();
    if (b < 0 || U(b) >= conditions.size()) continue;
    const DeckCondition& condition = conditions[U(b)];
    const bool dFlux = condition.Is("DFlux");
    if (!dFlux && !condition.Is("DOpen")) continue;
    const int corners = static_cast<int>(face.size()) - 1;
    const int faceIndex = static_cast<int>(f);
    for (int i = 0; i < corners; ++i) {
      const int ni = face[U(i)];
      if (r.OwnerOf(ni) != Me()) continue;
      for (int j = 0; j < corners; ++j) {
        const double A = r.FaceMass(i, j, faceIndex);
        if (dFlux) {
          terms[4][U(ni)] += A * condition.Get("DFlux");
          continue;
        }
        // An open wall: the thermal electron flux out, less the secondary electrons the ions knock
        // out, taken from the electron fluid.
        const int q = face[U(j)];
        const double p = At(boundaryFluxFactor, U(b));
        const double electrons = A * p * ElectronDensityAt(q) *
                                 std::sqrt(kBoltzmann * ElectronTemperatureAt(q) * kelvinPerEv /
                                           (2.0 * piValue * electronMass));
        const double ions =
            std::sqrt(kBoltzmann * T[U(q)] / (2.0 * piValue * mass)) * A * p * rho[U(q)] / mass;
        const double net = electrons - r.picSettings.simpleSeyCoefficient * ions;
        if (electronSink && U(f) < r.faceParents.size()) {
          massSource[U(electronComponent)][U(ni)] -=
              net * h * electronMass / r.GetElementVolume(r.faceParents[f]);
        }
      }
    }
  }

  // The electron component's owned rows read its sink at the halo nodes too (the condition is the
  // deck's, the same on every process).
  const bool openWalls = std::any_of(conditions.begin(), conditions.end(),
                                     [](const DeckCondition& d) { return d.Is("DOpen"); });
  if (electronSink && openWalls && U(electronComponent) < massSource.size()) {
    r.SyncNodeVector(massSource[U(electronComponent)], 1);
  }

  // 6.
  for (std::size_t k = 0; k < terms.size(); ++k) {
    sourceTermSums[c][k] = AddOwned(std::move(sourceTermSums[c][k]), terms[k]);
  }
}
