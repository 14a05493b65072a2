/*
 * Checks matrix sums, scalings and products on three storage forms: dense, hash rows, and rows
 * distributed over the processes. Small integer matrices with hand-computed results cover the
 * first two, and counting stored entries shows that exact zeros leave no entry behind. The
 * distributed tests share a fixture that partitions a 64-node Poisson system, and each process
 * checks its own part, with the serial hash product as reference for the distributed one.
 */
#include <gtest/gtest.h>

#include "MpiProblem.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/SparseMatrix.h"

namespace {

SparseMatrix Hash(unsigned n, const std::vector<std::tuple<int, int, double>>& entries) {
  SparseMatrix A(n, true);
  for (const auto& [i, j, v] : entries) A.Set(i, j, v);
  return A;
}

// Counts map entries whatever their value, so a stored zero shows up here although Get would
// return 0.0 for it just as for an absent entry.
std::size_t StoredEntries(const SparseMatrix& A) {
  std::size_t count = 0;
  for (const auto& row : A.hashRows) count += row.size();
  return count;
}

TEST(DenseAlgebra, SumsScalesAndProducts) {
  const DenseMatrix A = {{1, 2}, {3, 4}};
  const DenseMatrix B = {{10, 20, 99}, {30, 40, 99}, {99, 99, 99}};  // extra rows/columns unread
  EXPECT_EQ(ParallelProblem::DenseAdd(A, B), (DenseMatrix{{11, 22}, {33, 44}}));
  EXPECT_EQ(ParallelProblem::DenseScale(A, -2.0), (DenseMatrix{{-2, -4}, {-6, -8}}));
  // The third vector entry has no matching column and must not count: 1 - 2 = -1 and 3 - 4 = -1.
  EXPECT_EQ(ParallelProblem::DenseTimesVector(A, {1.0, -1.0, 5.0}), (std::vector<double>{-1, -1}));
  EXPECT_EQ(ParallelProblem::VecMultiply({1, 2, 3, 4, 5}, {2, 2, 2}),
            (std::vector<double>{2, 4, 6}));
}

TEST(SparseAlgebra, SumOfOppositesAndScaleByZeroStoreNothing) {
  const SparseMatrix A = Hash(3, {{0, 0, 1.5}, {0, 2, -2.0}, {2, 1, 4.0}});
  EXPECT_EQ(StoredEntries(ParallelProblem::SparseAdd(A, ParallelProblem::SparseScale(A, -1.0))),
            0u);
  EXPECT_EQ(StoredEntries(ParallelProblem::SparseScale(A, 0.0)), 0u);
  const SparseMatrix B = Hash(3, {{0, 0, 0.5}, {1, 1, 1.0}});
  const SparseMatrix C = ParallelProblem::SparseAdd(A, B);
  EXPECT_EQ(C.Get(0, 0), 2.0);
  EXPECT_EQ(C.Get(1, 1), 1.0);
  EXPECT_EQ(C.Get(0, 2), -2.0);
  // The union of both patterns: (0,0) is shared, (0,2) and (2,1) come from A, (1,1) from B.
  EXPECT_EQ(StoredEntries(C), 4u);
}

TEST(SparseAlgebra, ProductMatchesDenseAndIgnoresColumnsPastSize) {
  const SparseMatrix A = Hash(3, {{0, 0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 0, 4}});
  SparseMatrix B = Hash(3, {{0, 1, 5}, {1, 0, 6}, {1, 2, 7}, {2, 2, 8}});
  B.hashRows[1][3] = 100.0;  // a column at n: outside the product
  const SparseMatrix C = ParallelProblem::SparseMultiply(A, B);
  const DenseMatrix expected = {{12, 5, 14}, {0, 0, 24}, {0, 20, 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(C.Get(i, j), expected[i][j]) << i << "," << j;
  }
  // The loop above stops at column 2, so only this count would reveal a sixth entry, 2 * 100 at
  // (0,3).
  EXPECT_EQ(StoredEntries(C), 5u);
}

TEST(SparseAlgebra, HashProductAndInPlaceUpdate) {
  ParallelProblem problem = WorldProblem();
  SparseMatrix A = Hash(3, {{0, 0, 2}, {0, 2, 1}, {2, 1, -1}});
  EXPECT_EQ(problem.SparseTimesVector(A, {1, 2, 3}), (std::vector<double>{5, 0, -2}));
  const SparseMatrix B = Hash(3, {{0, 0, 1}, {1, 1, 3}});
  problem.SparseAddScaled(A, B, -2.0);
  EXPECT_EQ(A.Get(0, 0), 0.0);
  EXPECT_FALSE(A.hashRows[0].contains(0));  // came out exactly zero: erased
  EXPECT_EQ(A.Get(1, 1), -6.0);
  // Every entry cancels and is erased, so the update must survive removals from the very rows it
  // is reading.
  problem.SparseAddScaled(A, A, -1.0);  // A - A, walking the matrix being changed
  EXPECT_EQ(StoredEntries(A), 0u);
}

class DistributedAlgebra : public testing::Test {
protected:
  void SetUp() override {
    // Must come first: it sets worldSize, which SlabParts needs for the partition.
    problem = WorldProblem();
    BuildDistributedLayout(problem, poisson::Pattern(n), poisson::SlabParts(n, worldSize));
    SetSparseLayout(problem);
    problem.partitionReady = true;
  }
  // The global pointer outlives the fixture, so it is cleared before problem is destroyed.
  void TearDown() override { sparseLayout = nullptr; }
  static constexpr int n = 4;
  ParallelProblem problem;
};

TEST_F(DistributedAlgebra, ProductFillsOwnedRowsOnly) {
  SparseMatrix A(0, false);
  poisson::FillDistributed(A, problem);
  std::vector<double> v(64);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.25 * static_cast<double>(i % 7) - 1.0;
  const std::vector<double> serial = problem.SparseTimesVector(poisson::HashMatrix(n), v);
  const std::vector<double> y = problem.SparseTimesVector(A, v);
  for (int i = 0; i < 64; ++i) {
    if (problem.OwnerOf(i) == worldRank) {
      // Compared within a few units in the last place, since the two forms may add a row's terms
      // in different orders.
      EXPECT_DOUBLE_EQ(y[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)]) << i;
    } else {
      EXPECT_EQ(y[static_cast<std::size_t>(i)], 0.0) << i;
    }
  }
  problem.partitionReady = false;  // before the partition: no distributed product
  EXPECT_EQ(problem.SparseTimesVector(A, v), std::vector<double>(64, 0.0));
}

TEST_F(DistributedAlgebra, InPlaceUpdateCombinesRawSlots) {
  SparseMatrix A(0, false);
  SparseMatrix B(0, false);
  poisson::FillDistributed(A, problem);
  poisson::FillDistributed(B, problem);
  B.rowScale.assign(B.rowScale.size(), 10.0);  // raw slots: the scaling is not applied
  problem.SparseAddScaled(A, B, 0.5);
  for (const int i : problem.ownedNodes[static_cast<std::size_t>(worldRank)]) {
    for (const int j : problem.RowColumns(i)) {
      // Equal raw values give a + 0.5a = 1.5a exactly; applying B's factor of 10 would change the
      // result.
      EXPECT_EQ(A.Get(i, j, true), 1.5 * poisson::Entry(i, j));
    }
  }
}

}  // namespace
