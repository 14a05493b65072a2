// The time loop driven by a scripted server on every process: exactly the server's steps, each an
// output step, outputs after every step; every fault of a server ends the loop on all processes.
// With more than one process the last one runs off the main host (no compute communicator): it
// takes part in every coupling exchange but in no field step.

#include <gtest/gtest.h>
#include <mpi.h>

#include <functional>
#include <string>
#include <vector>

#include "CouplingTestSupport.h"
#include "core/FluidSettings.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"
#include "fluid/femFluid.h"
#include "run/ResultFiles.h"
#include "run/Setup.h"
#include "run/StepLoop.h"
#include "support/LogCapture.h"
#include "surface/SurfaceChargingDriver.h"

namespace {

// Prepares the global sim as a five-node problem with femChargeOn set and the other models off,
// and gathers what the loop does in records and steps. The observer and the hook capture this
// fixture, so they may not outlive it.
class CouplingLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedCompute_ = computeComm;
    const bool offHost = worldSize > 1 && worldRank == worldSize - 1;
    // The split is collective, so every process must call it, the one left out included;
    // MPI_UNDEFINED gives that one MPI_COMM_NULL.
    MPI_Comm_split(MPI_COMM_WORLD, offHost ? MPI_UNDEFINED : 0, worldRank, &compute_);
    computeComm = compute_;
    TwoTetrahedra(sim);
    sim.femChargeOn = true;
    sim.picOn = false;
    sim.surfaceChargingOn = false;
    sim.fluidOn = false;
    sim.fluidSettings.coupledFluidCycles = false;
    sim.fluidDone = false;
    sim.esdOn = false;
    sim.setupSwitches.hdf5Parallel = false;
    // The schedule's own steps, 20 of size 1.0, differ from the scripted 0.5, 0.25 and 2, so a
    // loop that followed the schedule would show.
    sim.scheduleSettings.intervalSteps = {20};
    sim.scheduleSettings.intervalSizes = {1.0};
    sim.scheduleSettings.intervalOutputs = {
        5};  // coupling steps are output steps whatever the period
    sim.fem->currentTime = 0.0;
    // The field at node i: (i, i / 2, -1e4) V/m.
    sim.fem->eField.assign(4, std::vector<double>(5, 0.0));
    for (int i = 0; i < 5; ++i) {
      sim.fem->eField[0][i] = i;
      sim.fem->eField[1][i] = 0.5 * i;
      sim.fem->eField[2][i] = -1e4;
    }
    sim.fem->bField.assign(3, std::vector<double>(5, 0.0));
    sim.couplingEField.clear();
    sim.couplingBField.clear();
    globalStepCounter = 0;
    resultFiles::recordObserver() = [this](const resultFiles::FieldRecord& record) {
      records.push_back(record);
    };
    femChargeSeamHooks().advance = [this](double w) { steps.push_back(w); };
  }
  void TearDown() override {
    computeComm = savedCompute_;
    // A process off the main host holds MPI_COMM_NULL, which MPI_Comm_free does not accept.
    if (compute_ != MPI_COMM_NULL) MPI_Comm_free(&compute_);
    resultFiles::recordObserver() = nullptr;
    femChargeSeamHooks() = {};
  }

  // The set-up's coupling calls, in its order; then the loop.
  bool SetUpAndRun() {
    RegisterCouplingMesh();
    RegisterCouplingCallbacks();
    SizeCouplingBuffers();
    if (!StartCouplingAnalysis()) return false;
    RunTimeLoop(sim);
    return true;
  }

  bool Computes() const { return computeComm != MPI_COMM_NULL; }

  LogCapture log;
  std::vector<resultFiles::FieldRecord> records;
  std::vector<double> steps;

private:
  MPI_Comm savedCompute_ = MPI_COMM_NULL;
  MPI_Comm compute_ = MPI_COMM_NULL;
};

