// The distributed solvers take their products and reductions together where they can (one pass
// over the matrix for two products, one reduction for several dot products, the ghost exchange
// behind the interior rows). None of that may change a bit: here every iterate, every error and
// every log line of a fixed problem is compared with the straightforward form of the same
// algorithm below - one exchange, one product and one reduction at a time, exactly as published -
// on whatever process count the test runs with.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <memory>
#include <numeric>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "SolverSystems.h"
#include "core/Log.h"
#include "numerics/DistributedVector.h"
#include "numerics/SolveTogether.h"
#include "support/LogCapture.h"

namespace {

using Vector = std::vector<double>;

// ---- The reference: the algorithm step by step, no two operations merged ----------------------

struct Reference {
  ParallelProblem& problem;
  const SparseMatrix& A;

  DistributedVector NewVector() const {
    return DistributedVector(problem.localNodeIndex, problem.ghostSlotMaps);
  }
  DistributedVector FromNodes(const Vector& v) const {
    return DistributedVector(v, problem.localNodeIndex, problem.ghostSlotMaps);
  }
  Vector Owned(const Vector& v) const {
    Vector owned(problem.localIndexNodes.size());
    for (std::size_t k = 0; k < owned.size(); ++k)
      owned[k] = v[static_cast<std::size_t>(problem.localIndexNodes[k])];
    return owned;
  }
  double Ghost(const DistributedVector& x, std::uint32_t g) const {
    const RowStructures& S = A.distributedRows;
    return x.ghosts[S.GhostProcess(g)][S.GhostSlot(g)];
  }
  void Apply(DistributedVector& v, Vector& y) const {
    problem.ExchangeGhosts(v);
    const RowStructures& S = A.distributedRows;
    for (std::size_t k = 0; k < S.size(); ++k) {
      const RowStructures::RowView row = S.Row(k);
      double sum = 0.0;
      for (std::size_t e = 0; e < row.localColumns.size(); ++e)
        sum += row.localValues[e] * v.owned[row.localColumns[e]];
      for (std::size_t e = 0; e < row.remoteColumns.size(); ++e)
        sum += row.remoteValues[e] * Ghost(v, row.remoteColumns[e]);
      y[row.localRow] = sum;
    }
  }
  void Residual(const Vector& b, DistributedVector& x, Vector& r) const {
    problem.ExchangeGhosts(x);
    const RowStructures& S = A.distributedRows;
    for (std::size_t k = 0; k < S.size(); ++k) {
      const RowStructures::RowView row = S.Row(k);
      double sum = 0.0;
      for (std::size_t e = 0; e < row.localColumns.size(); ++e)
        sum -= x.owned[row.localColumns[e]] * row.localValues[e];
      for (std::size_t e = 0; e < row.remoteColumns.size(); ++e)
        sum -= Ghost(x, row.remoteColumns[e]) * row.remoteValues[e];
      r[row.localRow] = b[row.localRow] + sum;
    }
  }
  double Dot(const Vector& x, const Vector& y) const { return problem.DistributedDot(x, y); }
  void Store(const Vector& owned, Vector& nodes) const {
    for (std::size_t k = 0; k < owned.size(); ++k)
      nodes[static_cast<std::size_t>(problem.localIndexNodes[k])] = owned[k];
  }
};

void Axpy(Vector& out, const Vector& x, const Vector& y, double alpha) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = x[i] + alpha * y[i];
}

void Line(const std::string& name, int k, double e, bool converged) {
  if (k % 10 != 0 && !converged) return;
  *logStream << std::scientific << std::setprecision(4) << name << " Iteration " << k + 1
             << " Error: " << e << '\n';
}

SolveResult Finish(const std::string& name, SolveResult result) {
  if (result.stop == SolveStop::Converged) return result;
  static const char* const reasons[] = {"", "by a breakdown", "on a non-finite value",
                                        "at the iteration limit"};
  *logStream << std::scientific << std::setprecision(4) << "Warning: " << name << " stopped "
             << reasons[static_cast<int>(result.stop)] << " without convergence after "
             << result.iterations << " iterations, Error: " << result.error << '\n';
  return result;
}

bool NotFinite(double x) { return !std::isfinite(x); }

