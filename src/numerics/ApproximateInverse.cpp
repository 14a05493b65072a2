// Approximate inverses of the surface-charging matrices and the dense product that applies them.
// The dense work goes to LAPACK on a lone process and to ScaLAPACK over matrixInversionComm
// otherwise (numerics/DenseLinearAlgebra.h): the root's rows travel in column panels into a
// block-cyclic layout, and the result comes back to the root the same way. A matrix kept by rows
// is the column-major storage of its transpose, which the solves and products read as it is.
//
// The sparse inverse keeps its own elimination: every process eliminates its own copy of the
// matrix (cheap next to the n column solves), solves the columns it owns (item c belongs to
// solveItemOwner[c], which is c modulo matrixInversionCount) and the columns travel as row
// broadcasts from their owners. Every process walks the rows in the same order, so the broadcasts
// pair up.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ostream>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/ParallelProblem.h"
#include "core/ProcessLayout.h"
#include "numerics/DenseLinearAlgebra.h"
#include "numerics/SparseMatrix.h"
#include "numerics/SpreadTimesInverse.h"

namespace {

// The progress lines of one phase: a line when step k is a multiple of the period (integer
// division keeps it at most 50 lines), "label" then the percentage with no decimals and "%". The
// log keeps that fixed format afterwards.
class PhaseProgress {
public:
  PhaseProgress(const char* label, std::size_t steps, std::size_t percentBase)
      : label_(label), period_(steps / 50 + 1), base_(static_cast<double>(percentBase)) {}
  void Step(std::size_t k) const {
    if (k % period_ != 0) return;
    *logStream << std::fixed << std::setprecision(0) << label_
               << static_cast<double>(k) * 100.0 / base_ << "%\n";
  }
  // Every step of a phase that has run as a whole.
  void All(std::size_t steps) const {
    for (std::size_t k = 0; k < steps; ++k) Step(k);
  }

private:
  const char* label_;
  std::size_t period_;
  double base_;
};

int Broadcastable(std::size_t n) { return static_cast<int>(n); }

// Whether this process holds the operands: rank rootRank of the matrix-inversion communicator.
bool HoldsTheMatrices() {
  int rank = 0;
  MPI_Comm_rank(matrixInversionComm, &rank);
  return rank == rootRank;
}

// The root's row count, on every process of the communicator.
std::size_t SharedCount(const DenseMatrix& M) {
  int count = static_cast<int>(M.size());
  int processes = 1;
  MPI_Comm_size(matrixInversionComm, &processes);
  if (processes > 1) MPI_Bcast(&count, 1, MPI_INT, rootRank, matrixInversionComm);
  return static_cast<std::size_t>(std::max(count, 0));
}

// Rows first .. first + width - 1 of M as the columns of a panel of n rows (a row shorter than n
// is padded with zeros); `release` frees each row once copied.
dense::Fill RowsAsColumns(DenseMatrix& M, std::size_t n, bool release) {
  return [&M, n, release](int first, int width, double* panel) {
    for (int c = 0; c < width; ++c) {
      const auto row = static_cast<std::size_t>(first + c);
      double* column = panel + static_cast<std::size_t>(c) * n;
      std::fill(column, column + n, 0.0);
      if (row < M.size()) {
        std::vector<double>& values = M[row];
        std::copy_n(values.begin(), std::min(values.size(), n), column);
        if (release) std::vector<double>().swap(values);
      }
    }
  };
}

// The panel's columns become rows first .. first + width - 1 of X.
dense::Take ColumnsAsRows(DenseMatrix& X, std::size_t n) {
  return [&X, n](int first, int width, const double* panel) {
    for (int c = 0; c < width; ++c) {
      const double* column = panel + static_cast<std::size_t>(c) * n;
      X[static_cast<std::size_t>(first + c)].assign(column, column + n);
    }
  };
}

// The progress lines of a product with an inverse: the factorisation's, then the solves' and the
// product's over this process's own items.
void InverseProductProgress(std::size_t n, std::size_t own) {
  PhaseProgress("Matrix inversion part b: ", n > 0 ? n - 1 : 0, n - 1).All(n > 0 ? n - 1 : 0);
  PhaseProgress("Matrix inversion approximate: ", own, own).All(own);
  PhaseProgress("Matrix Multiplication approximate: ", own, own).All(own);
}

void ReportZeroPivot(int row) {
  if (row > 0 && worldRank == rootRank) {
    *logStream << "Matrix inversion: zero pivot in row " << row - 1 << '\n';
  }
}

}  // namespace

