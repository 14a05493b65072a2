/*
 * Keeps one verbosity level, 0 until set, for its callers.
 */
#pragma once

#include "globals.hh"

class G4RunManagerKernel {
public:
  void SetVerboseLevel(G4int vl) { verboseLevel = vl; }
  G4int GetVerboseLevel() const { return verboseLevel; }

private:
  G4int verboseLevel = 0;
};
