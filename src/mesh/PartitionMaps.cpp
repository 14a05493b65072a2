/*
 * Derives the tables of a partitioned mesh from a part per node and a part per tetrahedron.
 * DerivePartitionMaps runs the steps in order of need: owned nodes feed the halo lists, element
 * owners feed the process lists, and the row pattern together with the node parts feeds the
 * exchange maps. The one-part case goes through the same steps with everything on part 0, and the
 * particle partition reuses the element steps alone. Parts and indices are used directly as
 * subscripts, so callers must pass values in range.
 */
#include "mesh/PartitionMaps.h"

#include <algorithm>
#include <set>

// Searches linearly because the columns stand in order of first meeting and are not sorted.
int PartitionMaps::ColumnSlot(int row, int column) const {
  const std::span<const int> columns = rows[row];
  const auto found = std::find(columns.begin(), columns.end(), column);
  return found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
}

// Walking the nodes upwards makes each list ascending: nodePart {1, 0, 1} with two parts gives {1}
// and {0, 2}.
std::vector<std::vector<int>> OwnedNodeLists(std::span<const int> nodePart, int partCount) {
  std::vector<std::vector<int>> owned(partCount);
  for (int node = 0; node < static_cast<int>(nodePart.size()); ++node) {
    owned[nodePart[node]].push_back(node);
  }
  return owned;
}

// If nodes 0 and 1 of part 0 both neighbour node 2 of part 1, part 0 gets (2, 1) twice. List
// positions therefore count meetings, not distinct nodes.
std::vector<std::vector<std::pair<int, int>>> HaloNodeLists(
    const std::vector<std::vector<int>>& ownedNodes, const IndexLists& nodeNeighbours,
    std::span<const int> nodePart) {
  std::vector<std::vector<std::pair<int, int>>> halo(ownedNodes.size());
  for (int part = 0; part < static_cast<int>(ownedNodes.size()); ++part) {
    for (int node : ownedNodes[part]) {
      for (int neighbour : nodeNeighbours[node]) {
        if (nodePart[neighbour] != part) halo[part].emplace_back(neighbour, nodePart[neighbour]);
      }
    }
  }
  return halo;
}

// For the elements {0, 1, 2} and {2, 1, 3}, row 2 becomes {0, 1, 2, 3} and row 3 becomes {2, 1,
// 3}, so node 3 sits in slot 2 of its own row. A node in no element gets an empty row.
IndexLists RowPattern(int nodeCount, const IndexLists& elementNodes) {
  // Row a lists, in order of first meeting, the nodes of a's elements taken in element order. The
  // elements of every node are gathered first (compressed, ascending element), then each row is
  // written straight into the flat lists, a per-node mark standing for a search of the row.
  std::vector<int> first(static_cast<std::size_t>(nodeCount) + 1, 0);
  // Counts go one place up, so that the running sum below turns first[a] into the start of node
  // a's elements.
  for (const int a : elementNodes.items) ++first[static_cast<std::size_t>(a) + 1];
  for (int a = 0; a < nodeCount; ++a) first[a + 1] += first[a];
  // An element naming a node twice is counted twice in first but stored once, so a node's elements
  // may stop short of first[a + 1]. The row loop must run to end[a] for that reason.
  std::vector<int> end(first.begin(), first.end() - 1);  // end of node a's elements so far
  std::vector<int> nodeElements(elementNodes.items.size());
  for (int element = 0; element < elementNodes.size(); ++element) {
    for (const int a : elementNodes[element]) {
      // An element naming a node twice is met once.
      if (end[a] > first[a] && nodeElements[end[a] - 1] == element) continue;
      nodeElements[end[a]++] = element;
    }
  }
  IndexLists rows;
  rows.start.reserve(static_cast<std::size_t>(nodeCount) + 1);
  rows.items.reserve(elementNodes.items.size());
  // Needs no reset between rows, because each row marks with its own number.
  std::vector<int> mark(nodeCount, -1);  // mark[b] == a: b is in row a already
  for (int a = 0; a < nodeCount; ++a) {
    for (int k = first[a]; k < end[a]; ++k) {
      for (const int b : elementNodes[nodeElements[k]]) {
        if (mark[b] == a) continue;
        mark[b] = a;
        rows.items.push_back(b);
      }
    }
    rows.start.push_back(static_cast<int>(rows.items.size()));
  }
  rows.items.shrink_to_fit();
  return rows;
}

