#pragma once
// The particle-in-cell plasma model.

#include "plasma/PicEnvironments.h"

// The environments, search-grid size, particle target and drift come from environmentsP.dat
// (PicEnvironmentSettings).
class picCharge : public PicEnvironmentSettings {
public:
  // False once environmentsP.dat has been refused; the driver then ends the run.
  bool environmentsValid = true;

  // Operations the driver calls (picChargeSetup.cpp).
  void Setup(int mode);
  void Initialize();
  void BuildAngularTable();
  void Update(double stepSize);
  void Finish();

  // Reads environmentsP.dat in the working directory into the settings above and sets the
  // global electronEnvironment and ionEnvironment (picChargeEnvironments.cpp).
  void ReadPicEnvironments();
};
