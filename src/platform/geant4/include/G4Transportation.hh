#pragma once
// The transportation process; on the stand-in it is only attached, never invoked.

#include <cfloat>

#include "G4VDiscreteProcess.hh"

class G4Transportation : public G4VDiscreteProcess {
public:
  explicit G4Transportation(G4int verbosityLevel = 1)
      : G4VDiscreteProcess("Transportation", fTransportation) {
    SetVerboseLevel(verbosityLevel);
  }

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return DBL_MAX; }
};
