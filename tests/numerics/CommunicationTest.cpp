/*
 * Checks how values and work items move between the processes of an MPI run: reductions and
 * broadcasts, the exchange of node values between owners and the other processes, and the dealing
 * of items with the gather back to process 0. All processes run the same tests and must make the
 * communicating calls in the same order. Inputs mostly encode the rank that produced them, so a
 * received value reveals its source. Expected results are written in terms of worldSize, so the
 * same checks serve one process or many.
 */
#include <gtest/gtest.h>

#include "MpiProblem.h"
#include "numerics/PoissonGenerator.h"

namespace {

TEST(Reductions, EveryProcessGetsTheSameValue) {
  ParallelProblem problem = WorldProblem();
  // With 4 processes the sums 1 + 2 + 3 + 4 give 10, the maximum is 2 x 3 = 6 and the minimum 10 -
  // 3 = 7.
  double sum = worldRank + 1.0, max = worldRank * 2.0, min = 10.0 - worldRank;
  problem.ReduceSum(sum);
  problem.ReduceMax(max);
  problem.ReduceMin(min);
  EXPECT_EQ(sum, worldSize * (worldSize + 1) / 2.0);
  EXPECT_EQ(max, 2.0 * (worldSize - 1));
  EXPECT_EQ(min, 10.0 - (worldSize - 1));
  std::vector<double> v(3, static_cast<double>(worldRank));
  if (worldSize > 1) v = {7, 8, 9};
  problem.BroadcastVector(v, worldSize - 1);
  EXPECT_EQ(AllValues(v),
            AllValues(worldSize > 1 ? std::vector<double>{7, 8, 9} : std::vector<double>{0, 0, 0}));
  // Only process 0 starts with the expected values, so the checks below pass elsewhere only if its
  // values arrive.
  double x = worldRank == 0 ? 2.5 : -1.0;
  int k = worldRank == 0 ? 42 : -1;
  problem.BroadcastDoubleOrBarrier(x);
  problem.BroadcastIntOrBarrier(k);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(k, 42);
}

class NodeVectors : public testing::Test {
protected:
  void SetUp() override {
    problem = WorldProblem();
    // Cyclic owners: every process has halo nodes of every other.
    std::vector<int> parts(27);
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = static_cast<int>(i) % worldSize;
    BuildDistributedLayout(problem, poisson::Pattern(3), parts);
  }
  // What process p holds before a synchronisation: its own number in every entry, so the source
  // of each value is visible.
  static std::vector<double> Local(int p) {
    std::vector<double> v(27);
    // Node indices stay below 100, so rank and node can both be read back: 205 is node 5 as held
    // by process 2.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 100.0 * p + static_cast<double>(i);
    return v;
  }
  ParallelProblem problem;
};

TEST_F(NodeVectors, FullSyncGivesEveryProcessTheOwnersValues) {
  std::vector<double> v = Local(worldRank);
  problem.SyncNodeVector(v, 0);
  if (worldSize == 1) {
    EXPECT_EQ(v, Local(0));  // one world process: unchanged
    return;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i], Local(problem.OwnerOf(static_cast<int>(i)))[i]) << i;
  }
  const std::vector<double> all = AllValues(v);
  // The gathered vector holds one block of 27 values per process, in rank order, so block p is
  // compared with this process's own copy.
  for (int p = 1; p < worldSize; ++p) {
    EXPECT_TRUE(std::equal(v.begin(), v.end(), all.begin() + p * 27));
  }
}

TEST_F(NodeVectors, HaloSyncChangesOnlyHaloEntries) {
  std::vector<double> v = Local(worldRank);
  problem.SyncNodeVector(v, 1);
  std::vector<bool> halo(27, false);
  for (const auto& [node, owner] : problem.haloNodes[static_cast<std::size_t>(worldRank)]) {
    halo[static_cast<std::size_t>(node)] = true;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Entries outside the halo must keep this process's number, even where another process owns
    // the node.
    const int source = worldSize > 1 && halo[i] ? problem.OwnerOf(static_cast<int>(i)) : worldRank;
    EXPECT_EQ(v[i], Local(source)[i]) << i;
  }
}

