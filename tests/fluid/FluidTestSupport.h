#pragma once
// The fluid model's run settings put back to a plain run before each fluid test: a fresh model,
// no output files, no cycles, no sources, one body, and the per-node lists emptied.

#include <memory>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/NodeConstraints.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fluid/femFluid.h"

inline void ResetFluidRunSettings() {
  sim.fluid = std::make_unique<femFluid>();
  sim.fluidOn = true;
  sim.chemkinOn = sim.picOn = false;
  sim.elmerOutput = sim.setupSwitches.hdf5Output = sim.setupSwitches.hdf5Parallel = false;
  sim.fluidSettings.fluidCycles = sim.fluidSettings.coupledFluidCycles =
      sim.fluidSettings.strictCycles = false;
  sim.fluidSettings.fluidStatic = sim.fluidSettings.fluidTrackConserved =
      sim.fluidSettings.fluidFileWriteIterations = false;
  sim.femSettings.fluidSource = sim.femSettings.picSource = false;
  sim.femSettings.debyeRadiusFactor = 1.0;
  sim.fluidSettings.fluidModeratedDt = -1.0;
  sim.fluidSettings.fluidStabilizedModerate = false;
  sim.lumpedMass = true;
  sim.fluidSettings.normalVelocityPresent = false;
  sim.fluidSettings.fluidMaxIterations = 0;
  sim.fluidSettings.fluidCycleTime = 0.0;
  sim.fluidDone = false;
  sim.scheduleSettings.intervalSteps.clear();
  sim.scheduleSettings.intervalSizes.clear();
  sim.nodeConstraints.fluidNullNodes.clear();
  sim.adaptiveLayers.adaptNewNodes.clear();
  sim.fluidHandOver.speciesChargeDensity.clear();
  sim.fluidHandOver.speciesChargeDensityPrevious.clear();
  sim.fluidHandOver.fluidDebyeTerm.clear();
  sim.femSettings.boundaryConditions.assign(6, {});
}
