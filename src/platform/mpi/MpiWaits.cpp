// The blocking MPI calls of the program, made through the profiling interface (each MPI_X is also
// PMPI_X): with PLEXA_MPI_WAIT=spin they are the library's own; otherwise they start the
// non-blocking form and test it, polling first and then giving the core away between tests
// (MpiWaits.h says why).

#include "platform/mpi/MpiWaits.h"

#include <mpi.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

enum class Mode : int { library = 0, poll = 1, yield = 2 };

// Written once in ChooseMpiWaits, before any wait this file serves.
Mode mode = Mode::library;
MPI_Errhandler reportHandler = MPI_ERRHANDLER_NULL;

// How long a wait polls before it gives the core away, and how it sleeps then. The first poll
// covers an exchange between partners that are both running (a few microseconds on shared memory).
// A wait that outlasts it is mostly the imbalance of a computation (some tens to hundreds of
// microseconds per reduction in a solver on several processes), and a sleep ends late: the
// kernel's wake-up from an idle core costs tens of microseconds, which on every reduction of
// a solve took 3 to 16 % of its time on quiet cores. So a process whose core has been its own
// polls on, up to a millisecond; one that the kernel keeps taking off its core for another
// process (involuntary context switches: another job, more processes than cores, a CPU quota)
// gives the core away after the first poll, and goes on doing so while that continues.
// sched_yield() would not do instead of a sleep: the kernel's fair scheduler gives the yielding
// process its turn again at once, so it keeps half the core it shares. Each sleep is a sixteenth
// of the time waited so far (1 us to 10 ms): a wait sees its end at most some 6 % late, and a long
// one wakes a hundred times a second at most (each wake-up costs the process sharing the core some
// tens of microseconds).
constexpr std::chrono::microseconds pollFor{50};
constexpr std::chrono::microseconds pollAloneFor{1000};
constexpr std::chrono::microseconds shortestNap{1};
constexpr std::chrono::microseconds longestNap{10000};
// How a process tells that its core is shared: the kernel took it away for another process twice
// within 100 ms. Processes that share a core are taken off it every time slice (a few
// milliseconds) while both want it; on a core of its own a process is taken off it only now and
// then, for the kernel's own housekeeping, which does not count. The core then counts as shared
// until a second passes without the kernel taking it away, so that a process sharing its core
// with another job's does not start polling again in every lull of that job.
constexpr std::chrono::milliseconds burstWithin{100};
constexpr long burstOf = 2;
constexpr std::chrono::milliseconds sharedFor{1000};
// The kernel lets a sleep run over by this much (the timer slack, 50 us by default): far more than
// the first sleeps of a wait.
constexpr unsigned long napSlackNs = 1000;

// Whether the kernel has lately taken this thread off its core for others: the count of its
// involuntary context switches (its own thread's, which a thread that polls raises only when
// something else wants the core).
class CoreShare {
public:
  bool Shared(std::chrono::steady_clock::time_point now) {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return true;
    // The count from before the first wait (the start of MPI) says nothing of the core.
    if (switches_ < 0) switches_ = usage.ru_nivcsw;
    if (usage.ru_nivcsw != switches_) {
      const long taken = usage.ru_nivcsw - switches_;
      switches_ = usage.ru_nivcsw;
      burst_ = seen_ && now - lastTaken_ < burstWithin ? burst_ + taken : taken;
      if (burst_ >= burstOf) shared_ = true;
      lastTaken_ = now;
      seen_ = true;
    }
    if (shared_ && now - lastTaken_ >= sharedFor) shared_ = false;
    return shared_;
  }

private:
  long switches_ = -1;
  long burst_ = 0;
  bool seen_ = false;
  bool shared_ = false;
  std::chrono::steady_clock::time_point lastTaken_{};
};

thread_local CoreShare coreShare;

// The wrapped call this thread is in: its errors come back to it, to be reported under its name.
thread_local const char* callMade = nullptr;