// Zero b, an exact guess and MaxIter <= 0 are not exercised here: the fixed problems start with a
// non-zero residual and at least one iteration.
SolveResult ReferencePlain(const Reference& op, Vector& x0, const Vector& b) {
  const ParallelProblem& settings = op.problem;
  DistributedVector X = op.FromNodes(x0);
  const Vector bo = op.Owned(b);
  const std::size_t n = bo.size();
  Vector r(n, 0.0);
  op.Residual(bo, X, r);
  const double bNorm = std::sqrt(op.Dot(bo, bo));
  double e = std::sqrt(op.Dot(r, r)) / bNorm;
  const Vector z = r;
  DistributedVector p = op.NewVector(), h = op.NewVector(), s = op.NewVector();
  Vector v(n, 0.0), t(n, 0.0), w(n, 0.0);
  double rhoOld = 1.0, alpha = 1.0, omega = 1.0;
  auto finish = [&](const DistributedVector& iterate, int iterations, SolveStop stop) {
    op.Store(iterate.owned, x0);
    return Finish("BiCGstab", {x0, iterations, e, stop});
  };
  for (int k = 0;;) {
    const double rho = op.Dot(r, z);
    if (rhoOld == 0.0) return finish(X, k, SolveStop::Breakdown);
    const double beta = (rho / rhoOld) * (alpha / omega);
    rhoOld = rho;
    for (std::size_t i = 0; i < n; ++i) p.owned[i] = r[i] + beta * (p.owned[i] - omega * v[i]);
    op.Apply(p, v);
    const double d = op.Dot(z, v);
    if (d == 0.0) return finish(X, k, SolveStop::Breakdown);
    alpha = rho / d;
    if (NotFinite(alpha)) return finish(X, k, SolveStop::NonFinite);
    Axpy(h.owned, X.owned, p.owned, alpha);
    op.Residual(bo, h, w);
    const double eHalf = std::sqrt(op.Dot(w, w)) / bNorm;
    if (NotFinite(eHalf)) return finish(X, k, SolveStop::NonFinite);
    e = eHalf;
    if (settings.Tolerance > e) {
      Line("BiCGstab", k, e, true);
      return finish(h, k + 1, SolveStop::Converged);
    }
    Axpy(s.owned, r, v, -alpha);
    op.Apply(s, t);
    const double ts = op.Dot(t, s.owned), tt = op.Dot(t, t);
    omega = ts / tt;
    if (omega == 0.0 || tt == 0.0) return finish(h, k + 1, SolveStop::Breakdown);
    if (NotFinite(omega)) return finish(h, k + 1, SolveStop::NonFinite);
    Axpy(X.owned, h.owned, s.owned, omega);
    op.Residual(bo, X, w);
    const double eFull = std::sqrt(op.Dot(w, w)) / bNorm;
    if (NotFinite(eFull)) return finish(h, k + 1, SolveStop::NonFinite);
    e = eFull;
    const bool converged = settings.Tolerance > e;
    Line("BiCGstab", k, e, converged);
    if (converged) return finish(X, k + 1, SolveStop::Converged);
    Axpy(r, s.owned, t, -omega);
    ++k;
    if (k >= settings.MaxIter) return finish(X, k, SolveStop::IterationLimit);
  }
}

