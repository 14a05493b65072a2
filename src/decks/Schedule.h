#pragma once
// The time schedule: which steps the loop runs, which of them write records, how many records a
// run writes, and the schedule rebuilt from the surface-charging step sizes.

#include <vector>

class ReadNew;

// How the loop takes its intervals.
enum class ScheduleMode {
  intervals,     // the charge.call intervals, once each
  surfaceSync,   // the charge.call intervals, output counter = global step counter
  sysCoupling,   // one step per coupling step, output counter 0
  coupledFluid,  // the first interval, repeated
};

// The mode of r's run: System Coupling, surface synchronisation, coupled fluid cycles, or the
// plain intervals.
ScheduleMode ScheduleModeOf(const ReadNew& r);

// The output counter of a step: 0 with System Coupling, the global step counter g with surface
// synchronisation, the step index j within its interval otherwise.
int OutputCounter(ScheduleMode mode, int globalStep, int intervalStep);

// Whether a step with output counter k writes a record under output period `period` (> 0).
bool IsOutputStep(int k, int period);

// Whether the last step of a run in `mode` writes its record whatever its output counter: so in
// the plain intervals and under surface synchronisation, whose last step is known in advance.
bool RecordsLastStep(ScheduleMode mode);

// One step of a plain schedule as the loop runs it.
struct PlannedStep {
  int interval;    // 0-based
  int step;        // j within the interval
  int globalStep;  // g
  bool output;
};

// The steps of the charge.call intervals in loop order (modes intervals and surfaceSync). The
// lists are those CheckCallSchedule accepted: equal lengths, output periods above 0.
std::vector<PlannedStep> PlanSteps(const std::vector<int>& intervalSteps,
                                   const std::vector<int>& intervalOutputs, ScheduleMode mode);

struct OutputRecordCount {
  int count = 0;  // outputRecordCount
  int index = 0;  // outputRecordIndex
};

// The output steps of the intervals (modes intervals and surfaceSync), counted with the output
// counter the loop uses, the last step of the run included, without walking the steps.
long long CountOutputSteps(const std::vector<int>& intervalSteps,
                           const std::vector<int>& intervalOutputs, ScheduleMode mode);
// The sum over the fluid intervals of fluidMaxIterations x the interval.
long long FluidCycleMultiplier(const std::vector<int>& fluidIntervals, int fluidMaxIterations);

// The number of output records of a run: the output steps of the intervals, counted with the
// output counter the loop uses (so that the ElmerPost headers announce the records the loop
// writes, also under surface synchronisation); with coupled fluid cycles times the sum over the
// fluid intervals of fluidMaxIterations x the interval.
OutputRecordCount CountOutputRecords(const std::vector<int>& intervalSteps,
                                     const std::vector<int>& intervalOutputs, ScheduleMode mode,
                                     const std::vector<int>& fluidIntervals,
                                     int fluidMaxIterations);

// The schedule of surface synchronisation: one interval of one step per surface step, its size the
// surface step size, its output period writeOutPeriod.
struct ScheduleLists {
  std::vector<int> steps;
  std::vector<double> sizes;
  std::vector<int> outputs;
};
ScheduleLists BuildSurfaceSyncSchedule(const std::vector<double>& surfaceStepSizes,
                                       int writeOutPeriod);

// Rebuilds r's schedule from the surface-charging step sizes of the root (`surfaceStepSizes`, read
// on the root only) and gives every process the root's lists. Collective on MPI_COMM_WORLD.
void SyncSurfaceTimeSteps(ReadNew& r, const std::vector<double>& surfaceStepSizes);
