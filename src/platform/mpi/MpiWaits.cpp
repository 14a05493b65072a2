// The blocking MPI calls of the program, made through the profiling interface (each MPI_X is also
// PMPI_X): in the spinning mode they are the library's own; in the yielding mode they start the
// non-blocking form and test it, yielding the core between tests (MpiWaits.h says why).

#include "platform/mpi/MpiWaits.h"

#include <mpi.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Written once in ChooseMpiWaits, before any wait this file serves.
bool yielding = false;

int Complete(MPI_Request* request, MPI_Status* status) {
  for (;;) {
    int done = 0;
    const int rc = PMPI_Test(request, &done, status);
    if (rc != MPI_SUCCESS || done) return rc;
    sched_yield();
  }
}

int Started(int rc, MPI_Request* request) {
  return rc != MPI_SUCCESS ? rc : Complete(request, MPI_STATUS_IGNORE);
}

// The node's processes against the cores their affinity masks leave them, all processes of the
// node together (a process bound to one core is not short of cores because its mask is small).
bool NodeOversubscribed() {
  MPI_Comm node = MPI_COMM_NULL;
  PMPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int processes = 1;
  PMPI_Comm_size(node, &processes);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) {
    // Unknown: take every core as usable, the library's own waits stay.
    std::memset(&mine, 0xff, sizeof mine);
  }
  cpu_set_t all;
  PMPI_Allreduce(&mine, &all, static_cast<int>(sizeof mine), MPI_BYTE, MPI_BOR, node);
  PMPI_Comm_free(&node);
  return processes > CPU_COUNT(&all);
}

}  // namespace

namespace plexa_platform {

void ChooseMpiWaits() {
  const char* forced = std::getenv("PLEXA_MPI_WAIT");
  const std::string mode = forced ? forced : "";
  int mine = 0;
  if (mode == "yield") {
    mine = 1;
  } else if (mode != "spin") {
    mine = NodeOversubscribed() ? 1 : 0;
  }
  int any = 0;
  PMPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  yielding = any != 0;
}

bool MpiWaitsYield() { return yielding; }

}  // namespace plexa_platform

// The blocking calls. Their signatures are MPICH's (const buffers, as MPI 3 has them).
extern "C" {

int MPI_Wait(MPI_Request* request, MPI_Status* status) {
  if (!yielding) return PMPI_Wait(request, status);
  return Complete(request, status);
}

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[]) {
  if (!yielding) return PMPI_Waitall(count, requests, statuses);
  for (;;) {
    int done = 0;
    const int rc = PMPI_Testall(count, requests, &done, statuses);
    if (rc != MPI_SUCCESS || done) return rc;
    sched_yield();
  }
}

int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status* status) {
  if (!yielding) return PMPI_Probe(source, tag, comm, status);
  for (;;) {
    int found = 0;
    const int rc = PMPI_Iprobe(source, tag, comm, &found, status);
    if (rc != MPI_SUCCESS || found) return rc;
    sched_yield();
  }
}

int MPI_Send(const void* buffer, int count, MPI_Datatype type, int destination, int tag,
             MPI_Comm comm) {
  if (!yielding) return PMPI_Send(buffer, count, type, destination, tag, comm);
  MPI_Request request;
  return Started(PMPI_Isend(buffer, count, type, destination, tag, comm, &request), &request);
}

int MPI_Rsend(const void* buffer, int count, MPI_Datatype type, int destination, int tag,
              MPI_Comm comm) {
  if (!yielding) return PMPI_Rsend(buffer, count, type, destination, tag, comm);
  MPI_Request request;
  return Started(PMPI_Irsend(buffer, count, type, destination, tag, comm, &request), &request);
}

int MPI_Recv(void* buffer, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
             MPI_Status* status) {
  if (!yielding) return PMPI_Recv(buffer, count, type, source, tag, comm, status);
  MPI_Request request;
  const int rc = PMPI_Irecv(buffer, count, type, source, tag, comm, &request);
  return rc != MPI_SUCCESS ? rc : Complete(&request, status);
}

int MPI_Sendrecv(const void* sendBuffer, int sendCount, MPI_Datatype sendType, int destination,
                 int sendTag, void* receiveBuffer, int receiveCount, MPI_Datatype receiveType,
                 int source, int receiveTag, MPI_Comm comm, MPI_Status* status) {
  if (!yielding) {
    return PMPI_Sendrecv(sendBuffer, sendCount, sendType, destination, sendTag, receiveBuffer,
                         receiveCount, receiveType, source, receiveTag, comm, status);
  }
  MPI_Request requests[2];
  int rc =
      PMPI_Irecv(receiveBuffer, receiveCount, receiveType, source, receiveTag, comm, &requests[0]);
  if (rc != MPI_SUCCESS) return rc;
  rc = PMPI_Isend(sendBuffer, sendCount, sendType, destination, sendTag, comm, &requests[1]);
  if (rc != MPI_SUCCESS) return rc;
  MPI_Status statuses[2];
  rc = MPI_Waitall(2, requests, statuses);
  if (status != MPI_STATUS_IGNORE) *status = statuses[0];
  return rc;
}