DenseMatrix ParallelProblem::DenseInvertApproximate(DenseMatrix M) {
  if (matrixInversionComm == MPI_COMM_NULL) return {};
  const std::size_t n = SharedCount(M);
  DenseMatrix X(HoldsTheMatrices() ? n : 0);
  // M's rows are the columns of M^T: solving (M^T)^T Y = I gives Y = M^-1, whose column c is
  // row c of the result.
  const dense::Fill identity = [n](int first, int width, double* panel) {
    std::fill(panel, panel + static_cast<std::size_t>(width) * n, 0.0);
    for (int c = 0; c < width; ++c) {
      panel[static_cast<std::size_t>(first + c) + static_cast<std::size_t>(c) * n] = 1.0;
    }
  };
  const int size = static_cast<int>(n);
  ReportZeroPivot(dense::Solve(matrixInversionComm, rootRank, 'T', size, size,
                               RowsAsColumns(M, n, true), identity, ColumnsAsRows(X, n),
                               denseBlock));
  PhaseProgress("Matrix inversion part b: ", n > 0 ? n - 1 : 0, n - 1).All(n > 0 ? n - 1 : 0);
  const std::size_t own = ownSolveItems.size();
  PhaseProgress("Matrix inversion approximate: ", own, own).All(own);
  if (worldRank != rootRank) return {};
  return X;
}

DenseMatrix ParallelProblem::DenseMultiply(DenseMatrix& A, DenseMatrix& B) {
  if (matrixInversionComm == MPI_COMM_NULL) {
    A.clear();
    B.clear();
    return {};
  }
  const std::size_t n = SharedCount(A);
  DenseMatrix C(HoldsTheMatrices() ? n : 0);
  // C = A B^T, so C^T = B A^T: the rows of B and of A are the columns of B^T and A^T, and the
  // columns of C^T are the rows of C.
  const int size = static_cast<int>(n);
  dense::Multiply(matrixInversionComm, rootRank, 'T', 'N', size, size, size,
                  RowsAsColumns(B, n, false), RowsAsColumns(A, n, false), ColumnsAsRows(C, n),
                  denseBlock);
  const std::size_t own = ownSolveItems.size();
  PhaseProgress("Matrix Multiplication approximate: ", own, own).All(own);
  if (worldRank != rootRank) {
    A.clear();
    B.clear();
    return {};
  }
  return C;
}

DenseMatrix ParallelProblem::DenseTimesInverse(DenseMatrix& A, DenseMatrix& M) {
  if (matrixInversionComm == MPI_COMM_NULL) {
    A.clear();
    M.clear();
    return {};
  }
  const std::size_t n = SharedCount(M);
  DenseMatrix R(HoldsTheMatrices() ? n : 0);
  // R = A M^-1, so M^T R^T = A^T: M's rows are the columns of M^T, A's those of A^T, and the
  // columns of R^T are the rows of R. Each row is freed once it has been handed over, so the
  // root holds its inputs, one panel and its share of the spread matrices.
  const int size = static_cast<int>(n);
  ReportZeroPivot(dense::Solve(matrixInversionComm, rootRank, 'N', size, size,
                               RowsAsColumns(M, n, true), RowsAsColumns(A, n, true),
                               ColumnsAsRows(R, n), denseBlock));
  InverseProductProgress(n, ownSolveItems.size());
  A.clear();
  M.clear();
  if (worldRank != rootRank) return {};
  return R;
}

DenseMatrix SpreadTimesInverse(ParallelProblem& problem, dense::SpreadSolve* system) {
  if (matrixInversionComm == MPI_COMM_NULL || system == nullptr) return {};
  const auto n = static_cast<std::size_t>(system->Size());
  DenseMatrix R(HoldsTheMatrices() ? n : 0);
  ReportZeroPivot(system->Solve('N', ColumnsAsRows(R, n)));
  InverseProductProgress(n, problem.ownSolveItems.size());
  if (worldRank != rootRank) return {};
  return R;
}

