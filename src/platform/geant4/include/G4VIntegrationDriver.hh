#pragma once

#include "globals.hh"

// Abstract base that requires of a driver only that it report its verbosity level.
class G4VIntegrationDriver {
public:
  G4VIntegrationDriver() = default;
  virtual ~G4VIntegrationDriver() = default;
  G4VIntegrationDriver(const G4VIntegrationDriver&) = delete;
  G4VIntegrationDriver& operator=(const G4VIntegrationDriver&) = delete;

  virtual G4int GetVerboseLevel() const = 0;
};
