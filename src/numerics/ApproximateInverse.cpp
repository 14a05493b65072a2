// Approximate inverses of the surface-charging matrices and the dense product that applies them.
// The work is spread over matrixInversionComm: every process eliminates its own copy of the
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

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "numerics/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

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

private:
  const char* label_;
  std::size_t period_;
  double base_;
};

int Broadcastable(std::size_t n) { return static_cast<int>(n); }

}  // namespace

DenseMatrix ParallelProblem::DenseInvertApproximate(DenseMatrix M) {
  if (matrixInversionComm == MPI_COMM_NULL) return {};
  int count = static_cast<int>(M.size());
  if (matrixInversionCount > 1) {
    MPI_Bcast(&count, 1, MPI_INT, rootRank, matrixInversionComm);
    M.resize(static_cast<std::size_t>(count));
    for (auto& row : M) {
      row.resize(static_cast<std::size_t>(count), 0.0);
      MPI_Bcast(row.data(), Broadcastable(row.size()), MPI_DOUBLE, rootRank, matrixInversionComm);
    }
  }
  const auto n = static_cast<std::size_t>(count);
  DenseMatrix X(n, std::vector<double>(n, 0.0));
  DenseMatrix L(n, std::vector<double>(n, 0.0));
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;

  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t m = j + 1; m < n; ++m) {
      if (std::abs(M[m][j]) > std::abs(M[j][j])) {
        std::swap(M[j], M[m]);
        std::swap(perm[j], perm[m]);
      }
    }
  }
  // P M = L U: M becomes U, the multipliers go to L.
  const PhaseProgress elimination("Matrix inversion part b: ", n > 0 ? n - 1 : 0, n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    elimination.Step(i);
    for (std::size_t r = i + 1; r < n; ++r) {
      const double e = M[r][i] / M[i][i];
      L[r][i] = e;
      // Columns left of i are never read again (the solves read U from the diagonal on), so
      // their update is skipped.
      for (std::size_t k = i; k < n; ++k) M[r][k] -= e * M[i][k];
    }
  }

  // Column c of the inverse solves L U x = P e_c.
  const PhaseProgress solves("Matrix inversion approximate: ", ownSolveItems.size(),
                             ownSolveItems.size());
  std::vector<double> w(n);
  for (std::size_t item = 0; item < ownSolveItems.size(); ++item) {
    solves.Step(item);
    const auto c = static_cast<std::size_t>(ownSolveItems[item]);
    if (c >= n) continue;
    for (std::size_t i = 0; i < n; ++i) w[i] = perm[i] == c ? 1.0 : 0.0;
    // Forward substitution by rows of L: w[j] receives the same subtractions, in the same
    // order of k, as the column-by-column sweep, but reads L contiguously.
    for (std::size_t j = 1; j < n; ++j) {
      double v = w[j];
      for (std::size_t k = 0; k < j; ++k) v -= L[j][k] * w[k];
      w[j] = v;
    }
    std::vector<double>& x = X[c];
    for (std::size_t i = n; i-- > 0;) {
      double v = w[i];
      for (std::size_t l = i + 1; l < n; ++l) v -= M[i][l] * x[l];
      x[i] = v / M[i][i];
    }
  }
  if (matrixInversionCount > 1) {
    for (std::size_t c = 0; c < n; ++c) {
      MPI_Bcast(X[c].data(), Broadcastable(n), MPI_DOUBLE, solveItemOwner.at(static_cast<int>(c)),
                matrixInversionComm);
    }
  }
  if (worldRank != rootRank) return {};
  return X;
}

DenseMatrix ParallelProblem::DenseMultiply(DenseMatrix& A, DenseMatrix& B) {
  if (matrixInversionComm == MPI_COMM_NULL) {
    A.clear();
    B.clear();
    return {};
  }
  int count = static_cast<int>(A.size());
  if (matrixInversionCount > 1) {
    MPI_Bcast(&count, 1, MPI_INT, rootRank, matrixInversionComm);
    const auto size = static_cast<std::size_t>(count);
    A.resize(size);
    B.resize(size);
    for (std::size_t j = 0; j < size; ++j) {
      A[j].resize(size, 0.0);
      B[j].resize(size, 0.0);
      MPI_Bcast(A[j].data(), Broadcastable(size), MPI_DOUBLE, rootRank, matrixInversionComm);
      MPI_Bcast(B[j].data(), Broadcastable(size), MPI_DOUBLE, rootRank, matrixInversionComm);
    }
  }
  const auto n = static_cast<std::size_t>(count);
  DenseMatrix C(n, std::vector<double>(n, 0.0));
  // C = A B^T: row d of C takes the dot products of row d of A with every row of B.
  const PhaseProgress progress("Matrix Multiplication approximate: ", ownSolveItems.size(),
                               ownSolveItems.size());
  for (std::size_t item = 0; item < ownSolveItems.size(); ++item) {
    progress.Step(item);
    const auto d = static_cast<std::size_t>(ownSolveItems[item]);
    if (d >= n) continue;
    for (std::size_t k = 0; k < n; ++k) {
      double sum = 0.0;
      for (std::size_t l = 0; l < n; ++l) sum += A[d][l] * B[k][l];
      C[d][k] = sum;
    }
  }
  if (matrixInversionCount > 1) {
    for (std::size_t q = 0; q < n; ++q) {
      MPI_Bcast(C[q].data(), Broadcastable(n), MPI_DOUBLE, solveItemOwner.at(static_cast<int>(q)),
                matrixInversionComm);
    }
  }
  if (worldRank != rootRank) {
    A.clear();
    B.clear();
    return {};
  }
  return C;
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
