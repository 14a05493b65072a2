#pragma once
// The particle store of the particle-in-cell model: a structure of arrays, one list per quantity,
// all of one common length (the capacity), slot i of every list describing particle i. The model
// mixes it in, so the lists keep their own names (pic->positionX).
//
// Particles are the slots [firstParticle, particleCount) of the model; slots at or beyond
// particleCount are never read as particles. A new slot holds the fill value of its list until an
// appending operation overwrites it: alive and pendingNormalize 1, the three element lists -1,
// inverseGamma 1.0, everything else 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Index of a particle slot. Slots travel as MPI integers and are kept in per-element sets, so one
// process never holds more than maxParticleSlots of them.
using ParticleIndex = std::uint32_t;
inline constexpr std::uint64_t maxParticleSlots = 2147483647;  // 2^31 - 1

struct ParticleStore {
  std::vector<int> alive;             // 1 live, 0 removed (the slot keeps its values)
  std::vector<int> pendingNormalize;  // 1: weight and charge still to be divided by inverseGamma
  std::vector<int> element;           // current element, -1 outside the mesh
  std::vector<int> previousElement;   // element at the start of the last push
  std::vector<int> pushElement;       // element after the last push, before the Reflection phase
  std::vector<int> environmentIndex;
  std::vector<double> velocityX, velocityY, velocityZ;                          // [m/s]
  std::vector<double> positionX, positionY, positionZ;                          // [m]
  std::vector<double> previousPositionX, previousPositionY, previousPositionZ;  // [m]
  std::vector<double> pushPositionX, pushPositionY, pushPositionZ;              // [m]
  // 1 / sqrt(1 + s^2 / speedBound^2) in the speed-limited mode, else the fill value 1.
  std::vector<double> inverseGamma;
  std::vector<double> previousVelocityX, previousVelocityY, previousVelocityZ;  // [m/s]
  std::vector<double> mass;    // [kg] of one real particle
  std::vector<double> charge;  // [C] of the macro-particle (one real particle's times weight)
  std::vector<double> weight;  // real particles per macro-particle
  std::array<std::vector<int>, 4> tetNodes;       // sub-tetrahedron holding the particle
  std::array<std::vector<double>, 4> tetWeights;  // barycentric weights in it
  std::vector<double> particleFieldX, particleFieldY, particleFieldZ;  // [V/m] E at the particle

  // The capacity, read from alive alone.
  std::size_t Capacity() const { return alive.size(); }
  // Gives every list exactly `slots` entries: kept entries are unchanged, new ones take the fill
  // values.
  void ResizeSlots(std::size_t slots);
  // The bytes one slot takes over all the lists.
  static std::uint64_t BytesPerSlot();
};

// The capacity after a growth call for `count` slots in use by a store of `capacity` slots: the
// same while count <= floor(capacity / 2), else 3 x count, never above maxParticleSlots. Either
// way at least `count` slots beyond the first `count` are free unless the limit is reached.
std::uint64_t GrownCapacity(std::uint64_t capacity, std::uint64_t count);
