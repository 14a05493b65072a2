#pragma once
// The run's progress that the models read: the trace lines of VERBOSE=1, the number of output
// records and the global step counter. The run sets them; they live here, below every model.

class ReadNew;

// A trace line, written to the log when globalSim.dat asked for VERBOSE=1.
void Trace(const ReadNew& r, const char* line);

// The number of output records of the run (set by RunSetup).
extern int outputRecordCount;
// The global step counter of the time loop.
extern int globalStepCounter;