// BiCGstab(l) without breakdowns (the fixed problems have none; a breakdown would fail the
// comparison of the log lines, as the reference writes nothing for it).
SolveResult ReferenceL(const Reference& op, Vector& x0, const Vector& b, int l) {
  const ParallelProblem& settings = op.problem;
  const std::string name = "BiCGstab(" + std::to_string(l) + ")";
  const auto L = static_cast<std::size_t>(l);
  DistributedVector X = op.FromNodes(x0);
  const Vector bo = op.Owned(b);
  std::vector<DistributedVector> U(L + 1, op.NewVector()), R(L + 1, op.NewVector());
  op.Residual(bo, X, R[0].owned);
  const double bNorm = std::sqrt(op.Dot(bo, bo));
  double e = std::sqrt(op.Dot(R[0].owned, R[0].owned)) / bNorm;
  Vector z = R[0].owned;
  Vector Xhat = X.owned;
  std::vector<Vector> tau(L + 1, Vector(L + 1, 0.0));
  Vector sigma(L + 1, 0.0), gp(L + 1, 0.0), g(L + 1, 0.0), gpp(L + 1, 0.0);
  double rho0 = 1.0, alpha = 0.0, omega = 1.0;
  for (int k = 0;;) {
    rho0 = -omega * rho0;
    for (std::size_t j = 0; j < L; ++j) {
      const double rho1 = op.Dot(R[j].owned, z);
      const double beta = (rho1 * alpha) / rho0;
      rho0 = rho1;
      for (std::size_t i = 0; i <= j; ++i) Axpy(U[i].owned, R[i].owned, U[i].owned, -beta);
      op.Apply(U[j], U[j + 1].owned);
      const double gamma = op.Dot(U[j + 1].owned, z);
      alpha = rho0 / gamma;
      for (std::size_t i = 0; i <= j; ++i) Axpy(R[i].owned, R[i].owned, U[i + 1].owned, -alpha);
      op.Apply(R[j], R[j + 1].owned);
      Axpy(Xhat, Xhat, U[0].owned, alpha);
    }
    for (std::size_t j = 1; j <= L; ++j) {
      for (std::size_t i = 1; i < j; ++i) {
        tau[i][j] = op.Dot(R[j].owned, R[i].owned) / sigma[i];
        Axpy(R[j].owned, R[j].owned, R[i].owned, -tau[i][j]);
      }
      sigma[j] = op.Dot(R[j].owned, R[j].owned);
      gp[j] = op.Dot(R[0].owned, R[j].owned) / sigma[j];
    }
    g[L] = gp[L];
    omega = g[L];
    for (std::size_t j = L - 1; j >= 1; --j) {
      double sum = 0.0;
      for (std::size_t i = j + 1; i <= L; ++i) sum += tau[j][i] * g[i];
      g[j] = gp[j] - sum;
    }
    for (std::size_t j = 1; j < L; ++j) {
      double sum = 0.0;
      for (std::size_t i = j + 1; i < L; ++i) sum += tau[j][i] * g[i + 1];
      gpp[j] = g[j + 1] + sum;
    }
    Axpy(Xhat, Xhat, R[0].owned, g[1]);
    Axpy(R[0].owned, R[0].owned, R[L].owned, -gp[L]);
    Axpy(U[0].owned, U[0].owned, U[L].owned, -g[L]);
    for (std::size_t j = 1; j < L; ++j) {
      Axpy(U[0].owned, U[0].owned, U[j].owned, -g[j]);
      Axpy(Xhat, Xhat, R[j].owned, gpp[j]);
      Axpy(R[0].owned, R[0].owned, R[j].owned, -gp[j]);
    }
    op.Store(Xhat, x0);
    e = std::sqrt(op.Dot(R[0].owned, R[0].owned)) / bNorm;
    const bool converged = settings.Tolerance > e;
    Line(name, k, e, converged);
    bool restart = false;
    if (converged) {
      // The exit is judged on the true residual; a drifted recurrence starts over from x0.
      DistributedVector Xt = op.FromNodes(x0);
      Vector r(R[0].owned.size(), 0.0);
      op.Residual(bo, Xt, r);
      e = std::sqrt(op.Dot(r, r)) / bNorm;
      if (settings.Tolerance > e) return {x0, k + 1, e, SolveStop::Converged};
      R[0].owned = r;
      restart = true;
    }
    ++k;
    if (k >= settings.MaxIter) return Finish(name, {x0, k, e, SolveStop::IterationLimit});
    if (restart) {
      z = R[0].owned;
      for (auto& u : U) u.owned.assign(u.owned.size(), 0.0);
      rho0 = 1.0;
      alpha = 0.0;
      omega = 1.0;
    }
  }
}

// ---- The comparison ---------------------------------------------------------------------------

// The process layout of the case: every process computes; with `reversed`, compute index and rank
// in the problem's communicator run opposite to the world rank, as when the main host's processes
// are not the first ranks.
struct Layout {
  explicit Layout(bool reversedIn) : reversed(reversedIn) {
    UseWorldLayout();
    if (reversed) {
      for (int r = 0; r < worldSize; ++r)
        computeIndexOfRank[static_cast<std::size_t>(r)] = worldSize - 1 - r;
      MPI_Comm_split(MPI_COMM_WORLD, 0, worldSize - 1 - worldRank, &comm);
    } else {
      MPI_Comm_dup(MPI_COMM_WORLD, &comm);
    }
  }
  ~Layout() {
    MPI_Comm_free(&comm);
    UseWorldLayout();
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  bool reversed;
  MPI_Comm comm = MPI_COMM_NULL;
};

// Nodes dealt to the parts in runs of 5, so every part has rows with and without remote entries
// scattered through its local order.
std::vector<int> ScatteredParts(int nodes, int parts) {
  std::vector<int> part(static_cast<std::size_t>(nodes));
  for (int i = 0; i < nodes; ++i) part[static_cast<std::size_t>(i)] = (i / 5) % parts;
  return part;
}

struct Case {
  const char* name;
  int member;  // 0 plain BiCGstab, l >= 2 BiCGstab(l)
  bool reversed;
  bool scattered;
};

class SolverIdentity : public testing::TestWithParam<Case> {};

// Bit patterns, so -0.0 and NaN payloads count.
std::vector<std::uint64_t> Bits(const Vector& v) {
  std::vector<std::uint64_t> bits(v.size());
  std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
  return bits;
}
std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof x);
  return bits;
}

