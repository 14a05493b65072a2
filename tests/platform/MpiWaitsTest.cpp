// The waits of the job's processes: every blocking call the program and its libraries make gives
// the same result whichever way the processes wait, a waiting process leaves a shared core to the
// process it waits for, a send returns only once its buffer may be reused, and a call that fails
// hands its error back the way the communicator asks. The same program runs in every mode:
// PLEXA_MPI_WAIT picks it, PLEXA_EXPECT_MPI_WAIT says which one the case expects.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mpi.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/mpi/MpiWaits.h"
#include "support/MpiTestSupport.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

bool SpinAsked() {
  const char* asked = std::getenv("PLEXA_MPI_WAIT");
  return asked != nullptr && std::string(asked) == "spin";
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The object a function's code lies in, as the dynamic linker tells it.
std::string ObjectOf(const void* code) {
  Dl_info info{};
  if (dladdr(code, &info) == 0 || info.dli_fname == nullptr) return "(no object)";
  return info.dli_fname;
}

template <class F>
const void* CodeOf(F* function) {
  return reinterpret_cast<const void*>(function);
}

// Every blocking call the program and its libraries make waits in the way the job chose only if
// the name the program calls is the wrapper's, not the library's own (which MPICH defines as an
// alias of its PMPI_ form): a wrapper left out would leave that call polling on a shared core,
// with every result the same. The call as the program's code binds it must be a function of the
// object that chooses the waits, and not the library's.
TEST(MpiWaits, EveryBlockingCallIsTheWrappers) {
  struct Call {
    const char* name;
    const void* bound;    // MPI_X as this program calls it
    const void* library;  // the library's own, PMPI_X
  };
#define PLEXA_WRAPPED(call) \
  Call { "MPI_" #call, CodeOf(&MPI_##call), CodeOf(&PMPI_##call) }
  const Call calls[] = {
      PLEXA_WRAPPED(Wait),      PLEXA_WRAPPED(Waitall),    PLEXA_WRAPPED(Probe),
      PLEXA_WRAPPED(Send),      PLEXA_WRAPPED(Rsend),      PLEXA_WRAPPED(Recv),
      PLEXA_WRAPPED(Sendrecv),  PLEXA_WRAPPED(Barrier),    PLEXA_WRAPPED(Bcast),
      PLEXA_WRAPPED(Reduce),    PLEXA_WRAPPED(Allreduce),  PLEXA_WRAPPED(Gather),
      PLEXA_WRAPPED(Gatherv),   PLEXA_WRAPPED(Scatter),    PLEXA_WRAPPED(Scatterv),
      PLEXA_WRAPPED(Allgather), PLEXA_WRAPPED(Allgatherv), PLEXA_WRAPPED(Alltoall),
      PLEXA_WRAPPED(Alltoallv),
  };
#undef PLEXA_WRAPPED
  const std::string waits = ObjectOf(CodeOf(&plexa_platform::ChooseMpiWaits));
  const std::string library = ObjectOf(CodeOf(&PMPI_Init));
  ASSERT_NE(waits, library);
  // With the waits in a shared library of their own, every other library of the job looks the
  // names up globally and must find the same functions (linked into the program, they are bound
  // in it).
  const bool shared = waits != ObjectOf(CodeOf(&ObjectOf));
  for (const Call& call : calls) {
    EXPECT_NE(call.bound, call.library) << call.name << " is the library's own";
    EXPECT_EQ(ObjectOf(call.bound), waits) << call.name << " is not the wrapper";
    if (shared) {
      EXPECT_EQ(dlsym(RTLD_DEFAULT, call.name), call.bound)
          << call.name << " resolves elsewhere for the job's libraries";
    }
  }
}

TEST(MpiWaits, TheModeIsTheOneTheJobAgreedOn) {
  const char* expected = std::getenv("PLEXA_EXPECT_MPI_WAIT");
  const bool yielding = expected == nullptr ? !SpinAsked() : std::string(expected) == "yield";
  EXPECT_EQ(plexa_platform::MpiWaitsYield(), yielding);
  int agreeing = plexa_platform::MpiWaitsYield() ? 1 : 0;
  int all = 0;
  MPI_Allreduce(&agreeing, &all, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_TRUE(all == 0 || all == Size()) << all << " of " << Size() << " processes yield";
}

// Every process of the job on one core, whatever cores the launcher gave it (as when another job
// runs on the same cores): the first process computes while the others wait for it in a barrier.
// A waiter that polls on takes half the core, and the computation's time doubles; one that gives
// the core away takes next to nothing of it.
TEST(MpiWaits, AWaitLeavesASharedCoreToTheWorkItWaitsFor) {
  if (Size() < 2) GTEST_SKIP() << "needs a process to wait for another";
  // The job's agreed mode, not this process's environment: every process skips, or none does.
  if (!plexa_platform::MpiWaitsYield()) GTEST_SKIP() << "the library's own waits poll by design";
  cpu_set_t given;
  CPU_ZERO(&given);
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  int core = 0;
  while (core < CPU_SETSIZE && !CPU_ISSET(core, &given)) ++core;
  MPI_Bcast(&core, 1, MPI_INT, 0, MPI_COMM_WORLD);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  MPI_Barrier(MPI_COMM_WORLD);

  const double work = 0.3;  // CPU seconds of the first process
  const double start = CpuSeconds();
  if (IsRoot()) {
    volatile double sink = 0.0;
    while (CpuSeconds() - start < work) {
      for (int i = 0; i < 100000; ++i) sink = sink + 1e-9 * i;
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  const double used = CpuSeconds() - start;
  ASSERT_EQ(sched_setaffinity(0, sizeof given, &given), 0);

  std::vector<double> all(U(Size()));
  MPI_Allgather(&used, 1, MPI_DOUBLE, all.data(), 1, MPI_DOUBLE, MPI_COMM_WORLD);
  for (int r = 1; r < Size(); ++r) {
    EXPECT_LT(all[U(r)], 0.25 * all[0])
        << "process " << r << " used " << all[U(r)] << " s of CPU waiting for " << all[0]
        << " s of work on the same core";
  }
}

// A send that returns before its message has left would let the sender overwrite what the receiver
// then gets. The message is long enough to go by rendezvous, and the receiver comes late.
TEST(MpiWaits, ASendReturnsOnlyOnceItsBufferMayBeReused) {
  if (Size() < 2) GTEST_SKIP() << "needs a receiver";
  constexpr int length = 1 << 20;
  if (Rank() == 0) {
    std::vector<double> message(U(length), 3.0);
    MPI_Send(message.data(), length, MPI_DOUBLE, 1, 21, MPI_COMM_WORLD);
    std::fill(message.begin(), message.end(), -1.0);
  } else if (Rank() == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> received(U(length), 0.0);
    MPI_Recv(received.data(), length, MPI_DOUBLE, 0, 21, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    EXPECT_EQ(received, std::vector<double>(U(length), 3.0));
  }
  MPI_Barrier(MPI_COMM_WORLD);
}

// On a communicator that returns errors, a failed call returns its error and leaves nothing behind:
// a receive truncated by a longer message, a send to a process that does not exist (whose
// Sendrecv must not leave its receive posted for the next message to fall into).
TEST(MpiWaits, AFailedCallReturnsItsErrorAndLeavesNothingPosted) {
  MPI_Comm comm = MPI_COMM_NULL;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);
  MPI_Comm_set_errhandler(comm, MPI_ERRORS_RETURN);
  const int rank = Rank(), size = Size();
  const int next = (rank + 1) % size, previous = (rank + size - 1) % size;
  const auto errorClass = [](int rc) {
    int value = MPI_SUCCESS;
    MPI_Error_class(rc, &value);
    return value;
  };

  const int longer[3] = {1, 2, 3};
  MPI_Request request;
  MPI_Isend(longer, 3, MPI_INT, next, 31, comm, &request);
  int shorter = -1;
  EXPECT_EQ(errorClass(MPI_Recv(&shorter, 1, MPI_INT, previous, 31, comm, MPI_STATUS_IGNORE)),
            MPI_ERR_TRUNCATE);
  MPI_Wait(&request, MPI_STATUS_IGNORE);

  int stray = -1;
  const int rc = MPI_Sendrecv(&rank, 1, MPI_INT, size, 32, &stray, 1, MPI_INT, previous, 32, comm,
                              MPI_STATUS_IGNORE);
  EXPECT_EQ(errorClass(rc), MPI_ERR_RANK);
  MPI_Barrier(comm);
  MPI_Isend(&rank, 1, MPI_INT, next, 32, comm, &request);
  int meant = -1;
  MPI_Request receive;
  MPI_Irecv(&meant, 1, MPI_INT, previous, 32, comm, &receive);
  // The receive meant for the message, given a few seconds: a receive left posted by the failed
  // call takes the message instead, and this one never completes.
  int done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    MPI_Test(&receive, &done, MPI_STATUS_IGNORE);
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!done) {
    MPI_Cancel(&receive);
    MPI_Wait(&receive, MPI_STATUS_IGNORE);
  }
  EXPECT_TRUE(done) << "the message went elsewhere";
  EXPECT_EQ(meant, previous);
  EXPECT_EQ(stray, -1);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  MPI_Barrier(comm);
  MPI_Comm_free(&comm);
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
  if (rank == 0) {
    EXPECT_EQ(total, size * (size - 1) / 2);
  }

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
  if (rank == 0) {
    EXPECT_EQ(gathered, expected);
  }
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
  if (rank == 0) {
    EXPECT_EQ(rootRanks, ascending);
  }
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
