/*
 * Sizes and fills a distributed vector from the index maps of the layout. Both constructors go
 * through Resize, so the sizes come from one place; the second then overwrites the zeros with
 * values picked from the full node vector.
 */
#include "numerics/DistributedVector.h"

#include <algorithm>
#include <cstddef>

namespace {
// Local indices run from 0 without gaps, so the number of non-negative entries is also the size of
// the owned list.
std::size_t OwnedCount(const std::vector<int>& localNodeIndex) {
  return static_cast<std::size_t>(
      std::count_if(localNodeIndex.begin(), localNodeIndex.end(), [](int k) { return k >= 0; }));
}
}  // namespace

DistributedVector::DistributedVector(const std::vector<int>& localNodeIndex,
                                     const GhostSlotMaps& ghostSlotMaps) {
  Resize(localNodeIndex, ghostSlotMaps);
}

DistributedVector::DistributedVector(const std::vector<double>& v,
                                     const std::vector<int>& localNodeIndex,
                                     const GhostSlotMaps& ghostSlotMaps)
    : DistributedVector(localNodeIndex, ghostSlotMaps) {
  const std::size_t nodes = std::min(v.size(), localNodeIndex.size());
  for (std::size_t node = 0; node < nodes; ++node) {
    if (localNodeIndex[node] >= 0) owned[static_cast<std::size_t>(localNodeIndex[node])] = v[node];
  }
  for (std::size_t p = 0; p < ghostSlotMaps.size(); ++p) {
    for (const auto& [node, slot] : ghostSlotMaps[p]) {
      // Unlike the owned values, which stop at the shorter vector and stay zero beyond it, a ghost
      // node outside v throws std::out_of_range.
      ghosts[p][static_cast<std::size_t>(slot)] = v.at(static_cast<std::size_t>(node));
    }
  }
}

void DistributedVector::Resize(const std::vector<int>& localNodeIndex,
                               const GhostSlotMaps& ghostSlotMaps) {
  owned.resize(OwnedCount(localNodeIndex), 0.0);
  ghosts.resize(ghostSlotMaps.size());
  for (std::size_t p = 0; p < ghostSlotMaps.size(); ++p) {
    ghosts[p].resize(ghostSlotMaps[p].size(), 0.0);
  }
}

void DistributedVector::Assign(const DistributedVector& other) {
  if (this != &other) *this = other;
}
