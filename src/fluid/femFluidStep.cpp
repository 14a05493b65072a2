// The step of one fluid component over one sub-step: temperature and density, the pressure
// gradient, the velocity of each axis as a finite-element system, the momentum-transfer
// stabilisation of accelerated stepping, and the velocity limit with its momentum correction.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fluid/FluidAssembly.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

int Me() { return static_cast<int>(ComputeIndex()); }

const std::vector<int>& OwnedNodes() { return OwnedNodesOf(sim, Me()); }

constexpr double kBoltzmann = 1.38e-23;  // [J/K] as the pressure force was fitted

// The coefficients of the shock viscosity (see ShockViscosity): a strong shock spreads over about
// five cells, and a fifty-fold pulse, whose shocks reflect and cross, steps through.
constexpr ShockCoefficients kShockViscosity{2.0, 1.0};

// A number as a stream in its default state writes it.
std::string Plain(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The node's velocity boundary entry on the axis for the component, -1 without one.
int AxisEntry(int node, int axis, int component) {
  const std::vector<std::vector<int>>* maps[] = {&sim.nodeConstraints.nodeFluidVelocityBoundaryX,
                                                 &sim.nodeConstraints.nodeFluidVelocityBoundaryY,
                                                 &sim.nodeConstraints.nodeFluidVelocityBoundaryZ};
  const auto& perComponent = *maps[axis];
  if (U(component) >= perComponent.size()) return -1;
  const auto& map = perComponent[U(component)];
  return U(node) < map.size() ? map[U(node)] : -1;
}

// The mean velocity [m/s] of particle species s along the axis at the node, from the particle
// model's time-summed momentum (per proton mass, as the model sums it) and its density; not a
// number where the species has no density.
double ParticlePartnerVelocity(const std::vector<PlasmaEnvironment>& environments, int node,
                               int species, int axis, double averageCount) {
  if (U(species) >= environments.size()) return std::nan("");
  const double sum = axis == 0   ? sim.NodeMomentumSumX(node, species)
                     : axis == 1 ? sim.NodeMomentumSumY(node, species)
                                 : sim.NodeMomentumSumZ(node, species);
  const double density = sim.NodeDensity(node, species + 1);
  return sum / (protonMass * environments[U(species)].massMultiplier * averageCount * density);
}

}  // namespace

void femFluid::ShiftHistories(int component) {
  const auto c = U(component);
  temperatureHistory3[c] = temperatureHistory2[c];
  temperatureHistory2[c] = temperatureHistory1[c];
  temperatureHistory1[c] = temperature[c];
  densityHistory3[c] = densityHistory2[c];
  densityHistory2[c] = densityHistory1[c];
  densityHistory1[c] = massDensity[c];
  for (std::size_t a = 0; a < 3; ++a) {
    velocityHistory3[c][a] = velocityHistory2[c][a];
    velocityHistory2[c][a] = velocityHistory1[c][a];
    velocityHistory1[c][a] = velocity[c][a];
  }
}

void femFluid::StepComponent(int component, double h) {
  stabilizationWarned = false;
  shockViscosity.clear();
  // 1. The cycle has shifted the histories for the first accelerated step.
  if (acceleratedStart) {
    acceleratedStart = false;
    AssembleCompressibleMatrix(component);
    AssembleMaterialMatrix(component);
  } else {
    ShiftHistories(component);
  }
  // 2. to 4.
  SolveTemperature(component, h);
  SolveDensity(component, h);
  ComputePressureGradient(component);
  // 5., 6. velocity[component] is whole after every axis.
  for (int a = 0; a < 3; ++a) {
    SolveVelocityAxis(component, a, h, -1);
    StabilizeMomentumTransfer(component, a);
  }
  for (int a = 0; a < 3; ++a) LimitVelocity(component, a);
  // 7.
  ReportUpdate();
}