TEST_P(SolverIdentity, IteratesErrorsAndLogLinesMatchTheStepByStepForm) {
  const Case c = GetParam();
  const Layout layout(c.reversed);
  const int me = ParallelProblem::Me();
  const int edge = 7;
  const TestSystem system = SkewedPoissonSystem(edge);
  ParallelProblem problem;
  problem.problemComm = layout.comm;
  problem.partCount = worldSize;
  BuildDistributedLayout(problem, system.rows,
                         c.scattered ? ScatteredParts(system.Size(), worldSize)
                                     : BlockParts(system.Size(), worldSize, true));
  SetSparseLayout(problem);
  problem.partitionReady = true;
  SparseMatrix A;
  A.Init(0, false);
  for (const int i : problem.ownedNodes[static_cast<std::size_t>(me)]) {
    for (const int j : problem.RowColumns(i)) A.Set(i, j, system.entry(i, j));
  }
  A.distributedRows = problem.BuildRowStructure(A);
  problem.Tolerance = 1e-13;
  const Reference reference{problem, A};

  Vector b(static_cast<std::size_t>(system.Size())), guess(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i] = 1.0 + 0.25 * std::sin(0.7 * static_cast<double>(i));
    guess[i] = 0.01 * static_cast<double>(i % 11);
  }
  // Every iterate: the solve stopped after 1, 2, ... iterations, and the full solve.
  for (const int limit : {1, 2, 3, 4, 5, 7, 11, 12, 250}) {
    problem.MaxIter = limit;
    Vector xNew = guess, xOld = guess;
    std::string newLog, oldLog;
    SolveResult fast, slow;
    {
      const LogCapture log;
      fast = c.member == 0 ? problem.BiCGstabDistributed(A, xNew, b)
                           : problem.BiCGstabLDistributed(A, xNew, b, c.member);
      newLog = log.str();
    }
    {
      const LogCapture log;
      slow = c.member == 0 ? ReferencePlain(reference, xOld, b)
                           : ReferenceL(reference, xOld, b, c.member);
      oldLog = log.str();
    }
    SCOPED_TRACE("MaxIter " + std::to_string(limit));
    EXPECT_EQ(Bits(fast.x), Bits(slow.x));
    EXPECT_EQ(Bits(xNew), Bits(xOld));
    EXPECT_EQ(Bits(fast.error), Bits(slow.error));
    EXPECT_EQ(fast.iterations, slow.iterations);
    EXPECT_EQ(fast.stop, slow.stop);
    EXPECT_EQ(newLog, oldLog);
    if (limit == 250) {
      EXPECT_TRUE(fast.Converged());
    }
  }
  sparseLayout = nullptr;
}

