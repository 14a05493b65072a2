#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "MpiProblem.h"
#include "numerics/DistributedVector.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/RowKernels.h"
#include "numerics/SparseMatrix.h"

namespace {

constexpr int n = 4;  // 64 nodes

// Hand-made partitions of the n^3 grid over the processes of the job.
enum class Partition { Slabs, Cyclic, LastProcessEmpty };

std::vector<int> Parts(Partition kind, int processes) {
  std::vector<int> parts = poisson::SlabParts(n, processes);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (kind == Partition::Cyclic) parts[i] = static_cast<int>(i) % processes;
    if (kind == Partition::LastProcessEmpty) {
      parts[i] = processes == 1 ? 0 : static_cast<int>(i) % (processes - 1);
    }
  }
  return parts;
}

// A non-symmetric matrix on the Poisson pattern, so a transposed or misplaced entry shows.
double Value(int i, int j) { return poisson::Entry(i, j) * (1.0 + 0.1 * (i % 3)) + 0.01 * j; }
double XValue(int i) { return std::sin(0.3 * i) + 0.5; }
double BValue(int i) { return 1.0 - 0.02 * i; }

std::string PartitionName(const testing::TestParamInfo<Partition>& info) {
  static const char* const names[] = {"Slabs", "Cyclic", "LastProcessEmpty"};
  return names[static_cast<int>(info.param)];
}

class DistributedKernels : public testing::TestWithParam<Partition> {
protected:
  void SetUp() override {
    problem = WorldProblem();
    BuildDistributedLayout(problem, poisson::Pattern(n), Parts(GetParam(), worldSize));
    SetSparseLayout(problem);
    me = static_cast<std::size_t>(worldRank);
  }
  void TearDown() override { sparseLayout = nullptr; }

  SparseMatrix DistributedMatrix() const {
    SparseMatrix A(0, false);
    for (const int i : problem.ownedNodes[me]) {
      for (const int j : problem.RowColumns(i)) A.Set(i, j, Value(i, j));
    }
    return A;
  }

  ParallelProblem problem;
  std::size_t me = 0;
};

TEST_P(DistributedKernels, ResidualEqualsSerialResidual) {
  SparseMatrix serial(64, true);
  std::vector<double> x(64), bFull(64);
  for (int i = 0; i < 64; ++i) {
    for (const int j : problem.RowColumns(i)) serial.Set(i, j, Value(i, j));
    x[static_cast<std::size_t>(i)] = XValue(i);
    bFull[static_cast<std::size_t>(i)] = BValue(i);
  }
  const std::vector<double> ax = problem.SparseTimesVector(serial, x);

  SparseMatrix A = DistributedMatrix();
  A.distributedRows = problem.BuildRowStructure(A);
  EXPECT_EQ(A.distributedRows.size(), problem.ownedNodes[me].size());

  // Only the owned values are given: the residual must fetch the ghosts itself.
  DistributedVector xd(problem.localNodeIndex, problem.ghostSlotMaps);
  std::vector<double> b(xd.owned.size());
  for (std::size_t k = 0; k < xd.owned.size(); ++k) {
    xd.owned[k] = x[static_cast<std::size_t>(problem.localIndexNodes[k])];
    b[k] = bFull[static_cast<std::size_t>(problem.localIndexNodes[k])];
  }
  std::vector<double> r(b.size(), -99.0);
  problem.DistributedResidual(A, r, xd, b);
  for (std::size_t k = 0; k < r.size(); ++k) {
    const auto node = static_cast<std::size_t>(problem.localIndexNodes[k]);
    EXPECT_NEAR(r[k], bFull[node] - ax[node], 1e-12) << "node " << node;
  }
  if (worldSize == 1) {
    // One process: every column is local and the exchange brings nothing.
    for (const auto& ghosts : xd.ghosts) EXPECT_TRUE(ghosts.empty());
    EXPECT_TRUE(A.distributedRows.boundaryRows.empty());
    for (std::size_t k = 0; k < A.distributedRows.size(); ++k)
      EXPECT_TRUE(A.distributedRows.Row(k).remoteColumns.empty());
  }
  for (std::size_t p = 0; p < xd.ghosts.size(); ++p) {
    for (const auto& [node, slot] : problem.ghostSlotMaps[p]) {
      EXPECT_EQ(xd.ghosts[p][static_cast<std::size_t>(slot)], x[static_cast<std::size_t>(node)]);
    }
  }
}

