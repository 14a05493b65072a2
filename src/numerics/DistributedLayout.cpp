/*
 * Turns a node pattern and a node-to-part map into the index lists a distributed solve needs to
 * split vectors and trade ghost values. Ownership and halo lists are built for every part, the
 * exchange maps only from the viewpoint of the calling process. The first function fills the
 * owners and the row pattern, then calls the second, which reads both back. Sender and receiver
 * agree on slots because each derives them from the same global pattern in ascending node order.
 */
#include "numerics/DistributedLayout.h"

#include <algorithm>
#include <cstddef>
#include <utility>

void BuildDistributedLayout(ParallelProblem& problem, const std::vector<std::vector<int>>& rows,
                            const std::vector<int>& parts) {
  const auto partCount = static_cast<std::size_t>(problem.partCount);
  const std::size_t nodes = rows.size();
  problem.nodePart = parts;
  problem.nodeOwner = parts;
  problem.ownedNodes.assign(partCount, {});
  problem.haloNodes.assign(partCount, {});
  problem.ownedLocalToGlobal.assign(partCount, {});
  problem.ownedGlobalToLocal.assign(partCount, {});
  problem.haloLocalToGlobal.assign(partCount, {});
  problem.haloGlobalToLocal.assign(partCount, {});
  // Ascending order keeps each ownedNodes list sorted; a node's position in it becomes its local
  // number below.
  for (std::size_t i = 0; i < nodes; ++i) {
    problem.ownedNodes[static_cast<std::size_t>(parts[i])].push_back(static_cast<int>(i));
  }
  for (std::size_t p = 0; p < partCount; ++p) {
    for (const int o : problem.ownedNodes[p]) {
      for (const int n : rows[static_cast<std::size_t>(o)]) {
        const int part = parts[static_cast<std::size_t>(n)];
        // A foreign node is appended once per use: if rows 4 and 5 both hold node 9, it can take
        // positions 0 and 1.
        if (static_cast<std::size_t>(part) != p) problem.haloNodes[p].emplace_back(n, part);
      }
    }
    for (std::size_t k = 0; k < problem.ownedNodes[p].size(); ++k) {
      problem.ownedLocalToGlobal[p][static_cast<int>(k)] = problem.ownedNodes[p][k];
      problem.ownedGlobalToLocal[p][problem.ownedNodes[p][k]] = static_cast<int>(k);
    }
    for (std::size_t k = 0; k < problem.haloNodes[p].size(); ++k) {
      problem.haloLocalToGlobal[p][static_cast<int>(k)] = problem.haloNodes[p][k].first;
      // With repeats the last position wins: node 9 at positions 0 and 1 maps to 1, while
      // haloLocalToGlobal keeps both.
      problem.haloGlobalToLocal[p][problem.haloNodes[p][k].first] = static_cast<int>(k);
    }
  }
  // Cleared first so that a rebuild with a single part keeps no buffers from an earlier layout.
  problem.syncSendBuffers[0].clear();
  problem.syncSendBuffers[1].clear();
  if (partCount > 1) {
    problem.syncSendBuffers[0].assign(partCount, std::vector<double>(nodes, 0.0));
    problem.syncSendBuffers[1].assign(partCount, std::vector<double>(nodes, 0.0));
  }
  problem.SetRowPattern(rows);
  BuildExchangeMaps(problem);
}

void BuildExchangeMaps(ParallelProblem& problem) {
  const int me = ParallelProblem::Me();
  const auto partCount = static_cast<std::size_t>(problem.partCount);
  const std::size_t nodes = problem.rowLength.size();
  // Marks and per-part lists instead of ordered sets of pairs: one pass over the pattern, then
  // the nodes in ascending order, which is the slot order on both sides of every exchange.
  std::vector<char> local(nodes, 0), ghost(nodes, 0);
  std::vector<std::vector<int>> sends(partCount);  // per part that needs them: owned nodes
  for (std::size_t j = 0; j < nodes; ++j) {
    const int ownerJ = problem.OwnerOf(static_cast<int>(j));
    for (const int c : problem.RowColumns(static_cast<int>(j))) {
      const int ownerC = problem.OwnerOf(c);
      const auto node = static_cast<std::size_t>(c);
      // Take a chain with nodes 0 and 1 on process 0, nodes 2 and 3 on process 1, seen from
      // process 0: row 1 holds column 2, so 2 becomes a ghost; row 2 holds column 1, so 1 joins
      // the send list for part 1.
      if (ownerJ == me && ownerC != me) ghost[node] = 1;
      if (ownerJ != me && ownerC == me) sends.at(static_cast<std::size_t>(ownerJ)).push_back(c);
      if (ownerJ == me && ownerC == me) local[node] = 1;
    }
  }
  problem.localNodeIndex.assign(nodes, -1);
  problem.localIndexNodes.clear();
  for (std::size_t node = 0; node < nodes; ++node) {
    if (!local[node]) continue;
    problem.localNodeIndex[node] = static_cast<int>(problem.localIndexNodes.size());
    problem.localIndexNodes.push_back(static_cast<int>(node));
  }
  problem.ghostSlotMaps.assign(partCount, {});
  problem.ghostSlotNodes.assign(partCount, {});
  for (std::size_t node = 0; node < nodes; ++node) {
    if (!ghost[node]) continue;
    const auto p = static_cast<std::size_t>(problem.OwnerOf(static_cast<int>(node)));
    const int slot = static_cast<int>(problem.ghostSlotMaps.at(p).size());
    problem.ghostSlotMaps[p][static_cast<int>(node)] = slot;
    problem.ghostSlotNodes[p][slot] = static_cast<int>(node);
  }
  problem.sendNodeSlots.assign(partCount, {});
  problem.sendSlotMaps.assign(partCount, {});
  for (std::size_t p = 0; p < partCount; ++p) {
    std::vector<int>& list = sends[p];
    // A node is listed once for each foreign row that uses it; sorting and dropping repeats gives
    // exactly the set and order of the receiver's ghost slots.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (const int node : list) {
      const std::size_t slot = problem.sendSlotMaps[p].size();
      problem.sendNodeSlots[p][node] = static_cast<int>(slot);
      problem.sendSlotMaps[p].emplace_back(
          static_cast<std::size_t>(problem.localNodeIndex[static_cast<std::size_t>(node)]), slot);
    }
  }
  problem.sendBuffers.assign(partCount, {});
  for (std::size_t p = 0; p < partCount; ++p)
    problem.sendBuffers[p].assign(problem.sendSlotMaps[p].size(), 0.0);
}
