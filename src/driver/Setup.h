#pragma once
// The set-up of every model globalSim.dat switched on, in its fixed order, with the failure exits.

#include <string>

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

// A trace line, written to the log when globalSim.dat asked for VERBOSE=1.
void Trace(const ReadNew& r, const char* line);

// Whether this process is one of the compute processes.
bool IsComputeProcess();

// The number of output records of the run (set by RunSetup).
extern int outputRecordCount;
// The global step counter of the time loop.
extern int globalStepCounter;
