#include "fem/ConductionStep.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/WidestLanes.h"
#include "fem/FemAssembly.h"
#include "fem/MaterialFieldRecovery.h"
#include "fem/OwnedWalk.h"
#include "fem/femCharge.h"
#include "numerics/RowKernels.h"
#include "numerics/SolveTogether.h"

namespace {

bool Usable(const std::vector<double>* table) { return table != nullptr && !table->empty(); }

std::size_t U(int i) { return static_cast<std::size_t>(i); }

double Debye(const ConductionSources& s, int e) {
  return Usable(s.debyeScreening) ? (*s.debyeScreening)[U(e)] : 1.0;
}

void ZeroVectors(std::vector<std::vector<double>>& vs, std::size_t count, std::size_t n) {
  vs.assign(count, std::vector<double>(n, 0.0));
}

// One owned row of a walk: its node and its entries k = first ... first + count - 1.
struct OwnedRow {
  int node;
  std::size_t first, count;
};

// Every owned row in walk order: row(OwnedRow, entries), where entries(visit) calls visit(e, j, k)
// for the row's (element e, node j) entries with their running index k, as WalkOwnedEntries does.
template <typename Row>
void ForOwnedRows(const MeshArrays& mesh, const ParallelProblem& problem, int me, Row&& row) {
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  const ElementCoefficients& coefficients = mesh.coefficients;
  std::size_t first = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    const std::vector<int>& elements = mesh.ownedNodeElements[n];
    if (coefficients.Computed()) {
      // Tetrahedra only: four entries per element, whose nodes the coefficient lists hold flat.
      const auto entries = [&](auto&& visit) {
        std::size_t k = first;
        for (const int e : elements) {
          const auto& nodes = coefficients.PairNodes(k / 4);
          for (const int j : nodes) visit(e, j, k++);
        }
      };
      const std::size_t count = 4 * elements.size();
      row(OwnedRow{owned[n], first, count}, entries);
      first += count;
      continue;
    }
    std::size_t count = 0;
    for (const int e : elements) count += mesh.elements[U(e)].size() - 1;
    const auto entries = [&](auto&& visit) {
      std::size_t k = first;
      for (const int e : elements) {
        const auto& entry = mesh.elements[U(e)];
        for (std::size_t l = 0; l + 1 < entry.size(); ++l) visit(e, entry[l], k++);
      }
    };
    row(OwnedRow{owned[n], first, count}, entries);
    first += count;
  }
}

// A row's gradient terms in place, several entries at a time: shapeGrad[d][t] becomes
// ShapeGrad_d c phi_j and stiffness[t] Stiffness phi_j / m, each rounded as the walk's own
// expression.
PLEXA_WIDEST_LANES void GradientTerms(double* shapeGradX, double* shapeGradY, double* shapeGradZ,
                                      double* stiffness, const double* phi, std::size_t count,
                                      double c, double m) {
  for (std::size_t t = 0; t < count; ++t) {
    shapeGradX[t] = shapeGradX[t] * c * phi[t];
    shapeGradY[t] = shapeGradY[t] * c * phi[t];
    shapeGradZ[t] = shapeGradZ[t] * c * phi[t];
    stiffness[t] = stiffness[t] * phi[t] / m;
  }
}

// Room for one row's coefficients, kept over the rows of a walk.
struct RowLists {
  std::vector<double> mass, stiffness, work;
  std::array<std::vector<double>, 3> shapeGrad;

  void Fit(std::size_t count) {
    for (auto* list : {&mass, &stiffness, &work, &shapeGrad[0], &shapeGrad[1], &shapeGrad[2]}) {
      if (list->size() < count) list->resize(count);
    }
  }
};

}  // namespace

bool MatricesOutOfDate(double dt, double assembledTimeStep, bool conductivityChanged) {
  return !(dt == assembledTimeStep) || conductivityChanged;
}

double ConductionSourceFactor(bool conductiveScaling, double scheduledTimeStep, int subStepCount,
                              double subStep) {
  if (!conductiveScaling || subStepCount <= 0 || subStep <= 0.0) return 1.0;
  return scheduledTimeStep / (subStepCount * subStep);
}

