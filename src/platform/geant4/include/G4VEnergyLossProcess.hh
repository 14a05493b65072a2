#pragma once
// A continuous-discrete energy-loss process. On the stand-in it keeps its models and its step
// function and never limits a step.

#include <cfloat>

#include "G4StandInEmModels.hh"
#include "G4VDiscreteProcess.hh"

class G4VEnergyLossProcess : public G4VDiscreteProcess, public G4StandInEmModels {
public:
  explicit G4VEnergyLossProcess(const G4String& name, G4ProcessType type = fElectromagnetic)
      : G4VDiscreteProcess(name, type) {}

  // Final-range ratio v1 and final range v2 [mm] of the step limit.
  void SetStepFunction(G4double v1, G4double v2) {
    dRoverRange = v1;
    finalRange = v2;
    stepFunctionSet = true;
  }
  // Stand-in only: whether a step function was set, and its values.
  G4bool IsStandInStepFunctionSet() const { return stepFunctionSet; }
  G4double GetStandInFinalRangeRatio() const { return dRoverRange; }
  G4double GetStandInFinalRange() const { return finalRange; }

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return DBL_MAX; }

private:
  G4double dRoverRange = 0.2;
  G4double finalRange = 1.0;  // [mm]
  G4bool stepFunctionSet = false;
};
