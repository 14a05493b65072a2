#pragma once
// Thread identity. The stand-in runs one thread per process, which is the master thread.

#include "globals.hh"

namespace G4Threading {
inline G4bool IsMasterThread() { return true; }
}  // namespace G4Threading
