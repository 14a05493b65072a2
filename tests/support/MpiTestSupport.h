#pragma once
// The job of a test program as MPI_COMM_WORLD sees it, for tests that run alone or under mpiexec.

#include <mpi.h>
#include <unistd.h>

inline int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

inline int Size() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

inline bool IsRoot() { return Rank() == 0; }

// The root's process id, the same on every process: a name every process of the job agrees on.
inline int RootPid() {
  int pid = static_cast<int>(::getpid());
  MPI_Bcast(&pid, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return pid;
}
