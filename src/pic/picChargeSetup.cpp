#include "pic/picChargeSetup.h"

#include "pic/picCharge.h"

// Of the set-up, so far what precedes and includes reading the environments.
void picCharge::Setup(int /*mode*/) {
  driftOn = false;
  ResetEnvironmentDefaults();
  ReadPicEnvironments();
}
void picCharge::Initialize() {}
void picCharge::BuildAngularTable() {}
void picCharge::Update(double /*stepSize*/) {}
void picCharge::Finish() {}

void WriteSheathSurfaceResults() {}