class InCall {
public:
  explicit InCall(const char* call) : outer_(callMade) { callMade = call; }
  ~InCall() { callMade = outer_; }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

private:
  const char* outer_;
};

std::string ErrorText(int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  if (PMPI_Error_string(code, text, &length) != MPI_SUCCESS) return "unknown error";
  return std::string(text, static_cast<std::size_t>(length));
}

// The error's kind and, where the library gives one, its most precise account. MPICH appends the
// stack of the calls it made inside, the innermost last ("fn(line): what"); those calls are the
// non-blocking forms a wrapper made, not the program's, and only the innermost account is kept.
std::string Account(int code) {
  int kind = code;
  if (PMPI_Error_class(code, &kind) != MPI_SUCCESS) kind = code;
  const std::string general = ErrorText(kind);
  std::string full = ErrorText(code);
  while (!full.empty() && (full.back() == '\n' || full.back() == ' ')) full.pop_back();
  const std::size_t lineStart = full.find_last_of('\n');
  if (lineStart == std::string::npos) return general;
  const std::string innermost = full.substr(lineStart + 1);
  const std::size_t colon = innermost.find(": ");
  const std::string detail = colon == std::string::npos ? "" : innermost.substr(colon + 2);
  return detail.empty() || detail == general ? general : general + ": " + detail;
}

// Writes the failure and ends the job, as MPI_ERRORS_ARE_FATAL does.
[[noreturn]] void Fatal(const char* call, const std::string& account) {
  int rank = -1;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  std::fprintf(stderr, "Fatal error in %s on process %d: %s\n", call, rank, account.c_str());
  std::fflush(stderr);
  // The launcher forwards the message from a pipe, and stops reading once the abort kills the job.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  PMPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

// The error handler of the job's communicators (new ones inherit it). Inside a wrapped call it lets
// the error come back to the wrapper; elsewhere it is fatal, with the library's own account of the
// call.
void OnError(MPI_Comm*, int* code, ...) {
  if (callMade == nullptr) Fatal("an MPI call", ErrorText(*code));
}

// An error of `call` on `comm`, handled as the program asked for on that communicator.
int Failed(const char* call, MPI_Comm comm, int code) {
  MPI_Errhandler handler = MPI_ERRHANDLER_NULL;
  if (PMPI_Comm_get_errhandler(comm, &handler) != MPI_SUCCESS) Fatal(call, Account(code));
  const bool returns = handler == MPI_ERRORS_RETURN;
  const bool own = handler != reportHandler && handler != MPI_ERRORS_ARE_FATAL && !returns;
  PMPI_Errhandler_free(&handler);
  if (returns) return code;
  if (!own) Fatal(call, Account(code));
  // A handler of the program's own: it hears of the error, and the call returns it.
  PMPI_Comm_call_errhandler(comm, code);
  return code;
}

// Tests until `test` reports completion: polls first (on a core of its own, longer), then sleeps
// between tests.
template <class Test>
int Until(Test test) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::duration waited{};
  // Polling past the first poll, while the core stays the process's own (asked every first poll's
  // length: a question costs a system call).
  bool polling = mode == Mode::poll;
  Clock::duration asked{};
  for (;;) {
    int done = 0;
    const int rc = test(&done);
    if (rc != MPI_SUCCESS || done) return rc;
    if (polling && waited >= pollFor && waited - asked >= pollFor) {
      asked = waited;
      polling = waited < pollAloneFor && !coreShare.Shared(start + waited);
    }
    if (!polling) {
      std::this_thread::sleep_for(
          std::clamp(std::chrono::duration_cast<std::chrono::microseconds>(waited / 16),
                     shortestNap, longestNap));
    }
    waited = Clock::now() - start;
  }
}

int Complete(MPI_Request* request, MPI_Status* status) {
  return Until([&](int* done) { return PMPI_Test(request, done, status); });
}

int CompleteAll(int count, MPI_Request requests[], MPI_Status statuses[]) {
  return Until([&](int* done) { return PMPI_Testall(count, requests, done, statuses); });
}

