#pragma once
// Surface-charging time, illumination schedule and current-integration workspace.
//
// Surface charging takes every environment parameter at `time`, through the evaluators of
// `PlasmaEnvironment` (plasma/PlasmaEnvironment.h): environment.DensityAt(clock.time) and the like.
//
// The illumination periods are parallel lists, one entry per period in input order; each surface
// solution appends its periods at its initialisation. The grid fields are scratch space that the
// yield evaluators rewrite on every call that integrates over the stretched energy grid.

#include <vector>

class EnvironmentClock {
public:
  double time = 0.0;  // [s] the surface-charging clock

  // Energy-integration grid of the yield evaluators.
  double gridUpperBound = 0.0;
  double gridLowerBound = 0.0;
  std::vector<double> gridSteps;  // cell widths
  std::vector<double> gridNodes;  // cumulative nodes from gridLowerBound
  double gridLowerCopy = 0.0;

  // Illumination periods.
  std::vector<double> periodIntensity;  // 0 = dark
  std::vector<int> periodSteps;         // time steps of the period; 0 when not given
  std::vector<double> periodStart;      // [s]; the first period starts at 0
  std::vector<double> sunDirectionX;    // unit direction in which the sunlight travels
  std::vector<double> sunDirectionY;
  std::vector<double> sunDirectionZ;
  int currentPeriod = 0;  // 0-based index of the period in force

  // Set-up hook the driver calls at start-up; the record is filled by the surface solutions.
  void Setup() {}
};