namespace {

// Sends the root's hash-mode matrix to every process of `comm` (collective): its size, each row's
// entry count, then the columns and values of all rows in row order. The other processes' M is
// replaced.
void BroadcastHashMatrix(SparseMatrix& M, MPI_Comm comm) {
  int n = static_cast<int>(M.size);
  MPI_Bcast(&n, 1, MPI_INT, rootRank, comm);
  std::vector<int> counts(static_cast<std::size_t>(n), 0);
  std::vector<int> columns;
  std::vector<double> values;
  if (worldRank == rootRank) {
    for (std::size_t i = 0; i < counts.size(); ++i) {
      counts[i] = static_cast<int>(M.hashRows[i].size());
      for (const auto& [column, value] : M.hashRows[i]) {
        columns.push_back(column);
        values.push_back(value);
      }
    }
  }
  MPI_Bcast(counts.data(), n, MPI_INT, rootRank, comm);
  long long total = 0;
  for (const int c : counts) total += c;
  columns.resize(static_cast<std::size_t>(total));
  values.resize(static_cast<std::size_t>(total));
  MPI_Bcast(columns.data(), Broadcastable(columns.size()), MPI_INT, rootRank, comm);
  MPI_Bcast(values.data(), Broadcastable(values.size()), MPI_DOUBLE, rootRank, comm);
  if (worldRank == rootRank) return;
  M = SparseMatrix(static_cast<unsigned>(n), true);
  std::size_t k = 0;
  for (int i = 0; i < n; ++i) {
    for (int e = 0; e < counts[static_cast<std::size_t>(i)]; ++e, ++k) {
      M.Set(i, columns[k], values[k]);
    }
  }
}

}  // namespace

