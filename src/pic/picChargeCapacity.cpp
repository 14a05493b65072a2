// The particle store's capacity and the search grid's size.

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "core/Log.h"
#include "core/MemoryLimit.h"
#include "pic/picCharge.h"

namespace {

// The slots the store starts with on each of `processes` processes. Formed in double and checked
// before any cast: a large target must not wrap.
double InitialSlots(double targetParticles, int processes) {
  return std::trunc(3.0 * targetParticles / processes);
}

bool WithinSlotLimit(double slots) {
  return slots >= 0.0 && slots <= static_cast<double>(maxParticleSlots);
}

}  // namespace

bool picCharge::SizeParticleArrays() {
  const int processes = PicProcessCount();
  const double slots = InitialSlots(targetParticles, processes);
  if (!WithinSlotLimit(slots)) {
    // In the default number format, whatever format the log is left in.
    std::ostringstream message;
    message << "environmentsP.dat line 2: the particle target " << targetParticles << " needs "
            << slots << " particle slots on each of " << processes
            << " processes, more than the limit of " << maxParticleSlots;
    *logStream << message.str() << '\n';
    NoteRefusalCause(message.str());
    return false;
  }
  ResizeSlots(static_cast<std::size_t>(slots));
  gridElements.assign(static_cast<std::size_t>(gridCellCount), -1);
  return true;
}

bool picCharge::GrowParticleArrays(std::uint64_t count) {
  const std::uint64_t capacity = Capacity();
  const std::uint64_t grown = GrownCapacity(capacity, count);
  if (grown != capacity) ResizeSlots(static_cast<std::size_t>(grown));
  if (grown >= count && grown - count >= count) return true;
  static bool reported = false;
  if (!reported) {
    reported = true;
    *logStream << "Particle store: " << count << " particles in use and no room for as many again"
               << " within the limit of " << maxParticleSlots << " slots per process" << '\n';
  }
  return false;
}

bool picCharge::SetGridCellCount() {
  if (gridOff) {
    gridCellCount = 8;
    return true;
  }
  // Two sizes below 2^31 multiply without wrapping in 64 bits, and so does a product below 2^31
  // with the third.
  bool fits = gridNx >= 1 && gridNy >= 1 && gridNz >= 1;
  std::uint64_t cells = 0;
  if (fits) {
    cells = static_cast<std::uint64_t>(gridNz) * static_cast<std::uint64_t>(gridNx);
    fits = cells <= maxGridCells;
    if (fits) cells *= static_cast<std::uint64_t>(gridNy);
    fits = fits && cells <= maxGridCells;
  }
  if (!fits) {
    *logStream << "environmentsP.dat line 1: a search grid of " << gridNx << " x " << gridNy
               << " x " << gridNz << " cells is more than the limit of " << maxGridCells << " cells"
               << '\n';
    return false;
  }
  gridCellCount = cells;
  return true;
}

bool picCharge::GridFitsMemory(int processesOnHost) {
  if (gridOff) return true;
  // The table holds an element per cell on every process; on more than one, a process's claims
  // (an element and a cell each) may cover every cell before they are exchanged.
  const std::uint64_t bytesPerCell = PicProcessCount() > 1 ? 12 : 4;
  std::string problem;
  if (FitsMemory(ReadMemoryLimit(), gridCellCount * bytesPerCell, processesOnHost, problem)) {
    return true;
  }
  *logStream << "environmentsP.dat line 1: a search grid of " << gridNx << " x " << gridNy << " x "
             << gridNz << " cells needs " << problem << '\n';
  return false;
}

bool picCharge::StoreFitsMemory(int processesOnHost) {
  const double slots = InitialSlots(targetParticles, PicProcessCount());
  if (!WithinSlotLimit(slots)) return true;
  const std::uint64_t bytesPerSlot = ParticleStore::BytesPerSlot();
  std::string problem;
  if (FitsMemory(ReadMemoryLimit(), static_cast<std::uint64_t>(slots) * bytesPerSlot,
                 processesOnHost, problem)) {
    return true;
  }
  // In the default number format, whatever format the log is left in.
  std::ostringstream message;
  message << "environmentsP.dat line 2: the particle target " << targetParticles << " needs "
          << static_cast<std::uint64_t>(slots) << " particle slots of " << bytesPerSlot
          << " bytes, " << problem;
  *logStream << message.str() << '\n';
  NoteRefusalCause(message.str());
  return false;
}