// Takes back a receive that a failed call posted, so that no later message lands in its buffer.
void Withdraw(MPI_Request* request) {
  if (*request == MPI_REQUEST_NULL) return;
  PMPI_Cancel(request);
  Complete(request, MPI_STATUS_IGNORE);
}

// A blocking call made as its non-blocking form `start`, which posts into the request it is given.
template <class Start>
int Waited(const char* call, MPI_Comm comm, MPI_Status* status, Start start) {
  InCall in(call);
  MPI_Request request = MPI_REQUEST_NULL;
  int rc = start(&request);
  if (rc == MPI_SUCCESS) rc = Complete(&request, status);
  return rc == MPI_SUCCESS ? rc : Failed(call, comm, rc);
}

template <class Start>
int Waited(const char* call, MPI_Comm comm, Start start) {
  return Waited(call, comm, MPI_STATUS_IGNORE, start);
}

bool Wrapped() { return mode != Mode::library; }

}  // namespace

namespace plexa_platform {

void ChooseMpiWaits() {
  const char* forced = std::getenv("PLEXA_MPI_WAIT");
  const std::string asked = forced ? forced : "";
  Mode mine = Mode::poll;
  bool refused = false;
  if (asked == "yield") {
    mine = Mode::yield;
  } else if (asked == "spin") {
    mine = Mode::library;
  } else if (!asked.empty()) {
    refused = true;
  }
  // Every process makes this one collective call whatever its environment says.
  int agreed[2] = {static_cast<int>(mine), refused ? 1 : 0};
  PMPI_Allreduce(MPI_IN_PLACE, agreed, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (agreed[1] != 0) {
    if (refused) {
      std::fprintf(stderr, "PLEXA_MPI_WAIT is \"%s\": it takes yield or spin (or nothing)\n",
                   asked.c_str());
      std::fflush(stderr);
    }
    PMPI_Finalize();
    std::exit(1);
  }
  // The library's own waits only where every process asked for them (Mode's order).
  mode = static_cast<Mode>(agreed[0]);
  if (Wrapped()) {
    PMPI_Comm_create_errhandler(OnError, &reportHandler);
    PMPI_Comm_set_errhandler(MPI_COMM_WORLD, reportHandler);
    PMPI_Comm_set_errhandler(MPI_COMM_SELF, reportHandler);
    prctl(PR_SET_TIMERSLACK, napSlackNs, 0, 0, 0);
  }
}

bool MpiWaitsYield() { return Wrapped(); }

const char* MpiWaitsDescription() {
  switch (mode) {
    case Mode::library:
      return "MPI waits: the MPI library's own polling (PLEXA_MPI_WAIT=spin)";
    case Mode::yield:
      return "MPI waits: sleep between tests from the first on (PLEXA_MPI_WAIT=yield)";
    case Mode::poll:
      break;
  }
  return "MPI waits: poll for 50 us (up to 1 ms on a core of its own), then sleep between tests";
}

}  // namespace plexa_platform

// The blocking calls. Their signatures are MPICH's (const buffers, as MPI 3 has them).
extern "C" {

int MPI_Wait(MPI_Request* request, MPI_Status* status) {
  if (!Wrapped()) return PMPI_Wait(request, status);
  InCall in("MPI_Wait");
  const int rc = Complete(request, status);
  return rc == MPI_SUCCESS ? rc : Failed("MPI_Wait", MPI_COMM_WORLD, rc);
}

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[]) {
  if (!Wrapped()) return PMPI_Waitall(count, requests, statuses);
  InCall in("MPI_Waitall");
  const int rc = CompleteAll(count, requests, statuses);
  return rc == MPI_SUCCESS ? rc : Failed("MPI_Waitall", MPI_COMM_WORLD, rc);
}

int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status* status) {
  if (!Wrapped()) return PMPI_Probe(source, tag, comm, status);
  InCall in("MPI_Probe");
  const int rc = Until([&](int* found) { return PMPI_Iprobe(source, tag, comm, found, status); });
  return rc == MPI_SUCCESS ? rc : Failed("MPI_Probe", comm, rc);
}