void femFluid::StepComponentNonlinear(int component, double h) {
  const auto c = U(component);
  if (component == 0) ++stageStep;
  ShiftHistories(component);
  // A pressure-driven flow keeps its total energy: the density, then the energy, both carried by
  // the velocity before the sub-step; the temperature follows from them.
  const bool pressureDriven = sim.fluidSettings.fluidPressureGradient;
  UpdateShockViscosity(component);
  AssembleCompressibleMatrix(component);
  AssembleMaterialMatrix(component);
  if (pressureDriven) {
    AssembleConvectionMatrix(component, 0);
    SolveDensityNonlinear(component, h);
    SolveEnergyNonlinear(component, h);
  } else {
    SolveTemperatureNonlinear(component, h);
    AssembleMaterialMatrix(component);
    SolveDensityNonlinear(component, h);
  }
  ComputePressureGradient(component);
  // The velocity diffuses with the first ("kinematic") material value.
  AssembleMaterialMatrixNonlinear(component);

  for (int k = 0; k < sim.fluidSettings.nonlinearIterations; ++k) {
    if (k > 0) AssembleConvectionMatrix(component, 0);
    velocityIterate[c] = velocity[c];
    for (int a = 0; a < 3; ++a) SolveVelocityAxis(component, a, h, k);
    double change = 0.0;
    double size = 1.0;
    for (const int node : OwnedNodes()) {
      for (std::size_t a = 0; a < 3; ++a) {
        const double d = velocity[c][a][U(node)] - velocityIterate[c][a][U(node)];
        change += d * d;
        size += std::abs(velocityIterate[c][a][U(node)]);
      }
    }
    sim.ReduceSum(change);
    sim.ReduceSum(size);
    const double error = std::sqrt(change) / size;
    *logStream << '\n'
               << "Component " << component + 1 << ": Nonlinear Iteration: " << k + 1 << " "
               << "Error: " << Plain(error) << '\n';
    if (sim.fluidSettings.nonlinearTolerance > error) break;
  }
  for (int a = 0; a < 3; ++a) LimitVelocity(component, a);
  // The kinetic energy the velocity solves and the limit took out of the flow is its heat.
  if (pressureDriven) TemperatureFromEnergy(component);
}

void femFluid::UpdateShockViscosity(int component) {
  if (!sim.fluidSettings.fluidPressureGradient) {
    shockViscosity.clear();
    return;
  }
  NodeVector divergence(U(static_cast<int>(nodeCount)), 0.0);
  AddFluxDivergence(sim, sim, Me(), nullptr, velocity[U(component)], 1.0, divergence);
  for (const int node : OwnedNodes()) {
    const auto n = U(node);
    const double volume = n < sim.nodeShapeVolume.size() ? sim.nodeShapeVolume[n] : 0.0;
    divergence[n] = volume > 0.0 ? divergence[n] / volume : 0.0;
  }
  sim.SyncNodeVector(divergence, 0);
  const auto c = U(component);
  const double mass = sim.fluidSettings.fluidParticleMass[c];
  NodeVector pressure(divergence.size()), speed(divergence.size());
  for (std::size_t n = 0; n < divergence.size(); ++n) {
    const double T = temperature[c][n];
    pressure[n] = std::max(massDensity[c][n], 0.0) * std::max(T, 0.0);
    const auto& u = velocity[c];
    speed[n] =
        SoundSpeed(T, mass) + std::sqrt(u[0][n] * u[0][n] + u[1][n] * u[1][n] + u[2][n] * u[2][n]);
  }
  shockViscosity = ShockViscosity(sim, divergence, pressure, speed, kShockViscosity);
}

