// The temperature solve of one component: the plan of the density solve with the heat source, the
// temperature boundaries, the temperature floor and the energy-restoring correction. The solve
// assembles the component's convection matrix, which the density and velocity solves reuse.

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

constexpr double kAvogadro = 6.022e23;  // [1/mol]

}  // namespace

void femFluid::SolveTemperature(int component, double dt) {
  const auto c = U(component);
  AssembleConvectionMatrix(component, 1);
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  StartSystem();
  solverWork = MassTimes(temperatureHistory1[c]);
  sim.SparseAddScaled(systemMatrix, convectionMatrix, dt);
  TransportForm form;
  form.axes = BiasedAxes(sim.fluidSettings.convectiveBiasOn, sim.fluidSettings.convectiveBias);
  form.convectionFreeRows = &sim.adaptiveLayers.adaptNewNodes;
  AddCompressionWork(component, form, dt);
  // The current heat source (the density solve takes the window's sums instead).
  for (const int n : OwnedNodes()) solverWork[U(n)] += dt * Averaged(sourceTerms[c][0][U(n)]);
  FinishTemperatureSolve(component, kinds);
}

void femFluid::SolveTemperatureNonlinear(int component, double dt) {
  const auto c = U(component);
  AssembleConvectionMatrix(component, 0);
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  StartSystem();
  if (sim.problemComm != MPI_COMM_NULL) MPI_Barrier(sim.problemComm);
  const int order = StepOrder();
  const double w = dt * BdfStep(order).beta;
  solverWork = MassTimes(BdfCombination(order, temperatureHistory1[c], temperatureHistory2[c],
                                        temperatureHistory3[c]));
  // The compressible term is weighted by the component's molar mass [kg/mol].
  const double molarMass = sim.fluidSettings.fluidParticleMass[c] * kAvogadro;
  sim.SparseAddScaled(systemMatrix, convectionMatrix, w);
  AddCompressionWork(component, TransportForm{}, w);
  sim.SparseAddScaled(systemMatrix, compressibleMatrix, w * molarMass);
  sim.SparseAddScaled(systemMatrix, materialMatrix, w);
  for (const int n : OwnedNodes()) solverWork[U(n)] += w * sourceTerms[c][0][U(n)];
  FinishTemperatureSolve(component, kinds);
}

void femFluid::AddCompressionWork(int component, const TransportForm& form, double w) {
  // Without the pressure force the temperature is carried as the transport matrix carries it.
  if (!sim.fluidSettings.fluidPressureGradient) return;
  AddDivergenceDiagonal(sim, sim, static_cast<int>(ComputeIndex()), velocity[U(component)], form,
                        -(2.0 - heatCapacityRatio) * w, systemMatrix);
}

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
  // The floor raises free temperatures; the density-weighted energy it adds is taken back.
  const double before = FreeInventory(massDensity[c], &T, kinds, false);
  double floored = 0.0;
  for (std::size_t n = 0; n < T.size(); ++n) {
    if (kinds[n] != NodeKind::fixed && T[n] < temperatureFloor[c]) {
      T[n] = temperatureFloor[c];
      floored = 1.0;
    }
  }
  sim.ReduceMax(floored);
  if (floored != 0.0) CorrectTemperatureEnergy(component, before);
}

void femFluid::CorrectTemperatureEnergy(int component, double targetEnergy) {
  const auto c = U(component);
  NodeVector& T = temperature[c];
  const std::vector<NodeKind> kinds = TemperatureNodeKinds(component);
  const double energy = FreeInventory(massDensity[c], &T, kinds, true);
  NodeVector above(T.size());
  for (std::size_t n = 0; n < T.size(); ++n) above[n] = T[n] - temperatureFloor[c];
  const double room = FreeInventory(massDensity[c], &above, kinds, true);
  const double f = std::min((energy - targetEnergy) / room, 0.99);
  if (room == 0.0 || !std::isfinite(f)) {
    *logStream << "Component " << component + 1
               << ": Temperature Floor Correction Skipped: no free energy above the floor" << '\n';
    return;
  }
  for (std::size_t n = 0; n < T.size(); ++n) {
    if (kinds[n] != NodeKind::fixed) T[n] = f * temperatureFloor[c] + (1.0 - f) * T[n];
  }
}
