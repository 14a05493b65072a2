#pragma once
// charge.call switches that the set-up, the time loop and the shutdown test. Each starts false or
// empty; the charge.call keys that set them belong to their subsystems and fill them as they land.

#include <vector>

struct SetupSwitches {
  bool hdf5Output = false;      // records go to the shared HDF5 file
  bool hdf5Parallel = false;    // records go to one HDF5 file per process
  bool picSheathModel = false;  // particle sheath models and sheathSURFACE_results.dat
  bool picSurfaceEmission = false;
  bool picFemSey = false;
  bool ecsim = false;  // the ECSim model replaces the field-solver step
  bool meshMotion = false;
  // Mesh-motion events in time order; the first value of each is its time [s].
  std::vector<std::vector<double>> meshMotionSteps;
};
