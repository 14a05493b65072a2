/*
 * Sizes the particle lists together and works out their next capacity. One walk over the lists
 * with their fill values serves both the resize and the byte count, so a list added to that walk
 * is covered by both. The growth rule is arithmetic on slot counts alone and resizes nothing.
 */
#include "pic/ParticleStore.h"

#include <algorithm>

namespace {

// Calls visit(list, fill) for every list of the store, with the value a new slot of it takes.
template <typename Visit>
void ForEachList(ParticleStore& s, Visit&& visit) {
  // A list missing from this walk would keep its old length when the others are resized.
  for (auto* list : {&s.alive, &s.pendingNormalize}) visit(*list, 1);
  for (auto* list : {&s.element, &s.previousElement, &s.pushElement}) visit(*list, -1);
  visit(s.environmentIndex, 0);
  for (auto* list : {&s.velocityX,
                     &s.velocityY,
                     &s.velocityZ,
                     &s.positionX,
                     &s.positionY,
                     &s.positionZ,
                     &s.previousPositionX,
                     &s.previousPositionY,
                     &s.previousPositionZ,
                     &s.pushPositionX,
                     &s.pushPositionY,
                     &s.pushPositionZ,
                     &s.previousVelocityX,
                     &s.previousVelocityY,
                     &s.previousVelocityZ,
                     &s.mass,
                     &s.charge,
                     &s.weight,
                     &s.particleFieldX,
                     &s.particleFieldY,
                     &s.particleFieldZ}) {
    visit(*list, 0.0);
  }
  visit(s.inverseGamma, 1.0);
  for (auto& list : s.tetNodes) visit(list, 0);
  for (auto& list : s.tetWeights) visit(list, 0.0);
}

}  // namespace

void ParticleStore::ResizeSlots(std::size_t slots) {
  ForEachList(*this, [slots](auto& list, auto fill) { list.resize(slots, fill); });
}

std::uint64_t ParticleStore::BytesPerSlot() {
  ParticleStore none;
  std::uint64_t bytes = 0;
  // sizeof does not evaluate list[0], so the empty lists are not accessed. With 4-byte int and
  // 8-byte double, 10 int and 26 double lists give 248.
  ForEachList(none, [&bytes](auto& list, auto) { bytes += sizeof(list[0]); });
  return bytes;
}

std::uint64_t GrownCapacity(std::uint64_t capacity, std::uint64_t count) {
  if (count <= capacity / 2) return capacity;
  // 3 x count cannot overflow for any count that can be in use below the limit.
  const std::uint64_t wanted = count > maxParticleSlots ? maxParticleSlots : 3 * count;
  // At capacity 100, count 50 returns 100 and count 51 returns 153; count 1000000000 is cut to
  // 2147483647.
  return std::max(capacity, std::min(wanted, maxParticleSlots));
}
