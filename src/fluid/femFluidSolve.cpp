// What the density, temperature and velocity solves share: the node classes, the mass part of the
// system, the boundary rows, the scaled distributed solve and the inventories of the corrections.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "fem/OwnedWalk.h"
#include "fem/PlasmaBoundaryLookups.h"
#include "fem/femCharge.h"
#include "fluid/FluidAssembly.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

int Me() { return static_cast<int>(ComputeIndex()); }

bool HasBoundary(int node) {
  return U(node) < sim.nodeConstraints.nodeBoundary.size() &&
         sim.nodeConstraints.nodeBoundary[U(node)] >= 0;
}

// Whether every owned entry of the solution is a number; collective on the compute communicator.
bool FiniteEverywhere(const std::vector<double>& x) {
  double bad = 0.0;
  for (const int n : OwnedNodesOf(sim, Me())) {
    if (U(n) < x.size() && !std::isfinite(x[U(n)])) bad = 1.0;
  }
  sim.ReduceMax(bad);
  return bad == 0.0;
}

}  // namespace

bool femFluid::CountsElement(std::size_t e) {
  if (e < sim.meshElementOwner.size()) return sim.meshElementOwner[e] == Me();
  const auto& entry = sim.elements[e];
  return entry.size() > 1 && sim.OwnerOf(entry.front()) == Me();
}

std::vector<femFluid::NodeKind> femFluid::DensityNodeKinds(int component) const {
  std::vector<NodeKind> kinds(U(static_cast<int>(nodeCount)), NodeKind::free);
  for (std::size_t n = 0; n < kinds.size(); ++n) {
    const int node = static_cast<int>(n);
    const bool free =
        !HasBoundary(node) ||
        IsFluidFluxBoundaryNode(sim.fluidSettings, sim.nodeConstraints, node, component, fluidTime);
    if (!free) {
      kinds[n] = NodeKind::fixed;
    } else if (sim.nodeConstraints.fluidNullNodes.contains(node)) {
      kinds[n] = NodeKind::null;
    }
  }
  return kinds;
}

std::vector<femFluid::NodeKind> femFluid::TemperatureNodeKinds(int component) const {
  std::vector<NodeKind> kinds(U(static_cast<int>(nodeCount)), NodeKind::free);
  for (std::size_t n = 0; n < kinds.size(); ++n) {
    const int node = static_cast<int>(n);
    // An undefined boundary value (a time table's -9e30) holds nothing.
    const bool free =
        !HasBoundary(node) ||
        IsNullTemperatureBoundary(sim.fluidSettings, sim.nodeConstraints, node, component) ||
        FluidTemperatureBoundaryValue(sim.fluidSettings, sim.nodeConstraints, node, component,
                                      fluidTime) <= -9e29;
    if (!free) {
      kinds[n] = NodeKind::fixed;
    } else if (sim.nodeConstraints.fluidNullNodes.contains(node)) {
      kinds[n] = NodeKind::null;
    }
  }
  return kinds;
}

std::vector<char> femFluid::FreeNodesOnAxis(std::size_t n, int axis, int component) const {
  std::vector<char> free(n);
  for (std::size_t k = 0; k < n; ++k) free[k] = FreeOnAxis(static_cast<int>(k), axis, component);
  return free;
}

bool femFluid::FreeOnAxis(int node, int axis, int component) const {
  return !HasBoundary(node) ||
         IsNullVelocityBoundary(sim.fluidSettings, sim.nodeConstraints, node, axis, component);
}

void femFluid::StartSystem() {
  ResetOwnedRows();
  solverWork.assign(U(static_cast<int>(nodeCount)), 0.0);
  const std::vector<int>& owned = OwnedNodesOf(sim, Me());
  if (sim.lumpedMass) {
    for (const int n : owned) systemMatrix.Set(n, n, lumpedMass[U(n)]);
    return;
  }
  // The consistent rows have the layout of the system's rows.
  for (std::size_t k = 0; k < systemMatrix.RowCount() && k < massMatrix.RowCount(); ++k) {
    const auto from = massMatrix.Row(k);
    std::copy(from.begin(), from.end(), systemMatrix.Row(k).begin());
  }
}

