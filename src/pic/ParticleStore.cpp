#include "pic/ParticleStore.h"

#include <algorithm>

void ParticleStore::ResizeSlots(std::size_t slots) {
  for (auto* list : {&alive, &pendingNormalize}) list->resize(slots, 1);
  for (auto* list : {&element, &previousElement, &pushElement}) list->resize(slots, -1);
  environmentIndex.resize(slots, 0);
  for (auto* list : {&velocityX,
                     &velocityY,
                     &velocityZ,
                     &positionX,
                     &positionY,
                     &positionZ,
                     &previousPositionX,
                     &previousPositionY,
                     &previousPositionZ,
                     &pushPositionX,
                     &pushPositionY,
                     &pushPositionZ,
                     &previousVelocityX,
                     &previousVelocityY,
                     &previousVelocityZ,
                     &mass,
                     &charge,
                     &weight,
                     &particleFieldX,
                     &particleFieldY,
                     &particleFieldZ}) {
    list->resize(slots, 0.0);
  }
  inverseGamma.resize(slots, 1.0);
  for (auto& list : tetNodes) list.resize(slots, 0);
  for (auto& list : tetWeights) list.resize(slots, 0.0);
}

std::uint64_t GrownCapacity(std::uint64_t capacity, std::uint64_t count) {
  if (count <= capacity / 2) return capacity;
  // 3 x count cannot overflow for any count that can be in use below the limit.
  const std::uint64_t wanted = count > maxParticleSlots ? maxParticleSlots : 3 * count;
  return std::max(capacity, std::min(wanted, maxParticleSlots));
}
