/*
 * Runs the end of a run on the global object and checks it by the lines left in the log and
 * console and by the surface driver's completed flag. The cases are a field-solver run, surface
 * charging alone, a run coupled to a scripted server, and the final report. Since they share
 * global state, the fixture resets the switches, and a test that changes anything else puts it
 * back itself.
 */
#include <gtest/gtest.h>
#include <mpi.h>

#include <memory>
#include <sstream>
#include <thread>

#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "decks/DeckTestSupport.h"
#include "platform/sysc/SystemCoupling.h"
#include "platform/sysc/testserver/ScriptedServer.h"
#include "run/Shutdown.h"
#include "surface/SurfaceChargingDriver.h"

namespace {

class ShutdownTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedConsole_ = consoleStream;
    consoleStream = &console;
    // The driver outlives each test, so a flag left true by an earlier one would hide a shutdown
    // that skipped the surface steps.
    sim.surfaceDriver->completed = false;
  }
  void TearDown() override {
    consoleStream = savedConsole_;
    sim.femChargeOn = false;
    sim.surfaceChargingOn = false;
  }

  LogCapture log;
  std::ostringstream console;

private:
  std::ostream* savedConsole_ = nullptr;
};

TEST_F(ShutdownTest, FieldSolverRunClosesWithItsLine) {
  sim.femChargeOn = true;
  RunShutdown(sim);
  EXPECT_TRUE(log.HasLine("FEM Solver Exiting Correctly"));
  EXPECT_NE(console.str().find("\nFEM Solver Exiting Correctly\n\n"), std::string::npos);
  // Surface charging is off: its remaining steps are not run.
  EXPECT_FALSE(sim.surfaceDriver->completed);
}

TEST_F(ShutdownTest, SurfaceChargingAloneRunsAllItsStepsHere) {
  sim.femChargeOn = false;
  sim.surfaceChargingOn = true;
  // Every process takes part in surface charging; its time-step list is already used up.
  sim.surfaceDriver->wholeSolution.problemComm = MPI_COMM_WORLD;
  RunShutdown(sim);
  // TearDown does not reset this communicator, so it is cleared here for the tests that follow.
  sim.surfaceDriver->wholeSolution.problemComm = MPI_COMM_NULL;
  EXPECT_TRUE(sim.surfaceDriver->completed);
  EXPECT_TRUE(log.HasLine("Surface Charging Exiting Correctly"));
  EXPECT_FALSE(log.HasLine("FEM Solver Exiting Correctly"));
}

TEST_F(ShutdownTest, CouplingIsLeftBeforeTheEnd) {
  const bool savedOn = sysCouplingOn;
  sysCouplingOn = true;
  sysc::testing::ScriptedServer server({});
  // The server needs its own thread because the client connects and disconnects on this one.
  std::thread serving([&server] { server.Run(); });
  systemCoupling = std::make_unique<sysc::SystemCoupling>("", server.Port(), "name", "info");
  RunShutdown(sim);
  EXPECT_TRUE(systemCoupling->disconnected());
  // Joining first means the server has finished writing its records before they are read.
  serving.join();
  EXPECT_TRUE(server.Records().at(0).disconnected);
  systemCoupling.reset();
  sysCouplingOn = savedOn;
}

TEST_F(ShutdownTest, FinalReportGivesTheTimes) {
  WriteFinalReport();
  EXPECT_TRUE(log.HasLine("Total PIC Time 0"));
  EXPECT_NE(log.str().find("Finished...total time is "), std::string::npos);
  EXPECT_NE(console.str().find(" seconds \n"), std::string::npos);
}

}  // namespace
