#pragma once
// Seeds of the toolkit's random engine at every run start, from the C library's random values.
// The rank seed is a 32-bit product, as the engine's seed is read back as a 32-bit value. Two
// processes can end up with one seed (rank 1 with r2 mod 100 = 1 and rank 2 with r2 mod 100 = 0,
// when both drew the same r1), and then share a random stream.

#include <cstdint>

// The seed every process takes first: r1 mod 10000 + 1.
inline long FirstRunSeed(int r1) { return r1 % 10000 + 1; }

// The seed a process of rank worldRank > 0 then takes: seed x (r2 mod 100 + worldRank), wrapped to
// 32 bits.
inline long RankRunSeed(long seed, int r2, int worldRank) {
  const auto product =
      static_cast<std::uint32_t>(seed) * static_cast<std::uint32_t>(r2 % 100 + worldRank);
  return static_cast<std::int32_t>(product);
}
