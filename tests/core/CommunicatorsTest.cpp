/*
 * Takes a running MPI job from host detection to freed communicators and checks, on every process,
 * the globals through which the calls hand their results on.
 */
#include <gtest/gtest.h>
#include <mpi.h>

#include "core/ProcessLayout.h"

namespace {

// Every process of a test job runs on one machine, so all are main-host processes.
TEST(Communicators, EveryProcessJoinsTheComputeList) {
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  BroadcastMainHostName();
  DetectMainHost();
  EXPECT_EQ(onMainHost, 1);
  GatherMainHostRanks();
  ASSERT_EQ(static_cast<int>(mainHostRanks.size()), worldSize);
  for (int r = 0; r < worldSize; ++r) EXPECT_EQ(mainHostRanks[static_cast<std::size_t>(r)], r);

  // Leaves the last rank out when there are several: of 4 processes, ranks 0 to 2 join the
  // inversion. A lone process must still take part, hence 1.
  matrixInversionCount = worldSize > 1 ? worldSize - 1 : 1;
  CreateCommunicators();
  EXPECT_EQ(computeCount, worldSize);
  EXPECT_EQ(surfaceProcessCount, worldSize);
  EXPECT_EQ(ComputeIndex(), static_cast<unsigned>(worldRank));
  ASSERT_NE(computeComm, MPI_COMM_NULL);
  int size = 0;
  MPI_Comm_size(computeComm, &size);
  EXPECT_EQ(size, worldSize);
  EXPECT_EQ(surfaceComm, computeComm);

  const bool inInversion = worldRank < matrixInversionCount;
  EXPECT_EQ(matrixInversionComm != MPI_COMM_NULL, inInversion);
  if (inInversion) {
    MPI_Comm_size(matrixInversionComm, &size);
    EXPECT_EQ(size, matrixInversionCount);
  }
  FreeCommunicators();
  EXPECT_EQ(computeComm, MPI_COMM_NULL);
}

}  // namespace
