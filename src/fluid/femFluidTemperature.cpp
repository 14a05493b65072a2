// The temperature solve of one component: the plan of the density solve with the heat source, the
// temperature boundaries, the temperature floor and the energy-restoring correction. The solve
// assembles the component's convection matrix, which the density and velocity solves reuse. A
// pressure-driven flow solves for its total energy instead and takes its temperature from it.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>

#include "core/AdaptiveLayers.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fluid/FluidAssembly.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

const std::vector<int>& OwnedNodes() { return OwnedNodesOf(sim, static_cast<int>(ComputeIndex())); }

constexpr double kAvogadro = 6.022e23;   // [1/mol]
constexpr double kBoltzmann = 1.38e-23;  // [J/K] as the pressure force was fitted

}  // namespace

// One step with a first-order time history: the mass matrix times the old temperature on the
// right, dt times the operators on the left. The convection matrix must be assembled before
// StartSystem's matrix takes it in, and the boundary rows come last, in FinishTemperatureSolve.
void femFluid::SolveTemperature(int component, double dt) {
  const auto c = U(component);
  AssembleConvectionMatrix(component, 1);
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  StartSystem();
  solverWork = MassTimes(temperatureHistory1[c]);
  sim.SparseAddScaled(systemMatrix, convectionMatrix, dt);
  TransportForm form;
  form.axes = BiasedAxes(sim.fluidSettings.convectiveBiasOn, sim.fluidSettings.convectiveBias);
  // The form keeps a pointer to the node set, not a copy, so the set must stay alive until
  // AddCompressionWork has used it.
  form.convectionFreeRows = &sim.adaptiveLayers.adaptNewNodes;
  AddCompressionWork(component, form, dt);
  // The current heat source (the density solve takes the window's sums instead).
  for (const int n : OwnedNodes()) solverWork[U(n)] += dt * Averaged(sourceTerms[c][0][U(n)]);
  FinishTemperatureSolve(component, kinds);
}

// The same plan with a backward-difference history of order StepOrder() and with the compressible
// and material matrices added. The source is the current one, not the window average that
// SolveTemperature takes.
void femFluid::SolveTemperatureNonlinear(int component, double dt) {
  const auto c = U(component);
  AssembleConvectionMatrix(component, 0);
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  StartSystem();
  if (sim.problemComm != MPI_COMM_NULL) MPI_Barrier(sim.problemComm);
  const int order = StepOrder();
  // One weight for all operators and the source: scaling them differently would mix time levels
  // within the step. The history combination on the right must come from the same order as this
  // beta.
  const double w = dt * BdfStep(order).beta;
  solverWork = MassTimes(BdfCombination(order, temperatureHistory1[c], temperatureHistory2[c],
                                        temperatureHistory3[c]));
  // The compressible term is weighted by the component's molar mass [kg/mol].
  const double molarMass = sim.fluidSettings.fluidParticleMass[c] * kAvogadro;
  sim.SparseAddScaled(systemMatrix, convectionMatrix, w);
  // A default form: no axis bias and no convection-free rows here, unlike in SolveTemperature.
  AddCompressionWork(component, TransportForm{}, w);
  sim.SparseAddScaled(systemMatrix, compressibleMatrix, w * molarMass);
  sim.SparseAddScaled(systemMatrix, materialMatrix, w);
  for (const int n : OwnedNodes()) solverWork[U(n)] += w * sourceTerms[c][0][U(n)];
  FinishTemperatureSolve(component, kinds);
}

// Gas compression changes T by (gamma - 1) T div u. Transport in the form div(T u) already holds
// one T div u, so the diagonal adds the remaining (gamma - 2) T div u. For gamma = 5/3 the factor
// is -(2 - 5/3) w = -w/3.
void femFluid::AddCompressionWork(int component, const TransportForm& form, double w) {
  // Without the pressure force the temperature is carried as the transport matrix carries it.
  if (!sim.fluidSettings.fluidPressureGradient) return;
  AddDivergenceDiagonal(sim, sim, static_cast<int>(ComputeIndex()), velocity[U(component)], form,
                        -(2.0 - heatCapacityRatio) * w, systemMatrix);
}

