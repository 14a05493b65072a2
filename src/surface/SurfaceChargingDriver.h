#pragma once
// Host of surface charging by boundary elements.

#include <map>
#include <string>
#include <vector>

#include "plasma/SurfaceEnvironments.h"
#include "surface/SurfaceBoundingBox.h"
#include "surface/SurfaceFieldCoupling.h"

// The whole-vehicle surface solution, as far as it is built: the environments of environments.dat,
// the bounding box of the whole-vehicle elements (the global surface tables) and what it exchanges
// with the field solver. The wake reduction and the field solver read it.
struct WholeVehicleSolution : SurfaceEnvironments, SurfaceBoundingBox, SurfaceFieldCoupling {};

class SurfaceChargingDriver {
public:
  // State and operations the driver reaches (SurfaceChargingDriverSetup.cpp).
  double surfaceTime = 0.0;  // [s]
  int stepIndex = 0;
  bool resultsAvailable = false;
  bool complete = false;
  // Boundary number -> condition, from elements_materials.dat.
  std::map<int, std::string> boundaryConditionMap;
  // Step sizes of the whole-vehicle surface object [s], one per surface step.
  std::vector<double> surfaceStepSizes;
  WholeVehicleSolution wholeSolution;

  int Setup();
  void MinimalSetup(int mode);
  void PrepareBoundaryPotentials();
  double SurfaceTime() const;
  void StepToTime();
  void ResetCompletion();
  void RunRemaining();
  void Finish();
};
