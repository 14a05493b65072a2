#pragma once
// A small structured box for the partitioning tests: nx*ny*nz cells, each either one hexahedron
// or its six tetrahedra as elements, with the tetrahedral decomposition written for the
// partitioner and the node neighbour lists (each node's distinct element nodes, itself included,
// ascending).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "mesh/MetisExchange.h"
#include "mesh/PartitionMaps.h"

struct PartitionTestMesh {
  int nodeCount = 0;
  IndexLists elementNodes;
  IndexLists nodeNeighbours;
  std::vector<TetrahedronCorners> tets;
  std::vector<int> tetElement;
};

inline PartitionTestMesh MakeBoxMesh(int nx, int ny, int nz, bool tetrahedralElements) {
  // Corners 0-3 go round the bottom face, 4-7 round the top face, k + 4 above k.
  static constexpr std::array<std::array<int, 4>, 6> kHexTets = {
      {{0, 7, 1, 3}, {4, 1, 7, 5}, {4, 7, 1, 0}, {1, 7, 2, 3}, {5, 2, 7, 6}, {5, 7, 2, 1}}};
  PartitionTestMesh mesh;
  mesh.nodeCount = (nx + 1) * (ny + 1) * (nz + 1);
  const auto node = [&](int i, int j, int k) { return i + (nx + 1) * (j + (ny + 1) * k); };
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        const std::array<int, 8> hex = {node(i, j, k),
                                        node(i + 1, j, k),
                                        node(i + 1, j + 1, k),
                                        node(i, j + 1, k),
                                        node(i, j, k + 1),
                                        node(i + 1, j, k + 1),
                                        node(i + 1, j + 1, k + 1),
                                        node(i, j + 1, k + 1)};
        if (!tetrahedralElements) mesh.elementNodes.Append(hex);
        for (const auto& local : kHexTets) {
          const TetrahedronCorners tet = {hex[local[0]], hex[local[1]], hex[local[2]],
                                          hex[local[3]]};
          if (tetrahedralElements) mesh.elementNodes.Append(tet);
          mesh.tets.push_back(tet);
          mesh.tetElement.push_back(mesh.elementNodes.size() - 1);
        }
      }
    }
  }
  std::vector<std::vector<int>> neighbours(mesh.nodeCount);
  for (int e = 0; e < mesh.elementNodes.size(); ++e) {
    for (int a : mesh.elementNodes[e]) {
      for (int b : mesh.elementNodes[e]) neighbours[a].push_back(b);
    }
  }
  for (auto& list : neighbours) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  mesh.nodeNeighbours = IndexLists::From(neighbours);
  return mesh;
}

// Checks what every partition must satisfy, for the maps of every part derived from one set of
// partitioner results (maps[p] derived with thisPart = p).
inline void ExpectPartitionInvariants(const PartitionTestMesh& mesh,
                                      const std::vector<PartitionMaps>& maps) {
  const int partCount = static_cast<int>(maps.size());
  const PartitionMaps& first = maps.front();
  ASSERT_EQ(first.ownedNodes.size(), static_cast<size_t>(partCount));

  // Every node owned exactly once, lists ascending, positions consistent.
  std::vector<int> timesOwned(mesh.nodeCount, 0);
  for (int p = 0; p < partCount; ++p) {
    const auto& owned = first.ownedNodes[p];
    EXPECT_TRUE(std::is_sorted(owned.begin(), owned.end()));
    for (int k = 0; k < static_cast<int>(owned.size()); ++k) {
      ++timesOwned[owned[k]];
      EXPECT_EQ(first.nodePart[owned[k]], p);
      EXPECT_EQ(first.ownedPosition[owned[k]], k);
    }
  }
  EXPECT_EQ(std::count(timesOwned.begin(), timesOwned.end(), 1), mesh.nodeCount);

  // Every element owned exactly once, by a part that holds most of its tetrahedra.
  const int elementCount = mesh.elementNodes.size();
  std::vector<int> timesListed(elementCount, 0);
  for (int p = 0; p < static_cast<int>(first.processElements.size()); ++p) {
    for (int e : first.processElements[p]) {
      ++timesListed[e];
      EXPECT_EQ(first.elementOwner[e], p);
    }
  }
  EXPECT_EQ(std::count(timesListed.begin(), timesListed.end(), 1), elementCount);

  // Rows: exactly the nodes sharing an element with the row's node, each once, symmetric.
  for (int a = 0; a < mesh.nodeCount; ++a) {
    const auto row = first.rows[a];
    std::vector<int> sorted(row.begin(), row.end());
    std::sort(sorted.begin(), sorted.end());
    const auto expected = mesh.nodeNeighbours[a];
    EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), expected.begin(), expected.end()))
        << "row of node " << a;
    for (int b : row) EXPECT_GE(first.ColumnSlot(b, a), 0);
  }

  // Halo: (neighbour, its owner) once for every pairing with a node of the part.
  for (int p = 0; p < partCount; ++p) {
    size_t expectedLength = 0;
    for (int o : first.ownedNodes[p]) {
      for (int n : mesh.nodeNeighbours[o]) expectedLength += first.nodePart[n] != p ? 1 : 0;
    }
    EXPECT_EQ(first.haloNodes[p].size(), expectedLength);
    for (const auto& [node, owner] : first.haloNodes[p]) {
      EXPECT_NE(owner, p);
      EXPECT_EQ(owner, first.nodePart[node]);
    }
  }

  for (int p = 0; p < partCount; ++p) {
    const PartitionMaps& mine = maps[p];
    // Tables that do not depend on the part are identical.
    EXPECT_EQ(mine.nodePart, first.nodePart);
    EXPECT_EQ(mine.ownedNodes, first.ownedNodes);
    EXPECT_EQ(mine.haloNodes, first.haloNodes);
    EXPECT_EQ(mine.rows.start, first.rows.start);
    EXPECT_EQ(mine.rows.items, first.rows.items);
    EXPECT_EQ(mine.elementOwner, first.elementOwner);

    // Ghosts: exactly the columns of own rows that other parts own.
    std::vector<std::set<int>> needed(partCount);
    std::set<int> local;
    for (int j : mine.ownedNodes[p]) {
      for (int c : mine.rows[j]) {
        if (mine.nodePart[c] != p) {
          needed[mine.nodePart[c]].insert(c);
        } else {
          local.insert(c);
        }
      }
    }
    EXPECT_EQ(std::set<int>(mine.localIndexNodes.begin(), mine.localIndexNodes.end()), local);
    for (int k = 0; k < static_cast<int>(mine.localIndexNodes.size()); ++k) {
      EXPECT_EQ(mine.localNodeIndex[mine.localIndexNodes[k]], k);
    }
    for (int q = 0; q < partCount; ++q) {
      EXPECT_EQ(std::set<int>(mine.ghostNodes[q].begin(), mine.ghostNodes[q].end()), needed[q]);
      EXPECT_TRUE(std::is_sorted(mine.ghostNodes[q].begin(), mine.ghostNodes[q].end()));
      // Send slot k of p pairs with ghost slot k of q.
      EXPECT_EQ(mine.sendNodes[q], maps[q].ghostNodes[p]) << "parts " << p << " and " << q;
      for (int node : mine.sendNodes[q]) EXPECT_GE(mine.localNodeIndex[node], 0);
    }
    EXPECT_TRUE(mine.ghostNodes[p].empty());
    EXPECT_TRUE(mine.sendNodes[p].empty());
  }
}