femFluid::NodeVector femFluid::MassTimes(const NodeVector& v) const {
  if (sim.lumpedMass) return ParallelProblem::VecMultiply(lumpedMass, v);
  return sim.SparseTimesVector(massMatrix, v);
}

int femFluid::StepOrder() const { return sim.fluidSettings.fluidPressureGradient ? 1 : stageStep; }

femFluid::NodeVector femFluid::BdfCombination(int order, const NodeVector& v1, const NodeVector& v2,
                                              const NodeVector& v3) {
  const BdfWeights bdf = BdfStep(order);
  if (order == 1) return v1;
  NodeVector combination(v1.size());
  for (std::size_t n = 0; n < v1.size(); ++n) {
    combination[n] = bdf.weights[0] * v1[n] + bdf.weights[1] * v2[n] + bdf.weights[2] * v3[n];
  }
  return combination;
}

void femFluid::WriteBoundaryRow(int node, double value) {
  systemMatrix.ClearRow(node);
  systemMatrix.Set(node, node, 1.0);
  solverWork[U(node)] = value;
}

void femFluid::SolveSystem(int component, NodeVector& x, std::string_view what) {
  // The step of a failed solve finishes on the values it has, without further solves.
  if (solveFailed) return;
  const bool scaled = sim.Precondition;
  NodeVector s, c, r;
  // A solve whose diagonal cannot be scaled has no meaningful answer (a node of no element, or a
  // coefficient that is no longer a number): the run stops after this step, every process alike.
  const auto fail = [&](const std::string& reason) {
    std::ostringstream message;
    message << "Component " << component + 1 << ": the " << what << " " << reason << " (time "
            << fluidTime << " s); the run stops";
    NoteRunFailure(message.str(), FailureScope::shared);
    solveFailed = true;
  };
  const NodeVector start = x;
  if (scaled) {
    const int node =
        FirstUnscaledNode(sim, ScaleByDiagonal(systemMatrix, x, solverWork, true, s, c, r));
    if (node >= 0) {
      UndoDiagonalScaling(systemMatrix, sim, Me(), s, x);
      x = start;
      fail("system has a zero or non-finite diagonal at node " + std::to_string(node));
      return;
    }
  }
  *logStream << '\n' << "Component " << component + 1 << ": Starting " << what << '\n';
  sim.fem->SolveLinearSystem(systemMatrix, x, solverWork);
  // Every process then holds the owners' values, with "Precondition" off as well: the floors,
  // the corrections and their reductions that follow read the whole vector on every process.
  if (scaled) {
    UndoDiagonalScaling(systemMatrix, sim, Me(), s, x);
  } else {
    sim.SyncNodeVector(x, 0);
  }
  if (!FiniteEverywhere(x)) {
    x = start;
    fail("ended on a value that is not finite");
  }
}

double femFluid::FreeInventory(const NodeVector& rho, const NodeVector* weight,
                               const std::vector<NodeKind>& kinds, bool byElements) const {
  const auto term = [&](std::size_t e, int node) {
    const auto& entry = sim.elements[e];
    const auto n = U(node);
    const double w = weight != nullptr ? (*weight)[n] : 1.0;
    return sim.elementVolumes[e] * rho[n] * w / static_cast<double>(entry.size() - 1);
  };
  double sum = 0.0;
  if (byElements) {
    for (std::size_t e = 0; e < sim.elements.size(); ++e) {
      const auto& entry = sim.elements[e];
      if (entry.size() < 2 || !CountsElement(e)) continue;
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        if (kinds[U(entry[l])] != NodeKind::fixed) sum += term(e, entry[l]);
      }
    }
  } else {
    const std::vector<int>& owned = OwnedNodesOf(sim, Me());
    for (std::size_t k = 0; k < owned.size() && k < sim.ownedNodeElements.size(); ++k) {
      if (kinds[U(owned[k])] == NodeKind::fixed) continue;
      for (const int e : sim.ownedNodeElements[k]) sum += term(U(e), owned[k]);
    }
  }
  sim.ReduceSum(sum);
  return sum;
}
