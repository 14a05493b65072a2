#include <gtest/gtest.h>
#include <mpi.h>

#include <unordered_set>
#include <vector>

#include "core/FluidSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "decks/DeckTestSupport.h"
#include "decks/Schedule.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"
#include "fluid/femFluid.h"
#include "run/ResultFiles.h"
#include "run/Setup.h"
#include "run/StepLoop.h"
#include "support/ProcessLayoutScope.h"
#include "surface/SurfaceChargingDriverSetup.h"

namespace {

// The global object set for a field-solver run with stand-in models, every process a compute
// process; the records the loop asks for and the step sizes of the field solver are collected.
class StepLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedCompute_ = computeComm;
    computeComm = MPI_COMM_WORLD;
    sim.femChargeOn = true;
    sim.surfaceChargingOn = false;
    sim.scheduleSettings.surfaceSync = false;
    sim.fluidOn = false;
    sim.fluidSettings.coupledFluidCycles = false;
    sim.fluidDone = false;
    sim.fluid->done = false;
    sim.esdOn = false;
    sim.esdDelay = 0.0;
    sim.dischargeOccurred = false;
    sim.dischargedNodes.clear();
    sim.setupSwitches.hdf5Parallel = false;
    sim.fem->currentTime = 0.0;
    sim.surfaceDriver->surfaceTime = 0.0;
    sim.surfaceDriver->surfaceStepSizes.clear();
    globalStepCounter = 0;
    ClearRunFailure();
    records.clear();
    steps.clear();
    resultFiles::recordObserver() = [this](const resultFiles::FieldRecord& record) {
      records.push_back(record);
    };
    femChargeSeamHooks().advance = [this](double w) { steps.push_back(w); };
  }
  void TearDown() override {
    computeComm = savedCompute_;
    resultFiles::recordObserver() = nullptr;
    femChargeSeamHooks() = {};
    surfaceChargingSeamHooks() = {};
    sim.surfaceDriver->wholeSolution.problemComm = MPI_COMM_NULL;
    sim.surfaceDriver->wholeSolution.timeStepList.clear();
    sim.surfaceDriver->stepIndex = 0;
    ClearRunFailure();
  }

  void Schedule(std::vector<int> stepCounts, std::vector<double> sizes, std::vector<int> outputs) {
    sim.scheduleSettings.intervalSteps = std::move(stepCounts);
    sim.scheduleSettings.intervalSizes = std::move(sizes);
    sim.scheduleSettings.intervalOutputs = std::move(outputs);
  }

  // Whether every process holds the same value.
  static bool Common(double value) {
    double low = value;
    double high = value;
    MPI_Allreduce(MPI_IN_PLACE, &low, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &high, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return low == high;
  }

  LogCapture log;
  std::vector<resultFiles::FieldRecord> records;
  std::vector<double> steps;

private:
  MPI_Comm savedCompute_ = MPI_COMM_NULL;
};

TEST_F(StepLoopTest, OutputStepsOfThreeIntervals) {
  Schedule({4, 2, 3}, {1e-9, 2e-9, 3e-9}, {2, 1, 3});
  RunTimeLoop(sim);

  EXPECT_EQ(globalStepCounter, 9);
  EXPECT_EQ(steps, (std::vector<double>{1e-9, 1e-9, 1e-9, 1e-9, 2e-9, 2e-9, 3e-9, 3e-9, 3e-9}));
  EXPECT_TRUE(Common(sim.fem->currentTime));
  EXPECT_DOUBLE_EQ(sim.currentStepSize, 3e-9);
  // Text records are written by the root alone.
  if (worldRank != rootRank) {
    EXPECT_TRUE(records.empty());
    return;
  }
  std::vector<std::vector<int>> written;
  for (const auto& r : records) written.push_back({r.interval, r.step, r.globalStep});
  // The periodic records, then the last step's: the final state at the end of the schedule.
  EXPECT_EQ(written, (std::vector<std::vector<int>>{
                         {0, 0, 0}, {0, 2, 2}, {1, 0, 4}, {1, 1, 5}, {2, 0, 6}, {2, 2, 8}}));
  EXPECT_DOUBLE_EQ(records.back().time, 4e-9 + 4e-9 + 9e-9);
}

