#pragma once
// The fluid plasma model.

class femFluid {
public:
  // "Stabilize Momentum Transfer = True": the component it applies to, -1 for every component.
  bool stabilizeMomentumTransfer = false;
  int momentumTransferComponent = -1;
};
