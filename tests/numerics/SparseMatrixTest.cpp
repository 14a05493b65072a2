/*
 * Checks the sparse matrix in its two storage forms: hash rows that gain and lose entries freely,
 * and distributed rows whose slots are fixed by a layout. The hash tests build small matrices on
 * their own and read them back through Get, GetLine and the raw row maps. The distributed tests
 * share a fixture that lays a 27-node Poisson pattern over MPI_COMM_WORLD and publishes it before
 * a test constructs its matrix. Which rows exist then depends on the process, so these tests work
 * from the nodes their own process owns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "MpiProblem.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/SparseMatrix.h"

namespace {

// Rows and the column lookup have to change together: erasing (1, 2) must also take row 1 out of
// the set for column 2, leaving {3}. NaN compares unequal to zero, so it counts as a value; the
// final read passes true and would throw if the entry had been dropped.
TEST(SparseMatrixHash, ZeroErasesAndNanIsStored) {
  SparseMatrix A(4, true);
  A.Set(1, 2, 0.0);  // missing entry: nothing happens
  EXPECT_TRUE(A.hashRows[1].empty());
  A.Set(1, 2, 3.5);
  A.Set(3, 2, 1.0);
  EXPECT_EQ(RowsWithColumn(A, 2), (std::set<int>{1, 3}));
  A.Set(1, 2, 0.0);
  EXPECT_EQ(A.Get(1, 2, false), 0.0);
  EXPECT_FALSE(A.hashRows[1].contains(2));
  EXPECT_EQ(RowsWithColumn(A, 2), (std::set<int>{3}));
  A.Set(0, 0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(A.Get(0, 0, true)));
}

// With false as its last argument, Get reads a missing entry as zero; with true the caller claims
// the entry exists and a missing one throws. A row past the end throws even with false.
TEST(SparseMatrixHash, OutOfRangeReadsThrow) {
  SparseMatrix A(3, true);
  EXPECT_THROW(A.Get(5, 0, false), std::out_of_range);
  EXPECT_THROW(A.Get(1, 1, true), std::out_of_range);  // known, but missing
  EXPECT_THROW(A.Set(3, 0, 1.0), std::out_of_range);
}

TEST(SparseMatrixHash, InitKeepsRowsAndResetsLifecycle) {
  SparseMatrix A(3, true);
  A.Set(0, 1, 1.0);
  A.Set(2, 2, 2.0);
  A.Init(2, true);  // shrinks to the first two rows, keeping them
  EXPECT_EQ(A.size, 2u);
  EXPECT_EQ(A.Get(0, 1), 1.0);
  // The scale arrays hold one value more than the size: 3 for size 2, and 6 for size 5 below.
  EXPECT_EQ(A.rowScale.size(), 3u);
  A.Init(5, true);
  EXPECT_EQ(A.Get(0, 1), 1.0);
  EXPECT_EQ(A.columnScale.size(), 6u);
  // Clear drops the rows but leaves the size at 5, so Init has to build the rows again before the
  // next Set.
  A.Clear();
  EXPECT_EQ(A.size, 5u);
  EXPECT_TRUE(A.hashRows.empty());
  A.Init(5, true);
  A.Set(4, 4, 1.0);
  EXPECT_EQ(A.Get(4, 4), 1.0);
}

TEST(SparseMatrixHash, LinesHaveSizePlusOneValues) {
  SparseMatrix A(3, true);
  A.Set(1, 0, 2.0);
  A.Set(1, 2, 4.0);
  EXPECT_EQ(A.GetLine(1, false), (std::vector<double>{2.0, 0.0, 4.0, 0.0}));
  // The flag selects a column instead of a row: column 0 holds only the 2.0 of row 1, so that
  // value appears at index 1.
  EXPECT_EQ(A.GetLine(0, true), (std::vector<double>{0.0, 2.0, 0.0, 0.0}));
  SparseMatrix B(3, true);
  B.SetLine(2, A.GetLine(1, false), false);  // the trailing 0.0 writes nothing
  EXPECT_EQ(B.GetLine(2, false), A.GetLine(1, false));
  // A line without the extra trailing value is accepted too; reading it back still gives four
  // values.
  B.SetLine(0, {1.0, 0.0, 3.0}, true);
  EXPECT_EQ(B.GetLine(0, true), (std::vector<double>{1.0, 0.0, 3.0, 0.0}));
}

TEST(SparseMatrixHash, ReadsApplyScaling) {
  SparseMatrix A(2, true);
  A.Set(0, 1, 3.0);
  A.rowScale[0] = 2.0;
  A.columnScale[1] = 5.0;
  // The stored 3.0 times row scale 2.0 times column scale 5.0 gives exactly 30.0.
  EXPECT_EQ(A.Get(0, 1, true), 30.0);
  EXPECT_EQ(A.hashRows[0].at(1), 3.0);  // stored unscaled
}

TEST(SparseMatrixHash, CopiesAreIndependent) {
  SparseMatrix A(2, true);
  A.Set(0, 0, 1.0);
  A.distributedRows.rows = {0};
  A.distributedRows.start = {0, 1};
  A.distributedRows.localEnd = {1};
  A.distributedRows.columns = {0};
  A.distributedRows.values = {1.0};
  SparseMatrix B(A);
  SparseMatrix C;
  C.Assign(A);
  B.Set(0, 0, 7.0);
  B.distributedRows.values[0] = 9.0;
  C.Set(1, 1, 2.0);
  // Assigning a matrix to itself must not empty it first; the 2.0 just written has to survive.
  C.Assign(C);
  EXPECT_EQ(A.Get(0, 0), 1.0);
  EXPECT_EQ(A.Get(1, 1), 0.0);
  EXPECT_EQ(A.distributedRows.Row(0).localValues[0], 1.0);
  EXPECT_EQ(C.Get(1, 1), 2.0);
}

// A Poisson system laid out over the processes of the job.
class DistributedMatrix : public testing::Test {
protected:
  // The layout must be in place before a matrix is constructed with false, since such a matrix
  // takes its size and rows from it.
  void SetUp() override {
    problem = WorldProblem();
    BuildDistributedLayout(problem, poisson::Pattern(n), poisson::SlabParts(n, worldSize));
    SetSparseLayout(problem);
  }
  // The layout belongs to this fixture's problem, so it is withdrawn before that object goes away
  // and a later test could build on it.
  void TearDown() override { sparseLayout = nullptr; }
  static constexpr int n = 3;
  ParallelProblem problem;
};

TEST_F(DistributedMatrix, LayoutFollowsThePartition) {
  SparseMatrix A(7, false);  // the size is the node count whatever n says
  EXPECT_TRUE(A.distributed);
  EXPECT_EQ(A.size, 27u);
  EXPECT_EQ(A.rowScale.size(), 28u);
  const auto& owned = problem.ownedNodes[static_cast<std::size_t>(worldRank)];
  ASSERT_EQ(A.RowCount(), owned.size());
  // Rows are addressed by their position k among the owned nodes, while rowLength is indexed by
  // the node number itself.
  for (std::size_t k = 0; k < owned.size(); ++k) {
    EXPECT_EQ(A.Row(k).size(), static_cast<std::size_t>(problem.rowLength[owned[k]]));
  }
}

// Unlike a hash row, a distributed row keeps the slot when zero is written: the number of values
// stays the same and a read with true still succeeds.
TEST_F(DistributedMatrix, ZeroStaysInItsSlot) {
  SparseMatrix A(0, false);
  const auto& owned = problem.ownedNodes[static_cast<std::size_t>(worldRank)];
  if (owned.empty()) GTEST_SKIP() << "this process owns no node";
  const int i = owned.front();
  const int j = problem.RowColumns(i).back();
  A.Set(i, j, 2.5);
  EXPECT_EQ(A.Get(i, j, true), 2.5);
  const std::size_t before = A.values.size();
  A.Set(i, j, 0.0);
  EXPECT_EQ(A.Get(i, j, true), 0.0);
  EXPECT_EQ(A.values.size(), before);
  // Outside the layout: reads are zero unless known, non-zero writes are refused.
  const int far = (i + 13) % 27 == i ? i : (i + 13) % 27;
  // A negative slot means the column is not in row i, which is the condition the three refusals
  // depend on.
  if (problem.ColumnSlot(i, far) < 0) {
    EXPECT_EQ(A.Get(i, far, false), 0.0);
    EXPECT_THROW(A.Get(i, far, true), std::out_of_range);
    EXPECT_THROW(A.Set(i, far, 1.0), std::out_of_range);
  }
}

TEST_F(DistributedMatrix, ClearRowResetAndResize) {
  SparseMatrix A(0, false);
  poisson::FillDistributed(A, problem);
  const auto& owned = problem.ownedNodes[static_cast<std::size_t>(worldRank)];
  if (owned.empty()) GTEST_SKIP() << "this process owns no node";
  const int i = owned.front();
  A.ClearRow(i);
  // Reading with true shows that the slots are still there and only their values became zero.
  for (const int j : problem.RowColumns(i)) EXPECT_EQ(A.Get(i, j, true), 0.0);
  if (owned.size() > 1) {
    // The diagonal of the next owned row still holds its 6.0, so clearing one row left its
    // neighbour alone.
    EXPECT_EQ(A.Get(owned[1], owned[1], true), 6.0);
  }
  // Looks for the first node of another process; with a single process there is none and nothing
  // is checked.
  for (int node = 0; node < 27; ++node) {
    if (problem.OwnerOf(node) != worldRank) {
      EXPECT_THROW(A.ClearRow(node), std::out_of_range) << node;  // no row here
      break;
    }
  }
  A.Resize(5);  // not larger: unchanged
  EXPECT_EQ(A.size, 27u);
  A.Init(0, false);  // never clears
  if (owned.size() > 1) {
    EXPECT_EQ(A.Get(owned[1], owned[1], true), 6.0);
  }
  A.ResetDistributed();
  EXPECT_EQ(A.RowCount(), owned.size());
  for (const double v : A.values) EXPECT_EQ(v, 0.0);
  SparseMatrix B(4, true);
  B.Resize(10);  // grows into the distributed layout
  EXPECT_TRUE(B.distributed);
  EXPECT_EQ(B.size, 27u);
}

// A row structure is a snapshot of the values: every change to the matrix drops it, so that a
// solver that finds one in place may use it as it is.
TEST_F(DistributedMatrix, ChangesDropTheRowStructure) {
  const auto& owned = problem.ownedNodes[static_cast<std::size_t>(worldRank)];
  if (owned.empty()) GTEST_SKIP() << "this process owns no node";
  const int i = owned.front();
  const int j = problem.RowColumns(i).back();
  struct Change {
    const char* name;
    void (*apply)(SparseMatrix&, int, int);
  };
  // Setting a zero and writing a line back unchanged are included because the structure must go on
  // every write, whether or not a value really differs.
  const Change changes[] = {
      {"Set", [](SparseMatrix& A, int r, int c) { A.Set(r, c, 4.0); }},
      {"Set of a zero", [](SparseMatrix& A, int r, int c) { A.Set(r, c, 0.0); }},
      {"ClearRow", [](SparseMatrix& A, int r, int) { A.ClearRow(r); }},
      {"SetLine", [](SparseMatrix& A, int r, int) { A.SetLine(r, A.GetLine(r, false), false); }},
      {"ResetDistributed", [](SparseMatrix& A, int, int) { A.ResetDistributed(); }},
      {"Init", [](SparseMatrix& A, int, int) { A.Init(0, false); }},
      {"Clear", [](SparseMatrix& A, int, int) { A.Clear(); }},
      {"ReleaseStorage", [](SparseMatrix& A, int, int) { A.ReleaseStorage(); }},
  };
  for (const Change& change : changes) {
    // Each change gets a newly filled matrix, since some of them, such as Clear, leave nothing for
    // the next one to work on.
    SparseMatrix A(0, false);
    poisson::FillDistributed(A, problem);
    A.distributedRows = problem.BuildRowStructure(A);
    ASSERT_FALSE(A.distributedRows.empty());
    change.apply(A, i, j);
    EXPECT_TRUE(A.distributedRows.empty()) << change.name;
    EXPECT_TRUE(A.distributedRows.values.empty()) << change.name;
    EXPECT_TRUE(A.distributedRows.ghostStart.empty()) << change.name;
  }
  // Reading keeps it.
  SparseMatrix A(0, false);
  poisson::FillDistributed(A, problem);
  A.distributedRows = problem.BuildRowStructure(A);
  // The const reference makes sure the reads go through const members.
  const SparseMatrix& readOnly = A;
  EXPECT_EQ(readOnly.Get(i, j, true), A.Get(i, j, true));
  (void)readOnly.GetLine(i, false);
  (void)readOnly.NodeRow(i);
  EXPECT_EQ(A.distributedRows.size(), owned.size());
}

}  // namespace
