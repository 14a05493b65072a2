#pragma once
// The vector of a distributed solve: the values of the nodes this process owns, in local order
// (localNodeIndex), plus one ghost buffer per process of the problem holding the values of that
// process's nodes that this process's rows need, at the slots of ghostSlotMaps.

#include <unordered_map>
#include <vector>

class DistributedVector {
public:
  using GhostSlotMaps = std::vector<std::unordered_map<int, int>>;

  DistributedVector() = default;
  // Zeros: one owned value per owned node (entry >= 0 of localNodeIndex), one ghost list per
  // process sized to its ghost-slot map.
  DistributedVector(const std::vector<int>& localNodeIndex, const GhostSlotMaps& ghostSlotMaps);
  // The distributed form of the full node vector v.
  DistributedVector(const std::vector<double>& v, const std::vector<int>& localNodeIndex,
                    const GhostSlotMaps& ghostSlotMaps);

  // Resizes to the sizes above, keeping existing values and filling new places with 0.0.
  void Resize(const std::vector<int>& localNodeIndex, const GhostSlotMaps& ghostSlotMaps);
  void Assign(const DistributedVector& other);

  std::vector<double> owned;
  std::vector<std::vector<double>> ghosts;
};
