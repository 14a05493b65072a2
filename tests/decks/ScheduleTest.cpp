#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "decks/Schedule.h"

namespace {

// The output steps of a plan as "interval:j" strings, in loop order.
std::vector<std::string> OutputSteps(const std::vector<PlannedStep>& plan) {
  std::vector<std::string> steps;
  for (const auto& s : plan) {
    if (s.output) steps.push_back(std::to_string(s.interval) + ":" + std::to_string(s.step));
  }
  return steps;
}

struct PlanCase {
  const char* name;
  std::vector<int> steps;
  std::vector<int> outputs;
  ScheduleMode mode;
  std::vector<std::string> outputSteps;
  int totalSteps;
};

TEST(Schedule, OutputStepsOfPlans) {
  const std::vector<PlanCase> cases = {
      {"three intervals",
       {4, 2, 3},
       {2, 1, 3},
       ScheduleMode::intervals,
       {"0:0", "0:2", "1:0", "1:1", "2:0", "2:2"},
       9},
      {"two intervals",
       {10, 5},
       {3, 5},
       ScheduleMode::intervals,
       {"0:0", "0:3", "0:6", "0:9", "1:0", "1:4"},
       15},
      // Surface synchronisation: one step per interval, counted by the global step counter; the
      // last step records the final state.
      {"surface sync",
       std::vector<int>(12, 1),
       std::vector<int>(12, 5),
       ScheduleMode::surfaceSync,
       {"0:0", "5:0", "10:0", "11:0"},
       12},
      // The last step is the last of the last interval that has steps.
      {"empty last interval",
       {6, 0},
       {2, 1},
       ScheduleMode::intervals,
       {"0:0", "0:2", "0:4", "0:5"},
       6},
      {"last step on the period", {5}, {2}, ScheduleMode::intervals, {"0:0", "0:2", "0:4"}, 5},
      // The same schedule without it: every one-step interval is an output step.
      {"one-step intervals",
       std::vector<int>(3, 1),
       std::vector<int>(3, 5),
       ScheduleMode::intervals,
       {"0:0", "1:0", "2:0"},
       3},
      {"empty schedule", {}, {}, ScheduleMode::intervals, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = PlanSteps(c.steps, c.outputs, c.mode);
    EXPECT_EQ(OutputSteps(plan), c.outputSteps);
    ASSERT_EQ(static_cast<int>(plan.size()), c.totalSteps);
    for (int g = 0; g < c.totalSteps; ++g) EXPECT_EQ(plan[g].globalStep, g);
  }
}

TEST(Schedule, OutputCounterByMode) {
  const std::vector<std::pair<ScheduleMode, int>> cases = {
      {ScheduleMode::sysCoupling, 0},
      {ScheduleMode::surfaceSync, 7},
      {ScheduleMode::intervals, 3},
      {ScheduleMode::coupledFluid, 3},
  };
  for (const auto& [mode, expected] : cases) EXPECT_EQ(OutputCounter(mode, 7, 3), expected);
  // A coupling step is always an output step, whatever the period.
  EXPECT_TRUE(IsOutputStep(OutputCounter(ScheduleMode::sysCoupling, 5, 5), 4));
  EXPECT_FALSE(IsOutputStep(3, 0));
}

struct CountCase {
  const char* name;
  std::vector<int> steps;
  std::vector<int> outputs;
  ScheduleMode mode;
  std::vector<int> fluidIntervals;
  int fluidMaxIterations;
  int count;
  int index;
};

TEST(Schedule, OutputRecordCount) {
  const std::vector<CountCase> cases = {
      // The periodic records and the last step's.
      {"two intervals", {10, 5}, {3, 5}, ScheduleMode::intervals, {}, 0, 6, 6},
      {"three intervals", {4, 2, 3}, {2, 1, 3}, ScheduleMode::intervals, {}, 0, 6, 6},
      {"period longer than interval", {2}, {7}, ScheduleMode::intervals, {}, 0, 2, 2},
      {"last step on the period", {5}, {2}, ScheduleMode::intervals, {}, 0, 3, 3},
      {"empty", {}, {}, ScheduleMode::intervals, {}, 0, 0, 0},
      // Surface synchronisation: the records the loop writes at g = 0, 5, 10 and 11.
      {"surface sync",
       std::vector<int>(12, 1),
       std::vector<int>(12, 5),
       ScheduleMode::surfaceSync,
       {},
       0,
       4,
       4},
      // Coupled fluid cycles: times the sum of fluidMaxIterations x each fluid interval.
      {"coupled fluid", {4}, {2}, ScheduleMode::coupledFluid, {3, 1}, 2, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records =
        CountOutputRecords(c.steps, c.outputs, c.mode, c.fluidIntervals, c.fluidMaxIterations);
    EXPECT_EQ(records.count, c.count);
    EXPECT_EQ(records.index, c.index);
  }
}

// The records are counted without walking the steps: the count agrees with the loop's own plan
// of steps, and a schedule of two billion steps is counted at once, with no list of steps.
TEST(Schedule, OutputRecordsCountedWithoutTheSteps) {
  for (const ScheduleMode mode : {ScheduleMode::intervals, ScheduleMode::surfaceSync}) {
    for (int a = 0; a < 9; ++a) {
      for (int p = 1; p < 5; ++p) {
        const std::vector<int> steps{a, 7 - a % 3, 1, 0, 5};
        const std::vector<int> outputs{p, 3, p + 1, 2, 4};
        int planned = 0;
        for (const PlannedStep& step : PlanSteps(steps, outputs, mode)) planned += step.output;
        EXPECT_EQ(CountOutputSteps(steps, outputs, mode), planned) << a << " " << p;
      }
    }
  }
  const auto records = CountOutputRecords({2000000000}, {3}, ScheduleMode::intervals, {}, 0);
  EXPECT_EQ(records.count, 666666668);
  EXPECT_EQ(CountOutputSteps({2000000000, 2000000000}, {1, 1}, ScheduleMode::surfaceSync),
            4000000000LL);
}

TEST(Schedule, SurfaceSyncSchedule) {
  const auto lists = BuildSurfaceSyncSchedule({1e-3, 2e-3, 5e-3}, 5);
  EXPECT_EQ(lists.steps, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(lists.sizes, (std::vector<double>{1e-3, 2e-3, 5e-3}));
  EXPECT_EQ(lists.outputs, (std::vector<int>{5, 5, 5}));
  EXPECT_TRUE(BuildSurfaceSyncSchedule({}, 5).steps.empty());
}

}  // namespace
