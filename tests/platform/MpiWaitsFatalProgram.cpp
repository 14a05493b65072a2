// A job of two processes that makes one erroneous blocking call, named on the command line, on
// MPI_COMM_WORLD (whose errors are fatal): the job must end with a message naming that call.
//
//   recv      a receive of 1 int that a message of 3 ints reaches (truncated)
//   wait      the same receive started by MPI_Irecv and completed by MPI_Wait
//   sendrecv  the same truncation in the receiving half of an exchange
//   send      a send to a process that does not exist

#include <mpi.h>

#include <cstdio>
#include <string>

#include "platform/MpiRuntime.h"

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  const std::string call = argc > 1 ? argv[1] : "";
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int next = (rank + 1) % size, previous = (rank + size - 1) % size;
  const int longer[3] = {1, 2, 3};
  int shorter = 0;
  if (call == "recv" || call == "wait") {
    MPI_Request request;
    MPI_Isend(longer, 3, MPI_INT, next, 1, MPI_COMM_WORLD, &request);
    if (call == "recv") {
      MPI_Recv(&shorter, 1, MPI_INT, previous, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    } else {
      MPI_Request receive;
      MPI_Irecv(&shorter, 1, MPI_INT, previous, 1, MPI_COMM_WORLD, &receive);
      MPI_Wait(&receive, MPI_STATUS_IGNORE);
    }
    MPI_Wait(&request, MPI_STATUS_IGNORE);
  } else if (call == "sendrecv") {
    MPI_Sendrecv(longer, 3, MPI_INT, next, 1, &shorter, 1, MPI_INT, previous, 1, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
  } else if (call == "send") {
    MPI_Send(longer, 3, MPI_INT, size, 1, MPI_COMM_WORLD);
  } else {
    std::fprintf(stderr, "no such case: %s\n", call.c_str());
  }
  plexa_platform::FinalizeMpi();
  return 0;
}
