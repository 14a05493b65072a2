#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "SolverSystems.h"
#include "core/ProcessLayout.h"
#include "support/LogCapture.h"

namespace {

class ApproximateInverse : public testing::Test {
protected:
  void Deal(int n) { problem = DealOverWorld(n); }
  void TearDown() override { ReleaseWorldInversion(); }
  ParallelProblem problem;
};

// A non-symmetric matrix whose largest entry of row i sits in column (i + 1) mod n, so the row
// ordering has to move every row.
DenseMatrix Shifted(int n) {
  const auto un = static_cast<std::size_t>(n);
  DenseMatrix M(un, std::vector<double>(un, 0.0));
  for (std::size_t i = 0; i < un; ++i) {
    for (std::size_t j = 0; j < un; ++j) M[i][j] = 0.3 / (1.0 + static_cast<double>(i + 2 * j));
    M[i][(i + 1) % un] += 5.0 + 0.1 * static_cast<double>(i);
  }
  return M;
}

TEST_F(ApproximateInverse, DenseInverseRowsAreTheColumnsOfTheInverse) {
  const int n = 23;
  Deal(n);
  const DenseMatrix M = Shifted(n);
  LogCapture log;
  const DenseMatrix X = problem.DenseInvertApproximate(M);
  if (worldRank != rootRank) {
    EXPECT_TRUE(X.empty());
    return;
  }
  ASSERT_EQ(X.size(), static_cast<std::size_t>(n));
  // M times column c of the inverse (row c of X) is e_c.
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int l = 0; l < n; ++l) sum += M[i][l] * X[c][l];
      EXPECT_NEAR(sum, i == c ? 1.0 : 0.0, 1e-12) << i << ", " << c;
    }
  }
}

TEST_F(ApproximateInverse, DenseMultiplyByTheInverseGivesATimesInverse) {
  const int n = 17;
  Deal(n);
  DenseMatrix A(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) A[i][j] = std::sin(1.0 + i + 3.0 * j);
  }
  const DenseMatrix M = Shifted(n);
  LogCapture log;
  DenseMatrix inverse = problem.DenseInvertApproximate(M);
  DenseMatrix a = A;
  const DenseMatrix C = problem.DenseMultiply(a, inverse);
  if (worldRank != rootRank) {
    EXPECT_TRUE(C.empty());
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(inverse.empty());
    return;
  }
  // (A M^-1) M = A.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int l = 0; l < n; ++l) sum += C[i][l] * M[l][j];
      EXPECT_NEAR(sum, A[i][j], 1e-12) << i << ", " << j;
    }
  }
}

// Progress: period (steps) / 50 + 1 by integer division, percentage with no decimals.
TEST_F(ApproximateInverse, DenseProgressLines) {
  const int n = 120;
  Deal(n);
  LogCapture log;
  problem.DenseInvertApproximate(Shifted(n));
  std::vector<std::string> elimination, solves;
  for (const std::string& line : log.Lines()) {
    if (line.rfind("Matrix inversion part b: ", 0) == 0) elimination.push_back(line);
    if (line.rfind("Matrix inversion approximate: ", 0) == 0) solves.push_back(line);
  }
  // 119 pivot rows, period 3: steps 0, 3, ..., 117.
  ASSERT_EQ(elimination.size(), 40u);
  EXPECT_EQ(elimination[0], "Matrix inversion part b: 0%");
  EXPECT_EQ(elimination[1], "Matrix inversion part b: 3%");  // 3 x 100 / 119 = 2.52
  EXPECT_EQ(elimination.back(), "Matrix inversion part b: 98%");
  const std::size_t own = problem.ownSolveItems.size();
  EXPECT_EQ(solves.size(), (own + own / 50) / (own / 50 + 1));
  *logStream << 2.5;
  EXPECT_EQ(log.Lines().back(), "2");  // the log keeps the fixed, no-decimal format
}

TEST_F(ApproximateInverse, DenseInverseOfOneValue) {
  Deal(1);
  LogCapture log;
  const DenseMatrix X = problem.DenseInvertApproximate({{4.0}});
  if (worldRank == rootRank) {
    ASSERT_EQ(X.size(), 1u);
    EXPECT_EQ(X[0][0], 0.25);
  }
  for (const std::string& line : log.Lines())
    EXPECT_EQ(line.find("part b"), std::string::npos) << line;
}

