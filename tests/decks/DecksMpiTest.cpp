/*
 * Reads the same two deck files on all processes of an MPI job and checks that they end up with
 * equal settings, random state and process counts. Rank 0 writes globalSim.dat and charge.call,
 * and the reading starts after a barrier: main-host detection first, then the pre-scan,
 * globalSim.dat and the full parse. Results land in globals, so the checks run after the scratch
 * directory and log capture are gone.
 */
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "decks/GlobalSim.h"

namespace {

// Whether every process holds the same values.
bool SameOnEveryProcess(std::vector<double> values) {
  // The lowest and highest value of each slot match only if no process differs: 2 on one and 3 on
  // another give low 2, high 3. The reduction is collective, so the list must have the same length
  // everywhere.
  std::vector<double> low(values.size());
  std::vector<double> high(values.size());
  const int n = static_cast<int>(values.size());
  MPI_Allreduce(values.data(), low.data(), n, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(values.data(), high.data(), n, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return low == high;
}

TEST(DecksOnEveryProcess, SameSettingsAndCommunicatorsOfLine10) {
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  {
    ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-decks-mpi-");
    if (worldRank == 0) {
      ScratchDirectory::Write("globalSim.dat",
                              "FEM TRUE\nSurface TRUE 3\nBackground FALSE\nFlux a FALSE\n"
                              "Energy 0.25\nPlume FALSE\nFull\nESD TRUE 0.2 2e6 0 500\n"
                              "PIC TRUE\n1 2\n");
      ScratchDirectory::Write("charge.call",
                              "Deterministic = True\nFluidComps = 2\nIntervals = 10 20\n"
                              "Sizes = 1e-9 1e-8\nOutput = 1 2\nTolerance = 1e-12\n"
                              "AdaptMesh = True 2e-4 3 5 2\n");
    }
    // Without the barrier another rank could open the decks before rank 0 has written them.
    MPI_Barrier(MPI_COMM_WORLD);
    LogCapture log;
    BroadcastMainHostName();
    DetectMainHost();
    GatherMainHostRanks();
    sim.PreScanCall();
    ASSERT_EQ(ReadGlobalSimFile(sim), GlobalSimRead::read);
    sim.ParseCall();
  }

  EXPECT_TRUE(sim.femChargeOn);
  EXPECT_EQ(sim.writeOutPeriod, 3);
  EXPECT_TRUE(sim.esdOn);
  EXPECT_TRUE(sim.picOn);
  EXPECT_EQ(sim.fluidSettings.fluidComponentCount, 2);
  EXPECT_EQ(sim.scheduleSettings.intervalSteps, (std::vector<int>{10, 20}));
  EXPECT_EQ(sim.Tolerance, 1e-12);
  EXPECT_FALSE(sim.deckError);
  // Every process draws once, so that equal draws show equal generator states.
  const std::uint64_t draw = sim.rng();
  EXPECT_TRUE(SameOnEveryProcess(
      {static_cast<double>(sim.femChargeOn), static_cast<double>(sim.writeOutPeriod),
       sim.energyThreshold, sim.esdChannelConductivity, static_cast<double>(sim.picOn),
       static_cast<double>(sim.fluidSettings.fluidComponentCount),
       static_cast<double>(sim.picEnvironmentCount),
       static_cast<double>(sim.scheduleSettings.intervalSteps.size()),
       sim.scheduleSettings.intervalSizes.at(1), sim.Tolerance, sim.meshSettings.adaptLength,
       static_cast<double>(sim.meshSettings.adaptBoundaryOrder.size()),
       static_cast<double>(draw >> 12),  // exactly representable
       static_cast<double>(matrixInversionCount), static_cast<double>(computeCount)}));

  // Line 10 asks for 2 matrix-inversion processes, granted when fewer than the job's processes.
  const int inversion = worldSize > 2 ? 2 : worldSize;
  EXPECT_EQ(matrixInversionCount, inversion);
  EXPECT_EQ(computeCount, worldSize);
  EXPECT_EQ(ComputeIndex(), static_cast<unsigned>(worldRank));
  ASSERT_NE(computeComm, MPI_COMM_NULL);
  int size = 0;
  MPI_Comm_size(computeComm, &size);
  EXPECT_EQ(size, worldSize);
  // Ranks at or above the inversion count hold the null communicator, whose size must not be asked
  // for; hence the guard below.
  EXPECT_EQ(matrixInversionComm != MPI_COMM_NULL, worldRank < inversion);
  if (matrixInversionComm != MPI_COMM_NULL) {
    MPI_Comm_size(matrixInversionComm, &size);
    EXPECT_EQ(size, inversion);
  }
  FreeCommunicators();
}

}  // namespace