TEST_F(CouplingLoopTest, ServerDrivesExactlyItsStepsAndReadsTheFieldAfterEach) {
  syscVectorOut = true;
  CouplingSession session("region slab\noutput efield_out vector\nstep 0.5\nstep 0.25\nstep 2\n");
  ASSERT_TRUE(SetUpAndRun());
  EXPECT_FALSE(couplingFailed);
  EXPECT_EQ(globalStepCounter, 3);
  const std::vector<double> sizes{0.5, 0.25, 2.0};
  // The process without a compute communicator counts the steps but advances no field, so its list
  // stays empty.
  EXPECT_EQ(steps, Computes() ? sizes : std::vector<double>());
  if (worldRank == rootRank) {
    std::vector<int> written;
    for (const auto& r : records) written.push_back(r.globalStep);
    // Records carry the step number before it is counted up: 0, 1, 2, while globalStepCounter ends
    // at 3.
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2}));
  }

  const auto& record = session.Finish();
  EXPECT_TRUE(record.error.empty()) << record.error;
  EXPECT_EQ(record.stepSizes, (std::vector<double>{0.5, 0.25, 2.0}));
  // The request for a fourth step, after the three scripted ones, is the one declined; that answer
  // ends the loop.
  EXPECT_EQ(record.declined, 1);
  EXPECT_EQ(record.statuses, (std::vector<int>{2, 2, 2}));
  ASSERT_EQ(record.outputs.size(), 3u);
  for (const auto& out : record.outputs) {
    // Five nodes x three components, interleaved by node: node 2 fills values 6 to 8 with 2, 1 and
    // -1e4. Halves of small integers are exact in binary, so plain equality holds.
    ASSERT_EQ(out.values.size(), 15u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(out.values[3 * i], i);
      EXPECT_EQ(out.values[3 * i + 1], 0.5 * i);
      EXPECT_EQ(out.values[3 * i + 2], -1e4);
    }
  }
  EXPECT_TRUE(record.disconnected);
}

TEST_F(CouplingLoopTest, DecliningTheFirstStepRunsNone) {
  CouplingSession session("region slab\n");
  ASSERT_TRUE(SetUpAndRun());
  EXPECT_FALSE(couplingFailed);
  EXPECT_EQ(globalStepCounter, 0);
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(records.empty());
  const auto& record = session.Finish();
  EXPECT_EQ(record.declined, 1);
  EXPECT_EQ(record.inputExchanges, 0);
}

// A server fault on the processes `faulty` picks; the steps run before it; the message.
struct LoopFault {
  const char* name;
  std::function<std::string(int rank)> script;
  // Steps counted before the fault, on every process: 1 for the silence at the outputs, which come
  // after the step, and 0 for the faults met earlier.
  int stepsRun;
  // Text expected in the root's log; an empty one skips the case, as a lone process cannot differ
  // from others in its steps.
  const char* message;
};

TEST_F(CouplingLoopTest, AServerFaultEndsTheLoopOnEveryProcess) {
  const std::string setup = "region slab\ninput efield_in vector\nstep 1\nstep 1\n";
  const auto last = [](int rank) { return rank == worldSize - 1; };
  // Two faults strike the last process alone, so the others must learn of them through the loop.
  // The list fault adds 3 values to the 15 of five nodes x three components, hence 18.
  const LoopFault cases[] = {
      {"silent on the last process",
       [&](int rank) { return setup + (last(rank) ? "fault silent step\n" : ""); }, 0,
       "no answer within 0.3 s while waiting for the server's answer to the step request"},
      {"step size below zero", [&](int) { return setup + "fault stepsize -1\n"; }, 0,
       "has the step size -1 s; a step size must be above 0"},
      {"a value that is not a number",
       [&](int rank) { return setup + (last(rank) ? "fault nan efield_in\n" : ""); }, 0,
       "input variable efield_in on region slab: value 7 is not finite"},
      {"a list too long", [&](int) { return setup + "fault length efield_in 3\n"; }, 0,
       "came with 18 values; the participant's list holds 15"},
      {"silent after the first step", [&](int) { return setup + "fault silent outputs\n"; }, 1,
       "no answer within 0.3 s while waiting for the server's acceptance of the outputs"},
      {"different steps for the processes",
       [&](int rank) { return "region slab\nstep " + std::to_string(rank + 1) + "\n"; }, 0,
       worldSize > 1 ? "the System Coupling server gave the processes different steps" : ""},
  };
  for (const LoopFault& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.message == '\0') continue;
    // The framework runs SetUp and TearDown once per test, not per case. TearDown goes first here,
    // closing the pair already open and freeing its communicator before SetUp splits a new one.
    TearDown();
    SetUp();
    log.Clear();
    syscVectorIn = true;
    {
      // The 300 ms limit is the "0.3 s" of the messages. The enclosing block ends the session
      // before the next case opens its own.
      CouplingSession session(c.script(worldRank), std::chrono::milliseconds(300));
      ASSERT_TRUE(SetUpAndRun());
      EXPECT_TRUE(couplingFailed);
      EXPECT_EQ(globalStepCounter, c.stepsRun);
      EXPECT_EQ(static_cast<int>(steps.size()), Computes() ? c.stepsRun : 0);
      if (worldRank == rootRank) {
        EXPECT_TRUE(log.HasLine("System Coupling Failed"));
        EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
      }
    }
    syscVectorIn = false;
  }
}

}  // namespace
