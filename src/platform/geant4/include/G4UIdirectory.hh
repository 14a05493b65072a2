#pragma once

#include "G4UIcommand.hh"

// A directory is itself a command, so constructing one registers it.
class G4UIdirectory : public G4UIcommand {
public:
  explicit G4UIdirectory(const char* thePath, G4bool commandsToBeBroadcasted = true);
};