double AddVolumeTerms(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                      const std::vector<double>& columnScale,
                      const std::vector<double>& elementPermittivity,
                      const std::vector<double>& previousPotential, const ConductionSources& s,
                      double dt, double beta, std::vector<double>& rhs) {
  const ElementCoefficients& coefficients = mesh.coefficients;
  const bool analytic = Usable(s.analytic);
  const bool regFile = s.regFileSource != nullptr && !s.regFileSource->empty() &&
                       Usable(s.regFileWeight) && !s.regFileValues.empty();
  const auto regFileValue = [&](int e) {
    return s.regFileValues[U((*s.regFileSource)[U(e)])] * (*s.regFileWeight)[U(e)];
  };
  // The charge the step deposits is summed in walk order, the Analytic terms before the RegFile
  // ones. With both present the RegFile sum continues the Analytic one, so it gets a walk of its
  // own after the rows.
  const bool regFileInjectedInRows = regFile && !analytic;
  double injected = 0.0;
  // Each term is its own pass over a row, in a fixed order, so that sums round the same way on
  // any layout. A row's entry adds only to its own rhs entry, so taking every pass of one row
  // before the next row adds the same terms to each entry in the same order as whole-mesh passes
  // would, with the row's elements read from memory once instead of once per pass.
  // Every pass reads the row's mass and stiffness, worked out once per row.
  RowLists lists;
  ForOwnedRows(mesh, problem, me, [&](const OwnedRow& row, const auto& entries) {
    const auto i = U(row.node);
    lists.Fit(row.count);
    coefficients.ReadRange(row.first, row.count, {lists.mass.data(), lists.stiffness.data(), {}});
    const auto M = [&](std::size_t k) { return lists.mass[k - row.first]; };
    double r = rhs[i];
    const double c = columnScale[i];
    auto pass = [&](auto&& term) {
      entries([&](int e, int j, std::size_t k) { r += c * term(e, j, k); });
    };
    if (analytic) {
      const auto& a = *s.analytic;
      // The same terms are the deposited charge: both sums, each in walk order, in one pass.
      entries([&](int e, int, std::size_t k) {
        const double q = beta * dt * M(k) * a[U(e)];
        r += c * q;
        injected += q;
      });
    }
    pass([&](int e, int j, std::size_t k) {
      const double K = lists.stiffness[k - row.first];
      return elementPermittivity[U(e)] * K * previousPotential[U(j)];
    });
    if (Usable(s.particlePicSource) && Usable(s.specialBoundaryCharge) &&
        Usable(s.specialBoundaryChargePrevious)) {
      pass([&](int e, int, std::size_t k) {
        return beta * M(k) * (*s.particlePicSource)[U(e)] *
               ((*s.specialBoundaryCharge)[U(e)] - (*s.specialBoundaryChargePrevious)[U(e)]);
      });
    }
    if (Usable(s.picSource) && Usable(s.nodeChargeDensity) && Usable(s.nodeChargeDensityPrevious)) {
      pass([&](int e, int j, std::size_t k) {
        return beta * M(k) * (*s.picSource)[U(e)] * Debye(s, e) *
               ((*s.nodeChargeDensity)[U(j)] - (*s.nodeChargeDensityPrevious)[U(j)]);
      });
    }
    if (Usable(s.coupledSource) && Usable(s.elementChargeDensity)) {
      pass([&](int e, int, std::size_t k) {
        return beta * dt * M(k) * (*s.coupledSource)[U(e)] * (*s.elementChargeDensity)[U(e)];
      });
    }
    if (regFile) {
      pass([&](int e, int, std::size_t k) { return beta * dt * M(k) * regFileValue(e); });
      if (regFileInjectedInRows) {
        entries([&](int e, int, std::size_t k) { injected += beta * dt * M(k) * regFileValue(e); });
      }
    }
    if (Usable(s.fluidSource) && s.speciesChargeDensity != nullptr &&
        s.speciesChargeDensityPrevious != nullptr) {
      const auto& now = *s.speciesChargeDensity;
      const auto& before = *s.speciesChargeDensityPrevious;
      const std::size_t components = std::min(now.size(), before.size());
      if (components >= 1) {
        pass([&](int e, int j, std::size_t k) {
          double sum = 0.0;
          for (std::size_t c = 0; c < components; ++c) sum += now[c][U(j)] - before[c][U(j)];
          return beta * M(k) * (*s.fluidSource)[U(e)] * Debye(s, e) * sum;
        });
      }
    }
    if (Usable(s.nodeBasedSource)) {
      const bool file = s.nodeBFileSource != nullptr && !s.nodeBFileSource->empty();
      pass([&](int e, int j, std::size_t k) {
        const auto& entry = mesh.elements[U(e)];
        const double nodesOverVolume =
            static_cast<double>(entry.size() - 1) / mesh.elementVolumes[U(e)];
        double share = (*s.nodeBasedSource)[U(j)];
        if (file) {
          const int source = (*s.nodeBFileSource)[U(j)];
          share *= source >= 0 && U(source) < s.nodeBFileValues.size()
                       ? s.nodeBFileValues[U(source)]
                       : 0.0;
        }
        return beta * dt * M(k) * share * nodesOverVolume;
      });
    }
    rhs[i] = r;
  });
  if (regFile && !regFileInjectedInRows) {
    WalkOwnedEntries(mesh, problem, me, [&](int, int e, int, std::size_t k) {
      injected += beta * dt * coefficients.Mass(k) * regFileValue(e);
    });
  }
  return injected;
}

void AddGradientRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                     const std::vector<double>& phi, const std::vector<double>& columnScale,
                     const std::vector<double>& nodeMass, std::vector<std::vector<double>>& g,
                     std::vector<double>& L) {
  RowLists lists;
  ForOwnedRows(mesh, problem, me, [&](const OwnedRow& row, const auto& entries) {
    const auto i = U(row.node);
    lists.Fit(row.count);
    mesh.coefficients.ReadRange(
        row.first, row.count,
        {nullptr,
         lists.stiffness.data(),
         {lists.shapeGrad[0].data(), lists.shapeGrad[1].data(), lists.shapeGrad[2].data()}});
    // The terms first, side by side; then the four sums, each in entry order.
    double* p = lists.work.data();
    entries([&](int, int j, std::size_t k) { p[k - row.first] = phi[U(j)]; });
    GradientTerms(lists.shapeGrad[0].data(), lists.shapeGrad[1].data(), lists.shapeGrad[2].data(),
                  lists.stiffness.data(), p, row.count, columnScale[i], nodeMass[i]);
    double gx = g[0][i], gy = g[1][i], gz = g[2][i], l = L[i];
    for (std::size_t t = 0; t < row.count; ++t) {
      gx -= lists.shapeGrad[0][t];
      gy -= lists.shapeGrad[1][t];
      gz -= lists.shapeGrad[2][t];
      l -= lists.stiffness[t];
    }
    g[0][i] = gx;
    g[1][i] = gy;
    g[2][i] = gz;
    L[i] = l;
  });
}

