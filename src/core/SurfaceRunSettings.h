#pragma once
// Settings of surface charging that every surface solution of the run shares. The set-up of each
// solution reads them again from the same decks (timeSteps.dat, chargeLimit.dat and the tuning
// files), so every solution sees the same values. Part of the global ReadNew object.

#include <string>

struct SurfaceRunSettings {
  // timeSteps.dat: first step a, largest step b, number of growing steps N, duration T.
  double firstTimeStep = 0.0;    // [s]
  double maximumTimeStep = 0.0;  // [s]
  int growthStepCount = 0;
  double scheduleDuration = 0.0;  // [s]
  // chargeLimit.dat lines 2, 3 and 6 (line 5 is fullFieldMatrix and femFieldCoupling).
  int stabilityLevel = 1;
  bool shadingOn = true;
  bool adaptiveTimeStepping = false;
  // SurfaceConvergenceTolerance.in; reported only.
  double surfaceConvergenceTolerance = 1.0e-6;
  // History of the surface potential extremes, named after the build date and time by the first
  // surface set-up of the run (for example Jan_22_2025_13_45_37.dat).
  std::string surfaceHistoryFileName;
};
