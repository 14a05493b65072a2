// Direct solvers for the small systems of surface charging. The rows are ordered once, before
// elimination, so that each column's largest entry (as the ordering meets it) sits on the
// diagonal; elimination then runs without further pivoting. A zero pivot would divide by zero
// (dense) or leave an unknown undivided (sparse), so it stops the solve and is reported instead.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/ParallelProblem.h"
#include "numerics/DenseLinearAlgebra.h"
#include "numerics/SparseMatrix.h"

namespace {
GaussResult ZeroPivot(std::size_t n, std::size_t row) {
  *logStream << "Gauss elimination: zero pivot in row " << row << '\n';
  return {std::vector<double>(n, 0.0), static_cast<int>(row)};
}
}  // namespace

GaussResult ParallelProblem::DenseGaussEliminate(DenseMatrix A, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t i = 0; i < n; ++i) A[i].push_back(b[i]);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t m = j + 1; m < n; ++m) {
      if (std::abs(A[m][j]) > std::abs(A[j][j])) std::swap(A[j], A[m]);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (A[i][i] == 0.0) return ZeroPivot(n, i);
    for (std::size_t k = i + 1; k < n; ++k) {
      const double c = A[k][i] / A[i][i];
      for (std::size_t m = 0; m <= n; ++m) A[k][m] -= c * A[i][m];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    x[i] = A[i][n];
    for (std::size_t j = i + 1; j < n; ++j) x[i] -= x[j] * A[i][j];
    x[i] /= A[i][i];
  }
  return {std::move(x), -1};
}

GaussResult ParallelProblem::SparseGaussEliminate(SparseMatrix A, const std::vector<double>& b) {
  const std::size_t n = b.size();
  const int nn = static_cast<int>(n);
  // The right-hand side is column n; the scale vectors already reach it (size + 1 factors).
  for (int i = 0; i < nn; ++i) A.Set(i, nn, b[static_cast<std::size_t>(i)]);
  // Row swaps through the stored columns of the two rows: a column neither stores is 0 in both.
  const auto swapRows = [&](int i, int j) {
    std::vector<int> columns;
    for (const auto& entry : A.hashRows[static_cast<std::size_t>(i)])
      columns.push_back(entry.first);
    for (const auto& entry : A.hashRows[static_cast<std::size_t>(j)]) {
      if (!A.hashRows[static_cast<std::size_t>(i)].contains(entry.first))
        columns.push_back(entry.first);
    }
    for (const int c : columns) {
      const double a = A.Get(i, c);
      A.Set(i, c, A.Get(j, c));
      A.Set(j, c, a);
    }
  };
  for (int i = 0; i + 1 < nn; ++i) {
    for (int j = i + 1; j < nn; ++j) {
      if (std::abs(A.Get(j, i)) > std::abs(A.Get(i, i))) swapRows(i, j);
    }
  }
  std::vector<std::pair<int, double>> pivotRow;
  for (int i = 0; i < nn; ++i) {
    const double pivot = A.Get(i, i);
    if (pivot == 0.0) return ZeroPivot(n, static_cast<std::size_t>(i));
    pivotRow.clear();
    for (const auto& entry : A.hashRows[static_cast<std::size_t>(i)])
      pivotRow.emplace_back(entry.first, A.Get(i, entry.first));
    for (int j = i + 1; j < nn; ++j) {
      const double below = A.Get(j, i);
      if (below == 0.0) continue;  // nothing to eliminate, and no fill-in
      const double e = below / pivot;
      // Fill-in is stored; an entry that comes out exactly 0.0 is erased by Set.
      for (const auto& [g, value] : pivotRow) A.Set(j, g, A.Get(j, g) - value * e);
    }
  }
  std::vector<double> x(n, 0.0);
  for (int i = nn - 1; i >= 0; --i) {
    const auto ui = static_cast<std::size_t>(i);
    x[ui] = A.Get(i, nn);
    for (const auto& entry : A.hashRows[ui]) {
      const int k = entry.first;
      if (k > i && k < nn) x[ui] -= A.Get(i, k) * x[static_cast<std::size_t>(k)];
    }
    x[ui] /= A.Get(i, i);
  }
  return {std::move(x), -1};
}

GaussResult ParallelProblem::DenseLuSolve(const DenseMatrix& A, const std::vector<double>& b) {
  const std::size_t n = b.size();
  // A itself in column-major order (not A^T, which A's rows would give without a copy), so that a
  // zero pivot names the row an elimination of A would stop at.
  std::vector<double> factors(n * n, 0.0);
  for (std::size_t i = 0; i < n && i < A.size(); ++i) {
    for (std::size_t j = 0; j < n && j < A[i].size(); ++j) factors[i + j * n] = A[i][j];
  }
  std::vector<double> x = b;
  const int pivot = dense::SolveLocal(static_cast<int>(n), factors, x);
  if (pivot > 0) return ZeroPivot(n, static_cast<std::size_t>(pivot - 1));
  return {std::move(x), -1};
}
