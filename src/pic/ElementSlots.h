#pragma once
// The particle slots of one element and environment: a set kept in ascending order. The model
// rebuilds every element's set twice a step, mostly by adding slots in increasing order, and reads
// them in slot order; a hash set allocated a node per slot and iterated in an order of its own.
// A few slots are held in the set itself, so the sets of a row of elements lie side by side and a
// pass over the elements reads them in order instead of one heap block per element; a larger set
// moves to the heap and keeps that block when emptied, so a step allocates nothing once the sets
// have grown.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "pic/ParticleStore.h"

class ElementSlots {
public:
  using const_iterator = const ParticleIndex*;
  // Slots held without a heap block.
  static constexpr std::uint32_t inlineCapacity = 6;

  ElementSlots() = default;
  ElementSlots(std::initializer_list<ParticleIndex> slots) {
    for (const ParticleIndex i : slots) insert(i);
  }
  ElementSlots(const ElementSlots& other) { CopyFrom(other); }
  ElementSlots(ElementSlots&& other) noexcept { MoveFrom(other); }
  ElementSlots& operator=(const ElementSlots& other) {
    if (this != &other) {
      size_ = 0;
      CopyFrom(other);
    }
    return *this;
  }
  ElementSlots& operator=(ElementSlots&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
  }
  ~ElementSlots() = default;

  // Adds slot i unless it is there; O(1) when i is above every slot held.
  void insert(ParticleIndex i) {
    ParticleIndex* first = data();
    if (size_ == 0 || first[size_ - 1] < i) {
      Reserve(size_ + 1);
      data()[size_++] = i;
      return;
    }
    const ParticleIndex* at = std::lower_bound(first, first + size_, i);
    if (*at == i) return;
    const auto position = static_cast<std::size_t>(at - first);
    Reserve(size_ + 1);
    first = data();
    std::copy_backward(first + position, first + size_, first + size_ + 1);
    first[position] = i;
    ++size_;
  }
  // Removes slot i if it is there.
  void erase(ParticleIndex i) {
    ParticleIndex* first = data();
    ParticleIndex* last = first + size_;
    ParticleIndex* at = std::lower_bound(first, last, i);
    if (at == last || *at != i) return;
    std::copy(at + 1, last, at);
    --size_;
  }
  bool contains(ParticleIndex i) const { return std::binary_search(begin(), end(), i); }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // In increasing slot order.
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }

  bool operator==(const ElementSlots& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

private:
  bool OnHeap() const { return capacity_ > inlineCapacity; }
  ParticleIndex* data() { return OnHeap() ? heap_.get() : inline_.data(); }
  const ParticleIndex* data() const { return OnHeap() ? heap_.get() : inline_.data(); }

  // Room for `count` slots, the ones held kept.
  void Reserve(std::uint32_t count) {
    if (count <= capacity_) return;
    const std::uint32_t grown = std::max(count, 2 * capacity_);
    auto block = std::make_unique_for_overwrite<ParticleIndex[]>(grown);
    std::copy(begin(), end(), block.get());
    heap_ = std::move(block);
    capacity_ = grown;
  }
  // Takes other's slots into this set, whose own slots are gone (size 0).
  void CopyFrom(const ElementSlots& other) {
    Reserve(other.size_);
    std::copy(other.begin(), other.end(), data());
    size_ = other.size_;
  }
  // Takes other's slots and heap block; other is left empty, without a block.
  void MoveFrom(ElementSlots& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    heap_ = std::move(other.heap_);
    if (!OnHeap()) std::copy(other.inline_.begin(), other.inline_.begin() + size_, inline_.begin());
    other.size_ = 0;
    other.capacity_ = inlineCapacity;
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = inlineCapacity;
  std::unique_ptr<ParticleIndex[]> heap_;
  std::array<ParticleIndex, inlineCapacity> inline_{};
};

// Per environment, per element.
using ElementSlotTable = std::vector<std::vector<ElementSlots>>;
