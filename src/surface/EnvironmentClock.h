#pragma once
// Surface-charging time, illumination schedule and current-integration workspace.

class EnvironmentClock {
public:
  // Set-up hook the driver calls at start-up; there is nothing to prepare yet.
  void Setup() {}
};