// Heat capacity at constant volume per kilogram, k / (m (gamma - 1)), so heatCapacityRatio must be
// above 1. A mass of 6.63e-26 kg and gamma = 5/3 give about 312 J/(kg K).
double femFluid::HeatCapacity(int component) const {
  return kBoltzmann /
         (sim.fluidSettings.fluidParticleMass[U(component)] * (heatCapacityRatio - 1.0));
}

// Solves for the total energy per volume, rho (cv T + u^2/2), over one dt from the first history
// level. It assembles neither the convection nor the compressible or material matrix: the members
// must already hold this component's matrices when it is called. The temperature follows from the
// solved energy at the end.
void femFluid::SolveEnergyNonlinear(int component, double dt) {
  const auto c = U(component);
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  const double cv = HeatCapacity(component);
  const double mass = sim.fluidSettings.fluidParticleMass[c];
  const double molarMass = mass * kAvogadro;
  const NodeVector& rho0 = densityHistory1[c];
  const NodeVector& T0 = temperatureHistory1[c];
  const auto& u0 = velocityHistory1[c];
  const NodeVector& rho = massDensity[c];
  const std::size_t nodes = rho.size();
  NodeVector kinetic(nodes), pressure(nodes), bulkKinetic(nodes);
  energyDensity.resize(nodes);
  for (std::size_t n = 0; n < nodes; ++n) {
    kinetic[n] = 0.5 * (u0[0][n] * u0[0][n] + u0[1][n] * u0[1][n] + u0[2][n] * u0[2][n]);
    energyDensity[n] = rho0[n] * (cv * T0[n] + kinetic[n]);
    // Ideal gas pressure n k T with the number density n = rho / m, taken from the old state.
    pressure[n] = kBoltzmann * rho0[n] * T0[n] / mass;
    // The new density goes with the old velocity here; the fixed boundary rows below use the same
    // pair.
    bulkKinetic[n] = rho[n] * kinetic[n];
  }
  StartSystem();
  solverWork = MassTimes(energyDensity);
  sim.SparseAddScaled(systemMatrix, convectionMatrix, dt);
  sim.SparseAddScaled(systemMatrix, compressibleMatrix, dt * molarMass);
  sim.SparseAddScaled(systemMatrix, materialMatrix, dt);
  // The diffusion acts on the internal energy: its kinetic part goes to the right-hand side.
  const NodeVector kineticDiffusion = sim.SparseTimesVector(materialMatrix, bulkKinetic);
  for (const int node : OwnedNodes()) {
    const auto n = U(node);
    // The source is a temperature rate in the other two solves; rho cv turns it into an energy
    // rate per volume.
    solverWork[n] += dt * (kineticDiffusion[n] + rho[n] * cv * sourceTerms[c][0][n]);
  }
  // The pressure's work, div(p u), from the state before the sub-step like the convection.
  AddFluxDivergence(sim, sim, static_cast<int>(ComputeIndex()), &pressure, u0, -dt, solverWork);
  for (const int node : OwnedNodes()) {
    const auto n = U(node);
    if (kinds[n] == NodeKind::fixed) {
      const double Tb = FluidTemperatureBoundaryValue(sim.fluidSettings, sim.nodeConstraints, node,
                                                      component, fluidTime);
      // The unknown is an energy, so the boundary temperature is converted before it is imposed.
      WriteBoundaryRow(node, rho[n] * (cv * Tb + kinetic[n]));
    } else if (kinds[n] == NodeKind::null) {
      WriteBoundaryRow(node, 0.0);
    }
  }
  SolveSystem(component, energyDensity, "Temperature Solver", true);
  TemperatureFromEnergy(component);
}

