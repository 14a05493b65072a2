#pragma once
// The particle-in-cell plasma model.

class picCharge {
public:
  // Operations the driver calls (picChargeSetup.cpp).
  void Setup(int mode);
  void Initialize();
  void BuildAngularTable();
  void Update(double stepSize);
  void Finish();
};
