#pragma once
// The fluid plasma model.

#include <vector>

#include "plasma/PlasmaEnvironment.h"

class femFluid {
public:
  // "Stabilize Momentum Transfer = True": the component it applies to, -1 for every component.
  bool stabilizeMomentumTransfer = false;
  int momentumTransferComponent = -1;
  // Set at construction and whenever the state is saved: the particle model's next moments
  // restart its running momentum sums from zero and clear it.
  bool momentumSumPending = true;
  // The particle model's environments, copied by the driver's set-up when both models run.
  std::vector<PlasmaEnvironment> picEnvironments;

  // State and operations the driver reaches (femFluidSetup.cpp).
  double fluidTime = 0.0;  // [s]
  bool done = false;
  void Setup(int mode);
  void InitialMatrices();
  void BuildMatrices();
  bool QualityChecks();
  void RunCycle();
  void WriteCycleAverages();
  void RunToEnd();
};