int MPI_Send(const void* buffer, int count, MPI_Datatype type, int destination, int tag,
             MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Send(buffer, count, type, destination, tag, comm);
  return Waited("MPI_Send", comm, [&](MPI_Request* request) {
    return PMPI_Isend(buffer, count, type, destination, tag, comm, request);
  });
}

int MPI_Rsend(const void* buffer, int count, MPI_Datatype type, int destination, int tag,
              MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Rsend(buffer, count, type, destination, tag, comm);
  return Waited("MPI_Rsend", comm, [&](MPI_Request* request) {
    return PMPI_Irsend(buffer, count, type, destination, tag, comm, request);
  });
}

int MPI_Recv(void* buffer, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
             MPI_Status* status) {
  if (!Wrapped()) return PMPI_Recv(buffer, count, type, source, tag, comm, status);
  return Waited("MPI_Recv", comm, status, [&](MPI_Request* request) {
    return PMPI_Irecv(buffer, count, type, source, tag, comm, request);
  });
}

int MPI_Sendrecv(const void* sendBuffer, int sendCount, MPI_Datatype sendType, int destination,
                 int sendTag, void* receiveBuffer, int receiveCount, MPI_Datatype receiveType,
                 int source, int receiveTag, MPI_Comm comm, MPI_Status* status) {
  if (!Wrapped()) {
    return PMPI_Sendrecv(sendBuffer, sendCount, sendType, destination, sendTag, receiveBuffer,
                         receiveCount, receiveType, source, receiveTag, comm, status);
  }
  constexpr const char* call = "MPI_Sendrecv";
  InCall in(call);
  MPI_Request requests[2] = {MPI_REQUEST_NULL, MPI_REQUEST_NULL};
  int rc =
      PMPI_Irecv(receiveBuffer, receiveCount, receiveType, source, receiveTag, comm, &requests[0]);
  if (rc != MPI_SUCCESS) return Failed(call, comm, rc);
  rc = PMPI_Isend(sendBuffer, sendCount, sendType, destination, sendTag, comm, &requests[1]);
  if (rc != MPI_SUCCESS) {
    Withdraw(&requests[0]);
    return Failed(call, comm, rc);
  }
  MPI_Status statuses[2];
  rc = CompleteAll(2, requests, statuses);
  if (rc == MPI_ERR_IN_STATUS) {
    // The first failed half names the error; a receive still posted is taken back, a send still
    // under way finishes on its own.
    rc = statuses[0].MPI_ERROR != MPI_SUCCESS && statuses[0].MPI_ERROR != MPI_ERR_PENDING
             ? statuses[0].MPI_ERROR
             : statuses[1].MPI_ERROR;
    Withdraw(&requests[0]);
    if (requests[1] != MPI_REQUEST_NULL) PMPI_Request_free(&requests[1]);
  }
  if (status != MPI_STATUS_IGNORE) *status = statuses[0];
  return rc == MPI_SUCCESS ? rc : Failed(call, comm, rc);
}

int MPI_Barrier(MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Barrier(comm);
  return Waited("MPI_Barrier", comm,
                [&](MPI_Request* request) { return PMPI_Ibarrier(comm, request); });
}

int MPI_Bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Bcast(buffer, count, type, root, comm);
  return Waited("MPI_Bcast", comm, [&](MPI_Request* request) {
    return PMPI_Ibcast(buffer, count, type, root, comm, request);
  });
}

int MPI_Reduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op, int root,
               MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Reduce(in, out, count, type, op, root, comm);
  return Waited("MPI_Reduce", comm, [&](MPI_Request* request) {
    return PMPI_Ireduce(in, out, count, type, op, root, comm, request);
  });
}

