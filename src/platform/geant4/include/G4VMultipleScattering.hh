#pragma once
// A multiple-scattering process. On the stand-in it keeps its models and never limits a step.

#include <cfloat>

#include "G4StandInEmModels.hh"
#include "G4VDiscreteProcess.hh"

class G4VMultipleScattering : public G4VDiscreteProcess, public G4StandInEmModels {
public:
  explicit G4VMultipleScattering(const G4String& name, G4ProcessType type = fElectromagnetic)
      : G4VDiscreteProcess(name, type) {}

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return DBL_MAX; }
};
