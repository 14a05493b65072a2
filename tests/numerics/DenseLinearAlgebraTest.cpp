// The dense inverse, product and solve through LAPACK (one process) and ScaLAPACK (a process grid)
// against answers known in closed form and against the row-ordered elimination the surface solver
// used before. Small blocks spread a small matrix over every process of the grid, with a block
// count that the grid's rows and columns do not divide.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "MpiProblem.h"
#include "core/ParallelProblem.h"
#include "core/ProcessLayout.h"
#include "numerics/DenseLinearAlgebra.h"
#include "support/LogCapture.h"

// OpenBLAS's own report of its thread count.
extern "C" int openblas_get_num_threads();

namespace {

// Every process of the job shares the dense work, in blocks of `block`.
class DenseAlgebra : public testing::TestWithParam<int> {
protected:
  void Deal(int n) {
    problem = DealOverWorld(n);
    problem.denseBlock = GetParam();
  }
  void TearDown() override { ReleaseWorldInversion(); }
  bool Root() const { return worldRank == rootRank; }
  ParallelProblem problem;
};

DenseMatrix Square(int n, double value = 0.0) {
  return DenseMatrix(static_cast<std::size_t>(n),
                     std::vector<double>(static_cast<std::size_t>(n), value));
}

// The second-difference matrix tridiag(-1, 2, -1): its inverse is min(i, j) (n + 1 - max(i, j)) /
// (n + 1), counting from 1.
DenseMatrix SecondDifference(int n) {
  DenseMatrix K = Square(n);
  for (int i = 0; i < n; ++i) {
    K[i][i] = 2.0;
    if (i > 0) K[i][i - 1] = -1.0;
    if (i + 1 < n) K[i][i + 1] = -1.0;
  }
  return K;
}

double SecondDifferenceInverse(int n, int i, int j) {
  const double a = std::min(i, j) + 1, b = std::max(i, j) + 1;
  return a * (n + 1 - b) / (n + 1);
}

// Non-symmetric, with each row's largest entry off the diagonal, so pivoting must move every row.
DenseMatrix Shifted(int n) {
  DenseMatrix M = Square(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) M[i][j] = 0.3 / (1.0 + i + 2.0 * j) + 0.01 * std::sin(i * j + 1.0);
    M[i][(i + 3) % n] += 5.0 + 0.1 * i;
  }
  return M;
}

DenseMatrix Waves(int rows, int columns, double phase) {
  DenseMatrix A(static_cast<std::size_t>(rows),
                std::vector<double>(static_cast<std::size_t>(columns)));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) A[i][j] = std::sin(phase + i + 3.0 * j) + 0.1 * (i == j);
  }
  return A;
}

// Column c of M^-1 by the row-ordered elimination, as row c.
DenseMatrix InverseByElimination(const DenseMatrix& M) {
  const std::size_t n = M.size();
  DenseMatrix X(n);
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> e(n, 0.0);
    e[c] = 1.0;
    X[c] = ParallelProblem::DenseGaussEliminate(M, e).x;
  }
  return X;
}

double LargestMagnitude(const DenseMatrix& M) {
  double largest = 0.0;
  for (const auto& row : M) {
    for (const double v : row) largest = std::max(largest, std::abs(v));
  }
  return largest;
}

// Entry by entry within `relative` of the larger matrix entry.
void ExpectClose(const DenseMatrix& got, const DenseMatrix& want, double relative) {
  ASSERT_EQ(got.size(), want.size());
  const double tolerance = relative * LargestMagnitude(want);
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << i;
    for (std::size_t j = 0; j < want[i].size(); ++j) {
      EXPECT_NEAR(got[i][j], want[i][j], tolerance) << i << ", " << j;
    }
  }
}

DenseMatrix Transposed(const DenseMatrix& A) {
  if (A.empty()) return {};
  DenseMatrix T(A[0].size(), std::vector<double>(A.size()));
  for (std::size_t i = 0; i < A.size(); ++i) {
    for (std::size_t j = 0; j < A[i].size(); ++j) T[j][i] = A[i][j];
  }
  return T;
}

