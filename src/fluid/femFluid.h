#pragma once
// The fluid plasma model.

class femFluid {
public:
  // "Stabilize Momentum Transfer = True": the component it applies to, -1 for every component.
  bool stabilizeMomentumTransfer = false;
  int momentumTransferComponent = -1;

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
