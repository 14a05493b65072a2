#pragma once
// The list exchange of the particle processes: blocking point-to-point messages on computeComm in
// an order every process computes alike, so each send meets exactly one receive.

#include <mpi.h>

#include <vector>

#include "core/ProcessLayout.h"

// For each source s = 0 .. processes - 1 in turn, s sends `own` to every other process in
// increasing order (its length as one integer with tag 0, then the entries with tag 1) and each of
// them receives it; then use(s, list) runs on every process, with `own` itself where s is `me`.
// `use` may take the list's contents (swap it away). Collective on computeComm.
template <class Use>
void SweepLists(std::vector<int>& own, int me, int processes, Use&& use) {
  std::vector<int> received;
  for (int s = 0; s < processes; ++s) {
    if (s == me) {
      int length = static_cast<int>(own.size());
      for (int d = 0; d < processes; ++d) {
        if (d == s) continue;
        MPI_Send(&length, 1, MPI_INT, d, 0, computeComm);
        MPI_Send(own.data(), length, MPI_INT, d, 1, computeComm);
      }
      use(s, own);
    } else {
      int length = 0;
      MPI_Recv(&length, 1, MPI_INT, s, 0, computeComm, MPI_STATUS_IGNORE);
      received.resize(static_cast<std::size_t>(length));
      MPI_Recv(received.data(), length, MPI_INT, s, 1, computeComm, MPI_STATUS_IGNORE);
      use(s, received);
    }
  }
}