int MPI_Allreduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Allreduce(in, out, count, type, op, comm);
  return Waited("MPI_Allreduce", comm, [&](MPI_Request* request) {
    return PMPI_Iallreduce(in, out, count, type, op, comm, request);
  });
}

int MPI_Gather(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
               MPI_Datatype outType, int root, MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Gather(in, inCount, inType, out, outCount, outType, root, comm);
  return Waited("MPI_Gather", comm, [&](MPI_Request* request) {
    return PMPI_Igather(in, inCount, inType, out, outCount, outType, root, comm, request);
  });
}

int MPI_Gatherv(const void* in, int inCount, MPI_Datatype inType, void* out, const int outCounts[],
                const int displacements[], MPI_Datatype outType, int root, MPI_Comm comm) {
  if (!Wrapped()) {
    return PMPI_Gatherv(in, inCount, inType, out, outCounts, displacements, outType, root, comm);
  }
  return Waited("MPI_Gatherv", comm, [&](MPI_Request* request) {
    return PMPI_Igatherv(in, inCount, inType, out, outCounts, displacements, outType, root, comm,
                         request);
  });
}

int MPI_Scatter(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                MPI_Datatype outType, int root, MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Scatter(in, inCount, inType, out, outCount, outType, root, comm);
  return Waited("MPI_Scatter", comm, [&](MPI_Request* request) {
    return PMPI_Iscatter(in, inCount, inType, out, outCount, outType, root, comm, request);
  });
}

int MPI_Scatterv(const void* in, const int inCounts[], const int displacements[],
                 MPI_Datatype inType, void* out, int outCount, MPI_Datatype outType, int root,
                 MPI_Comm comm) {
  if (!Wrapped()) {
    return PMPI_Scatterv(in, inCounts, displacements, inType, out, outCount, outType, root, comm);
  }
  return Waited("MPI_Scatterv", comm, [&](MPI_Request* request) {
    return PMPI_Iscatterv(in, inCounts, displacements, inType, out, outCount, outType, root, comm,
                          request);
  });
}

int MPI_Allgather(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                  MPI_Datatype outType, MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Allgather(in, inCount, inType, out, outCount, outType, comm);
  return Waited("MPI_Allgather", comm, [&](MPI_Request* request) {
    return PMPI_Iallgather(in, inCount, inType, out, outCount, outType, comm, request);
  });
}

int MPI_Allgatherv(const void* in, int inCount, MPI_Datatype inType, void* out,
                   const int outCounts[], const int displacements[], MPI_Datatype outType,
                   MPI_Comm comm) {
  if (!Wrapped()) {
    return PMPI_Allgatherv(in, inCount, inType, out, outCounts, displacements, outType, comm);
  }
  return Waited("MPI_Allgatherv", comm, [&](MPI_Request* request) {
    return PMPI_Iallgatherv(in, inCount, inType, out, outCounts, displacements, outType, comm,
                            request);
  });
}

int MPI_Alltoall(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                 MPI_Datatype outType, MPI_Comm comm) {
  if (!Wrapped()) return PMPI_Alltoall(in, inCount, inType, out, outCount, outType, comm);
  return Waited("MPI_Alltoall", comm, [&](MPI_Request* request) {
    return PMPI_Ialltoall(in, inCount, inType, out, outCount, outType, comm, request);
  });
}

int MPI_Alltoallv(const void* in, const int inCounts[], const int inDisplacements[],
                  MPI_Datatype inType, void* out, const int outCounts[],
                  const int outDisplacements[], MPI_Datatype outType, MPI_Comm comm) {
  if (!Wrapped()) {
    return PMPI_Alltoallv(in, inCounts, inDisplacements, inType, out, outCounts, outDisplacements,
                          outType, comm);
  }
  return Waited("MPI_Alltoallv", comm, [&](MPI_Request* request) {
    return PMPI_Ialltoallv(in, inCounts, inDisplacements, inType, out, outCounts, outDisplacements,
                           outType, comm, request);
  });
}

}  // extern "C"