TEST_F(StepLoopTest, PerProcessRecordsOnEveryComputeProcess) {
  sim.setupSwitches.hdf5Parallel = true;
  // No files: this test counts the records asked for, which have no pre-results file to go to.
  sim.outputDeckSettings.minimalFileWriting = true;
  Schedule({3}, {1e-9}, {2});
  RunTimeLoop(sim);
  sim.setupSwitches.hdf5Parallel = false;
  sim.outputDeckSettings.minimalFileWriting = false;
  EXPECT_EQ(records.size(), 2U);
}

// A failure met by one process in a step (here the root's, as a result file or a solve would
// report it) ends the loop on every process at the end of that step; the step writes no record.
TEST_F(StepLoopTest, FailureInAStepStopsEveryProcessAtItsEnd) {
  Schedule({5}, {1e-9}, {1});
  femChargeSeamHooks().advance = [this](double w) {
    steps.push_back(w);
    if (steps.size() == 3 && worldRank == rootRank) {
      NoteRunFailure("a failure in step 3", FailureScope::local);
    }
  };
  RunTimeLoop(sim);
  EXPECT_EQ(steps.size(), 3U);
  EXPECT_EQ(globalStepCounter, 3);
  if (worldRank == rootRank) {
    EXPECT_EQ(records.size(), 2U);
    EXPECT_TRUE(log.HasLine("a failure in step 3"));
  }
}

TEST_F(StepLoopTest, SurfaceSyncCountsGlobalSteps) {
  sim.surfaceChargingOn = true;
  sim.scheduleSettings.surfaceSync = true;
  sim.writeOutPeriod = 5;
  Schedule({250}, {1e-9}, {1});
  // Only the root's surface time list counts.
  if (worldRank == rootRank) sim.surfaceDriver->surfaceStepSizes.assign(12, 1e-9);
  SyncSurfaceTimeSteps(sim);
  ASSERT_EQ(sim.scheduleSettings.intervalSteps, std::vector<int>(12, 1));
  ASSERT_EQ(sim.scheduleSettings.intervalOutputs, std::vector<int>(12, 5));
  // Surface charging on every process, stepping through the same list with solutions that do
  // nothing, its clock starting at the first step size as the set-up leaves it.
  SurfaceChargingDriver& surface = *sim.surfaceDriver;
  surface.wholeSolution.problemComm = MPI_COMM_WORLD;
  surface.wholeSolution.timeStepList.assign(12, 1e-9);
  surface.surfaceTime = 1e-9;
  surface.stepIndex = 0;
  std::vector<int> stepped;
  surfaceChargingSeamHooks().solutionCall = [&](ReadNew::SurfacePotentials&, SolutionCall call,
                                                int& s) {
    if (call == SolutionCall::step) stepped.push_back(s);
  };
  const bool savedFem = sim.femActive;
  sim.femActive = false;
  ScratchDirectory scratch;
  RunTimeLoop(sim);
  sim.writeOutPeriod = 1;
  sim.femActive = savedFem;

  EXPECT_EQ(globalStepCounter, 12);
  // The surface clock kept up with the master clock on every process: one surface step per
  // master step after the first, in list order.
  EXPECT_GE(sim.surfaceDriver->surfaceTime, sim.fem->currentTime - 1e-9 * (1 + 1e-9));
  EXPECT_LT(sim.surfaceDriver->surfaceTime, sim.fem->currentTime + 1e-9);
  EXPECT_TRUE(Common(sim.surfaceDriver->surfaceTime));
  ASSERT_FALSE(stepped.empty());
  for (std::size_t k = 0; k < stepped.size(); ++k) EXPECT_EQ(stepped[k], static_cast<int>(k));
  EXPECT_EQ(sim.surfaceDriver->stepIndex, static_cast<int>(stepped.size()));
  if (worldRank != rootRank) return;
  std::vector<int> written;
  for (const auto& r : records) written.push_back(r.globalStep);
  EXPECT_EQ(written, (std::vector<int>{0, 5, 10, 11}));
}

TEST_F(StepLoopTest, CoupledFluidCyclesEndInThePassThatFinishesTheFluid) {
  sim.fluidOn = true;
  sim.fluidSettings.coupledFluidCycles = true;
  sim.fem->currentTime = 5.0;
  sim.scheduleSettings.fluidIntervals.clear();
  Schedule({3}, {1e-9}, {1});
  RunTimeLoop(sim);
  sim.fluidOn = false;
  sim.fluidSettings.coupledFluidCycles = false;
  // A fluid schedule without stages finishes in its first cycle: the pass starts from clock 0,
  // and the step that sees it does no field step and writes no record.
  EXPECT_TRUE(sim.fluidDone);
  EXPECT_EQ(globalStepCounter, 1);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(sim.fem->currentTime, 0.0);
}

