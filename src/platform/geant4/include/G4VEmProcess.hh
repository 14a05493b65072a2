#pragma once
// A discrete electromagnetic process. On the stand-in it keeps its models and settings and never
// limits a step.

#include <cfloat>

#include "G4StandInEmModels.hh"
#include "G4VDiscreteProcess.hh"

class G4VEmProcess : public G4VDiscreteProcess, public G4StandInEmModels {
public:
  explicit G4VEmProcess(const G4String& name, G4ProcessType type = fElectromagnetic)
      : G4VDiscreteProcess(name, type) {}

  // Whether the process builds its own table of cross sections (on by default).
  void SetBuildTableFlag(G4bool val) { buildLambdaTable = val; }
  G4bool IsBuildTableFlag() const { return buildLambdaTable; }

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition*) override { return DBL_MAX; }

private:
  G4bool buildLambdaTable = true;
};

#define G4_STANDIN_EM_PROCESS(ClassName, BaseName, defaultName)                              \
  class ClassName : public BaseName {                                                        \
  public:                                                                                    \
    explicit ClassName(const G4String& processName = defaultName) : BaseName(processName) {} \
  };
