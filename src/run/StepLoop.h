#pragma once
// The time loop: the intervals of the schedule (or the coupling steps, or the repeated first
// interval of coupled fluid cycles) and, in each, its steps in their fixed order.

#include <array>
#include <functional>

#include "pic/PicTimes.h"

class ReadNew;

// The loop counters of main.
struct LoopCounters {
  int interval = 0;       // i: index of the interval being run (0-based)
  int step = 0;           // j
  int globalStep = 0;     // g
  int stepCount = 0;      // T
  double stepSize = 0.0;  // w [s]
};

// Runs the whole time loop on every process. Collective on MPI_COMM_WORLD.
void RunTimeLoop(ReadNew& r);

// The discharge iterations after a breakdown was found, with step size w: update the
// conductivities and re-solve with a step of at most 1e-8 s until an iteration adds no
// broken-down node, then five more; a field record every iteration. Compute processes only.
// Returns the number of iterations run.
int RunDischargeIterations(ReadNew& r, const LoopCounters& counters);