void femFluid::SolveVelocityAxis(int component, int axis, double h, int iteration) {
  const auto c = U(component);
  const auto a = U(axis);
  // 1. to 3.
  StartSystem();
  // 4.
  if (iteration < 0) {
    solverWork = MassTimes(velocityHistory1[c][a]);
    sim.SparseAddScaled(systemMatrix, convectionMatrix, h);
    for (const int node : OwnedNodes()) {
      const auto n = U(node);
      solverWork[n] += h * Averaged(sourceTermSums[c][1 + a][n]) - h * pressureGradient[c][a][n];
    }
  } else {
    const int order = StepOrder();
    const double w = h * BdfStep(order).beta;
    solverWork = MassTimes(BdfCombination(order, velocityHistory1[c][a], velocityHistory2[c][a],
                                          velocityHistory3[c][a]));
    sim.SparseAddScaled(systemMatrix, convectionMatrix, w);
    sim.SparseAddScaled(systemMatrix, materialMatrix, w);
    // A velocity is carried along the flow, u . grad v: the transport matrix's div(v u) less
    // v div u. Its v div u would accelerate every compressing flow, the more the stronger the
    // compression, and drive a shock's velocity without bound.
    if (sim.fluidSettings.fluidPressureGradient) {
      AddDivergenceDiagonal(sim, sim, Me(), velocityIterate[c], TransportForm{}, -w, systemMatrix);
    }
    for (const int node : OwnedNodes()) {
      const auto n = U(node);
      solverWork[n] += w * (sourceTerms[c][1 + a][n] - pressureGradient[c][a][n]);
    }
    // The Newton term of the velocity's advection by itself, from the third iteration on.
    if (sim.fluidSettings.fluidVelocityResolve && iteration >= 2 && (order == 1 || order == 2)) {
      AssembleVelocityAdvection(component, axis);
      sim.SparseAddScaled(systemMatrix, compressibleMatrix, w);
      if (order == 1) {
        const NodeVector advection = sim.SparseTimesVector(compressibleMatrix, velocity[c][a]);
        for (const int node : OwnedNodes()) solverWork[U(node)] += w * advection[U(node)];
      }
    }
  }
  // 5. Normal walls, then the axis's velocity boundary, then "Fluid_Null" volumes hold nodes.
  velocityBoundaryRows.assign(U(static_cast<int>(nodeCount)), 0);
  const bool normalWalls =
      sim.fluidSettings.normalVelocityPresent && c < normalBoundaryNodes.size();
  for (const int node : OwnedNodes()) {
    const auto n = U(node);
    const bool null =
        IsNullVelocityBoundary(sim.fluidSettings, sim.nodeConstraints, node, axis, component);
    double value = 0.0;
    if (!null && normalWalls && normalBoundaryNodes[c].contains(node)) {
      value = c < normalProjection.size() && n < normalProjection[c][a].size()
                  ? normalProjection[c][a][n]
                  : 0.0;
      velocityBoundaryRows[n] = 1;
    } else if (!null && AxisEntry(node, axis, component) >= 0) {
      value = FluidVelocityBoundaryValue(sim.fluidSettings, sim.nodeConstraints, node, axis,
                                         component, fluidTime);
      velocityBoundaryRows[n] = 1;
    } else if (sim.nodeConstraints.fluidNullNodes.contains(node)) {
      velocityBoundaryRows[n] = 2;
    } else {
      continue;
    }
    WriteBoundaryRow(node, value);
  }
  // 6. to 10.
  SolveSystem(component, velocity[c][a], "Velocity Solver " + std::to_string(axis + 1));
}

bool femFluid::StabilizeMomentumTransfer(int component, int axis) {
  if (!sim.fluidSettings.stabilizeMomentumTransfer ||
      (sim.fluidSettings.stabilizationAxis != -1 && sim.fluidSettings.stabilizationAxis != axis)) {
    return false;
  }
  const auto c = U(component);
  const auto a = U(axis);
  // The partner lists exist only with imported fluid rates.
  const bool partners = c < fluidMomentumPartners.size() && c < picMomentumPartners.size();
  const bool charged = sim.fluidSettings.fluidParticleCharge[c] != 0.0;
  NodeVector& v = velocity[c][a];
  double enforced = 0.0;
  for (const int node : OwnedNodes()) {
    const auto n = U(node);
    if (!partners || (n < velocityBoundaryRows.size() && velocityBoundaryRows[n] == 1)) continue;
    if (picMomentumPartners[c].empty() && fluidMomentumPartners[c].empty()) continue;
    // The slowest partner's mean velocity; the earlier of equal ones.
    bool found = false;
    double target = 0.0;
    const auto consider = [&](double candidate) {
      if (!std::isfinite(candidate)) return;
      if (!found || std::abs(candidate) < std::abs(target)) target = candidate;
      found = true;
    };
    for (const int s : picMomentumPartners[c]) {
      consider(ParticlePartnerVelocity(picEnvironments, node, s, axis, averageCount));
    }
    for (const int k : fluidMomentumPartners[c]) {
      if (U(k) < velocitySum.size() && n < velocitySum[U(k)][a].size() && averageCount > 0.0) {
        consider(velocitySum[U(k)][a][n] / averageCount);
      }
    }
    if (!found) continue;
    // A charged component is only sped up to its partners, a neutral one only slowed.
    const bool enforce =
        charged ? std::abs(v[n]) < std::abs(target) : std::abs(target) < std::abs(v[n]);
    if (enforce) {
      v[n] = target;
      enforced = 1.0;
    }
  }
  sim.ReduceMax(enforced);
  if (enforced == 0.0) return false;
  sim.SyncNodeVector(v, 0);
  if (!stabilizationWarned) {
    stabilizationWarned = true;
    const std::string species = std::to_string(component + 1);
    *consoleStream << "WARNING: Momentum transfer "
                   << "stabilization enforced on fluid species " << species << '\n'
                   << "WARNING: Reduce fluid cycling time for "
                   << "a more accurate solution" << '\n';
    *logStream << '\n'
               << "WARNING: Momentum transfer "
               << "stabilization enforced on fluid species " << species << '\n'
               << "Reduce fluid cycling time for "
               << "a more accurate solution" << '\n'
               << '\n';
  }
  return true;
}

