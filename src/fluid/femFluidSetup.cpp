#include "fluid/femFluidSetup.h"

#include "driver/ReadNew.h"
#include "fluid/femFluid.h"

void femFluid::Setup(int /*mode*/) {}
void femFluid::InitialMatrices() {}
void femFluid::BuildMatrices() {}
FemFluidSeamHooks& femFluidSeamHooks() {
  static FemFluidSeamHooks hooks;
  return hooks;
}

bool femFluid::QualityChecks() {
  const auto& hook = femFluidSeamHooks().qualityChecks;
  return hook ? hook() : true;
}

void femFluid::RunCycle() {
  done = true;
  sim.fluidDone = true;
}

void femFluid::WriteCycleAverages() {}

void femFluid::RunToEnd() {
  while (!done) RunCycle();
}

void WriteDepositionElmerHeader(int /*recordCount*/) {}