DenseMatrix Product(const DenseMatrix& A, const DenseMatrix& B) {
  DenseMatrix C(A.size(), std::vector<double>(B[0].size(), 0.0));
  for (std::size_t i = 0; i < A.size(); ++i) {
    for (std::size_t l = 0; l < B.size(); ++l) {
      for (std::size_t j = 0; j < B[0].size(); ++j) C[i][j] += A[i][l] * B[l][j];
    }
  }
  return C;
}

// 41 rows in blocks of 4 make 11 blocks: no grid of 2, 3 or 4 processes deals them evenly. In
// blocks of 64 the whole matrix is one block and every process but one holds nothing.
TEST_P(DenseAlgebra, InverseOfTheSecondDifferenceMatrixIsItsClosedForm) {
  const int n = 41;
  Deal(n);
  LogCapture log;
  const DenseMatrix X =
      problem.DenseInvertApproximate(Root() ? SecondDifference(n) : DenseMatrix());
  if (!Root()) {
    EXPECT_TRUE(X.empty());
    return;
  }
  ASSERT_EQ(X.size(), static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(X[c][i], SecondDifferenceInverse(n, i, c), 1e-12 * n) << i << ", " << c;
    }
  }
}

// The inverse, the product and the product with the inverse agree with the row-ordered
// elimination and a plain triple loop to 1e-10 of the largest entry (partial pivoting may round
// the last digits differently).
TEST_P(DenseAlgebra, AgreesWithTheEliminationOnAPivotingMatrix) {
  const int n = 37;
  Deal(n);
  LogCapture log;
  const DenseMatrix M = Shifted(n);
  const DenseMatrix A = Waves(n, n, 0.7);
  const DenseMatrix byElimination = InverseByElimination(M);
  const DenseMatrix X = problem.DenseInvertApproximate(M);
  DenseMatrix a = A, x = X;
  const DenseMatrix AX = problem.DenseMultiply(a, x);
  DenseMatrix a2 = A, m2 = M;
  const DenseMatrix AinvM = problem.DenseTimesInverse(a2, m2);
  EXPECT_TRUE(a2.empty() && m2.empty());
  if (!Root()) {
    EXPECT_TRUE(X.empty() && AX.empty() && AinvM.empty());
    return;
  }
  ExpectClose(X, byElimination, 1e-10);
  // DenseMultiply gives A X^T; with X's rows the inverse's columns that is A M^-1.
  const DenseMatrix expected = Product(A, Transposed(byElimination));
  ExpectClose(AX, Product(A, Transposed(X)), 1e-13);
  ExpectClose(AinvM, expected, 1e-10);
  ExpectClose(Product(AinvM, M), A, 1e-12);
}

