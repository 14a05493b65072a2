#pragma once
// charge.call switches that the set-up, the time loop and the shutdown test. Each starts false or
// empty; the charge.call keys that set them belong to their subsystems and fill them as they land.

#include <array>
#include <vector>

struct SetupSwitches {
  bool transportOn = false;     // radiation transport runs
  bool hdf5Output = false;      // records go to the shared HDF5 file
  bool hdf5Parallel = false;    // records go to one HDF5 file per process
  bool particleFlux = false;    // particle-flux tallies and the flux result files
  bool picSheathModel = false;  // particle sheath models and sheathSURFACE_results.dat
  bool picBarometric = false;   // space-charge record with the field record
  bool picNonlinear = false;
  bool picSurfaceEmission = false;
  bool picFemSey = false;
  bool ecsim = false;  // the ECSim model replaces the field-solver step
  bool fluidConductivity = false;
  bool picConductivity = false;
  bool meshMotion = false;
  // Mesh-motion events in time order; the first value of each is its time [s].
  std::vector<std::vector<double>> meshMotionSteps;
  std::array<int, 3> fluxGridDivisions{100, 100, 100};
};