std::vector<int> ElementOwners(int elementCount, std::span<const int> tetElement,
                               std::span<const int> tetPart, std::span<const int> previousOwner,
                               int processListCount) {
  // Group the tetrahedra by element, keeping their order within each element.
  std::vector<int> first(elementCount + 1, 0);
  for (int element : tetElement) ++first[element + 1];
  for (int e = 0; e < elementCount; ++e) first[e + 1] += first[e];
  std::vector<int> next(first.begin(), first.end() - 1);
  std::vector<int> grouped(tetElement.size());
  for (int t = 0; t < static_cast<int>(tetElement.size()); ++t) grouped[next[tetElement[t]]++] = t;

  std::vector<int> owner(elementCount, 0);
  std::vector<std::pair<int, int>> counts;  // (part, tetrahedra) in order of first meeting
  for (int e = 0; e < elementCount; ++e) {
    if (first[e] == first[e + 1]) {
      // The previous owner may come from an empty or shorter list, so its length is checked before
      // its value. The upper bound keeps the result usable as an index into the process lists.
      const bool kept = e < static_cast<int>(previousOwner.size()) && previousOwner[e] >= 0 &&
                        previousOwner[e] < processListCount;
      owner[e] = kept ? previousOwner[e] : 0;
      continue;
    }
    counts.clear();
    for (int k = first[e]; k < first[e + 1]; ++k) {
      const int part = tetPart[grouped[k]];
      auto found = std::find_if(counts.begin(), counts.end(),
                                [part](const auto& entry) { return entry.first == part; });
      if (found == counts.end()) {
        counts.emplace_back(part, 1);
      } else {
        ++found->second;
      }
    }
    int best = 0;
    for (const auto& [part, count] : counts) {
      // The strict comparison settles ties: tetrahedra in parts 2, 0, 0, 2 count as (2, 2) and (0,
      // 2), and part 2 stays the owner.
      if (count > best) {
        best = count;
        owner[e] = part;
      }
    }
  }
  return owner;
}

std::vector<std::vector<int>> ProcessElementLists(std::span<const int> elementOwner,
                                                  int processListCount) {
  std::vector<std::vector<int>> lists(processListCount);
  for (int e = 0; e < static_cast<int>(elementOwner.size()); ++e) {
    lists[elementOwner[e]].push_back(e);
  }
  return lists;
}

// Needs partCount, thisPart, nodePart and rows already set. Take nodes 0 and 1 in part 0, node 2
// in part 1 and the elements {0, 2} and {1, 2}. Part 0 then has ghostNodes[1] = {2} and
// sendNodes[1] = {0, 1}, and part 1 has the same {0, 1} as its ghostNodes[0].
void BuildExchangeMaps(PartitionMaps& maps) {
  const int me = maps.thisPart;
  const int nodeCount = maps.rows.size();
  // Ordered by node, then part, so the slots come out in ascending node index.
  std::set<std::pair<int, int>> ghosts;
  std::set<std::pair<int, int>> sends;
  std::vector<char> local(nodeCount, 0);
  for (int j = 0; j < nodeCount; ++j) {
    const int rowOwner = maps.nodePart[j];
    for (int c : maps.rows[j]) {
      const int columnOwner = maps.nodePart[c];
      if (rowOwner == me && columnOwner != me) {
        ghosts.emplace(c, columnOwner);
      } else if (rowOwner != me && columnOwner == me) {
        // The node sent is the column, which is ours; the part it goes to is the owner of the row
        // that uses it.
        sends.emplace(c, rowOwner);
      } else if (rowOwner == me && columnOwner == me) {
        local[c] = 1;
      }
    }
  }
  maps.localNodeIndex.assign(nodeCount, -1);
  maps.localIndexNodes.clear();
  for (int node = 0; node < nodeCount; ++node) {
    // An owned node that lies in no element is in no row and keeps -1.
    if (!local[node]) continue;
    maps.localNodeIndex[node] = static_cast<int>(maps.localIndexNodes.size());
    maps.localIndexNodes.push_back(node);
  }
  maps.ghostNodes.assign(maps.partCount, {});
  for (const auto& [node, part] : ghosts) maps.ghostNodes[part].push_back(node);
  maps.sendNodes.assign(maps.partCount, {});
  for (const auto& [node, part] : sends) maps.sendNodes[part].push_back(node);
}