TEST_F(NodeVectors, SpreadFromOwnersMatchesFullSync) {
  std::vector<double> spread = Local(worldRank);
  problem.SpreadFromOwners(spread);
  for (std::size_t i = 0; i < spread.size(); ++i) {
    EXPECT_EQ(spread[i], Local(problem.OwnerOf(static_cast<int>(i)))[i]);
  }
  // A node without an owner entry counts as process 0's.
  problem.nodeOwner[5] = -1;
  std::vector<double> v = Local(worldRank);
  problem.SpreadFromOwners(v);
  // With 2 processes node 5 belonged to process 1 and would read 105; without an owner it reads 5
  // everywhere.
  EXPECT_EQ(v[5], Local(0)[5]);
}

TEST(WorkItems, CyclicDealAndGatherAtTheRoot) {
  ParallelProblem problem = WorldProblem();
  problem.distributedItemCount = 5;
  problem.AssignElementOwners(0);
  ASSERT_EQ(problem.processItems.size(), static_cast<std::size_t>(worldSize));
  for (int p = 0; p < worldSize; ++p) {
    std::vector<int> expected;
    // With 2 processes the lists are 0, 2, 4 and 1, 3; beyond 5 processes the later ranks expect
    // empty lists.
    for (int i = p; i < 5; i += worldSize) expected.push_back(i);
    EXPECT_EQ(problem.processItems[static_cast<std::size_t>(p)], expected);
  }
  EXPECT_EQ(problem.ownItems, problem.processItems[static_cast<std::size_t>(worldRank)]);

  // Two surface lists: items 0..4 and 0..2, the second numbered after the first.
  problem.firstItemCount = 5;
  problem.secondItemCount = 3;
  problem.AssignElementOwners(1);
  EXPECT_EQ(problem.processFirstItems, problem.processItems);
  std::vector<double> source(8);
  for (std::size_t k = 0; k < source.size(); ++k) source[k] = 10.0 * worldRank + k;
  std::vector<double> target(8, -1.0);
  // Mode 3 moves only the second list, whose item a is stored at a + 5. With 2 processes, item 1
  // of process 1 arrives in target[6] as 10 + 1 + 5 = 16.
  problem.GatherToRoot(source, target, 3);
  if (worldRank == 0) {
    for (int p = 0; p < worldSize; ++p) {
      for (const int a : problem.processSecondItems[static_cast<std::size_t>(p)]) {
        const double expected = p == 0 ? -1.0 : 10.0 * p + a + 5;  // the root's own stay
        EXPECT_EQ(target[static_cast<std::size_t>(a + 5)], expected) << a;
      }
    }
    for (int k = 0; k < 5; ++k) EXPECT_EQ(target[static_cast<std::size_t>(k)], -1.0);
  } else {
    EXPECT_EQ(target, std::vector<double>(8, -1.0));
  }
  std::vector<double> first(8, -1.0);
  // Mode 2 moves the first list, stored from index 0: with 2 processes first[3] becomes 13.
  problem.GatherToRoot(source, first, 2);
  if (worldRank == 0) {
    for (int k = 0; k < 5; ++k) {
      const int owner = k % worldSize;
      EXPECT_EQ(first[static_cast<std::size_t>(k)], owner == 0 ? -1.0 : 10.0 * owner + k);
    }
  }
}

TEST(WorkItems, SolveOwnersWithOneInversionProcess) {
  ParallelProblem problem = WorldProblem();
  // These globals outlive the test, so they are saved here and put back at the end for the tests
  // that follow.
  const int savedCount = matrixInversionCount;
  const MPI_Comm savedComm = matrixInversionComm;
  matrixInversionCount = 1;
  matrixInversionComm = MPI_COMM_SELF;
  problem.distributedItemCount = 4;
  problem.AssignSolveOwners();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(problem.solveItemOwner.at(i), 0);
  // Every process has rank 0 within MPI_COMM_SELF, so the empty lists elsewhere show that
  // ownership goes by the world rank.
  EXPECT_EQ(problem.ownSolveItems,
            worldRank == 0 ? (std::vector<int>{0, 1, 2, 3}) : std::vector<int>{});
  matrixInversionComm = MPI_COMM_NULL;  // outside the inversion processes: nothing happens
  problem.AssignSolveOwners();
  // The sizes are those left by the first call.
  EXPECT_EQ(problem.ownSolveItems.size(), worldRank == 0 ? 4u : 0u);
  matrixInversionCount = savedCount;
  matrixInversionComm = savedComm;
}

}  // namespace