int MPI_Barrier(MPI_Comm comm) {
  if (!yielding) return PMPI_Barrier(comm);
  MPI_Request request;
  return Started(PMPI_Ibarrier(comm, &request), &request);
}

int MPI_Bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  if (!yielding) return PMPI_Bcast(buffer, count, type, root, comm);
  MPI_Request request;
  return Started(PMPI_Ibcast(buffer, count, type, root, comm, &request), &request);
}

int MPI_Reduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op, int root,
               MPI_Comm comm) {
  if (!yielding) return PMPI_Reduce(in, out, count, type, op, root, comm);
  MPI_Request request;
  return Started(PMPI_Ireduce(in, out, count, type, op, root, comm, &request), &request);
}

int MPI_Allreduce(const void* in, void* out, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm) {
  if (!yielding) return PMPI_Allreduce(in, out, count, type, op, comm);
  MPI_Request request;
  return Started(PMPI_Iallreduce(in, out, count, type, op, comm, &request), &request);
}

int MPI_Gather(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
               MPI_Datatype outType, int root, MPI_Comm comm) {
  if (!yielding) return PMPI_Gather(in, inCount, inType, out, outCount, outType, root, comm);
  MPI_Request request;
  return Started(PMPI_Igather(in, inCount, inType, out, outCount, outType, root, comm, &request),
                 &request);
}

int MPI_Gatherv(const void* in, int inCount, MPI_Datatype inType, void* out, const int outCounts[],
                const int displacements[], MPI_Datatype outType, int root, MPI_Comm comm) {
  if (!yielding) {
    return PMPI_Gatherv(in, inCount, inType, out, outCounts, displacements, outType, root, comm);
  }
  MPI_Request request;
  return Started(PMPI_Igatherv(in, inCount, inType, out, outCounts, displacements, outType, root,
                               comm, &request),
                 &request);
}

int MPI_Scatter(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                MPI_Datatype outType, int root, MPI_Comm comm) {
  if (!yielding) return PMPI_Scatter(in, inCount, inType, out, outCount, outType, root, comm);
  MPI_Request request;
  return Started(PMPI_Iscatter(in, inCount, inType, out, outCount, outType, root, comm, &request),
                 &request);
}

int MPI_Scatterv(const void* in, const int inCounts[], const int displacements[],
                 MPI_Datatype inType, void* out, int outCount, MPI_Datatype outType, int root,
                 MPI_Comm comm) {
  if (!yielding) {
    return PMPI_Scatterv(in, inCounts, displacements, inType, out, outCount, outType, root, comm);
  }
  MPI_Request request;
  return Started(PMPI_Iscatterv(in, inCounts, displacements, inType, out, outCount, outType, root,
                                comm, &request),
                 &request);
}

int MPI_Allgather(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                  MPI_Datatype outType, MPI_Comm comm) {
  if (!yielding) return PMPI_Allgather(in, inCount, inType, out, outCount, outType, comm);
  MPI_Request request;
  return Started(PMPI_Iallgather(in, inCount, inType, out, outCount, outType, comm, &request),
                 &request);
}

int MPI_Allgatherv(const void* in, int inCount, MPI_Datatype inType, void* out,
                   const int outCounts[], const int displacements[], MPI_Datatype outType,
                   MPI_Comm comm) {
  if (!yielding) {
    return PMPI_Allgatherv(in, inCount, inType, out, outCounts, displacements, outType, comm);
  }
  MPI_Request request;
  return Started(
      PMPI_Iallgatherv(in, inCount, inType, out, outCounts, displacements, outType, comm, &request),
      &request);
}

int MPI_Alltoall(const void* in, int inCount, MPI_Datatype inType, void* out, int outCount,
                 MPI_Datatype outType, MPI_Comm comm) {
  if (!yielding) return PMPI_Alltoall(in, inCount, inType, out, outCount, outType, comm);
  MPI_Request request;
  return Started(PMPI_Ialltoall(in, inCount, inType, out, outCount, outType, comm, &request),
                 &request);
}

int MPI_Alltoallv(const void* in, const int inCounts[], const int inDisplacements[],
                  MPI_Datatype inType, void* out, const int outCounts[],
                  const int outDisplacements[], MPI_Datatype outType, MPI_Comm comm) {
  if (!yielding) {
    return PMPI_Alltoallv(in, inCounts, inDisplacements, inType, out, outCounts, outDisplacements,
                          outType, comm);
  }
  MPI_Request request;
  return Started(PMPI_Ialltoallv(in, inCounts, inDisplacements, inType, out, outCounts,
                                 outDisplacements, outType, comm, &request),
                 &request);
}

}  // extern "C"
