/*
 * Decides which steps of a run write output records, counts those records ahead of the run, and
 * rebuilds the interval lists from the surface-charging step sizes. The mode picks the counter
 * that is tested against the period. The step-by-step plan and the closed-form count both apply
 * that rule, so they must change together. The rebuild is collective: the root builds three lists
 * of equal length and the other processes take them by broadcast.
 */
#include "decks/Schedule.h"

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/FluidSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"

// The order of the tests is the precedence when several switches are on: System Coupling, then
// surface synchronisation, then coupled fluid cycles.
ScheduleMode ScheduleModeOf(const ReadNew& r) {
  if (sysCouplingOn) return ScheduleMode::sysCoupling;
  if (r.scheduleSettings.surfaceSync) return ScheduleMode::surfaceSync;
  if (r.fluidSettings.coupledFluidCycles) return ScheduleMode::coupledFluid;
  return ScheduleMode::intervals;
}

int OutputCounter(ScheduleMode mode, int globalStep, int intervalStep) {
  switch (mode) {
    case ScheduleMode::sysCoupling:
      return 0;
    case ScheduleMode::surfaceSync:
      // A rebuilt surface schedule has one step per interval, so its step index is 0 throughout;
      // only the global counter lets a period skip steps.
      return globalStep;
    case ScheduleMode::intervals:
    case ScheduleMode::coupledFluid:
      break;
  }
  return intervalStep;
}

// The period is tested first, so a period of 0 never reaches the modulo.
bool IsOutputStep(int k, int period) { return period > 0 && k % period == 0; }

bool RecordsLastStep(ScheduleMode mode) {
  return mode == ScheduleMode::intervals || mode == ScheduleMode::surfaceSync;
}

// Steps {3, 2} with periods {2, 2}: in mode intervals j runs 0, 1, 2, 0, 1, so g = 0, 2, 3 write,
// and g = 4 as the last step; under surfaceSync g = 0, 2, 4 write. An interval with a count of 0
// or less adds no step.
std::vector<PlannedStep> PlanSteps(const std::vector<int>& intervalSteps,
                                   const std::vector<int>& intervalOutputs, ScheduleMode mode) {
  std::vector<PlannedStep> plan;
  int g = 0;
  for (std::size_t i = 0; i < intervalSteps.size(); ++i) {
    const int period = i < intervalOutputs.size() ? intervalOutputs[i] : 0;
    for (int j = 0; j < intervalSteps[i]; ++j, ++g) {
      plan.push_back({static_cast<int>(i), j, g, IsOutputStep(OutputCounter(mode, g, j), period)});
    }
  }
  if (!plan.empty() && RecordsLastStep(mode)) plan.back().output = true;
  return plan;
}

namespace {
// The multiples of period in [first, last] (first >= 0); none for an empty range or a period
// below 1.
long long MultiplesIn(long long first, long long last, long long period) {
  if (period < 1 || last < first) return 0;
  // last / period counts the multiples from 1 to last, and `before` takes off those below first.
  // The -1 adds 0 itself: with period 2, [0, 4] gives 2 + 1 = 3 and [3, 7] gives 3 - 1 = 2.
  const long long before = first == 0 ? -1 : (first - 1) / period;
  return last / period - before;
}

// The steps whose output counter is a multiple of their interval's output period.
long long CountPeriodicSteps(const std::vector<int>& intervalSteps,
                             const std::vector<int>& intervalOutputs, ScheduleMode mode) {
  long long count = 0;
  long long g = 0;  // the global step counter at the start of the interval
  for (std::size_t i = 0; i < intervalSteps.size(); ++i) {
    const long long steps = std::max(intervalSteps[i], 0);
    const long long period = i < intervalOutputs.size() ? intervalOutputs[i] : 0;
    if (mode == ScheduleMode::surfaceSync) {
      count += MultiplesIn(g, g + steps - 1, period);
    } else {
      count += MultiplesIn(0, steps - 1, period);
    }
    g += steps;
  }
  return count;
}
}  // namespace

