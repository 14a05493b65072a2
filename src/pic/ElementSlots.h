#pragma once
// The particle slots of one element and environment: a set kept as an ascending vector. The model
// rebuilds every element's set twice a step, mostly by adding slots in increasing order, and reads
// them in slot order; a hash set allocated a node per slot and iterated in an order of its own.
// Emptied sets keep their memory, so a step allocates nothing once the sets have grown.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "pic/ParticleStore.h"

class ElementSlots {
public:
  using const_iterator = std::vector<ParticleIndex>::const_iterator;

  ElementSlots() = default;
  ElementSlots(std::initializer_list<ParticleIndex> slots) {
    for (const ParticleIndex i : slots) insert(i);
  }

  // Adds slot i unless it is there; O(1) when i is above every slot held.
  void insert(ParticleIndex i) {
    if (slots_.empty() || slots_.back() < i) {
      slots_.push_back(i);
      return;
    }
    const auto at = std::lower_bound(slots_.begin(), slots_.end(), i);
    if (*at != i) slots_.insert(at, i);
  }
  // Removes slot i if it is there.
  void erase(ParticleIndex i) {
    const auto at = std::lower_bound(slots_.begin(), slots_.end(), i);
    if (at != slots_.end() && *at == i) slots_.erase(at);
  }
  bool contains(ParticleIndex i) const {
    return std::binary_search(slots_.begin(), slots_.end(), i);
  }
  void clear() { slots_.clear(); }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  // In increasing slot order.
  const_iterator begin() const { return slots_.begin(); }
  const_iterator end() const { return slots_.end(); }

  bool operator==(const ElementSlots&) const = default;

private:
  std::vector<ParticleIndex> slots_;
};

// Per environment, per element.
using ElementSlotTable = std::vector<std::vector<ElementSlots>>;
