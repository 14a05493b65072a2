#pragma once
// The fluid model's run settings put back to a plain run before each fluid test: a fresh model,
// no output files, no cycles, no sources, one body, and the per-node lists emptied.

#include <memory>

#include "core/ReadNew.h"
#include "fluid/femFluid.h"

inline void ResetFluidRunSettings() {
  sim.fluid = std::make_unique<femFluid>();
  sim.fluidOn = true;
  sim.chemkinOn = sim.picOn = false;
  sim.elmerOutput = sim.hdf5Output = sim.hdf5Parallel = false;
  sim.fluidCycles = sim.coupledFluidCycles = sim.strictCycles = false;
  sim.fluidStatic = sim.fluidTrackConserved = sim.fluidFileWriteIterations = false;
  sim.fluidSource = sim.picSource = false;
  sim.debyeRadiusFactor = 1.0;
  sim.fluidModeratedDt = -1.0;
  sim.fluidStabilizedModerate = false;
  sim.lumpedMass = true;
  sim.normalVelocityPresent = false;
  sim.fluidMaxIterations = 0;
  sim.fluidCycleTime = 0.0;
  sim.fluidDone = false;
  sim.intervalSteps.clear();
  sim.intervalSizes.clear();
  sim.fluidNullNodes.clear();
  sim.adaptNewNodes.clear();
  sim.speciesChargeDensity.clear();
  sim.speciesChargeDensityPrevious.clear();
  sim.fluidDebyeTerm.clear();
  sim.boundaryConditions.assign(6, {});
}
