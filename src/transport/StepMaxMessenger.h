#pragma once
// "/testem/stepMax": the step limit of StepMax, a positive length.

#include <memory>

#include "G4UImessenger.hh"

class StepMax;
class G4UIcmdWithADoubleAndUnit;

class StepMaxMessenger : public G4UImessenger {
public:
  explicit StepMaxMessenger(StepMax* stepMax);
  ~StepMaxMessenger() override;

  void SetNewValue(G4UIcommand* command, G4String newValue) override;

private:
  StepMax* stepMax;
  std::unique_ptr<G4UIcmdWithADoubleAndUnit> stepMaxCmd;
};