namespace {

// A's row structure: kept from an earlier step unless `rebuild` or a writer of the matrix dropped
// it (its mutators and ScaleSymmetricDiagonal do), so a kept one holds the current values.
void KeepRowStructure(const ParallelProblem& problem, SparseMatrix& A, bool rebuild) {
  if (rebuild || A.distributedRows.empty()) A.distributedRows = problem.BuildRowStructure(A);
}

// SolveScaled on the row structure A holds.
SolveResult SolveScaledOnRows(ParallelProblem& problem, int me, const SparseMatrix& A,
                              const std::vector<double>& root, const std::vector<double>& row,
                              std::vector<double>& x, const std::vector<double>& b) {
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  for (const int i : owned) x[U(i)] *= root[U(i)];
  SolveResult result = problem.Polynomial < 2
                           ? problem.BiCGstabDistributed(A, x, b)
                           : problem.BiCGstabLDistributed(A, x, b, problem.Polynomial);
  for (const int i : owned) x[U(i)] = result.x[U(i)] * row[U(i)];
  problem.SyncNodeVector(x, 0);
  return result;
}

// The relative error below which no solve of the step is asked to go: a tolerance below it (the
// default 1e-18 is one) asks for digits that double precision does not hold, and would run every
// solve to MaxIter for nothing.
constexpr double solveFloor = 1e-14;

// A change solve: the solver's result, and whether the floor of what the rows resolve, not the
// tolerance, set the residual it left while held values moved.
struct ChangeSolve {
  SolveResult result;
  bool floorLimited = false;
  // With floorLimited: the sums over the free rows (unscaled, charge) of the step's own change
  // and of the residual the solve left, which the field lacks of it.
  double ownCharge = 0.0;
  double leftCharge = 0.0;
};

// solve() with the problem's tolerance, which the solvers read, raised to at least `least` for
// this solve alone.
template <class Solve>
auto WithToleranceAtLeast(ParallelProblem& problem, double least, Solve&& solve) {
  struct Kept {
    ParallelProblem& problem;
    double value;
    ~Kept() { problem.Tolerance = value; }
  } kept{problem, problem.Tolerance};
  problem.Tolerance = std::max(kept.value, least);
  return solve();
}

// The potential of a step, solved for its change from the potential before. The right-hand side
// holds the previous potential's terms and the held values, which outweigh the charge a step adds
// by many orders: a solve for the whole potential, judged against all of it, stops while most of
// that charge is still missing from the field, and no later step makes it up (each starts again
// from the potential it was left). The change has its own right-hand side, the residual of the
// previous potential, and is solved to the tolerance set against that.
//
// The step's right-hand side is built on the potential before, so a residual that a solve leaves
// would drop out of the next step's and stay in the field for good as charge no source put there.
// What a solve leaves unsolved (`unsolved`, unscaled, per owned row) is therefore added to the
// next step's change and solved there: the field keeps the books of every charge it was given.
//
// The held nodes start at their values. Their rows are rows of the identity, at scale 1 (the
// scaling keeps a diagonal of 1), so they take no part in the change: its residual is that of the
// free nodes alone. Judged with the held rows, whose values are those of the potential itself
// while a free node's scaled unknown is that times the root of its diagonal (eps h, some 1e-13),
// the residual of the free nodes would count for nothing, and a first solve at a practical
// tolerance would leave the vacuum field between electrodes wrong by a per cent.
//
// When held values change (the first step, or potentials that follow a time table), the change
// is mostly their vacuum field, and a solve to the tolerance of all of it would leave a residual
// far above the charge of a dilute plasma beside the electrode. The tolerance is then set against
// the part of the change that is not the held values' (the charge and the currents of the step):
// the residual left is the tolerance of that, as in a step whose held values stay.
//
// The change is never asked to be finer than the whole system can tell. A free row's residual is
// the difference of its right-hand side and its products, each of the size of |b| + |A| |x|, and
// it is known only to some machine epsilons of that; below 1e-14 of it (45 epsilons, the norm over
// the free rows) a residual is rounding. So the tolerance against the change is raised to what
// brings its residual down to that level and no further, and when the change's right-hand side is
// already there (a step that changes nothing: a static run, or a step whose charge is below what
// the potential's digits hold) the potential stays as it is, without a solve: solved against its
// own rounding, it would run close to a whole solve every step, for digits that are noise. The
// same bound keeps the default tolerance, 1e-18, from asking the impossible: since no residual of
// a row exceeds its |b| + |A| |x|, the bound is never below 1e-14 of the change.
ChangeSolve SolveChangeOnRows(ParallelProblem& problem, const SparseMatrix& A,
                              const std::vector<int>& held, const std::vector<double>& root,
                              const std::vector<double>& column, const std::vector<double>& row,
                              std::vector<double>& x, const std::vector<double>& b,
                              std::vector<double>& unsolved) {
  // The residual in the solver's own form: owned lists in local order, products on A's rows.
  const std::vector<int>& local = problem.localIndexNodes;
  const std::size_t count = local.size();
  // The first solve of a run (or of a new mesh) starts from a potential that solves nothing yet:
  // the residual it would leave at the tolerance of its change, the whole field, would hide a
  // dilute plasma's charge. It is solved as far as the rows resolve.
  const bool first = unsolved.size() != x.size();
  if (first) unsolved.assign(x.size(), 0.0);
  std::vector<double> start(count), before(count), rhs(count), residual(count, 0.0);
  std::vector<double> steady(count, 0.0);
  std::vector<char> isHeld(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    const auto i = U(local[k]);
    start[k] = x[i] * root[i];
    rhs[k] = b[i];
  }
  before = start;
  double heldMoves = 0.0;
  for (const int i : held) {
    const int k = problem.localNodeIndex[U(i)];
    if (k < 0) continue;
    start[U(k)] = rhs[U(k)];
    isHeld[U(k)] = 1;
    if (start[U(k)] != before[U(k)]) heldMoves = 1.0;
  }
  std::array<double, 1> moves{heldMoves};
  MPI_Allreduce(MPI_IN_PLACE, moves.data(), 1, MPI_DOUBLE, MPI_MAX, problem.problemComm);
  const bool heldMoved = moves[0] > 0.0;
  const RowStructures& S = A.distributedRows;
  rowkernels::GhostExchange exchange(problem, S);
  std::vector<double> ghosts(exchange.GhostCount(), 0.0), ghostsBefore(exchange.GhostCount(), 0.0);
  if (heldMoved) {
    // The residual with the held values as they were: the step's own change.
    std::array<rowkernels::ResidualJob, 2> jobs{
        rowkernels::ResidualJob{rhs.data(), start.data(), ghosts.data(), residual.data()},
        rowkernels::ResidualJob{rhs.data(), before.data(), ghostsBefore.data(), steady.data()}};
    rowkernels::Residuals(S, exchange, jobs);
  } else {
    rowkernels::Residual(S, exchange, rhs.data(), start.data(), ghosts.data(), residual.data());
  }
  // The change's right-hand side and the size of the terms its free rows are differences of.
  // The held rows' residual is 0: their rows are of the identity and they start at their values.
  double changeSquared = 0.0, termsSquared = 0.0, steadySquared = 0.0, ownSum = 0.0;
  for (std::size_t r = 0; r < S.size(); ++r) {
    const std::size_t k = S.rows[r];
    if (isHeld[k] != 0) continue;
    const double carried = unsolved[U(local[k])] * column[U(local[k])];
    residual[k] += carried;
    double terms = std::abs(rhs[k]) + std::abs(carried);
    for (std::size_t e = S.start[r]; e < S.localEnd[r]; ++e) {
      terms += std::abs(S.values[e] * start[S.columns[e]]);
    }
    for (std::size_t e = S.localEnd[r]; e < S.start[r + 1]; ++e) {
      terms += std::abs(S.values[e] * ghosts[S.columns[e]]);
    }
    changeSquared += residual[k] * residual[k];
    termsSquared += terms * terms;
    if (heldMoved) steadySquared += (steady[k] + carried) * (steady[k] + carried);
    ownSum += (heldMoved ? steady[k] + carried : residual[k]) / column[U(local[k])];
  }
  std::array<double, 4> sums{changeSquared, termsSquared, steadySquared, ownSum};
  MPI_Allreduce(MPI_IN_PLACE, sums.data(), 4, MPI_DOUBLE, MPI_SUM, problem.problemComm);
  const double changeNorm = std::sqrt(sums[0]);
  const double resolvable = solveFloor * std::sqrt(sums[1]);
  // The residual the solve may leave: the tolerance of the step's own change (without the held
  // values' part), never below what the rows resolve.
  const double own = heldMoved ? std::min(changeNorm, std::sqrt(sums[2])) : changeNorm;
  const double allowed = first ? resolvable : std::max(resolvable, problem.Tolerance * own);
  // The solvers take node vectors. A value that is not finite goes to the solver, which reports
  // it.
  std::vector<double> change(x.size(), 0.0), changeRhs(x.size(), 0.0);
  ChangeSolve solve;
  solve.result = {change, 0, 0.0, SolveStop::Converged};
  solve.floorLimited = (first || heldMoved) && resolvable >= problem.Tolerance * own;
  solve.ownCharge = sums[3];
  const bool finite = std::isfinite(changeNorm) && std::isfinite(allowed);
  std::vector<double> left = residual;
  if (!finite || changeNorm > resolvable) {
    for (std::size_t k = 0; k < count; ++k) changeRhs[U(local[k])] = residual[k];
    solve.result = WithToleranceAtLeast(problem, finite ? allowed / changeNorm : 0.0, [&] {
      return problem.Polynomial < 2
                 ? problem.BiCGstabDistributed(A, change, changeRhs)
                 : problem.BiCGstabLDistributed(A, change, changeRhs, problem.Polynomial);
    });
    // What the solve left, carried into the next step.
    std::vector<double> solved(count, 0.0);
    for (std::size_t k = 0; k < count; ++k)
      solved[k] = isHeld[k] != 0 ? 0.0 : solve.result.x[U(local[k])];
    rowkernels::Residual(S, exchange, residual.data(), solved.data(), ghosts.data(), left.data());
    // Where the floor, not the tolerance, stopped the solve, what it left can outweigh the charge
    // of a dilute plasma beside the held values: after a first step or a move of the held values
    // it is mostly the vacuum field's, which no later step takes out of this step's field, and
    // in a later step the floor it is carried at stays in the field step after step. The floor
    // is a bound on the rows' rounding, not the rounding itself: solves of what is left, each
    // judged against that alone, take it down while the residual still falls to under half.
    // They are made only while what is left matters against the step's own change (the charge
    // and currents the step moves): beside a millionth of it (or the tolerance, when coarser),
    // what is left changes no digit of the step's results, and it is carried into the next step
    // in any case. A field step whose charge outweighs the rows' rounding, as most do, makes one
    // solve; a dilute plasma beside held potentials of some volts, whose charge the rounding
    // outweighs, makes as many as bring what is left under that share of it.
    const auto freeNorm = [&](const std::vector<double>& r) {
      double squared = 0.0;
      for (std::size_t k = 0; k < count; ++k) {
        if (isHeld[k] == 0) squared += r[k] * r[k];
      }
      MPI_Allreduce(MPI_IN_PLACE, &squared, 1, MPI_DOUBLE, MPI_SUM, problem.problemComm);
      return std::sqrt(squared);
    };
    constexpr int refinements = 4;
    constexpr double refinementTolerance = 1e-6;
    constexpr double negligibleShare = 1e-6;
    const bool floorStopped = first || resolvable >= problem.Tolerance * own;
    const double negligible = std::max(problem.Tolerance, negligibleShare) * own;
    double leftNorm = floorStopped && finite ? freeNorm(left) : 0.0;
    for (int pass = 0; pass < refinements && leftNorm > negligible && std::isfinite(leftNorm);
         ++pass) {
      std::vector<double> more(x.size(), 0.0), moreRhs(x.size(), 0.0);
      for (std::size_t k = 0; k < count; ++k) {
        if (isHeld[k] == 0) moreRhs[U(local[k])] = left[k];
      }
      const SolveResult extra = WithToleranceAtLeast(problem, refinementTolerance, [&] {
        return problem.Polynomial < 2
                   ? problem.BiCGstabDistributed(A, more, moreRhs)
                   : problem.BiCGstabLDistributed(A, more, moreRhs, problem.Polynomial);
      });
      std::vector<double> tried = solved, after(count, 0.0);
      for (std::size_t k = 0; k < count; ++k) {
        if (isHeld[k] == 0) tried[k] += extra.x[U(local[k])];
      }
      rowkernels::Residual(S, exchange, residual.data(), tried.data(), ghosts.data(), after.data());
      const double afterNorm = freeNorm(after);
      if (!(afterNorm < 0.5 * leftNorm)) break;
      solved = std::move(tried);
      left = std::move(after);
      leftNorm = afterNorm;
      for (std::size_t k = 0; k < count; ++k) solve.result.x[U(local[k])] = solved[k];
    }
  }
  double leftSum = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const auto i = U(local[k]);
    unsolved[i] = isHeld[k] != 0 || !std::isfinite(left[k]) ? 0.0 : left[k] / column[i];
    leftSum += unsolved[i];
    x[i] = (start[k] + solve.result.x[i]) * row[i];
  }
  if (solve.floorLimited) {
    MPI_Allreduce(MPI_IN_PLACE, &leftSum, 1, MPI_DOUBLE, MPI_SUM, problem.problemComm);
    solve.leftCharge = leftSum;
  }
  problem.SyncNodeVector(x, 0);
  return solve;
}

}  // namespace