long long CountOutputSteps(const std::vector<int>& intervalSteps,
                           const std::vector<int>& intervalOutputs, ScheduleMode mode) {
  long long count = CountPeriodicSteps(intervalSteps, intervalOutputs, mode);
  if (!RecordsLastStep(mode)) return count;
  // The last step of the run writes its record also when its counter is off the period.
  long long total = 0;
  // Intervals without steps are passed over, so this ends at the interval that holds the run's
  // final step.
  std::size_t last = 0;
  for (std::size_t i = 0; i < intervalSteps.size(); ++i) {
    total += std::max(intervalSteps[i], 0);
    if (intervalSteps[i] > 0) last = i;
  }
  if (total == 0) return count;
  const long long period = last < intervalOutputs.size() ? intervalOutputs[last] : 0;
  const long long k = mode == ScheduleMode::surfaceSync ? total - 1 : intervalSteps[last] - 1;
  // Adds the final step only if the periodic count missed it: steps {3, 2} with periods {2, 2} in
  // mode intervals count 2 + 1 = 3, k = 1 is off the period, and the result is 4.
  if (period < 1 || k % period != 0) ++count;
  return count;
}

OutputRecordCount CountOutputRecords(const std::vector<int>& intervalSteps,
                                     const std::vector<int>& intervalOutputs, ScheduleMode mode,
                                     const std::vector<int>& fluidIntervals,
                                     int fluidMaxIterations) {
  // Coupling steps are not known in advance: count them as the intervals' steps. Counted without
  // walking the steps, so that a schedule of billions of steps costs nothing here.
  long long count =
      mode == ScheduleMode::sysCoupling
          ? CountPeriodicSteps(intervalSteps, intervalOutputs, ScheduleMode::intervals)
          : CountOutputSteps(intervalSteps, intervalOutputs, mode);
  if (mode == ScheduleMode::coupledFluid)
    count *= FluidCycleMultiplier(fluidIntervals, fluidMaxIterations);
  // The schedule checks keep the count within an int; held at its end otherwise.
  const int held =
      static_cast<int>(std::clamp<long long>(count, 0, std::numeric_limits<int>::max()));
  return {held, held};
}

// Intervals {2, 3} with 10 iterations give 20 + 30 = 50; an empty list gives 0.
long long FluidCycleMultiplier(const std::vector<int>& fluidIntervals, int fluidMaxIterations) {
  long long m = 0;
  for (int interval : fluidIntervals) m += static_cast<long long>(fluidMaxIterations) * interval;
  return m;
}

ScheduleLists BuildSurfaceSyncSchedule(const std::vector<double>& surfaceStepSizes,
                                       int writeOutPeriod) {
  const std::size_t n = surfaceStepSizes.size();
  return {std::vector<int>(n, 1), surfaceStepSizes, std::vector<int>(n, writeOutPeriod)};
}

void SyncSurfaceTimeSteps(ReadNew& r, const std::vector<double>& surfaceStepSizes) {
  r.scheduleSettings.intervalSteps.clear();
  r.scheduleSettings.intervalSizes.clear();
  r.scheduleSettings.intervalOutputs.clear();
  if (worldRank == rootRank) {
    ScheduleLists lists = BuildSurfaceSyncSchedule(surfaceStepSizes, r.writeOutPeriod);
    r.scheduleSettings.intervalSteps = std::move(lists.steps);
    r.scheduleSettings.intervalSizes = std::move(lists.sizes);
    r.scheduleSettings.intervalOutputs = std::move(lists.outputs);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  int n = static_cast<int>(r.scheduleSettings.intervalSizes.size());
  MPI_Bcast(&n, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  // MPI_Bcast writes into storage that must already exist, so the other processes learn the length
  // first and size their lists before the data arrives.
  r.scheduleSettings.intervalSteps.resize(n);
  r.scheduleSettings.intervalSizes.resize(n);
  r.scheduleSettings.intervalOutputs.resize(n);
  MPI_Bcast(r.scheduleSettings.intervalSizes.data(), n, MPI_DOUBLE, rootRank, MPI_COMM_WORLD);
  MPI_Bcast(r.scheduleSettings.intervalSteps.data(), n, MPI_INT, rootRank, MPI_COMM_WORLD);
  MPI_Bcast(r.scheduleSettings.intervalOutputs.data(), n, MPI_INT, rootRank, MPI_COMM_WORLD);
  MPI_Barrier(MPI_COMM_WORLD);
}