TEST_P(DistributedKernels, RowStructuresSplitLocalAndRemoteColumns) {
  SparseMatrix A = DistributedMatrix();
  const auto& owned = problem.ownedNodes[me];
  if (!owned.empty()) A.Set(owned.front(), owned.front(), 0.0);
  const RowStructures rows = problem.BuildRowStructure(A);
  ASSERT_EQ(rows.size(), owned.size());
  std::vector<std::uint32_t> boundary;
  // The first row reading each other process's values, found from the pattern.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> needs;
  std::vector<bool> needed(static_cast<std::size_t>(worldSize), false);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int i = owned[k];  // rows come in increasing node order
    const RowStructures::RowView row = rows.Row(k);
    EXPECT_EQ(row.localRow, static_cast<std::uint32_t>(problem.localNodeIndex[i]));
    EXPECT_EQ(row.localColumns.size() + row.remoteColumns.size(),
              static_cast<std::size_t>(problem.rowLength[i]));
    bool allLocal = true;
    for (const int j : problem.RowColumns(i))
      allLocal = allLocal && problem.OwnerOf(j) == worldRank;
    EXPECT_EQ(row.remoteColumns.empty(), allLocal);
    if (!allLocal) boundary.push_back(static_cast<std::uint32_t>(k));
    // Local entries name their column by local index, remote ones by their owner's ghost slot,
    // each group in the slot order of the pattern.
    std::vector<int> local, remote;
    for (const int j : problem.RowColumns(i))
      (problem.OwnerOf(j) == worldRank ? local : remote).push_back(j);
    ASSERT_EQ(row.localColumns.size(), local.size());
    for (std::size_t e = 0; e < local.size(); ++e)
      EXPECT_EQ(problem.localIndexNodes[row.localColumns[e]], local[e]);
    ASSERT_EQ(row.remoteColumns.size(), remote.size());
    for (const int j : remote) {
      const auto owner = static_cast<std::size_t>(problem.OwnerOf(j));
      if (!needed[owner]) needs.emplace_back(static_cast<std::uint32_t>(k), owner);
      needed[owner] = true;
    }
    for (std::size_t e = 0; e < remote.size(); ++e) {
      const std::size_t process = rows.GhostProcess(row.remoteColumns[e]);
      EXPECT_NE(process, static_cast<std::size_t>(me));
      EXPECT_EQ(problem.ghostSlotMaps[process].at(remote[e]),
                static_cast<int>(rows.GhostSlot(row.remoteColumns[e])));
      EXPECT_EQ(row.remoteValues[e], A.Get(i, remote[e], true));
    }
  }
  EXPECT_EQ(rows.boundaryRows, boundary);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> built;
  for (const RowStructures::GhostNeed& need : rows.ghostNeeds)
    built.emplace_back(need.row, need.process);
  EXPECT_EQ(built, needs);
  EXPECT_TRUE(rows.complete);
  if (!owned.empty()) {
    // The zeroed diagonal keeps its entry, with value 0.0.
    bool found = false;
    const RowStructures::RowView row = rows.Row(0);
    for (std::size_t e = 0; e < row.localColumns.size(); ++e) {
      if (problem.localIndexNodes[row.localColumns[e]] == owned.front()) {
        found = true;
        EXPECT_EQ(row.localValues[e], 0.0);
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_P(DistributedKernels, DotIsTheSameOnEveryProcess) {
  DistributedVector x(problem.localNodeIndex, problem.ghostSlotMaps);
  std::vector<double> y(x.owned.size());
  double expected = 0.0;
  for (int i = 0; i < 64; ++i) expected += XValue(i) * BValue(i);
  for (std::size_t k = 0; k < y.size(); ++k) {
    x.owned[k] = XValue(problem.localIndexNodes[k]);
    y[k] = BValue(problem.localIndexNodes[k]);
  }
  const double dot = problem.DistributedDot(x.owned, y);
  EXPECT_NEAR(dot, expected, 1e-12);
  const std::vector<double> all = AllValues({dot});
  for (const double d : all) EXPECT_EQ(d, dot);
}

// The kernels that fold dot products into their pass (rows in index order, each process's values
// waited for at the first row that reads them) give, bit for bit, the rows of ProductRow and
// ResidualRow and the dot products summed afterwards in index order: on slabs (the structure
// follows the owned list, remote rows at both ends), cyclic rows (remote rows everywhere) and an
// empty process.
TEST_P(DistributedKernels, FoldedKernelsEqualRowByRowSums) {
  SparseMatrix A = DistributedMatrix();
  A.distributedRows = problem.BuildRowStructure(A);
  const RowStructures& S = A.distributedRows;
  const std::size_t n = problem.localIndexNodes.size();
  std::vector<double> x1(n), x2(n), b(n), u(n);
  for (std::size_t k = 0; k < n; ++k) {
    const int node = problem.localIndexNodes[k];
    x1[k] = XValue(node);
    x2[k] = std::cos(0.7 * node) - 0.25;
    b[k] = BValue(node);
    u[k] = 0.5 + 0.01 * node;
  }
  rowkernels::GhostExchange exchange(problem, S);
  const std::size_t g = exchange.GhostCount();

  // The reference: ghosts first, then each row alone, then the sums in index order.
  std::vector<double> g1(g), g2(g);
  exchange.Start({x1.data(), x2.data()}, 2);
  exchange.Finish({g1.data(), g2.data()});
  std::vector<double> wRef(n, 0.0), yRef(n, 0.0);
  for (std::size_t k = 0; k < S.size(); ++k) {
    const std::size_t i = S.rows[k];
    wRef[i] = rowkernels::ResidualRow(S, k, b[i], x1.data(), g1.data());
    yRef[i] = rowkernels::ProductRow(S, k, x2.data(), g2.data());
  }
  double ww = 0.0, yu = 0.0, yy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    ww += wRef[i] * wRef[i];
    yu += yRef[i] * u[i];
    yy += yRef[i] * yRef[i];
  }

  // Ghost lists start out wrong: a row that read a value before it was waited for would show.
  std::vector<double> h1(g, -1.0), h2(g, -1.0), w(n, 0.0), y(n, 0.0);
  const auto sums =
      rowkernels::ResidualAndProduct(S, exchange, b.data(), x1.data(), h1.data(), w.data(),
                                     x2.data(), h2.data(), y.data(), u.data(), true, n);
  EXPECT_EQ(sums[0], ww);
  EXPECT_EQ(sums[1], yu);
  EXPECT_EQ(sums[2], yy);
  EXPECT_EQ(y, yRef);
  EXPECT_EQ(h1, g1);
  EXPECT_EQ(h2, g2);

  std::vector<double> z(n, 0.0);
  std::fill(h2.begin(), h2.end(), -1.0);
  EXPECT_EQ(rowkernels::ProductDot(S, exchange, x2.data(), h2.data(), z.data(), u.data(), n), yu);
  EXPECT_EQ(z, yRef);

  // Two products of one pass: each as ProductDot forms it.
  std::vector<double> za(n, 0.0), zb(n, 0.0), ha(g, -1.0), hb(g, -1.0);
  std::array<rowkernels::ProductJob, 2> jobs{};
  jobs[0] = {x2.data(), ha.data(), za.data(), u.data(), 0.0};
  jobs[1] = {x1.data(), hb.data(), zb.data(), x2.data(), 0.0};
  rowkernels::ProductDots(S, exchange, jobs, n);
  EXPECT_EQ(za, yRef);
  EXPECT_EQ(jobs[0].dot, yu);
  std::vector<double> y1Ref(n, 0.0);
  double y1x2 = 0.0;
  for (std::size_t k = 0; k < S.size(); ++k)
    y1Ref[S.rows[k]] = rowkernels::ProductRow(S, k, x1.data(), g1.data());
  for (std::size_t i = 0; i < n; ++i) y1x2 += y1Ref[i] * x2[i];
  EXPECT_EQ(zb, y1Ref);
  EXPECT_EQ(jobs[1].dot, y1x2);
}

INSTANTIATE_TEST_SUITE_P(Partitions, DistributedKernels,
                         testing::Values(Partition::Slabs, Partition::Cyclic,
                                         Partition::LastProcessEmpty),
                         PartitionName);

// A node that no element uses has no columns: the last process owns such a node besides its share
// of the grid. It gets no row structure (and no place among the owned values), and a distributed
// solve of the rest works around it and leaves its value alone.
TEST(DistributedKernelsIsolatedNode, AnOwnedNodeWithoutColumnsTakesNoPart) {
  ParallelProblem problem = WorldProblem();
  std::vector<std::vector<int>> rows = poisson::Pattern(n);
  const int isolated = static_cast<int>(rows.size());
  rows.emplace_back();
  std::vector<int> parts = Parts(Partition::Slabs, worldSize);
  parts.push_back(worldSize - 1);
  BuildDistributedLayout(problem, rows, parts);
  SetSparseLayout(problem);
  problem.partitionReady = true;
  problem.Tolerance = 1e-14;
  problem.MaxIter = 500;
  const auto me = static_cast<std::size_t>(worldRank);
  EXPECT_EQ(problem.localNodeIndex[static_cast<std::size_t>(isolated)], -1);

  SparseMatrix A(0, false);
  for (const int i : problem.ownedNodes[me]) {
    for (const int j : problem.RowColumns(i)) A.Set(i, j, Value(i, j));
  }
  A.distributedRows = problem.BuildRowStructure(A);
  const bool ownsIsolated = parts.back() == worldRank;
  EXPECT_EQ(A.distributedRows.size(), problem.ownedNodes[me].size() - (ownsIsolated ? 1 : 0));
  for (std::size_t k = 0; k < A.distributedRows.size(); ++k) {
    EXPECT_LT(A.distributedRows.Row(k).localRow, problem.localIndexNodes.size());
  }

  // b = A x for a known x on the grid; the isolated node starts (and stays) at 7.
  std::vector<double> x(rows.size(), 0.0), b(rows.size(), 0.0), x0(rows.size(), 0.0);
  for (int i = 0; i < isolated; ++i) x[static_cast<std::size_t>(i)] = XValue(i);
  for (int i = 0; i < isolated; ++i) {
    for (const int j : problem.RowColumns(i)) {
      b[static_cast<std::size_t>(i)] += Value(i, j) * x[static_cast<std::size_t>(j)];
    }
  }
  x0.back() = 7.0;
  const SolveResult result = problem.BiCGstabDistributed(A, x0, b);
  EXPECT_TRUE(result.Converged());
  for (const int i : problem.ownedNodes[me]) {
    const double expected = i == isolated ? 7.0 : x[static_cast<std::size_t>(i)];
    EXPECT_NEAR(result.x[static_cast<std::size_t>(i)], expected, 1e-9) << i;
  }
  sparseLayout = nullptr;
}

TEST(DistributedVectorTest, ConstructResizeAndAssign) {
  const std::vector<int> localNodeIndex = {-1, 0, 1, -1};
  const std::vector<std::unordered_map<int, int>> ghostSlotMaps = {{{0, 1}, {3, 0}}, {}};
  DistributedVector v({10, 11, 12, 13}, localNodeIndex, ghostSlotMaps);
  EXPECT_EQ(v.owned, (std::vector<double>{11, 12}));
  EXPECT_EQ(v.ghosts, (std::vector<std::vector<double>>{{13, 10}, {}}));
  v.Resize({0, 1, 2, -1}, {{{0, 1}, {3, 0}, {5, 2}}, {}, {{4, 0}}});
  EXPECT_EQ(v.owned, (std::vector<double>{11, 12, 0}));
  EXPECT_EQ(v.ghosts, (std::vector<std::vector<double>>{{13, 10, 0}, {}, {0}}));
  DistributedVector w;
  w.Assign(v);
  w.Assign(w);
  EXPECT_EQ(w.owned, v.owned);
  EXPECT_EQ(w.ghosts, v.ghosts);
  std::vector<double> out(2);
  ParallelProblem::DistributedAxpy(out, {1, 2, 99}, {10, 20, 99}, 3.0);
  EXPECT_EQ(out, (std::vector<double>{13, 26}));
}

}  // namespace

namespace {

// The passes in row order read a local column as the row plus a 16-bit offset when every local
// column of the process lies that near its row, and the 32-bit column otherwise; both give the
// rows of ProductRow and the dot product in index order. A chain of nodes dealt out cyclically,
// with and without a link between its two ends (40000 local rows apart on process 0).
TEST(DistributedKernelsNarrowColumns, NearAndFarColumnsGiveTheRowsOneByOne) {
  for (const bool farLink : {false, true}) {
    SCOPED_TRACE(farLink ? "far link" : "chain");
    ParallelProblem problem = WorldProblem();
    const int last = 40000 * worldSize;  // owned by process 0, like node 0
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(last) + 1);
    std::vector<int> parts(rows.size());
    for (int i = 0; i <= last; ++i) {
      auto& row = rows[static_cast<std::size_t>(i)];
      if (farLink && i == last) row.push_back(0);
      if (i > 0) row.push_back(i - 1);
      row.push_back(i);
      if (i < last) row.push_back(i + 1);
      if (farLink && i == 0) row.push_back(last);
      parts[static_cast<std::size_t>(i)] = i % worldSize;
    }
    BuildDistributedLayout(problem, rows, parts);
    SetSparseLayout(problem);
    const auto me = static_cast<std::size_t>(worldRank);
    SparseMatrix A(0, false);
    for (const int i : problem.ownedNodes[me]) {
      for (const int j : problem.RowColumns(i)) A.Set(i, j, Value(i, j));
    }
    A.distributedRows = problem.BuildRowStructure(A);
    const RowStructures& S = A.distributedRows;
    ASSERT_TRUE(S.complete);
    if (farLink && worldRank == 0) {
      EXPECT_TRUE(S.localOffsets.empty());
    } else {
      ASSERT_EQ(S.localOffsets.size(), S.columns.size());
      for (std::size_t k = 0; k < S.size(); ++k) {
        for (std::size_t e = S.start[k]; e < S.localEnd[k]; ++e)
          EXPECT_EQ(static_cast<std::int64_t>(k) + S.localOffsets[e], S.columns[e]);
      }
    }

    const std::size_t n = problem.localIndexNodes.size();
    std::vector<double> x(n), u(n);
    for (std::size_t k = 0; k < n; ++k) {
      x[k] = XValue(problem.localIndexNodes[k]);
      u[k] = BValue(problem.localIndexNodes[k]);
    }
    rowkernels::GhostExchange exchange(problem, S);
    std::vector<double> ghosts(exchange.GhostCount()), yRef(n);
    exchange.Start({x.data()}, 1);
    exchange.Finish({ghosts.data()});
    double dotRef = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      yRef[k] = rowkernels::ProductRow(S, k, x.data(), ghosts.data());
      dotRef += yRef[k] * u[k];
    }
    std::vector<double> y(n), xGhosts(exchange.GhostCount());
    EXPECT_EQ(rowkernels::ProductDot(S, exchange, x.data(), xGhosts.data(), y.data(), u.data(), n),
              dotRef);
    EXPECT_EQ(y, yRef);
    sparseLayout = nullptr;
  }
}

}  // namespace
