#pragma once
// Surface-charging time, illumination schedule and current-integration workspace.
//
// Surface charging takes every environment parameter at `time`, through the evaluators of
// `PlasmaEnvironment` (plasma/PlasmaEnvironment.h): environment.DensityAt(clock.time) and the like.

class EnvironmentClock {
public:
  double time = 0.0;  // [s] the surface-charging clock

  // Set-up hook the driver calls at start-up; there is nothing to prepare yet.
  void Setup() {}
};