SolveResult SolveScaled(ParallelProblem& problem, int me, SparseMatrix& A,
                        const std::vector<double>& root, const std::vector<double>& row,
                        std::vector<double>& x, const std::vector<double>& b) {
  A.distributedRows = problem.BuildRowStructure(A);
  return SolveScaledOnRows(problem, me, A, root, row, x, b);
}

bool AdvanceClockAndHistories(femCharge& fem, double dt, bool fieldsOff) {
  fem.conductivityChanged = false;
  fem.timeStep = dt;
  fem.assembledTimeStep = dt;
  fem.currentTime += dt;
  fem.stepCounter += 1;
  // Without nodes there is no field to solve: the step only keeps the clock.
  if (fieldsOff || fem.meshNodeCount == 0) return false;
  fem.potentialPrevious2 = fem.potentialPrevious;
  fem.potentialPrevious = fem.potential;
  fem.fieldBlockPrevious = fem.fieldBlock;
  if (!fem.vectorPotential.empty()) {
    fem.vectorPotentialPrevious2 = fem.vectorPotentialPrevious;
    fem.vectorPotentialPrevious = fem.vectorPotential;
  }
  for (std::size_t d = 0; d < 3 && d < fem.eFieldPrevious.size(); ++d) {
    fem.eFieldPrevious[d] = fem.eField[d];
  }
  return true;
}

