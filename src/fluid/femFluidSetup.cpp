#include "fluid/femFluidSetup.h"

#include "driver/ReadNew.h"
#include "fluid/femFluid.h"

void femFluid::Setup(int /*mode*/) {}
void femFluid::InitialMatrices() {}
void femFluid::BuildMatrices() {}
bool femFluid::QualityChecks() { return true; }

void femFluid::RunCycle() {
  done = true;
  sim.fluidDone = true;
}

void femFluid::WriteCycleAverages() {}

void femFluid::RunToEnd() {
  while (!done) RunCycle();
}

void WriteDepositionElmerHeader(int /*recordCount*/) {}
