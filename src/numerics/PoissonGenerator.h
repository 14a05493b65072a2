#pragma once
// 3-D Poisson test systems: the 7-point Laplacian on an n x n x n grid of nodes, node (x, y, z)
// numbered x + n (y + n z). Diagonal 6, -1 for each of the up to six grid neighbours (Dirichlet
// closure outside the grid), so the matrix is symmetric positive definite. Shared by the tests
// and benchmarks of the numerics and of the solvers.

#include <cstddef>
#include <vector>

#include "core/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

namespace poisson {

inline int NodeCount(int n) { return n * n * n; }

// The column nodes of every row in ascending node order (the node itself included).
inline std::vector<std::vector<int>> Pattern(int n) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(NodeCount(n)));
  for (int z = 0; z < n; ++z) {
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const int i = x + n * (y + n * z);
        auto& row = rows[static_cast<std::size_t>(i)];
        if (z > 0) row.push_back(i - n * n);
        if (y > 0) row.push_back(i - n);
        if (x > 0) row.push_back(i - 1);
        row.push_back(i);
        if (x + 1 < n) row.push_back(i + 1);
        if (y + 1 < n) row.push_back(i + n);
        if (z + 1 < n) row.push_back(i + n * n);
      }
    }
  }
  return rows;
}

inline double Entry(int i, int j) { return i == j ? 6.0 : -1.0; }

// Parts by slabs of z planes, as even as the plane count allows (the first parts get the extra
// planes); a part gets no node when there are more parts than planes.
inline std::vector<int> SlabParts(int n, int parts) {
  std::vector<int> part(static_cast<std::size_t>(NodeCount(n)));
  for (int z = 0; z < n; ++z) {
    const int p = static_cast<int>(static_cast<long long>(z) * parts / n);
    for (int k = 0; k < n * n; ++k) part[static_cast<std::size_t>(z * n * n + k)] = p;
  }
  return part;
}

// The whole matrix in hash rows (the serial reference).
inline SparseMatrix HashMatrix(int n) {
  SparseMatrix A(static_cast<unsigned>(NodeCount(n)), true);
  const auto rows = Pattern(n);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const int j : rows[i]) A.Set(static_cast<int>(i), j, Entry(static_cast<int>(i), j));
  }
  return A;
}

// The number of stored entries: 7 per row less the neighbours missing at the six faces.
inline double NonzeroCount(int n) {
  const double m = n;
  return 7.0 * m * m * m - 6.0 * m * m;
}

// Parts by contiguous blocks of rows, as even as the row count allows (row i goes to part
// i * parts / n^3): the split that other solver libraries make by default, so timings compare on
// the same layout.
inline std::vector<int> RowBlockParts(int n, int parts) {
  std::vector<int> part(static_cast<std::size_t>(NodeCount(n)));
  const auto rows = static_cast<long long>(part.size());
  for (long long i = 0; i < rows; ++i)
    part[static_cast<std::size_t>(i)] = static_cast<int>(i * parts / rows);
  return part;
}

// The right-hand side the solver benchmarks use: every entry 1, the common reference problem
// (with a zero start and a relative tolerance of 1e-10) that other solvers are timed on.
inline std::vector<double> RightHandSide(int n) {
  return std::vector<double>(static_cast<std::size_t>(NodeCount(n)), 1.0);
}

// Fills the owned rows of a distributed matrix laid out on `problem` (the current sparseLayout).
inline void FillDistributed(SparseMatrix& A, const ParallelProblem& problem) {
  const auto me = static_cast<std::size_t>(ParallelProblem::Me());
  for (const int i : problem.ownedNodes[me]) {
    for (const int j : problem.RowColumns(i)) A.Set(i, j, Entry(i, j));
  }
}

}  // namespace poisson
