// The waits of the job's processes: every blocking call the program and its libraries make gives
// the same result whichever way the processes wait, and a node with more processes than usable
// cores makes them give the core away. The same program runs in both modes: PLEXA_MPI_WAIT (or the
// cores ctest leaves it) picks the mode, PLEXA_EXPECT_MPI_WAIT says which one the case expects.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "platform/mpi/MpiWaits.h"
#include "support/MpiTestSupport.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

TEST(MpiWaits, TheModeIsTheOneTheNodeCalledFor) {
  const char* expected = std::getenv("PLEXA_EXPECT_MPI_WAIT");
  if (expected == nullptr) GTEST_SKIP() << "no mode expected in this registration";
  EXPECT_EQ(plexa_platform::MpiWaitsYield(), std::string(expected) == "yield");
}

TEST(MpiWaits, CollectivesGiveTheirResults) {
  const int rank = Rank(), size = Size();
  MPI_Barrier(MPI_COMM_WORLD);

  int value = rank == 0 ? 42 : -1;
  MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
  EXPECT_EQ(value, 42);

  const double mine[2] = {1.0 + rank, -2.0 * rank};
  double sums[2] = {0.0, 0.0};
  MPI_Allreduce(mine, sums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_DOUBLE_EQ(sums[0], size + size * (size - 1) / 2.0);
  EXPECT_DOUBLE_EQ(sums[1], -1.0 * size * (size - 1));
  int largest = rank;
  MPI_Allreduce(MPI_IN_PLACE, &largest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(largest, size - 1);

  int total = -1;
  MPI_Reduce(&rank, &total, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
  if (rank == 0) EXPECT_EQ(total, size * (size - 1) / 2);

  // Process r contributes r + 1 copies of r.
  std::vector<int> counts(U(size)), offsets(U(size));
  for (int r = 0; r < size; ++r) counts[U(r)] = r + 1;
  std::exclusive_scan(counts.begin(), counts.end(), offsets.begin(), 0);
  const int length = offsets.back() + counts.back();
  std::vector<int> expected;
  for (int r = 0; r < size; ++r) expected.insert(expected.end(), U(r + 1), r);
  const std::vector<int> own(U(rank + 1), rank);

  std::vector<int> all(U(length), -1);
  MPI_Allgatherv(own.data(), rank + 1, MPI_INT, all.data(), counts.data(), offsets.data(), MPI_INT,
                 MPI_COMM_WORLD);
  EXPECT_EQ(all, expected);
  std::vector<int> gathered(U(length), -1);
  MPI_Gatherv(own.data(), rank + 1, MPI_INT, gathered.data(), counts.data(), offsets.data(),
              MPI_INT, 0, MPI_COMM_WORLD);
  if (rank == 0) EXPECT_EQ(gathered, expected);
  std::vector<int> back(U(rank + 1), -1);
  MPI_Scatterv(rank == 0 ? expected.data() : nullptr, counts.data(), offsets.data(), MPI_INT,
               back.data(), rank + 1, MPI_INT, 0, MPI_COMM_WORLD);
  EXPECT_EQ(back, own);

  std::vector<int> ranks(U(size), -1);
  MPI_Allgather(&rank, 1, MPI_INT, ranks.data(), 1, MPI_INT, MPI_COMM_WORLD);
  std::vector<int> ascending(U(size));
  std::iota(ascending.begin(), ascending.end(), 0);
  EXPECT_EQ(ranks, ascending);
  std::vector<int> rootRanks(U(size), -1);
  MPI_Gather(&rank, 1, MPI_INT, rootRanks.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  if (rank == 0) EXPECT_EQ(rootRanks, ascending);
  int scattered = -1;
  MPI_Scatter(ascending.data(), 1, MPI_INT, &scattered, 1, MPI_INT, 0, MPI_COMM_WORLD);
  EXPECT_EQ(scattered, rank);

  // Process r sends 100 r + q to process q.
  std::vector<int> out(U(size)), in(U(size), -1);
  for (int q = 0; q < size; ++q) out[U(q)] = 100 * rank + q;
  MPI_Alltoall(out.data(), 1, MPI_INT, in.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int q = 0; q < size; ++q) EXPECT_EQ(in[U(q)], 100 * q + rank);
  std::vector<int> ones(U(size), 1);
  std::vector<int> inV(U(size), -1);
  MPI_Alltoallv(out.data(), ones.data(), ascending.data(), MPI_INT, inV.data(), ones.data(),
                ascending.data(), MPI_INT, MPI_COMM_WORLD);
  EXPECT_EQ(inV, in);
}

TEST(MpiWaits, MessagesArriveAroundTheRing) {
  const int rank = Rank(), size = Size();
  const int next = (rank + 1) % size, previous = (rank + size - 1) % size;

  // Send before receive would hang on every process at once if a send waited for its receive:
  // the even processes send first, the odd ones receive first (a process alone posts its receive
  // before it sends to itself).
  std::vector<double> message(1000, rank), received(1000, -1.0);
  MPI_Status status;
  if (size == 1) {
    MPI_Request self;
    MPI_Irecv(received.data(), 1000, MPI_DOUBLE, previous, 7, MPI_COMM_WORLD, &self);
    MPI_Send(message.data(), 1000, MPI_DOUBLE, next, 7, MPI_COMM_WORLD);
    MPI_Wait(&self, &status);
  } else if (rank % 2 == 0) {
    MPI_Send(message.data(), 1000, MPI_DOUBLE, next, 7, MPI_COMM_WORLD);
    MPI_Recv(received.data(), 1000, MPI_DOUBLE, previous, 7, MPI_COMM_WORLD, &status);
  } else {
    MPI_Recv(received.data(), 1000, MPI_DOUBLE, previous, 7, MPI_COMM_WORLD, &status);
    MPI_Send(message.data(), 1000, MPI_DOUBLE, next, 7, MPI_COMM_WORLD);
  }
  EXPECT_EQ(received, std::vector<double>(1000, previous));
  EXPECT_EQ(status.MPI_SOURCE, previous);

  int got = -1;
  MPI_Sendrecv(&rank, 1, MPI_INT, next, 8, &got, 1, MPI_INT, previous, 8, MPI_COMM_WORLD, &status);
  EXPECT_EQ(got, previous);
  EXPECT_EQ(status.MPI_SOURCE, previous);

  MPI_Request requests[2];
  int fromPrevious = -1;
  MPI_Irecv(&fromPrevious, 1, MPI_INT, previous, 9, MPI_COMM_WORLD, &requests[0]);
  MPI_Isend(&rank, 1, MPI_INT, next, 9, MPI_COMM_WORLD, &requests[1]);
  MPI_Waitall(2, requests, MPI_STATUSES_IGNORE);
  EXPECT_EQ(fromPrevious, previous);

  MPI_Request request;
  int again = -1;
  MPI_Irecv(&again, 1, MPI_INT, previous, 10, MPI_COMM_WORLD, &request);
  MPI_Send(&rank, 1, MPI_INT, next, 10, MPI_COMM_WORLD);
  MPI_Wait(&request, &status);
  EXPECT_EQ(again, previous);

  // A message of a length the receiver learns from the probe.
  const std::vector<int> sized(U(rank + 3), rank);
  MPI_Isend(sized.data(), rank + 3, MPI_INT, next, 11, MPI_COMM_WORLD, &request);
  MPI_Probe(previous, 11, MPI_COMM_WORLD, &status);
  int count = 0;
  MPI_Get_count(&status, MPI_INT, &count);
  EXPECT_EQ(count, previous + 3);
  std::vector<int> probed(U(count), -1);
  MPI_Recv(probed.data(), count, MPI_INT, previous, 11, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  EXPECT_EQ(probed, std::vector<int>(U(previous + 3), previous));
  MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace
