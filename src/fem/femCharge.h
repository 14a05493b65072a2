#pragma once
// The FEM field solver. Its currentTime is the master clock of the run.

class femCharge {
public:
  double currentTime = 0.0;  // [s] master clock
};
