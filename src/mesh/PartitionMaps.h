#pragma once
// Ownership, halo, sparsity and exchange maps of a partitioned volume mesh, derived from the node
// and tetrahedron parts that the partitioner wrote. Every process derives the tables of every part
// from the same inputs with the same rules, so the tables agree everywhere without being sent;
// only the exchange maps depend on the process's own part. Plain functions on plain inputs.

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// Lists of indices held back to back: list i is items[start[i]] ... items[start[i+1] - 1].
struct IndexLists {
  std::vector<int> start{0};
  std::vector<int> items;

  int size() const { return static_cast<int>(start.size()) - 1; }
  std::span<const int> operator[](int i) const {
    return std::span<const int>(items).subspan(start[i], start[i + 1] - start[i]);
  }
  void Append(std::span<const int> list) {
    items.insert(items.end(), list.begin(), list.end());
    start.push_back(static_cast<int>(items.size()));
  }
  // From any range of int lists, leaving out the last `dropLast` entries of each list (1 turns
  // element entries "nodes..., volume index" into node lists).
  template <class Lists>
  static IndexLists From(const Lists& lists, int dropLast = 0) {
    IndexLists result;
    std::size_t total = 0, count = 0;
    for (const auto& list : lists) {
      total += static_cast<std::size_t>(std::max(0, static_cast<int>(list.size()) - dropLast));
      ++count;
    }
    result.items.reserve(total);
    result.start.reserve(count + 1);
    for (const auto& list : lists) {
      const int keep = std::max(0, static_cast<int>(list.size()) - dropLast);
      result.items.insert(result.items.end(), list.begin(), list.begin() + keep);
      result.start.push_back(static_cast<int>(result.items.size()));
    }
    return result;
  }
};

// The maps of one partition as seen from part `thisPart`.
struct PartitionMaps {
  int partCount = 0;
  int thisPart = 0;

  // Nodes.
  std::vector<int> nodePart;                 // node -> part; the solvers' node owner as well
  std::vector<std::vector<int>> ownedNodes;  // per part: its nodes, ascending; position = local
  std::vector<int> ownedPosition;            // node -> its position in ownedNodes[nodePart[node]]
  // Per part: (node, owner) for every node of another part met as a neighbour of one of the
  // part's nodes, walking the part's nodes and their neighbours in order; repeats kept.
  std::vector<std::vector<std::pair<int, int>>> haloNodes;
  std::vector<std::unordered_map<int, int>> haloLastPosition;  // per part: node -> last position

  // Node-node sparsity: rows[a][s] is the node in column slot s of row a. Slots are numbered in
  // order of first meeting, walking the elements by index and each element's nodes in order, so
  // the node itself need not be slot 0.
  IndexLists rows;
  int RowLength(int node) const { return rows.start[node + 1] - rows.start[node]; }
  int ColumnSlot(int row, int column) const;  // -1 when the column is not in the row

  // Elements.
  std::vector<int> elementOwner;                  // element -> part
  std::vector<std::vector<int>> processElements;  // per process: its elements, ascending

  // Exchange maps of thisPart.
  std::vector<int> localNodeIndex;   // node -> local index (nodes of thisPart in a row), else -1
  std::vector<int> localIndexNodes;  // local index -> node, ascending node index
  std::vector<std::vector<int>> ghostNodes;  // per part q: ghost slot -> node needed from q
  std::vector<std::vector<int>> sendNodes;   // per part q: send slot -> own node q needs
};

// Per part its nodes in ascending node index.
std::vector<std::vector<int>> OwnedNodeLists(std::span<const int> nodePart, int partCount);

// Per part the (node, owner) pairs of neighbours in other parts, repeats kept.
std::vector<std::vector<std::pair<int, int>>> HaloNodeLists(
    const std::vector<std::vector<int>>& ownedNodes, const IndexLists& nodeNeighbours,
    std::span<const int> nodePart);

// The node-node sparsity pattern of `nodeCount` nodes from the elements' node lists; elements with
// no nodes add nothing.
IndexLists RowPattern(int nodeCount, const IndexLists& elementNodes);

// Per element the part holding most of its tetrahedra; ties go to the part met first among the
// element's tetrahedra. An element with no tetrahedron keeps previousOwner[e] when that is a part
// in 0 ... processListCount-1, else gets 0.
std::vector<int> ElementOwners(int elementCount, std::span<const int> tetElement,
                               std::span<const int> tetPart, std::span<const int> previousOwner,
                               int processListCount);

// One list per process (processListCount of them) with its elements in ascending index.
std::vector<std::vector<int>> ProcessElementLists(std::span<const int> elementOwner,
                                                  int processListCount);

// Fills localNodeIndex, localIndexNodes, ghostNodes and sendNodes of `maps` for maps.thisPart
// from maps.rows and maps.nodePart. Because adjacency is symmetric, sendNodes[q] of part p equals
// ghostNodes[p] of part q: both sides number the shared nodes in ascending node index.
void BuildExchangeMaps(PartitionMaps& maps);

// Every map from validated partitioner results: nodePart (one part per node), tetElement and
// tetPart (per tetrahedron its element and its part). processListCount (the world size) must be
// at least partCount.
PartitionMaps DerivePartitionMaps(int nodeCount, const IndexLists& elementNodes,
                                  const IndexLists& nodeNeighbours, std::span<const int> nodePart,
                                  std::span<const int> tetElement, std::span<const int> tetPart,
                                  std::span<const int> previousElementOwner, int partCount,
                                  int thisPart, int processListCount);

// One compute process: every node and element belongs to part 0; no partitioner is involved.
PartitionMaps DeriveSinglePartMaps(int nodeCount, const IndexLists& elementNodes,
                                   const IndexLists& nodeNeighbours, int processListCount);

// The particle model's element partition over the elements that are not excluded.
struct PicPartition {
  std::vector<int> elementOwner;                  // element -> part
  std::vector<std::vector<int>> processElements;  // per process: every element, ascending
};

// The tetrahedra written for the particle partition: those whose element is not excluded
// (excluded[e] true; elements beyond the flags are not excluded), in tetrahedron order.
std::vector<int> PicTetrahedra(std::span<const int> tetElement, const std::vector<bool>& excluded);

// Owners from the parts of the written tetrahedra (writtenTetPart[k] for writtenTets[k]); every
// element, excluded ones included, is listed under its owner.
PicPartition DerivePicPartition(int elementCount, std::span<const int> tetElement,
                                std::span<const int> writtenTets,
                                std::span<const int> writtenTetPart,
                                std::span<const int> previousOwner, int processListCount);
