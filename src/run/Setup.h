#pragma once
// The set-up of every model globalSim.dat switched on, in its fixed order, with the failure exits.

#include <string>

#include "core/RunProgress.h"

class ReadNew;

// What main does after the set-up.
struct SetupResult {
  enum class Next { timeLoop, shutdown, exit };
  Next next = Next::timeLoop;
  // For Next::exit: the status main returns (0 for the planned exits, 1 for a failed check), and
  // the line written after MPI is finalised (empty for none), to the log and, unless logOnly, to
  // standard output.
  int status = 0;
  std::string afterFinalize;
  bool logOnly = false;
};

// Runs the set-up on every process. Every exit decision is the same on every process. Does not
// finalise MPI: main does, on every path.
SetupResult RunSetup(ReadNew& r);

// The schedule rebuilt from the surface-charging model's step sizes (decks/Schedule.h).
void SyncSurfaceTimeSteps(ReadNew& r);

// Whether this process is one of the compute processes.
bool IsComputeProcess();
