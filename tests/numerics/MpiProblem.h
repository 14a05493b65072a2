#pragma once
// Test helpers: the process layout of the test job (every process a compute process, in world
// order) and a problem over MPI_COMM_WORLD with a hand-made partition.

#include <mpi.h>

#include <numeric>
#include <vector>

#include "core/ParallelProblem.h"
#include "core/ProcessLayout.h"
#include "numerics/DistributedLayout.h"

inline void UseWorldLayout() {
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  computeIndexOfRank.resize(static_cast<std::size_t>(worldSize));
  std::iota(computeIndexOfRank.begin(), computeIndexOfRank.end(), 0);
  computeCount = worldSize;
}

inline ParallelProblem WorldProblem() {
  UseWorldLayout();
  ParallelProblem problem;
  problem.problemComm = MPI_COMM_WORLD;
  problem.partCount = worldSize;
  return problem;
}

// Every process of the job inverts: the matrix-inversion communicator is the world, and the n
// items are dealt over it. ReleaseWorldInversion hands the communicator back after the test.
inline ParallelProblem DealOverWorld(int n) {
  ParallelProblem problem = WorldProblem();
  matrixInversionComm = MPI_COMM_WORLD;
  matrixInversionCount = worldSize;
  problem.distributedItemCount = n;
  problem.AssignSolveOwners();
  return problem;
}

inline void ReleaseWorldInversion() {
  matrixInversionComm = MPI_COMM_NULL;
  matrixInversionCount = 0;
}

// The values of v on every process, concatenated in rank order.
inline std::vector<double> AllValues(const std::vector<double>& v) {
  std::vector<double> all(v.size() * static_cast<std::size_t>(worldSize));
  MPI_Allgather(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, all.data(),
                static_cast<int>(v.size()), MPI_DOUBLE, MPI_COMM_WORLD);
  return all;
}