SparseMatrix ParallelProblem::SparseInvertApproximate(SparseMatrix M) {
  if (matrixInversionComm == MPI_COMM_NULL) return M;
  // Every process of the communicator eliminates its own copy of the root's matrix (the
  // elimination keeps M's sparsity, so it is cheap next to the n column solves) and solves the
  // columns it owns.
  if (matrixInversionCount > 1) BroadcastHashMatrix(M, matrixInversionComm);
  const std::size_t n = M.size;
  const int nn = static_cast<int>(n);
  SparseMatrix A(M.size, true), B(M.size, true);
  std::vector<int> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<int>(i);

  // Row ordering, through the stored columns of both rows (a column neither stores stays 0).
  const PhaseProgress ordering("Matrix inversion part a: ", n, n);
  const auto swapRows = [&](int i, int j) {
    std::vector<int> columns;
    for (const auto& entry : M.hashRows[static_cast<std::size_t>(i)]) {
      if (entry.first < nn) columns.push_back(entry.first);
    }
    for (const auto& entry : M.hashRows[static_cast<std::size_t>(j)]) {
      if (entry.first < nn && !M.hashRows[static_cast<std::size_t>(i)].contains(entry.first))
        columns.push_back(entry.first);
    }
    for (const int c : columns) {
      const double a = M.Get(i, c);
      const double b = M.Get(j, c);
      M.Set(i, c, b);
      M.Set(j, c, a);
    }
  };
  for (int i = 0; i < nn; ++i) {
    ordering.Step(static_cast<std::size_t>(i));
    for (int j = i + 1; j < nn; ++j) {
      if (std::abs(M.Get(i, i)) < std::abs(M.Get(j, i))) {
        std::swap(perm[static_cast<std::size_t>(i)], perm[static_cast<std::size_t>(j)]);
        swapRows(i, j);
      }
    }
  }

  // Incomplete elimination P M ~ L U on M's own sparsity: a row is only updated where it already
  // stores an entry, so nothing is filled in. The rows below p that store column p are the only
  // ones with a multiplier; elimination never adds an entry, so the lists hold throughout.
  std::vector<std::vector<int>> rowsWithColumn(n);
  for (int r = 0; r < nn; ++r) {
    for (const auto& entry : M.hashRows[static_cast<std::size_t>(r)]) {
      if (entry.first >= 0 && entry.first < r) {
        rowsWithColumn[static_cast<std::size_t>(entry.first)].push_back(r);
      }
    }
  }
  for (auto& rows : rowsWithColumn) std::sort(rows.begin(), rows.end());
  const PhaseProgress elimination("Matrix inversion part b: ", n > 0 ? n - 1 : 0, n - 1);
  std::vector<int> columns;
  for (int p = 0; p + 1 < nn; ++p) {
    elimination.Step(static_cast<std::size_t>(p));
    const double pivot = M.Get(p, p);
    for (const int j : rowsWithColumn[static_cast<std::size_t>(p)]) {
      const double h = M.Get(j, p) / pivot;
      B.Set(j, p, h);
      columns.clear();
      for (const auto& entry : M.hashRows[static_cast<std::size_t>(j)])
        columns.push_back(entry.first);
      for (const int l : columns) M.Set(j, l, M.Get(j, l) - h * M.Get(p, l));
    }
  }

  // The factors as flat lists: L's multipliers by column (rows ascending) and U's entries right
  // of the diagonal by row, with the diagonal apart.
  std::vector<std::vector<std::pair<int, double>>> lower(n), upper(n);
  std::vector<double> diagonal(n);
  for (int j = 0; j < nn; ++j) {
    for (const auto& entry : B.hashRows[static_cast<std::size_t>(j)]) {
      lower[static_cast<std::size_t>(entry.first)].emplace_back(j, B.Get(j, entry.first));
    }
    for (const auto& entry : M.hashRows[static_cast<std::size_t>(j)]) {
      if (entry.first > j && entry.first < nn)
        upper[static_cast<std::size_t>(j)].emplace_back(entry.first, M.Get(j, entry.first));
    }
    diagonal[static_cast<std::size_t>(j)] = M.Get(j, j);
  }
  // Both in index order, so a column comes out the same whatever the hash order of the copy.
  for (auto& column : lower) std::sort(column.begin(), column.end());
  for (auto& row : upper) std::sort(row.begin(), row.end());

  // Column c solves L U x = P e_c: the forward step with the multipliers, then back substitution.
  // This process solves its own columns.
  const PhaseProgress solves("Matrix inversion part c approximate: ", ownSolveItems.size(),
                             ownSolveItems.size());
  std::vector<double> g(n), x(n);
  std::vector<std::vector<double>> solved(matrixInversionCount > 1 ? n : 0);
  for (std::size_t item = 0; item < ownSolveItems.size(); ++item) {
    solves.Step(item);
    const auto c = static_cast<std::size_t>(ownSolveItems[item]);
    if (c >= n) continue;
    for (std::size_t k = 0; k < n; ++k) g[k] = perm[k] == static_cast<int>(c) ? 1.0 : 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      if (g[p] == 0.0) continue;  // a zero carries nothing down
      for (const auto& [j, h] : lower[p]) g[static_cast<std::size_t>(j)] -= h * g[p];
    }
    for (std::size_t j = n; j-- > 0;) {
      double v = g[j];
      for (const auto& [i, u] : upper[j]) v -= u * x[static_cast<std::size_t>(i)];
      x[j] = v / diagonal[j];
    }
    if (matrixInversionCount > 1) solved[c] = x;
    for (std::size_t k = 0; k < n; ++k) {
      A.Set(static_cast<int>(k), static_cast<int>(c), x[k]);
      if (std::isnan(x[k])) break;  // the rest of a column that met a NaN is not written
    }
  }
  // Every column travels from its owner, in column order, as the dense inverse's rows do.
  if (matrixInversionCount > 1) {
    for (std::size_t c = 0; c < n; ++c) {
      const int owner = solveItemOwner.at(static_cast<int>(c));
      std::vector<double>& column = solved[c];
      column.resize(n, 0.0);
      MPI_Bcast(column.data(), Broadcastable(n), MPI_DOUBLE, owner, matrixInversionComm);
      if (owner != Me()) {
        for (std::size_t k = 0; k < n; ++k) {
          A.Set(static_cast<int>(k), static_cast<int>(c), column[k]);
          if (std::isnan(column[k])) break;
        }
      }
      std::vector<double>().swap(column);
    }
  }
  MPI_Barrier(matrixInversionComm);
  MPI_Barrier(matrixInversionComm);
  return A;
}