// Systems of one matrix solved together (one pass over the matrix per product for all of them)
// give each system exactly its solve alone: iterates, errors, counts, stops and log lines, the
// lines of each system after the heading written before it. The systems end at different cycles:
// one converges fast, one has b = 0, one ends on a non-finite value through the breakdown hand-over
// to plain BiCGstab, and four systems take two passes per product.
TEST(SolveTogether, EachSystemMatchesItsSolveAlone) {
  const TestSystem system = SkewedPoissonSystem(7);
  for (const bool scattered : {true, false}) {
    for (const int l : {2, 3}) {
      const Layout layout(false);
      const int me = ParallelProblem::Me();
      ParallelProblem problem;
      problem.problemComm = layout.comm;
      problem.partCount = worldSize;
      BuildDistributedLayout(problem, system.rows,
                             scattered ? ScatteredParts(system.Size(), worldSize)
                                       : BlockParts(system.Size(), worldSize, false));
      SetSparseLayout(problem);
      problem.partitionReady = true;
      SparseMatrix A;
      A.Init(0, false);
      for (const int i : problem.ownedNodes[static_cast<std::size_t>(me)]) {
        for (const int j : problem.RowColumns(i)) A.Set(i, j, system.entry(i, j));
      }
      A.distributedRows = problem.BuildRowStructure(A);
      problem.Tolerance = 1e-13;

      const auto size = static_cast<std::size_t>(system.Size());
      std::vector<Vector> b(4, Vector(size, 0.0)), guess(4, Vector(size, 0.0));
      for (std::size_t i = 0; i < size; ++i) {
        const double t = static_cast<double>(i);
        b[0][i] = 1.0 + 0.25 * std::sin(0.7 * t);
        b[2][i] = std::cos(1.3 * t);
        b[3][i] = 1.0;
        guess[0][i] = 0.01 * static_cast<double>(i % 11);
        guess[1][i] = 0.5;
        guess[3][i] = 0.01 * static_cast<double>(i % 11);
      }
      b[2][size / 2] = std::nan("");  // b[1] stays zero
      // Numbers in the headings show the log's number format at each system's turn.
      const auto heading = [](std::size_t s) {
        *logStream << "\nsystem " << 0.5 * static_cast<double>(s) << '\n';
      };
      for (const int limit : {1, 2, 3, 250}) {
        problem.MaxIter = limit;
        std::vector<Vector> alone = guess, together = guess;
        std::vector<SolveResult> expected;
        std::string aloneLog, togetherLog;
        {
          const LogCapture log;
          for (std::size_t s = 0; s < b.size(); ++s) {
            heading(s);
            expected.push_back(problem.BiCGstabLDistributed(A, alone[s], b[s], l));
          }
          aloneLog = log.str();
        }
        std::vector<SolveResult> results;
        {
          const LogCapture log;
          std::vector<Vector*> x;
          std::vector<const Vector*> rhs;
          for (std::size_t s = 0; s < b.size(); ++s) {
            x.push_back(&together[s]);
            rhs.push_back(&b[s]);
          }
          results = BiCGstabLTogether(problem, A, x, rhs, l, heading);
          togetherLog = log.str();
        }
        SCOPED_TRACE((scattered ? "scattered, l " : "blocks, l ") + std::to_string(l) +
                     ", MaxIter " + std::to_string(limit));
        ASSERT_EQ(results.size(), expected.size());
        for (std::size_t s = 0; s < b.size(); ++s) {
          SCOPED_TRACE("system " + std::to_string(s));
          EXPECT_EQ(Bits(results[s].x), Bits(expected[s].x));
          EXPECT_EQ(Bits(together[s]), Bits(alone[s]));
          EXPECT_EQ(Bits(results[s].error), Bits(expected[s].error));
          EXPECT_EQ(results[s].iterations, expected[s].iterations);
          EXPECT_EQ(results[s].stop, expected[s].stop);
        }
        EXPECT_EQ(togetherLog, aloneLog);
        if (limit == 250) {
          EXPECT_TRUE(results[0].Converged());
          EXPECT_TRUE(results[3].Converged());
          EXPECT_EQ(results[1].iterations, 0);
          EXPECT_EQ(results[2].stop, SolveStop::NonFinite);
        }
      }
      sparseLayout = nullptr;
    }
  }
}

// Row structures left from an earlier layout stop the solve on every process at once, before any
// exchange, whichever processes notice.
TEST(SolverLayout, StaleRowStructuresStopEveryProcess) {
  if (worldSize < 2) GTEST_SKIP() << "one process has no ghosts";
  const Layout layout(false);
  const TestSystem system = SkewedPoissonSystem(5);
  ParallelProblem problem;
  problem.problemComm = layout.comm;
  problem.partCount = worldSize;
  BuildDistributedLayout(problem, system.rows, ScatteredParts(system.Size(), worldSize));
  SetSparseLayout(problem);
  SparseMatrix A;
  A.Init(0, false);
  for (const int i : problem.ownedNodes[static_cast<std::size_t>(ParallelProblem::Me())]) {
    for (const int j : problem.RowColumns(i)) A.Set(i, j, system.entry(i, j));
  }
  A.distributedRows = problem.BuildRowStructure(A);
  BuildDistributedLayout(problem, system.rows, BlockParts(system.Size(), worldSize, true));
  Vector x(static_cast<std::size_t>(system.Size()), 0.0), b(x.size(), 1.0);
  EXPECT_THROW(problem.BiCGstabDistributed(A, x, b), std::logic_error);
  EXPECT_THROW(problem.BiCGstabLDistributed(A, x, b, 2), std::logic_error);
  sparseLayout = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Members, SolverIdentity,
    testing::Values(Case{"Plain", 0, false, true}, Case{"PlainBlocksLastEmpty", 0, false, false},
                    Case{"PlainReversedRanks", 0, true, true}, Case{"L2", 2, false, true},
                    Case{"L2ReversedRanks", 2, true, true},
                    Case{"L3BlocksLastEmpty", 3, false, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