PartitionMaps DerivePartitionMaps(int nodeCount, const IndexLists& elementNodes,
                                  const IndexLists& nodeNeighbours, std::span<const int> nodePart,
                                  std::span<const int> tetElement, std::span<const int> tetPart,
                                  std::span<const int> previousElementOwner, int partCount,
                                  int thisPart, int processListCount) {
  PartitionMaps maps;
  maps.partCount = partCount;
  maps.thisPart = thisPart;
  maps.nodePart.assign(nodePart.begin(), nodePart.end());
  maps.ownedNodes = OwnedNodeLists(nodePart, partCount);
  maps.ownedPosition.assign(nodeCount, -1);
  for (const std::vector<int>& owned : maps.ownedNodes) {
    for (int k = 0; k < static_cast<int>(owned.size()); ++k) maps.ownedPosition[owned[k]] = k;
  }
  maps.haloNodes = HaloNodeLists(maps.ownedNodes, nodeNeighbours, nodePart);
  maps.haloLastPosition.assign(partCount, {});
  for (int part = 0; part < partCount; ++part) {
    const auto& halo = maps.haloNodes[part];
    for (int k = 0; k < static_cast<int>(halo.size()); ++k) {
      // Later positions overwrite earlier ones, which leaves the last one for a repeated node.
      maps.haloLastPosition[part][halo[k].first] = k;
    }
  }
  maps.rows = RowPattern(nodeCount, elementNodes);
  maps.elementOwner = ElementOwners(elementNodes.size(), tetElement, tetPart, previousElementOwner,
                                    processListCount);
  maps.processElements = ProcessElementLists(maps.elementOwner, processListCount);
  // Must come after nodePart and rows are filled, as it reads both from maps.
  BuildExchangeMaps(maps);
  return maps;
}

PartitionMaps DeriveSinglePartMaps(int nodeCount, const IndexLists& elementNodes,
                                   const IndexLists& nodeNeighbours, int processListCount) {
  const std::vector<int> nodePart(nodeCount, 0);
  const std::vector<int> everyElementOnPartZero(elementNodes.size(), 0);
  // With no tetrahedra given, ElementOwners falls back to the previous owner for each element,
  // which is the 0 passed here. The halo, ghost and send lists come out empty.
  return DerivePartitionMaps(nodeCount, elementNodes, nodeNeighbours, nodePart, {}, {},
                             everyElementOnPartZero, 1, 0, std::max(1, processListCount));
}

std::vector<int> PicTetrahedra(std::span<const int> tetElement, const std::vector<bool>& excluded) {
  std::vector<int> written;
  for (int t = 0; t < static_cast<int>(tetElement.size()); ++t) {
    const int e = tetElement[t];
    // The size check comes first, so an element beyond the flags is written without reading them.
    if (e >= static_cast<int>(excluded.size()) || !excluded[e]) written.push_back(t);
  }
  return written;
}

PicPartition DerivePicPartition(int elementCount, std::span<const int> tetElement,
                                std::span<const int> writtenTets,
                                std::span<const int> writtenTetPart,
                                std::span<const int> previousOwner, int processListCount) {
  std::vector<int> writtenElement(writtenTets.size());
  // Moves from positions in the written list to elements: written {0, 3} with tetElement {5, 5, 6,
  // 7} gives {5, 7}, which lines up with writtenTetPart.
  for (size_t k = 0; k < writtenTets.size(); ++k) writtenElement[k] = tetElement[writtenTets[k]];
  PicPartition partition;
  partition.elementOwner =
      ElementOwners(elementCount, writtenElement, writtenTetPart, previousOwner, processListCount);
  partition.processElements = ProcessElementLists(partition.elementOwner, processListCount);
  return partition;
}
