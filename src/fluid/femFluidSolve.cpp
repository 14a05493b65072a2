// What the density, temperature and velocity solves share: the node classes, the mass part of the
// system, the boundary rows, the scaled distributed solve and the inventories of the corrections.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SolveResult.h"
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

// The least relative residual asked of a fluid solve, against |b| + |A| |x| (see
// RoundingNorms): a row's residual is the difference of its right-hand side and its products,
// each of that size and known only to some machine epsilons of it, and the solver's recurrences
// drift by more over a few hundred iterations. Below this a residual is rounding, which no
// iteration removes.
constexpr double kRoundingLevel = 1e-12;

// The norms over the owned rows, reduced, of b and of |b| + |A| |x| (x whole), each row weighed
// by its row factor in `scale` (the diagonal scaling about to be applied; none when empty).
std::pair<double, double> RoundingNorms(const SparseMatrix& A, const std::vector<double>& x,
                                        const std::vector<double>& b,
                                        const std::vector<double>& scale) {
  const std::vector<int>& owned = OwnedNodesOf(sim, Me());
  double bb = 0.0, rounding = 0.0;
  for (std::size_t k = 0; k < owned.size() && k < A.RowCount(); ++k) {
    const int i = owned[k];
    const auto row = A.Row(k);
    const std::span<const int> columns = sim.RowColumns(i);
    double sum = std::abs(b[U(i)]);
    for (std::size_t slot = 0; slot < row.size() && slot < columns.size(); ++slot) {
      sum += std::abs(row[slot] * x[U(columns[slot])]);
    }
    const double f = U(i) < scale.size() ? scale[U(i)] : 1.0;
    bb += f * f * b[U(i)] * b[U(i)];
    rounding += f * f * sum * sum;
  }
  sim.ReduceSum(bb);
  sim.ReduceSum(rounding);
  return {std::sqrt(bb), std::sqrt(rounding)};
}

// Sends the log to a buffer while it lives; the log keeps the number format the buffer was left
// in, as it would had the lines gone to it directly.
class LogBuffer {
public:
  LogBuffer() : saved_(logStream) {
    text_.copyfmt(*saved_);
    logStream = &text_;
  }
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;
  ~LogBuffer() {
    logStream = saved_;
    saved_->flags(text_.flags());
    saved_->precision(text_.precision());
  }
  std::string Text() const { return text_.str(); }

private:
  std::ostream* saved_;
  std::ostringstream text_;
};

// Sets the problem's tolerance while it lives.
class ToleranceScope {
public:
  ToleranceScope(ParallelProblem& problem, double tolerance)
      : problem_(problem), kept_(problem.Tolerance) {
    problem.Tolerance = tolerance;
  }
  ToleranceScope(const ToleranceScope&) = delete;
  ToleranceScope& operator=(const ToleranceScope&) = delete;
  ~ToleranceScope() { problem_.Tolerance = kept_; }

private:
  ParallelProblem& problem_;
  double kept_;
};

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
  heldRows.assign(U(static_cast<int>(nodeCount)), 0);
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
  heldRows[U(node)] = 1;
}

void femFluid::SolveSystem(int component, NodeVector& x, std::string_view what, bool conserved) {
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
        FirstUnscaledNode(sim, ScaleByDiagonal(systemMatrix, x, solverWork, false, s, c, r));
    if (node >= 0) {
      x = start;
      fail("system has a zero or non-finite diagonal at node " + std::to_string(node));
      return;
    }
  }
  // The solve stops where its residual is rounding if the deck's tolerance lies below that.
  const auto [bNorm, roundingNorm] = RoundingNorms(systemMatrix, x, solverWork, scaled ? c : s);
  const double reachable = bNorm > 0.0 ? kRoundingLevel * roundingNorm / bNorm : 0.0;
  const double tolerance = std::max(sim.Tolerance, reachable);
  const NodeVector rhs = conserved ? solverWork : NodeVector{};
  if (scaled) ScaleByDiagonal(systemMatrix, x, solverWork, true, s, c, r);
  *logStream << '\n' << "Component " << component + 1 << ": Starting " << what << '\n';
  SolveResult result;
  std::string solverLines;
  {
    // The solver's lines go to the log, its warning of a solve that stops short only once a run.
    const LogBuffer buffer;
    const ToleranceScope scope(sim, tolerance);
    systemMatrix.distributedRows = sim.BuildRowStructure(systemMatrix);
    result = sim.Polynomial < 2
                 ? sim.BiCGstabDistributed(systemMatrix, x, solverWork)
                 : sim.BiCGstabLDistributed(systemMatrix, x, solverWork, sim.Polynomial);
    x = std::move(result.x);
    std::istringstream lines(buffer.Text());
    std::string line;
    std::ostringstream kept;
    while (std::getline(lines, line)) {
      if (!line.starts_with("Warning: BiCGstab")) kept << line << '\n';
    }
    solverLines = kept.str();
  }
  *logStream << solverLines;
  if (!result.Converged() && !shortSolveWarned) {
    shortSolveWarned = true;
    *logStream << "Warning: Component " << component + 1 << ": the " << what
               << " stopped short of its tolerance " << tolerance << " after " << result.iterations
               << " iterations, Error: " << result.error
               << "; further fluid solves that stop short are not reported" << '\n';
  }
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
    return;
  }
  if (conserved && result.Converged()) {
    // Every row's residual is inventory the step neither kept nor moved: with the transport's
    // columns summing to the boundary flux, it is what the solve lost of the total. (A solve
    // that stopped short leaves a residual that is no such small remainder.)
    const NodeVector& volume = lumpedMass.empty() ? sim.nodeShapeVolume : lumpedMass;
    const std::vector<int>& owned = OwnedNodesOf(sim, Me());
    NodeVector residual(owned.size(), 0.0);
    for (std::size_t k = 0; k < owned.size() && k < systemMatrix.RowCount(); ++k) {
      const int i = owned[k];
      const auto row = systemMatrix.Row(k);
      const std::span<const int> columns = sim.RowColumns(i);
      double sum = rhs[U(i)];
      for (std::size_t slot = 0; slot < row.size() && slot < columns.size(); ++slot) {
        sum -= row[slot] * x[U(columns[slot])];
      }
      residual[k] = sum;
    }
    for (std::size_t k = 0; k < owned.size(); ++k) {
      const auto n = U(owned[k]);
      if (heldRows[n] == 0 && n < volume.size() && volume[n] > 0.0) x[n] += residual[k] / volume[n];
    }
    sim.SyncNodeVector(x, 0);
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
