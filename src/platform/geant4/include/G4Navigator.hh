#pragma once
// A navigator; the stand-in keeps its settings only.

#include "globals.hh"

class G4Navigator {
public:
  G4Navigator() = default;
  virtual ~G4Navigator() = default;
  G4Navigator(const G4Navigator&) = delete;
  G4Navigator& operator=(const G4Navigator&) = delete;

  void SetPushVerbosity(G4bool mode) { pushVerbosity = mode; }
  G4bool GetPushVerbosity() const { return pushVerbosity; }
  void SetVerboseLevel(G4int level) { verboseLevel = level; }
  G4int GetVerboseLevel() const { return verboseLevel; }

private:
  G4bool pushVerbosity = true;
  G4int verboseLevel = 0;
};
