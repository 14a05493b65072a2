#include <gtest/gtest.h>

#include <vector>

#include "SolverSystems.h"
#include "support/LogCapture.h"

namespace {

SparseMatrix HashOf(const DenseMatrix& A) {
  SparseMatrix S(static_cast<unsigned>(A.size()), true);
  for (std::size_t i = 0; i < A.size(); ++i) {
    for (std::size_t j = 0; j < A.size(); ++j)
      S.Set(static_cast<int>(i), static_cast<int>(j), A[i][j]);
  }
  return S;
}

struct GaussCase {
  const char* name;
  DenseMatrix A;
  std::vector<double> x;  // the exact solution; b = A x
};

// Systems both solvers must solve: a diagonal one (no reordering), one whose rows the ordering
// must swap (a zero on the first diagonal), one whose elimination fills in the sparse rows.
std::vector<GaussCase> Cases() {
  return {
      {"diagonal", {{2, 0, 0}, {0, -4, 0}, {0, 0, 0.5}}, {1, 2, 3}},
      {"reordered", {{0, 1, 2}, {3, 1, 0}, {1, 4, 1}}, {1, -1, 2}},
      {"fill-in", {{4, 1, 1, 1}, {1, 4, 0, 0}, {1, 0, 4, 0}, {1, 0, 0, 4}}, {1, 2, 3, 4}},
  };
}

TEST(GaussElimination, DenseAndSparseSolveTheCases) {
  for (const GaussCase& c : Cases()) {
    std::vector<double> b(c.x.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) {
      for (std::size_t j = 0; j < b.size(); ++j) b[i] += c.A[i][j] * c.x[j];
    }
    const GaussResult dense = ParallelProblem::DenseGaussEliminate(c.A, b);
    const GaussResult sparse = ParallelProblem::SparseGaussEliminate(HashOf(c.A), b);
    ASSERT_TRUE(dense.Solved()) << c.name;
    ASSERT_TRUE(sparse.Solved()) << c.name;
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_NEAR(dense.x[i], c.x[i], 1e-12) << c.name << " dense " << i;
      EXPECT_NEAR(sparse.x[i], c.x[i], 1e-12) << c.name << " sparse " << i;
    }
  }
}

TEST(GaussElimination, PoissonBothFormsAgree) {
  const TestSystem system = PoissonSystem(4);
  std::vector<double> b(64);
  for (int i = 0; i < 64; ++i) b[static_cast<std::size_t>(i)] = 1.0 + 0.1 * (i % 9);
  const GaussResult dense = ParallelProblem::DenseGaussEliminate(system.Dense(), b);
  const GaussResult sparse = ParallelProblem::SparseGaussEliminate(system.Hash(), b);
  ASSERT_TRUE(dense.Solved());
  ASSERT_TRUE(sparse.Solved());
  EXPECT_LT(RelativeDifference(sparse.x, dense.x), 1e-13);
  EXPECT_LT(RelativeDifference(system.Times(dense.x), b), 1e-13);
}

TEST(GaussElimination, EmptySystemGivesEmptySolution) {
  EXPECT_TRUE(ParallelProblem::DenseGaussEliminate({}, {}).x.empty());
  EXPECT_TRUE(ParallelProblem::SparseGaussEliminate(SparseMatrix(0, true), {}).x.empty());
}

// A zero pivot, at the last row (1 x 1 zero matrix) or one that elimination makes (a singular
// matrix whose second pivot cancels), is reported with its row and nothing is divided by it.
TEST(GaussElimination, ZeroPivotIsReported) {
  struct Singular {
    DenseMatrix A;
    std::vector<double> b;
    int row;
  };
  const Singular cases[] = {
      {{{0.0}}, {3.0}, 0},
      {{{2, 4, 1}, {1, 2, 5}, {0, 0, 1}}, {1, 2, 3}, 1},
  };
  for (const Singular& c : cases) {
    for (const bool sparse : {false, true}) {
      LogCapture log;
      const GaussResult r = sparse ? ParallelProblem::SparseGaussEliminate(HashOf(c.A), c.b)
                                   : ParallelProblem::DenseGaussEliminate(c.A, c.b);
      EXPECT_FALSE(r.Solved());
      EXPECT_EQ(r.zeroPivotRow, c.row) << "sparse " << sparse;
      EXPECT_EQ(r.x, std::vector<double>(c.b.size(), 0.0));
      EXPECT_EQ(log.str(), "Gauss elimination: zero pivot in row " + std::to_string(c.row) + "\n");
    }
  }
}

}  // namespace
