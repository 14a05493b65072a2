#pragma once
// The set-up the numerics benchmarks share: every process of the job a compute process, and a
// 3-D Poisson system laid out over the job's processes in contiguous row blocks, one system kept
// at a time.

#include <mpi.h>

#include <cstddef>
#include <memory>

#include "core/ParallelProblem.h"
#include "core/ProcessLayout.h"
#include "numerics/DistributedLayout.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/SparseMatrix.h"
#include "support/BenchSupport.h"

// The Poisson matrix of grid edge n, distributed over the job's processes in row blocks.
struct PoissonSystem {
  explicit PoissonSystem(int n) : edge(n) {
    problem.problemComm = MPI_COMM_WORLD;
    problem.partCount = worldSize;
    BuildDistributedLayout(problem, poisson::Pattern(n), poisson::RowBlockParts(n, worldSize));
    SetSparseLayout(problem);
    problem.partitionReady = true;
    A.Init(0, false);
    poisson::FillDistributed(A, problem);
    A.distributedRows = problem.BuildRowStructure(A);
  }
  int edge;
  ParallelProblem problem;
  SparseMatrix A;
};

// The system of the size being benchmarked, built once for the benchmarks of that size; the
// previous one is freed first (the largest holds hundreds of megabytes). Reset before
// MPI_Finalize.
template <typename System>
class SystemCache {
public:
  System& Of(int n) {
    if (!current_ || current_->edge != n) {
      current_.reset();
      current_ = std::make_unique<System>(n);
    }
    return *current_;
  }
  void Reset() { current_.reset(); }

private:
  std::unique_ptr<System> current_;
};