// Rectangular operands in every transposition, and a solve with fewer right-hand sides than
// unknowns, through the panel interface the surface matrices use.
TEST_P(DenseAlgebra, RectangularProductsAndSolves) {
  UseWorldLayout();
  const int block = GetParam();
  const bool root = worldRank == rootRank;
  const int m = 13, n = 9, k = 21;
  for (const char ta : {'N', 'T'}) {
    for (const char tb : {'N', 'T'}) {
      const DenseMatrix opA = Waves(m, k, 0.1), opB = Waves(k, n, 2.3);
      // Stored column-major, so stored A = op(A) for 'N' and op(A)^T for 'T'.
      const DenseMatrix A = ta == 'N' ? opA : Transposed(opA);
      const DenseMatrix B = tb == 'N' ? opB : Transposed(opB);
      auto fill = [](const DenseMatrix& S) {
        return [&S](int first, int width, double* panel) {
          for (int c = 0; c < width; ++c) {
            for (std::size_t r = 0; r < S.size(); ++r) panel[r + c * S.size()] = S[r][first + c];
          }
        };
      };
      DenseMatrix C = Square(0);
      C.assign(static_cast<std::size_t>(m), std::vector<double>(static_cast<std::size_t>(n), 0.0));
      int taken = 0;
      dense::Multiply(
          MPI_COMM_WORLD, rootRank, ta, tb, m, n, k, fill(A), fill(B),
          [&](int first, int width, const double* panel) {
            for (int c = 0; c < width; ++c) {
              for (int r = 0; r < m; ++r) C[r][first + c] = panel[r + c * m];
            }
            taken += width;
          },
          block);
      if (root) {
        EXPECT_EQ(taken, n);
        ExpectClose(C, Product(opA, opB), 1e-14);
      } else {
        EXPECT_EQ(taken, 0);
      }
    }
  }
  // op(M) X = B for both transpositions, with 7 right-hand sides and with 70 (in blocks of 4, at
  // least four blocks on every process of the largest job: solved by whole columns, with the
  // factors shared in memory and sent as messages).
  const int size = 41;
  for (const bool share : {true, false})
    for (const int rhs : {7, 70}) {
      SCOPED_TRACE(share ? "shared" : "messages");
      dense::SharePanelsOnOneHost(share);
      const DenseMatrix M = Shifted(size), B = Waves(size, rhs, 1.1);
      for (const char t : {'N', 'T'}) {
        DenseMatrix X(static_cast<std::size_t>(size), std::vector<double>(rhs, 0.0));
        const int pivot = dense::Solve(
            MPI_COMM_WORLD, rootRank, t, size, rhs,
            [&](int first, int width, double* panel) {
              for (int c = 0; c < width; ++c) {
                for (int r = 0; r < size; ++r) panel[r + c * size] = M[r][first + c];
              }
            },
            [&](int first, int width, double* panel) {
              for (int c = 0; c < width; ++c) {
                for (int r = 0; r < size; ++r) panel[r + c * size] = B[r][first + c];
              }
            },
            [&](int first, int width, const double* panel) {
              for (int c = 0; c < width; ++c) {
                for (int r = 0; r < size; ++r) X[r][first + c] = panel[r + c * size];
              }
            },
            block);
        EXPECT_EQ(pivot, 0);
        if (root) ExpectClose(Product(t == 'N' ? M : Transposed(M), X), B, 1e-12);
      }
    }
  dense::SharePanelsOnOneHost(true);
}

