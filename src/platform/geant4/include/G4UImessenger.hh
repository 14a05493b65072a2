#pragma once

#include "globals.hh"

class G4UIcommand;

// Commands hold a plain pointer to their messenger, which is why it can't be copied and must
// outlive their use of it.
class G4UImessenger {
public:
  G4UImessenger() = default;
  virtual ~G4UImessenger() = default;
  G4UImessenger(const G4UImessenger&) = delete;
  G4UImessenger& operator=(const G4UImessenger&) = delete;

  virtual G4String GetCurrentValue(G4UIcommand* command);
  virtual void SetNewValue(G4UIcommand* command, G4String newValue);
};