// Takes the kinetic energy off with the current velocity and density, not the history values of
// the energy solve, so the result depends on these being up to date when it is called.
void femFluid::TemperatureFromEnergy(int component) {
  const auto c = U(component);
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  const double cv = HeatCapacity(component);
  NodeVector& T = temperature[c];
  const auto& u = velocity[c];
  // Nodes beyond the stored energy keep their temperature; with no energy solved yet, that is each
  // of them.
  for (std::size_t n = 0; n < T.size() && n < energyDensity.size(); ++n) {
    if (kinds[n] == NodeKind::fixed) {
      T[n] = FluidTemperatureBoundaryValue(sim.fluidSettings, sim.nodeConstraints,
                                           static_cast<int>(n), component, fluidTime);
    } else if (kinds[n] == NodeKind::null) {
      T[n] = 0.0;
    } else {
      const double kinetic = 0.5 * (u[0][n] * u[0][n] + u[1][n] * u[1][n] + u[2][n] * u[2][n]);
      // The density floor keeps a nearly empty node from dividing by almost zero. A kinetic part
      // larger than the total energy gives a negative temperature, which FloorTemperature then
      // raises.
      const double rho = std::max(massDensity[c][n], densityFloor[c]);
      T[n] = (energyDensity[n] / rho - kinetic) / cv;
    }
  }
  FloorTemperature(component, kinds);
}

// Boundary rows are written after the operators have been added, because a later addition to the
// matrix would disturb the imposed values.
void femFluid::FinishTemperatureSolve(int component, const std::vector<NodeKind>& kinds) {
  const auto c = U(component);
  NodeVector& T = temperature[c];
  for (const int n : OwnedNodes()) {
    if (kinds[U(n)] == NodeKind::fixed) {
      WriteBoundaryRow(n, FluidTemperatureBoundaryValue(sim.fluidSettings, sim.nodeConstraints, n,
                                                        component, fluidTime));
    } else if (kinds[U(n)] == NodeKind::null) {
      WriteBoundaryRow(n, 0.0);
    }
  }
  SolveSystem(component, T, "Temperature Solver");
  FloorTemperature(component, kinds);
}

void femFluid::FloorTemperature(int component, const std::vector<NodeKind>& kinds) {
  const auto c = U(component);
  NodeVector& T = temperature[c];
  // The floor raises free temperatures; the density-weighted energy it adds is taken back.
  const double before = FreeInventory(massDensity[c], &T, kinds, false);
  double floored = 0.0;
  for (std::size_t n = 0; n < T.size(); ++n) {
    if (kinds[n] != NodeKind::fixed && T[n] < temperatureFloor[c]) {
      T[n] = temperatureFloor[c];
      floored = 1.0;
    }
  }
  // One floored node on one process must send the others into the correction too, since its
  // inventories are sums they share in.
  sim.ReduceMax(floored);
  if (floored != 0.0) CorrectTemperatureEnergy(component, before);
}

// Shrinks the excess over the floor by a common fraction f, so T becomes floor + (1 - f)(T -
// floor) and no free node above the floor drops below it. With a floor of 300, T = 500 and f =
// 0.25 the result is 75 + 375 = 450.
void femFluid::CorrectTemperatureEnergy(int component, double targetEnergy) {
  const auto c = U(component);
  NodeVector& T = temperature[c];
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  const double energy = FreeInventory(massDensity[c], &T, kinds, true);
  NodeVector above(T.size());
  for (std::size_t n = 0; n < T.size(); ++n) above[n] = T[n] - temperatureFloor[c];
  const double room = FreeInventory(massDensity[c], &above, kinds, true);
  // Removing the fraction f of the room takes off exactly the surplus energy. The cap leaves at
  // least 1% of the excess, in which case part of the surplus stays.
  const double f = std::min((energy - targetEnergy) / room, 0.99);
  // A surplus over zero room is infinite and would pass as the cap 0.99, hence the separate test
  // of room. Zero over zero stays NaN through std::min and fails the finite test.
  if (room == 0.0 || !std::isfinite(f)) {
    *logStream << "Component " << component + 1
               << ": Temperature Floor Correction Skipped: no free energy above the floor" << '\n';
    return;
  }
  for (std::size_t n = 0; n < T.size(); ++n) {
    if (kinds[n] != NodeKind::fixed) T[n] = f * temperatureFloor[c] + (1.0 - f) * T[n];
  }
}
