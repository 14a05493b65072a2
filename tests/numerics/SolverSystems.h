#pragma once
// Linear systems for the solver tests, each in every form the solvers take: hash rows, dense rows
// and distributed rows over the processes of the job (MPI_COMM_WORLD).

#include <mpi.h>

#include <cmath>
#include <functional>
#include <vector>

#include "MpiProblem.h"
#include "core/ParallelProblem.h"
#include "numerics/DistributedLayout.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/SparseMatrix.h"

struct TestSystem {
  std::vector<std::vector<int>> rows;  // column nodes of every row
  std::function<double(int, int)> entry;

  int Size() const { return static_cast<int>(rows.size()); }

  SparseMatrix Hash() const {
    SparseMatrix A(static_cast<unsigned>(Size()), true);
    for (int i = 0; i < Size(); ++i) {
      for (const int j : rows[static_cast<std::size_t>(i)]) A.Set(i, j, entry(i, j));
    }
    return A;
  }
  DenseMatrix Dense() const {
    const auto n = static_cast<std::size_t>(Size());
    DenseMatrix A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < Size(); ++i) {
      for (const int j : rows[static_cast<std::size_t>(i)])
        A[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = entry(i, j);
    }
    return A;
  }
  std::vector<double> Times(const std::vector<double>& x) const {
    std::vector<double> y(x.size(), 0.0);
    for (int i = 0; i < Size(); ++i) {
      for (const int j : rows[static_cast<std::size_t>(i)])
        y[static_cast<std::size_t>(i)] += entry(i, j) * x[static_cast<std::size_t>(j)];
    }
    return y;
  }
};

// The 3-D Poisson system on an n^3 grid.
inline TestSystem PoissonSystem(int n) { return {poisson::Pattern(n), poisson::Entry}; }

// A non-symmetric system on the Poisson pattern (diagonally dominant), so a transposed product
// or a misplaced entry shows.
inline TestSystem SkewedPoissonSystem(int n) {
  return {poisson::Pattern(n), [](int i, int j) {
            return poisson::Entry(i, j) * (1.0 + 0.1 * (i % 3)) + 0.01 * (j % 7);
          }};
}

// The 1-D Laplacian (2 on the diagonal, -1 beside it) on a chain of n nodes: badly conditioned, so
// a few hundred iterations stay well short of machine precision.
inline TestSystem ChainSystem(int n) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto& row = rows[static_cast<std::size_t>(i)];
    if (i > 0) row.push_back(i - 1);
    row.push_back(i);
    if (i + 1 < n) row.push_back(i + 1);
  }
  return {rows, [](int i, int j) { return i == j ? 2.0 : -1.0; }};
}

// Node parts for the job's processes: contiguous blocks, or (with more than one process) every
// node on the processes but the last, which then owns nothing.
inline std::vector<int> BlockParts(int nodes, int processes, bool lastEmpty) {
  std::vector<int> parts(static_cast<std::size_t>(nodes));
  const int used = lastEmpty && processes > 1 ? processes - 1 : processes;
  for (int i = 0; i < nodes; ++i)
    parts[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<long long>(i) * used / nodes);
  return parts;
}

// A system laid out over MPI_COMM_WORLD with its owned rows filled and their row structures built.
struct DistributedSystem {
  DistributedSystem(const TestSystem& system, bool lastEmpty) {
    problem = WorldProblem();
    BuildDistributedLayout(problem, system.rows, BlockParts(system.Size(), worldSize, lastEmpty));
    SetSparseLayout(problem);
    problem.partitionReady = true;
    A.Init(0, false);
    for (const int i : problem.ownedNodes[static_cast<std::size_t>(worldRank)]) {
      for (const int j : problem.RowColumns(i)) A.Set(i, j, system.entry(i, j));
    }
    A.distributedRows = problem.BuildRowStructure(A);
  }
  ~DistributedSystem() { sparseLayout = nullptr; }
  DistributedSystem(const DistributedSystem&) = delete;
  DistributedSystem& operator=(const DistributedSystem&) = delete;

  // The whole solution from every process's owned entries.
  std::vector<double> Gather(const std::vector<double>& x) const {
    std::vector<double> mine(x.size(), 0.0), all(x.size(), 0.0);
    for (const int node : problem.ownedNodes[static_cast<std::size_t>(worldRank)])
      mine[static_cast<std::size_t>(node)] = x[static_cast<std::size_t>(node)];
    MPI_Allreduce(mine.data(), all.data(), static_cast<int>(x.size()), MPI_DOUBLE, MPI_SUM,
                  MPI_COMM_WORLD);
    return all;
  }

  ParallelProblem problem;
  SparseMatrix A;
};

inline double RelativeDifference(const std::vector<double>& x, const std::vector<double>& y) {
  double d = 0.0, s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    d += (x[i] - y[i]) * (x[i] - y[i]);
    s += y[i] * y[i];
  }
  return std::sqrt(d / s);
}
