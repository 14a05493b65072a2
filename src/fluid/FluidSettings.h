#pragma once
// Options of the fluid model and of the rate tables read from charge.call.

struct FluidSettings {
  int fluidComponentCount = 0;  // "FluidComps", read by the pre-scan
  bool fluidTrackConserved = false;
  bool fluidCycles = false;
  bool coupledFluidCycles = false;
  bool strictCycles = false;
  double fluidCycleTime = 0.0;  // [s]
  int fluidMaxIterations = 0;
  bool fluidStabilized = false;
  bool fluidStabilizedModerate = false;
  double fluidModeratedDt = -1.0;  // [s]
  bool coarseGrainedChemkin = false;
  bool fluidPressureGradient = false;
  bool fluidCompressible = false;
  bool fluidVelocityResolve = false;  // no key turns it on
  int nonlinearIterations = 10;
  double nonlinearTolerance = 1e-6;
  bool importRates = false;
  bool jouleHeating = false;
  bool ratePreprocess = false;
  int ratePreprocessPoints = 10000;
  // Means over the "Fluid Material" entries, derived after the pass.
  double thermalAveraging = 0.0;
  double kinematicAveraging = 0.0;
};
