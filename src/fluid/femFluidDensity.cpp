// The density solve of one component: the continuity equation over one sub-step, implicit Euler
// (accelerated stepping) or BDF (nonlinear stepping), with its boundary rows, the partial
// absorption of "Null" walls, the density floor and the mass-restoring correction.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

const std::vector<int>& OwnedNodes() { return OwnedNodesOf(sim, static_cast<int>(ComputeIndex())); }

}  // namespace

void femFluid::SolveDensity(int component, double dt) {
  const auto c = U(component);
  const std::vector<NodeKind> kinds = DensityNodeKinds(component);
  // 1., 2.
  StartSystem();
  // 3.
  solverWork = MassTimes(densityHistory1[c]);
  // 4.
  sim.SparseAddScaled(systemMatrix, convectionMatrix, dt);
  // 5. The mass source averaged over the window.
  for (const int n : OwnedNodes()) solverWork[U(n)] += dt * Averaged(sourceTermSums[c][4][U(n)]);
  FinishDensitySolve(component, kinds);
}

void femFluid::SolveDensityNonlinear(int component, double dt) {
  const auto c = U(component);
  const std::vector<NodeKind> kinds = DensityNodeKinds(component);
  StartSystem();
  // (rho(n+1) - sum weights rho(n-k)) = beta dt (S - (T + C + K) rho(n+1)).
  const int order = StepOrder();
  const double w = dt * BdfStep(order).beta;
  solverWork =
      MassTimes(BdfCombination(order, densityHistory1[c], densityHistory2[c], densityHistory3[c]));
  sim.SparseAddScaled(systemMatrix, convectionMatrix, w);
  sim.SparseAddScaled(systemMatrix, compressibleMatrix, w);
  sim.SparseAddScaled(systemMatrix, materialMatrix, w);
  for (const int n : OwnedNodes()) solverWork[U(n)] += w * sourceTerms[c][4][U(n)];
  FinishDensitySolve(component, kinds);
}

void femFluid::FinishDensitySolve(int component, const std::vector<NodeKind>& kinds) {
  const auto c = U(component);
  NodeVector& rho = massDensity[c];
  // 6.
  for (const int n : OwnedNodes()) {
    if (kinds[U(n)] == NodeKind::fixed) {
      WriteBoundaryRow(n, FluidDensityBoundaryValue(sim.fluidSettings, sim.nodeConstraints, n,
                                                    component, fluidTime));
    } else if (kinds[U(n)] == NodeKind::null) {
      WriteBoundaryRow(n, 0.0);
    }
  }
  // 7. to 10.
  SolveSystem(component, rho, "Density Solver", true);
  // 11. A "Null" wall with a fraction absorbs that share of the density at its nodes.
  if (sim.fluidSettings.partialNullDensity) {
    for (std::size_t n = 0; n < rho.size(); ++n) {
      const int node = static_cast<int>(n);
      if (sim.nodeConstraints.fluidNullNodes.contains(node)) continue;
      double fraction = 0.0;
      if (!IsFluidFluxBoundaryNode(sim.fluidSettings, sim.nodeConstraints, node, component,
                                   fluidTime, &fraction))
        continue;
      if (fraction > 0.0 && fraction < 1.0) rho[n] *= 1.0 - fraction;
    }
  }
  // 12. to 14. The floor raises free densities; the mass it adds is taken back from them.
  const double before = FreeInventory(rho, nullptr, kinds, false);
  double floored = 0.0;
  for (std::size_t n = 0; n < rho.size(); ++n) {
    if (kinds[n] != NodeKind::fixed && rho[n] < densityFloor[c]) {
      rho[n] = densityFloor[c];
      floored = 1.0;
    }
  }
  sim.ReduceMax(floored);
  if (floored != 0.0) CorrectDensityMass(component, before);
}

void femFluid::CorrectDensityMass(int component, double targetMass) {
  const auto c = U(component);
  NodeVector& rho = massDensity[c];
  const std::vector<NodeKind> kinds = DensityNodeKinds(component);
  const double mass = FreeInventory(rho, nullptr, kinds, true);
  NodeVector above(rho.size());
  for (std::size_t n = 0; n < rho.size(); ++n) above[n] = rho[n] - densityFloor[c];
  const double room = FreeInventory(above, nullptr, kinds, true);
  // Every process holds the same sums, so all take the same branch.
  const double f = std::min((mass - targetMass) / room, 0.99);
  if (room == 0.0 || !std::isfinite(f)) {
    *logStream << "Component " << component + 1
               << ": Density Floor Correction Skipped: no free density above the floor" << '\n';
    return;
  }
  for (std::size_t n = 0; n < rho.size(); ++n) {
    if (kinds[n] != NodeKind::fixed) rho[n] = f * densityFloor[c] + (1.0 - f) * rho[n];
  }
}