// A breakdown test that adds the nodes of its next entry at each call.
std::function<void(std::unordered_set<int>&)> Breakdowns(std::vector<std::vector<int>> adds,
                                                         int& calls) {
  return [adds = std::move(adds), &calls](std::unordered_set<int>& nodes) {
    const auto k = static_cast<std::size_t>(calls++);
    if (k < adds.size()) nodes.insert(adds[k].begin(), adds[k].end());
  };
}

struct DischargeCase {
  const char* name;
  double stepSize;
  std::vector<std::vector<int>> adds;  // nodes added by each breakdown test
  int iterations;                      // discharge iterations of the step
  double iterationStep;
};

TEST_F(StepLoopTest, DischargeIterationsRunUntilSettledThenFiveMore) {
  const std::vector<DischargeCase> cases = {
      // Grows twice, settles on the third iteration, then five more.
      {"growing", 1e-6, {{1, 2}, {3}, {4}}, 8, 1e-8},
      // Settles on the first iteration.
      {"settled at once", 1e-6, {{7}}, 6, 1e-8},
      // A step shorter than 1e-8 s is kept.
      {"short step", 1e-9, {{7}, {8}}, 7, 1e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim.esdOn = true;
    int calls = 0;
    femChargeSeamHooks().dischargePathCheck = Breakdowns(c.adds, calls);
    Schedule({1}, {c.stepSize}, {1});
    RunTimeLoop(sim);

    EXPECT_EQ(calls, 1 + c.iterations);
    ASSERT_EQ(static_cast<int>(steps.size()), 1 + c.iterations);
    EXPECT_EQ(steps.front(), c.stepSize);
    for (std::size_t k = 1; k < steps.size(); ++k) EXPECT_EQ(steps[k], c.iterationStep);
    EXPECT_TRUE(sim.dischargeOccurred);
    if (worldRank == rootRank) {
      // The output step's record, then one per iteration; no end-of-step record.
      EXPECT_EQ(static_cast<int>(records.size()), 1 + c.iterations);
      for (const auto& r : records) EXPECT_TRUE(r.discharge);
    }
    TearDown();
  }
  SetUp();
}

// Only the compute processes test for breakdown; a process off the main host (world rank 1 with
// three processes) learns of the discharge from the root and meets the others at the barrier of
// the next step instead of waiting for ever.
TEST_F(StepLoopTest, EveryProcessLearnsOfADischarge) {
  ProcessLayoutScope layout(ProcessLayoutScope::Hosts::rankOneElsewhere);
  sim.esdOn = true;
  int calls = 0;
  femChargeSeamHooks().dischargePathCheck = Breakdowns({{3}}, calls);
  Schedule({3}, {1e-6}, {1});
  RunTimeLoop(sim);
  EXPECT_TRUE(sim.dischargeOccurred);
  EXPECT_EQ(globalStepCounter, 3);
  // The compute processes ran the event's iterations (one test, six more) and a test per later
  // step; the process off the main host ran none.
  EXPECT_EQ(calls, layout.Compute() ? 1 + 6 + 2 : 0);
}

TEST_F(StepLoopTest, NoBreakdownTestUntilTheClockIsPastTheDelay) {
  sim.esdOn = true;
  sim.esdDelay = 2e-6;
  std::vector<double> testedAt;
  femChargeSeamHooks().dischargePathCheck = [&testedAt](std::unordered_set<int>&) {
    testedAt.push_back(sim.fem->currentTime);
  };
  Schedule({3}, {1e-6}, {1});
  RunTimeLoop(sim);
  // The clock equals the delay after the second step: no test there; the third step tests.
  EXPECT_EQ(testedAt, std::vector<double>{3e-6});
  EXPECT_FALSE(sim.dischargeOccurred);
  if (worldRank == rootRank) {
    EXPECT_EQ(records.size(), 3U);
  }
}

TEST_F(StepLoopTest, EmptyScheduleRunsNoStep) {
  Schedule({}, {}, {});
  RunTimeLoop(sim);
  EXPECT_EQ(globalStepCounter, 0);
  EXPECT_TRUE(steps.empty());
}

}  // namespace