// Every process fills its own blocks of A and B in place: each entry is filled exactly once and
// lands where the solve reads it (a block placed at another block's rows or columns, or A and B
// swapped, gives another X), and the answer reaches the root alone, column by column.
TEST_P(DenseAlgebra, SolveOfBlocksFilledInPlace) {
  UseWorldLayout();
  const int block = GetParam();
  const bool root = worldRank == rootRank;
  for (const bool share : {true, false})
    for (const int size : {1, 41, 70}) {
      SCOPED_TRACE(share ? "shared" : "messages");
      dense::SharePanelsOnOneHost(share);
      const DenseMatrix M = Shifted(size), B = Waves(size, size, 0.4);
      DenseMatrix filled = Square(size);
      dense::SpreadSolve system(MPI_COMM_WORLD, rootRank, size, block);
      EXPECT_EQ(system.Size(), size);
      system.Fill([&](int firstRow, int rows, int firstColumn, int columns, double* a, double* b,
                      int leading) {
        EXPECT_GE(leading, rows);
        for (int c = 0; c < columns; ++c) {
          for (int r = 0; r < rows; ++r) {
            a[r + c * leading] = M[firstRow + r][firstColumn + c];
            b[r + c * leading] = B[firstRow + r][firstColumn + c];
            filled[firstRow + r][firstColumn + c] += 1.0;
          }
        }
      });
      // Every entry once over all the processes.
      for (auto& row : filled) {
        MPI_Allreduce(MPI_IN_PLACE, row.data(), size, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
      }
      EXPECT_EQ(filled, Square(size, 1.0));
      DenseMatrix X = Square(size);
      int taken = 0;
      const int pivot = system.Solve('N', [&](int first, int width, const double* panel) {
        for (int c = 0; c < width; ++c) {
          for (int r = 0; r < size; ++r) X[r][first + c] = panel[r + c * size];
        }
        taken += width;
      });
      EXPECT_EQ(pivot, 0);
      EXPECT_EQ(taken, root ? size : 0);
      if (root) ExpectClose(Product(M, X), B, 1e-12);
    }
  dense::SharePanelsOnOneHost(true);
}

// A column of zeros makes the system singular: the solve over every process, and the one of
// blocks filled in place, name the first zero pivot (that column's row, 1-based) on every process.
// A lone unknown is the whole matrix on one process of the grid, the others holding nothing.
TEST_P(DenseAlgebra, SingularSystemsReportTheirFirstZeroPivotEverywhere) {
  UseWorldLayout();
  const int block = GetParam();
  struct Case {
    int size;
    int zeroColumn;
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{41, 0}, Case{41, 17}, Case{41, 40}}) {
    SCOPED_TRACE(std::to_string(c.size) + " unknowns, column " + std::to_string(c.zeroColumn));
    DenseMatrix M = Shifted(c.size);
    for (auto& row : M) row[c.zeroColumn] = 0.0;
    const auto fillM = [&](int first, int width, double* panel) {
      for (int col = 0; col < width; ++col) {
        for (int r = 0; r < c.size; ++r) panel[r + col * c.size] = M[r][first + col];
      }
    };
    const auto fillOnes = [&](int, int width, double* panel) {
      std::fill_n(panel, static_cast<std::size_t>(width) * c.size, 1.0);
    };
    const auto ignore = [](int, int, const double*) {};
    EXPECT_EQ(
        dense::Solve(MPI_COMM_WORLD, rootRank, 'N', c.size, 1, fillM, fillOnes, ignore, block),
        c.zeroColumn + 1);
    dense::SpreadSolve system(MPI_COMM_WORLD, rootRank, c.size, block);
    system.Fill([&](int firstRow, int rows, int firstColumn, int columns, double* a, double* b,
                    int leading) {
      for (int col = 0; col < columns; ++col) {
        for (int r = 0; r < rows; ++r) {
          a[r + col * leading] = M[firstRow + r][firstColumn + col];
          b[r + col * leading] = 1.0;
        }
      }
    });
    EXPECT_EQ(system.Solve('N', ignore), c.zeroColumn + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DenseAlgebra, testing::Values(4, 64));

// The OpenBLAS threads of a process: an equal share of the cores that the processes on its host
// have between them, never more than its own mask, at least one.
TEST(BlasThreads, AShareOfTheCoresOfTheProcessesOnTheHost) {
  struct Case {
    const char* name;
    int own, host, processes, threads;
  };
  const Case cases[] = {
      {"one process on every core of 8", 8, 8, 1, 8},
      {"one process bound to 2 cores", 2, 2, 1, 2},
      {"two processes sharing 8 cores", 8, 8, 2, 4},
      {"three processes sharing 8 cores", 8, 8, 3, 2},
      {"four processes, each bound to its own 2 of 8", 2, 8, 4, 2},
      {"two processes bound to the same core", 1, 1, 2, 1},
      {"more processes than cores", 8, 8, 16, 1},
      {"bound to 2 cores beside another process on 14", 2, 16, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dense::BlasThreadsFor(c.own, c.host, c.processes), c.threads) << c.name;
  }
  // Of that share, a small system takes one thread: the 129 unknowns of a surface of 128
  // dielectric elements ran 300 times slower on 8 threads than on one.
  struct Size {
    int share, unknowns, threads;
  };
  for (const Size c : {Size{8, 1, 1}, Size{8, 129, 1}, Size{8, 513, 2}, Size{8, 1025, 4},
                       Size{8, 100000, 8}, Size{1, 100000, 1}, Size{3, 1025, 3}}) {
    EXPECT_EQ(dense::BlasThreadsForSize(c.share, c.unknowns), c.threads)
        << c.unknowns << " unknowns, " << c.share << " threads at most";
  }
}

// The masks of this job's processes (all on one host) set the thread count, and the solution of
// a system large enough for two threads does not depend on it beyond rounding (OpenBLAS splits its
// kernels' edges by the thread count, so the last bits may differ).
TEST(BlasThreads, FollowTheAffinityMasksAndLeaveTheResultsAlone) {
  UseWorldLayout();
  if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr) {
    GTEST_SKIP() << "OPENBLAS_NUM_THREADS decides the thread count";
  }
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &original)) cores.push_back(c);
  }
  // The same mask on every process.
  int fewest = static_cast<int>(cores.size());
  MPI_Allreduce(MPI_IN_PLACE, &fewest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  cores.resize(static_cast<std::size_t>(fewest));
  struct Case {
    const char* name;
    std::vector<int> mask;
    int threads;
  };
  std::vector<Case> cases = {{"every core, shared", cores, std::max(1, fewest / worldSize)}};
  if (fewest >= worldSize) {
    cases.push_back({"one core of its own each", {cores[static_cast<std::size_t>(worldRank)]}, 1});
  }
  if (fewest >= 2 * worldSize) {
    const auto pair = static_cast<std::size_t>(2 * worldRank);
    cases.push_back({"two cores of its own each", {cores[pair], cores[pair + 1]}, 2});
  }
  const int n = 600, k = 3;
  const DenseMatrix M = Shifted(n), B = Waves(n, k, 0.7);
  std::vector<double> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const int core : c.mask) CPU_SET(core, &mask);
    ASSERT_EQ(sched_setaffinity(0, sizeof(mask), &mask), 0);
    EXPECT_EQ(dense::ChooseBlasThreads(MPI_COMM_WORLD), c.threads);
    std::vector<double> x(static_cast<std::size_t>(n * k), 0.0);
    const int pivot = dense::Solve(
        MPI_COMM_WORLD, rootRank, 'N', n, k,
        [&](int from, int width, double* panel) {
          for (int col = 0; col < width; ++col) {
            for (int r = 0; r < n; ++r) panel[r + col * n] = M[r][from + col];
          }
        },
        [&](int from, int width, double* panel) {
          for (int col = 0; col < width; ++col) {
            for (int r = 0; r < n; ++r) panel[r + col * n] = B[r][from + col];
          }
        },
        [&](int from, int width, const double* panel) {
          std::copy_n(panel, static_cast<std::size_t>(width * n), x.begin() + from * n);
        });
    EXPECT_EQ(pivot, 0);
    // Two threads for the 600 unknowns on a lone process; over a grid each process works on
    // blocks of 300 unknowns a side or fewer, on one.
    EXPECT_EQ(openblas_get_num_threads(), worldSize == 1 ? std::min(c.threads, 2) : 1);
    if (first.empty()) first = x;
    if (worldRank == rootRank) {
      const double largest =
          std::abs(*std::max_element(first.begin(), first.end(),
                                     [](double a, double b) { return std::abs(a) < std::abs(b); }));
      for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], first[i], 1e-13 * largest) << i;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
  dense::ChooseBlasThreads(MPI_COMM_WORLD);
}

