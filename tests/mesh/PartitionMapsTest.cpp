/*
 * Checks the tables derived from a finished partition (node and tetrahedron parts given as plain
 * vectors) in one process, without MPI or a partitioner run. Small hand-made cases pin down
 * element owners, halo order, row patterns and exchange lists to exact values. Generated box
 * meshes then go through the derivation once for each part, and the resulting set is handed to a
 * shared invariant check, since send and ghost lists can only be judged against those of the other
 * parts. The last test follows the separate path for a particle region, where only some tetrahedra
 * are partitioned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "PartitionTestMesh.h"
#include "core/ParallelProblem.h"
#include "mesh/PartitionMaps.h"

namespace {

// Derives the maps once for each part from the same assignment, so entry p of the result is what
// process p would hold. The part count is passed a second time as the process count, so no process
// is left without a part, and the empty list means there are no earlier element owners.
std::vector<PartitionMaps> DeriveForEveryPart(const PartitionTestMesh& mesh,
                                              const std::vector<int>& nodePart,
                                              const std::vector<int>& tetPart, int partCount) {
  std::vector<PartitionMaps> maps;
  for (int p = 0; p < partCount; ++p) {
    maps.push_back(DerivePartitionMaps(mesh.nodeCount, mesh.elementNodes, mesh.nodeNeighbours,
                                       nodePart, mesh.tetElement, tetPart, {}, partCount, p,
                                       partCount));
  }
  return maps;
}

// One row of the owner table. The length of expectedOwner also sets the element count of the call,
// so previousOwner may be shorter than the mesh, and -1 in it marks an element without an owner.
struct OwnerCase {
  const char* name;
  std::vector<int> tetElement;
  std::vector<int> tetPart;
  std::vector<int> previousOwner;
  std::vector<int> expectedOwner;
};

// The interleaved case shows that votes are counted per element, not per run of tetrahedra:
// element 0 has tetrahedra 0, 2 and 4 in parts 1, 0, 0 and goes to 0, while element 1 has
// tetrahedra 1 and 3 in parts 2 and 0, a tie that goes to 2.
TEST(PartitionElementOwners, MostTetrahedraWinAndTiesGoToThePartMetFirst) {
  const std::vector<OwnerCase> cases = {
      {"hexahedron three and three, first in part 5",
       {0, 0, 0, 0, 0, 0},
       {5, 2, 2, 2, 5, 5},
       {},
       {5}},
      {"hexahedron three and three, first in part 2",
       {0, 0, 0, 0, 0, 0},
       {2, 5, 5, 5, 2, 2},
       {},
       {2}},
      {"prism 1, 0, 0", {0, 0, 0}, {1, 0, 0}, {}, {0}},
      {"tetrahedra of two elements interleaved", {0, 1, 0, 1, 0}, {1, 2, 0, 0, 0}, {}, {0, 2}},
      {"element without tetrahedra keeps its owner", {0}, {3}, {1, 4}, {3, 4}},
      {"element without tetrahedra and no owner gets 0", {1}, {3}, {-1, 2}, {0, 3}},
      {"element without tetrahedra beyond the old owners gets 0", {0}, {3}, {}, {3, 0}},
  };
  for (const OwnerCase& c : cases) {
    // Six parts are enough for the highest part number in the table, which is 5.
    EXPECT_EQ(ElementOwners(static_cast<int>(c.expectedOwner.size()), c.tetElement, c.tetPart,
                            c.previousOwner, 6),
              c.expectedOwner)
        << c.name;
  }
}

// A halo entry is a pair of node and owner, added once per meeting and not once per node. Nodes 0,
// 1 and 2 each meet node 3, so part 0 lists it three times and its last position is 2.
TEST(PartitionHalo, KeepsRepeatsAndMapsTheLastPosition) {
  // One tetrahedron: node 3 of part 1 neighbours the three nodes 0, 1, 2 of part 0.
  IndexLists elements;
  elements.Append(std::vector<int>{0, 1, 2, 3});
  const IndexLists neighbours = IndexLists::From(std::vector<std::vector<int>>(4, {0, 1, 2, 3}));
  const std::vector<int> nodePart = {0, 0, 0, 1};
  const std::vector<int> tetElement = {0};
  const std::vector<int> tetPart = {0};
  const PartitionMaps maps =
      DerivePartitionMaps(4, elements, neighbours, nodePart, tetElement, tetPart, {}, 2, 0, 2);
  const std::vector<std::pair<int, int>> expectedHalo = {{3, 1}, {3, 1}, {3, 1}};
  EXPECT_EQ(maps.haloNodes[0], expectedHalo);
  EXPECT_EQ(maps.haloLastPosition[0].at(3), 2);
  // Seen from part 1, the only own node is 3, and its neighbour list gives nodes 0, 1 and 2 once
  // each, in that order.
  const std::vector<std::pair<int, int>> expectedOther = {{0, 0}, {1, 0}, {2, 0}};
  EXPECT_EQ(maps.haloNodes[1], expectedOther);
  EXPECT_EQ(maps.haloLastPosition[1].at(2), 2);
}

// A row keeps its columns in the order they were first met, neither sorted nor with the diagonal
// in front. The first element gives rows 0, 1 and 2 the columns 2, 0, 1; the last one adds 3 to
// rows 1 and 2 and starts row 3 as 1, 3, 2. Node 4 is in no element, so its row is empty.
TEST(PartitionRows, SlotsFollowFirstMeeting) {
  IndexLists elements;
  elements.Append(std::vector<int>{2, 0, 1});
  elements.Append(std::vector<int>{});  // an element entry with no nodes adds nothing
  elements.Append(std::vector<int>{1, 3, 2});
  const IndexLists rows = RowPattern(5, elements);
  ASSERT_EQ(rows.size(), 5);
  const std::vector<std::vector<int>> expected = {
      {2, 0, 1}, {2, 0, 1, 3}, {2, 0, 1, 3}, {1, 3, 2}, {}};
  for (int a = 0; a < 5; ++a) {
    EXPECT_EQ(std::vector<int>(rows[a].begin(), rows[a].end()), expected[a]) << "row " << a;
  }
  PartitionMaps maps;
  // The lookups below have nothing but the rows to work from. A slot is the position within the
  // row, and -1 means that the two nodes share no element.
  maps.rows = rows;
  EXPECT_EQ(maps.ColumnSlot(1, 1), 2);  // the diagonal is not slot 0
  EXPECT_EQ(maps.ColumnSlot(1, 3), 3);
  EXPECT_EQ(maps.ColumnSlot(0, 3), -1);
  EXPECT_EQ(maps.RowLength(1), 4);
  EXPECT_EQ(maps.RowLength(4), 0);
}

// Rows grown one element at a time with a search of the row for repeats: the pattern as it was
// first built, against which the compressed build is checked.
std::vector<std::vector<int>> RowsBySearch(int nodeCount, const IndexLists& elementNodes) {
  // A node may occur twice in an element: {0, 2, 2, 4} gives row 2 the columns 0, 2, 4, because
  // the search drops the second 2. Node numbers must lie below nodeCount, as they index the rows
  // directly.
  std::vector<std::vector<int>> rows(nodeCount);
  for (int element = 0; element < elementNodes.size(); ++element) {
    for (const int a : elementNodes[element]) {
      for (const int b : elementNodes[element]) {
        if (std::find(rows[a].begin(), rows[a].end(), b) == rows[a].end()) rows[a].push_back(b);
      }
    }
  }
  return rows;
}

// Compares order as well as content, because slot numbers depend on the order of columns. The
// cases cover empty input, unused nodes, mixed element sizes and repeats within and between
// elements.
TEST(PartitionRows, CompressedBuildMatchesRowsGrownBySearch) {
  struct Case {
    const char* name;
    int nodeCount;
    std::vector<std::vector<int>> elements;
  };
  const std::vector<Case> cases = {
      {"no elements", 3, {}},
      {"no nodes", 0, {}},
      {"unused nodes give empty rows", 7, {{5, 1, 3, 2}}},
      {"mixed tetrahedron, prism and hexahedron",
       12,
       {{0, 1, 2, 3}, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 7, 8, 9, 10, 11}, {11, 0, 5, 9}}},
      {"repeated node inside an element", 5, {{0, 2, 2, 4}, {2, 1, 0, 2}, {4, 4, 4, 4}}},
      {"the same element twice and an empty element", 4, {{3, 1, 0}, {}, {3, 1, 0}, {2, 1}}},
      {"descending node numbers", 6, {{5, 4, 3, 2}, {4, 3, 2, 1}, {3, 2, 1, 0}}},
  };
  for (const Case& c : cases) {
    const IndexLists elements = IndexLists::From(c.elements);
    const std::vector<std::vector<int>> expected = RowsBySearch(c.nodeCount, elements);
    const IndexLists rows = RowPattern(c.nodeCount, elements);
    // Fatal on a mismatch, since the loop below indexes the rows up to nodeCount.
    ASSERT_EQ(rows.size(), c.nodeCount) << c.name;
    for (int a = 0; a < c.nodeCount; ++a) {
      EXPECT_EQ(std::vector<int>(rows[a].begin(), rows[a].end()), expected[a])
          << c.name << ", row " << a;
    }
    // Handed to the solvers' layout flat or as lists, the pattern is the same.
    ParallelProblem flat, lists;
    // The flat form comes from the compressed build and the lists from the reference, so equal
    // layouts confirm both the pattern and the two ways of passing it in.
    flat.SetRowPattern(rows.start, rows.items);
    lists.SetRowPattern(expected);
    EXPECT_EQ(flat.rowStart, lists.rowStart) << c.name;
    EXPECT_EQ(flat.rowLength, lists.rowLength) << c.name;
    EXPECT_EQ(flat.rowColumnNodes, lists.rowColumnNodes) << c.name;
  }
}

TEST(PartitionExchange, NodeSentToTwoPartsHasASlotInEach) {
  // Nodes 0 and 3 (part 0) each share an element with node 1 (part 1) and node 2 (part 2).
  IndexLists elements;
  for (const auto& pair : std::vector<std::vector<int>>{{0, 1}, {0, 2}, {3, 1}, {3, 2}}) {
    elements.Append(pair);
  }
  // Each neighbour list includes the node itself. Node 0 shares elements with 1 and 2, which gives
  // {0, 1, 2}.
  const IndexLists neighbours =
      IndexLists::From(std::vector<std::vector<int>>{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}});
  const std::vector<int> nodePart = {0, 1, 2, 0};
  const std::vector<int> tetElement = {0, 1, 2, 3};
  // Each element has a single tetrahedron, so the tetrahedron's part becomes the element's owner:
  // elements 1 and 3 go to part 2.
  const std::vector<int> tetPart = {0, 2, 1, 2};
  // Three parts but four world processes: the last argument sets how many element lists are made.
  const PartitionMaps part0 =
      DerivePartitionMaps(4, elements, neighbours, nodePart, tetElement, tetPart, {}, 3, 0, 4);
  EXPECT_EQ(part0.sendNodes[1], (std::vector<int>{0, 3}));
  EXPECT_EQ(part0.sendNodes[2], (std::vector<int>{0, 3}));
  EXPECT_EQ(part0.ghostNodes[1], (std::vector<int>{1}));
  EXPECT_EQ(part0.ghostNodes[2], (std::vector<int>{2}));
  // These two tables are inverses of each other: local index 1 is node 3, and node 3 has local
  // index 1. Nodes of other parts have -1.
  EXPECT_EQ(part0.localIndexNodes, (std::vector<int>{0, 3}));
  EXPECT_EQ(part0.localNodeIndex, (std::vector<int>{0, -1, -1, 1}));
  const PartitionMaps part1 =
      DerivePartitionMaps(4, elements, neighbours, nodePart, tetElement, tetPart, {}, 3, 1, 4);
  // Must equal part0.sendNodes[1] in content and order, because values are matched by slot and no
  // node numbers travel with them.
  EXPECT_EQ(part1.ghostNodes[0], (std::vector<int>{0, 3}));
  EXPECT_TRUE(part1.ghostNodes[2].empty());  // nodes 1 and 2 share no element
  // One list per world process, the fourth (no part) empty.
  ASSERT_EQ(part0.processElements.size(), 4u);
  EXPECT_EQ(part0.processElements[2], (std::vector<int>{1, 3}));
  EXPECT_TRUE(part0.processElements[3].empty());
}

TEST(PartitionMaps, HoldForEveryPartOfAScatteredPartition) {
  for (const bool tetrahedral : {false, true}) {
    const PartitionTestMesh mesh = MakeBoxMesh(4, 3, 3, tetrahedral);
    for (const int partCount : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << "tetrahedral " << tetrahedral << ", parts " << partCount);
      // A scattered assignment gives many small halos and ties between tetrahedra of a cell.
      std::vector<int> nodePart(mesh.nodeCount);
      // The n / 5 term shifts the pattern every five nodes. With 5 parts, n * 7 alone would repeat
      // with that period; with the shift node 0 goes to part 0 and node 5 to part 36 % 5 = 1.
      for (int n = 0; n < mesh.nodeCount; ++n) nodePart[n] = (n * 7 + n / 5) % partCount;
      std::vector<int> tetPart(mesh.tets.size());
      // A tetrahedron follows its first corner, so tetrahedra of one cell can land in different
      // parts.
      for (size_t t = 0; t < tetPart.size(); ++t) tetPart[t] = nodePart[mesh.tets[t][0]];
      ExpectPartitionInvariants(mesh, DeriveForEveryPart(mesh, nodePart, tetPart, partCount));
    }
  }
}

// With a single part the exchange lists still exist, one per part, but are empty; code that loops
// over the parts needs no special case.
TEST(PartitionMaps, OnePartOwnsEverythingAndExchangesNothing) {
  const PartitionTestMesh mesh = MakeBoxMesh(2, 2, 1, false);
  const PartitionMaps maps =
      DeriveSinglePartMaps(mesh.nodeCount, mesh.elementNodes, mesh.nodeNeighbours, 1);
  ExpectPartitionInvariants(mesh, {maps});
  std::vector<int> allNodes(mesh.nodeCount);
  std::iota(allNodes.begin(), allNodes.end(), 0);
  EXPECT_EQ(maps.ownedNodes, std::vector<std::vector<int>>{allNodes});
  EXPECT_TRUE(maps.haloNodes[0].empty());
  EXPECT_EQ(maps.ghostNodes, std::vector<std::vector<int>>(1));
  EXPECT_EQ(maps.sendNodes, std::vector<std::vector<int>>(1));
  EXPECT_EQ(maps.localIndexNodes, allNodes);
  EXPECT_EQ(maps.processElements[0].size(), static_cast<size_t>(mesh.elementNodes.size()));
}

TEST(PartitionPicRegion, WritesOnlyIncludedTetrahedraAndListsEveryElement) {
  // 1000 tetrahedral elements, the first 200 outside the particle region.
  const int count = 1000;
  std::vector<int> tetElement(count);
  std::iota(tetElement.begin(), tetElement.end(), 0);
  std::vector<bool> excluded(count, false);
  std::fill(excluded.begin(), excluded.begin() + 200, true);
  const std::vector<int> written = PicTetrahedra(tetElement, excluded);
  // Fatal on a mismatch, because front() on an empty list would be undefined.
  ASSERT_EQ(written.size(), 800u);
  EXPECT_EQ(written.front(), 200);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));

  std::vector<int> writtenPart(written.size());
  // Parts are indexed by position in the written list, not by tetrahedron number: position 0 is
  // tetrahedron 200 in part 1, position 1 is 201 in part 2. No tetrahedron is given part 0, so an
  // owner of 0 can only come from the default.
  for (size_t k = 0; k < written.size(); ++k) writtenPart[k] = 1 + static_cast<int>(k % 2);
  std::vector<int> previous(count, -1);
  previous[5] = 2;  // an owner from before stays
  const PicPartition pic = DerivePicPartition(count, tetElement, written, writtenPart, previous, 3);
  EXPECT_EQ(pic.elementOwner[5], 2);
  EXPECT_EQ(pic.elementOwner[0], 0);
  EXPECT_EQ(pic.elementOwner[200], 1);
  EXPECT_EQ(pic.elementOwner[201], 2);
  std::vector<int> timesListed(count, 0);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(std::is_sorted(pic.processElements[p].begin(), pic.processElements[p].end()));
    for (int e : pic.processElements[p]) {
      ++timesListed[e];
      EXPECT_EQ(pic.elementOwner[e], p);
    }
  }
  // Each element must be listed exactly once over all parts: a missing one would count 0 and a
  // doubled one 2, and either lowers this total.
  EXPECT_EQ(std::count(timesListed.begin(), timesListed.end(), 1), count);
  for (int e = 0; e < 200; ++e) {
    if (e != 5) {
      EXPECT_EQ(pic.elementOwner[e], 0) << "excluded element " << e;
    }
  }
}

}  // namespace