void femFluid::LimitVelocity(int component, int axis) {
  const auto c = U(component);
  const auto a = U(axis);
  NodeVector& v = velocity[c][a];
  const NodeVector& rho = massDensity[c];
  const std::vector<char> free = FreeNodesOnAxis(v.size(), axis, component);
  // 1.
  double before = 0.0;
  const std::vector<int>& owned = OwnedNodes();
  for (std::size_t k = 0; k < owned.size() && k < sim.ownedNodeElements.size(); ++k) {
    const auto n = U(owned[k]);
    if (free[n] == 0) continue;
    for (const int e : sim.ownedNodeElements[k]) {
      const auto N = static_cast<double>(sim.elements[U(e)].size() - 1);
      before += sim.elementVolumes[U(e)] * rho[n] * v[n] / N;
    }
  }
  sim.ReduceSum(before);
  // 2.
  double clamped = 0.0;
  for (std::size_t n = 0; n < v.size(); ++n) {
    if (free[n] == 0) continue;
    if (v[n] > velocityLimit) {
      v[n] = velocityLimit;
      clamped = 1.0;
    } else if (v[n] < -velocityLimit) {
      v[n] = -velocityLimit;
      clamped = 1.0;
    }
  }
  // 3.
  sim.ReduceMax(clamped);
  if (clamped != 0.0) CorrectVelocityMomentum(component, axis, before);
}

void femFluid::CorrectVelocityMomentum(int component, int axis, double momentumBefore) {
  const auto c = U(component);
  const auto a = U(axis);
  NodeVector& v = velocity[c][a];
  const NodeVector& rho = massDensity[c];
  const std::vector<char> free = FreeNodesOnAxis(v.size(), axis, component);
  // 1., 2. Each element by its owner.
  double momentum = 0.0;
  double room = 0.0;
  for (std::size_t e = 0; e < sim.elements.size(); ++e) {
    const auto& entry = sim.elements[e];
    if (entry.size() < 2 || !CountsElement(e)) continue;
    const double share = sim.elementVolumes[e] / static_cast<double>(entry.size() - 1);
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const auto g = U(entry[l]);
      if (free[g] == 0) continue;
      momentum += share * rho[g] * v[g];
      room += share * rho[g] * (v[g] + velocityLimit);
    }
  }
  sim.ReduceSum(momentum);
  sim.ReduceSum(room);
  // 3., 4.
  const double f = std::min(0.99, (momentum - momentumBefore) / room);
  if (room == 0.0 || !std::isfinite(f)) {
    *logStream << "Component " << component + 1 << ": Velocity Limit Correction Skipped on axis "
               << axis + 1 << ": no free momentum to correct" << '\n';
    return;
  }
  for (std::size_t g = 0; g < v.size(); ++g) {
    if (free[g] != 0) v[g] = (1.0 - f) * v[g] - f * velocityLimit;
  }
}

void femFluid::ComputePressureGradient(int component) {
  const auto c = U(component);
  const auto nodes = U(static_cast<int>(nodeCount));
  auto& gradient = pressureGradient[c];
  for (auto& axis : gradient) axis.assign(nodes, 0.0);
  if (!sim.fluidSettings.fluidPressureGradient) return;
  const NodeVector& T = temperature[c];
  const NodeVector& rho = massDensity[c];
  const double mass = sim.fluidSettings.fluidParticleMass[c];
  // The Galerkin integral of N_j grad p with p = n k T interpolated at the nodes.
  WalkOwnedEntries(sim, sim, Me(), [&](int j, int, int m, std::size_t i) {
    const double p = T[U(m)] * kBoltzmann * rho[U(m)] / mass;
    gradient[0][U(j)] += p * sim.coefficients.ShapeGradX(i);
    gradient[1][U(j)] += p * sim.coefficients.ShapeGradY(i);
    gradient[2][U(j)] += p * sim.coefficients.ShapeGradZ(i);
  });
  for (auto& axis : gradient) sim.SyncNodeVector(axis, 0);
  for (auto& axis : gradient) {
    for (std::size_t n = 0; n < nodes; ++n) axis[n] /= std::max(rho[n], densityFloor[c]);
  }
}