ConductionStepReport RunConductionStep(femCharge& fem, const ConductionContext& ctx, double dt) {
  ConductionStepReport report;
  const MeshArrays& mesh = ctx.mesh;
  ParallelProblem& problem = ctx.problem;
  const int me = ctx.me;

  // 1. and 2. Clock and histories; whether the matrix is out of date is judged first, from the
  // step size and conductivity change the clock is about to overwrite.
  const bool changed = MatricesOutOfDate(dt, fem.assembledTimeStep, fem.conductivityChanged);
  if (!AdvanceClockAndHistories(fem, dt, ctx.fieldsOff)) return report;

  // 3. Matrix, when new, or when the step size or a conductivity changed.
  const auto n = static_cast<unsigned>(fem.meshNodeCount);
  const PotentialMaterials materials{
      fem.elementConductivity, fem.nodeConductivity,  fem.arcNode,
      fem.elementPermittivity, ctx.conductiveScaling, fem.conductionScale};
  auto assemble = [&] {
    fem.potentialScaleRoot.assign(n, 0.0);
    fem.potentialColumnScale.assign(n, 0.0);
    fem.potentialRowScale.assign(n, 0.0);
    AssemblePotentialRows(mesh, problem, me, materials, dt, fem.potentialMatrix);
    SetDirichletRows(fem.potentialMatrix, ctx.dirichletNodes);
    report.zeroDiagonal =
        ScaleSymmetricDiagonal(fem.potentialMatrix, problem, me, fem.potentialScaleRoot,
                               fem.potentialColumnScale, fem.potentialRowScale);
    report.assembled = true;
  };
  if (fem.rebuildMatrices) {
    fem.potentialMatrix.Init(n, false);
    fem.potentialMatrix.ResetDistributed();
    assemble();
    if (ctx.matrixRebuilt) ctx.matrixRebuilt();
    if (!ctx.fullWave) fem.rebuildMatrices = false;
  } else if (changed) {
    fem.potentialMatrix.ResetDistributed();
    assemble();
  }

  // 4.-7. Right-hand side.
  const double beta = ConductionSourceFactor(ctx.conductiveScaling, ctx.scheduledTimeStep,
                                             fem.conductionSubStepCount, fem.conductionSubStep);
  fem.potentialRhs.assign(n, 0.0);
  double injected =
      AddVolumeTerms(mesh, problem, me, fem.potentialColumnScale, fem.elementPermittivity,
                     fem.potentialPrevious, ctx.sources, dt, beta, fem.potentialRhs);

  // 8. Gradient right-hand sides and the external source fields.
  std::vector<std::vector<double>> g;
  ZeroVectors(g, 3, n);
  if (ctx.assembleSources) ctx.assembleSources();

  // 9. Dirichlet values.
  for (std::size_t p = 0; p < ctx.dirichletNodes.size(); ++p) {
    const int i = ctx.dirichletNodes[p];
    const double value = ctx.dirichletValue ? ctx.dirichletValue(p, i, fem.currentTime) : 0.0;
    fem.potentialRhs[U(i)] = value * fem.potentialColumnScale[U(i)];
  }
  if (ctx.overrideDirichlet) ctx.overrideDirichlet(fem.potentialRhs);

  // 10. Potential.
  ctx.log << '\n' << "Starting Potential Solver" << '\n';
  // The matrix and its row structure change only when assembled: a step that keeps the matrix
  // keeps the structure too.
  KeepRowStructure(problem, fem.potentialMatrix, report.assembled);
  const ChangeSolve change =
      SolveChangeOnRows(problem, fem.potentialMatrix, ctx.dirichletNodes, fem.potentialScaleRoot,
                        fem.potentialColumnScale, fem.potentialRowScale, fem.potential,
                        fem.potentialRhs, fem.unsolvedResidual);
  report.potentialSolve = change.result;
  // A plasma's charge so small beside the held potentials' field that the residual the rows
  // resolve is more than a fiftieth of it: the field holds it only to that; said once.
  const ConductionSources& in = ctx.sources;
  const bool plasmaCharge =
      Usable(in.picSource) || Usable(in.fluidSource) || Usable(in.particlePicSource);
  if (change.floorLimited && plasmaCharge && !fem.unresolvedChargeLogged &&
      std::abs(change.leftCharge) > 0.02 * std::abs(change.ownCharge)) {
    fem.unresolvedChargeLogged = true;
    const double share =
        change.ownCharge != 0.0 ? 100.0 * std::abs(change.leftCharge / change.ownCharge) : 100.0;
    ctx.log << "Potential Solver: the plasma's charge is below what the solver resolves beside "
               "the held potentials: the field holds it to within "
            << share << " %" << '\n';
  }

  // 11. Field block: the gradient right-hand sides and the lumped Laplacian, and the system that
  // projects the field material by material.
  ZeroVectors(fem.fieldBlock, 4, n);
  std::vector<double>& L = fem.fieldBlock[3];
  const std::vector<double>& phi = fem.potential;
  const GradientSystem field = fem.fieldRecovery.Prepare(
      mesh, problem, me, ctx.bodies, fem.elementPermittivity, fem.massMatrix, fem.massColumnScale,
      fem.massRowScale, fem.nodeMass, phi, g, L);

  // 12. Gradient solves with the consistent mass matrix.
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  KeepRowStructure(problem, field.matrix, false);
  const auto heading = [&](std::size_t d) {
    ctx.log << '\n' << "Starting Grad Solver " << d + 1 << '\n';
  };
  if (problem.Polynomial < 2) {
    for (std::size_t d = 0; d < 3; ++d) {
      heading(d);
      report.gradientSolves[d] = WithToleranceAtLeast(problem, solveFloor, [&] {
        return problem.BiCGstabDistributed(field.matrix, fem.fieldBlock[d], g[d]);
      });
    }
  } else {
    // The three systems share the matrix: one pass over it serves the product of each.
    std::vector<SolveResult> solves = WithToleranceAtLeast(problem, solveFloor, [&] {
      return BiCGstabLTogether(problem, field.matrix,
                               {&fem.fieldBlock[0], &fem.fieldBlock[1], &fem.fieldBlock[2]},
                               {&g[0], &g[1], &g[2]}, problem.Polynomial, heading);
    });
    for (std::size_t d = 0; d < 3; ++d) report.gradientSolves[d] = std::move(solves[d]);
  }
  for (std::size_t d = 0; d < 3; ++d) {
    std::vector<double>& F = fem.fieldBlock[d];
    for (const int i : owned) F[U(i)] = report.gradientSolves[d].x[U(i)] * field.rowScale[U(i)];
    problem.SyncNodeVector(F, 0);
  }
  problem.SyncNodeVector(L, 0);

  // 13. Charge bookkeeping.
  problem.ReduceSum(injected);
  fem.injectedCharge += injected;
  report.injectedCharge = injected;
  if (ctx.chargeTracking) ctx.chargeTracking();

  // 14. Fields handed out.
  if (ctx.fullWave) {
    if (ctx.fullWaveFields) ctx.fullWaveFields(dt, changed);
    return report;
  }
  for (std::size_t d = 0; d < 3; ++d) fem.eField[d] = fem.fieldBlock[d];
  if (ctx.externalFields) ZeroVectors(fem.bField, 3, n);
  if (ctx.mappedBField != nullptr) {
    for (std::size_t i = 0; i < n && i < ctx.mappedBField->size(); ++i) {
      for (std::size_t d = 0; d < 3; ++d) fem.bField[d][i] = (*ctx.mappedBField)[i][d];
    }
  }
  if (ctx.externalFields) {
    constexpr double mu0 = 1.25663706212e-6;
    const std::array<const std::vector<double>*, 3> E{&fem.sourceEx, &fem.sourceEy, &fem.sourceEz};
    const std::array<const std::vector<double>*, 3> H{&fem.sourceHx, &fem.sourceHy, &fem.sourceHz};
    for (std::size_t d = 0; d < 3; ++d) {
      for (std::size_t i = 0; i < n && i < E[d]->size() && i < H[d]->size(); ++i) {
        fem.bField[d][i] += mu0 * (*H[d])[i];
        fem.eField[d][i] += (*E[d])[i];
      }
    }
  }
  return report;
}