// The LU solve of a surface step agrees with the row-ordered elimination, and both report the
// first zero pivot of a singular system without dividing by it.
TEST(DenseLuSolve, AgreesWithTheEliminationAndReportsAZeroPivot) {
  const int n = 29;
  const DenseMatrix M = Shifted(n);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.3 * i);
  LogCapture log;
  const GaussResult lu = ParallelProblem::DenseLuSolve(M, b);
  const GaussResult eliminated = ParallelProblem::DenseGaussEliminate(M, b);
  ASSERT_TRUE(lu.Solved() && eliminated.Solved());
  for (int i = 0; i < n; ++i) EXPECT_NEAR(lu.x[i], eliminated.x[i], 1e-12) << i;

  // Column 2 is zero: the factorisation meets a zero pivot there.
  DenseMatrix singular = SecondDifference(5);
  for (auto& row : singular) row[2] = 0.0;
  const GaussResult failed = ParallelProblem::DenseLuSolve(singular, std::vector<double>(5, 1.0));
  EXPECT_FALSE(failed.Solved());
  EXPECT_EQ(failed.zeroPivotRow, 2);
  EXPECT_EQ(failed.x, std::vector<double>(5, 0.0));
  EXPECT_EQ(log.Count("Gauss elimination: zero pivot in row 2"), 1);
}

}  // namespace
