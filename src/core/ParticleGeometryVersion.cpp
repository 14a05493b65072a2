/*
 * Keeps one atomic counter; relaxed order loses no increment but orders no other memory accesses.
 */
#include "core/ParticleGeometryVersion.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> version{0};

}  // namespace

std::uint64_t ParticleGeometryVersion() { return version.load(std::memory_order_relaxed); }

void ParticleGeometryChanged() { version.fetch_add(1, std::memory_order_relaxed); }
