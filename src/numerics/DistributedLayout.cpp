#include "numerics/DistributedLayout.h"

#include <cstddef>
#include <set>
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
  for (std::size_t i = 0; i < nodes; ++i) {
    problem.ownedNodes[static_cast<std::size_t>(parts[i])].push_back(static_cast<int>(i));
  }
  for (std::size_t p = 0; p < partCount; ++p) {
    for (const int o : problem.ownedNodes[p]) {
      for (const int n : rows[static_cast<std::size_t>(o)]) {
        const int part = parts[static_cast<std::size_t>(n)];
        if (static_cast<std::size_t>(part) != p) problem.haloNodes[p].emplace_back(n, part);
      }
    }
    for (std::size_t k = 0; k < problem.ownedNodes[p].size(); ++k) {
      problem.ownedLocalToGlobal[p][static_cast<int>(k)] = problem.ownedNodes[p][k];
      problem.ownedGlobalToLocal[p][problem.ownedNodes[p][k]] = static_cast<int>(k);
    }
    for (std::size_t k = 0; k < problem.haloNodes[p].size(); ++k) {
      problem.haloLocalToGlobal[p][static_cast<int>(k)] = problem.haloNodes[p][k].first;
      problem.haloGlobalToLocal[p][problem.haloNodes[p][k].first] = static_cast<int>(k);
    }
  }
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
  std::set<std::pair<int, int>> ghostSet;  // (node, owner), sorted by node then part
  std::set<std::pair<int, int>> sendSet;   // (node, part that needs it)
  std::set<int> localSet;
  for (std::size_t j = 0; j < nodes; ++j) {
    const int ownerJ = problem.OwnerOf(static_cast<int>(j));
    for (const int c : problem.RowColumns(static_cast<int>(j))) {
      const int ownerC = problem.OwnerOf(c);
      if (ownerJ == me && ownerC != me) ghostSet.emplace(c, ownerC);
      if (ownerJ != me && ownerC == me) sendSet.emplace(c, ownerJ);
      if (ownerJ == me && ownerC == me) localSet.insert(c);
    }
  }
  problem.localNodeIndex.assign(nodes, -1);
  problem.localIndexNodes.clear();
  for (const int node : localSet) {
    problem.localNodeIndex[static_cast<std::size_t>(node)] =
        static_cast<int>(problem.localIndexNodes.size());
    problem.localIndexNodes.push_back(node);
  }
  problem.ghostSlotMaps.assign(partCount, {});
  problem.ghostSlotNodes.assign(partCount, {});
  for (const auto& [node, q] : ghostSet) {
    const auto p = static_cast<std::size_t>(q);
    const int slot = static_cast<int>(problem.ghostSlotMaps[p].size());
    problem.ghostSlotMaps[p][node] = slot;
    problem.ghostSlotNodes[p][slot] = node;
  }
  problem.sendNodeSlots.assign(partCount, {});
  problem.sendSlotMaps.assign(partCount, {});
  for (const auto& [node, q] : sendSet) {
    const auto p = static_cast<std::size_t>(q);
    const std::size_t slot = problem.sendSlotMaps[p].size();
    problem.sendNodeSlots[p][node] = static_cast<int>(slot);
    problem.sendSlotMaps[p].emplace_back(
        static_cast<std::size_t>(problem.localNodeIndex[static_cast<std::size_t>(node)]), slot);
  }
  problem.sendBuffers.assign(partCount, {});
  for (std::size_t p = 0; p < partCount; ++p)
    problem.sendBuffers[p].assign(problem.sendSlotMaps[p].size(), 0.0);
}
