#include "surface/SurfaceChargingDriverSetup.h"

#include "driver/ReadNew.h"
#include "fem/femCharge.h"

SurfaceChargingSeamHooks& surfaceChargingSeamHooks() {
  static SurfaceChargingSeamHooks hooks;
  return hooks;
}

int SurfaceChargingDriver::Setup() {
  const auto& hook = surfaceChargingSeamHooks().setup;
  return hook ? hook() : 1;
}
void SurfaceChargingDriver::MinimalSetup(int /*mode*/) {}
void SurfaceChargingDriver::PrepareBoundaryPotentials() {}
double SurfaceChargingDriver::SurfaceTime() const { return surfaceTime; }

void SurfaceChargingDriver::StepToTime() {
  surfaceTime = sim.fem->currentTime;
  ++stepIndex;
}

void SurfaceChargingDriver::ResetCompletion() { complete = false; }
void SurfaceChargingDriver::RunRemaining() { complete = true; }
void SurfaceChargingDriver::Finish() {}