TEST_F(ApproximateInverse, OutsideTheCommunicatorNothingIsComputed) {
  Deal(3);
  matrixInversionComm = MPI_COMM_NULL;
  DenseMatrix a = Shifted(3), b = Shifted(3);
  EXPECT_TRUE(problem.DenseInvertApproximate(Shifted(3)).empty());
  EXPECT_TRUE(problem.DenseMultiply(a, b).empty());
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  const SparseMatrix M = PoissonSystem(2).Hash();
  const SparseMatrix copy = problem.SparseInvertApproximate(M);
  EXPECT_EQ(copy.hashRows, M.hashRows);
}

DenseMatrix DenseOf(const SparseMatrix& S) {
  DenseMatrix D(S.size, std::vector<double>(S.size, 0.0));
  for (std::size_t i = 0; i < S.size; ++i) {
    for (const auto& [j, v] : S.hashRows[i]) D[i][static_cast<std::size_t>(j)] = v;
  }
  return D;
}

// Systems without fill-in (tridiagonal, also one whose first two rows the ordering swaps back):
// the sparse inverse is the inverse, M A = I.
TEST_F(ApproximateInverse, SparseInverseWithoutFillInIsExact) {
  const int n = 12;
  SparseMatrix T(n, true), swapped(n, true);
  for (int i = 0; i < n; ++i) {
    T.Set(i, i, 4.0 + 0.1 * i);
    if (i > 0) T.Set(i, i - 1, -1.0 - 0.05 * i);
    if (i + 1 < n) T.Set(i, i + 1, -0.7);
  }
  swapped = T;
  std::swap(swapped.hashRows[0], swapped.hashRows[1]);
  for (const SparseMatrix* M : {&T, &swapped}) {
    Deal(n);
    LogCapture log;
    // Only the root's matrix counts: the others pass an empty one and work on the root's.
    const SparseMatrix A = problem.SparseInvertApproximate(worldRank == 0 ? *M : SparseMatrix());
    const DenseMatrix m = DenseOf(*M), a = DenseOf(A);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int l = 0; l < n; ++l) sum += m[i][l] * a[l][j];
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12) << i << ", " << j;
      }
    }
  }
}

// With fill-in dropped the result inverts the incomplete factors L U, and L U equals M on every
// entry M stores: so A^-1 agrees with M on M's sparsity.
TEST_F(ApproximateInverse, SparseInverseMatchesOnTheKeptSparsity) {
  const TestSystem system = SkewedPoissonSystem(3);
  const int n = system.Size();
  Deal(n);
  const SparseMatrix M = system.Hash();
  LogCapture log;
  const DenseMatrix a = DenseOf(problem.SparseInvertApproximate(M));
  const DenseMatrix m = system.Dense();
  // F = A^-1, column by column.
  DenseMatrix F(n, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    e[j] = 1.0;
    const GaussResult column = ParallelProblem::DenseGaussEliminate(a, e);
    ASSERT_TRUE(column.Solved());
    for (int i = 0; i < n; ++i) F[i][j] = column.x[i];
  }
  double offPattern = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (m[i][j] != 0.0) {
        EXPECT_NEAR(F[i][j], m[i][j], 1e-10) << i << ", " << j;
      } else {
        offPattern = std::max(offPattern, std::abs(F[i][j]));
      }
    }
  }
  EXPECT_GT(offPattern, 0.0);  // fill-in was indeed dropped, so this is no exact inverse
  // Each process solves only the columns dealt to it: one progress line per own column (fewer
  // than 50), the last at (k - 1) x 100 / k of its k columns, rounded (26 x 100 / 27 on one
  // process).
  const auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Matrix inversion part a: 0%");
  const std::size_t own = problem.ownSolveItems.size();
  ASSERT_GT(own, 0U);
  std::ostringstream last;
  last << "Matrix inversion part c approximate: "
       << std::lround(static_cast<double>(own - 1) * 100.0 / static_cast<double>(own)) << "%";
  EXPECT_EQ(lines.back(), last.str());
  const auto solveLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Matrix inversion part c approximate: ", 0) == 0;
  });
  EXPECT_EQ(static_cast<std::size_t>(solveLines), own);
}

}  // namespace
