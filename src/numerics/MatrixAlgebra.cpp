// Whole-matrix operations on dense matrices and on SparseMatrix. Results are new objects; sparse
// results are written through Set, so an entry that comes out exactly 0.0 is not stored.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

DenseMatrix ParallelProblem::DenseAdd(const DenseMatrix& A, const DenseMatrix& B) {
  const std::size_t n = A.size();
  DenseMatrix C(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) C[i][j] = A[i][j] + B[i][j];
  }
  return C;
}

DenseMatrix ParallelProblem::DenseScale(const DenseMatrix& A, double x) {
  const std::size_t n = A.size();
  DenseMatrix C(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) C[i][j] = x * A[i][j];
  }
  return C;
}

std::vector<double> ParallelProblem::DenseTimesVector(const DenseMatrix& A,
                                                      const std::vector<double>& v) {
  const std::size_t n = A.size();
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) sum += A[i][j] * v[j];
    y[i] = sum;
  }
  return y;
}

std::vector<double> ParallelProblem::VecMultiply(const std::vector<double>& a,
                                                 const std::vector<double>& b) {
  std::vector<double> c(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) c[i] = b[i] * a[i];
  return c;
}

namespace {
// C += every stored entry of the first n hash rows of A.
void AddStoredEntries(SparseMatrix& C, const SparseMatrix& A, std::size_t n) {
  for (std::size_t i = 0; i < n && i < A.hashRows.size(); ++i) {
    const int row = static_cast<int>(i);
    for (const auto& entry : A.hashRows[i]) {
      const int c = entry.first;
      C.Set(row, c, C.Get(row, c) + A.Get(row, c));
    }
  }
}
}  // namespace

SparseMatrix ParallelProblem::SparseAdd(const SparseMatrix& A, const SparseMatrix& B) {
  SparseMatrix C(A.size, true);
  AddStoredEntries(C, A, A.size);
  AddStoredEntries(C, B, A.size);
  return C;
}

SparseMatrix ParallelProblem::SparseScale(const SparseMatrix& A, double x) {
  SparseMatrix C(A.size, true);
  for (std::size_t i = 0; i < A.size && i < A.hashRows.size(); ++i) {
    const int row = static_cast<int>(i);
    for (const auto& entry : A.hashRows[i]) C.Set(row, entry.first, A.Get(row, entry.first) * x);
  }
  return C;
}

SparseMatrix ParallelProblem::SparseMultiply(const SparseMatrix& A, const SparseMatrix& B) {
  const std::size_t n = A.size;
  SparseMatrix C(A.size, true);
  // The rows of A holding each column, ascending: the same lists RowsWithColumn gives, built in
  // one pass over the stored entries instead of n lookups per column.
  std::vector<std::vector<int>> rowsWithColumn(n);
  for (std::size_t r = 0; r < A.hashRows.size(); ++r) {
    for (const auto& entry : A.hashRows[r]) {
      if (entry.first >= 0 && static_cast<std::size_t>(entry.first) < n) {
        rowsWithColumn[static_cast<std::size_t>(entry.first)].push_back(static_cast<int>(r));
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= B.hashRows.size()) break;
    const int col = static_cast<int>(i);
    for (const int r : rowsWithColumn[i]) {
      if (static_cast<std::size_t>(r) >= n) continue;
      for (const auto& entry : B.hashRows[i]) {
        const int c = entry.first;
        if (c < 0 || static_cast<std::size_t>(c) >= n) continue;
        C.Set(r, c, C.Get(r, c) + B.Get(col, c) * A.Get(r, col));
      }
    }
  }
  return C;
}

std::vector<double> ParallelProblem::SparseTimesVector(const SparseMatrix& A,
                                                       const std::vector<double>& v) const {
  if (A.distributed && partitionReady) {
    std::vector<double> y(A.size, 0.0);
    const auto me = static_cast<std::size_t>(Me());
    if (me >= ownedNodes.size()) return y;
    const std::vector<int>& owned = ownedNodes[me];
    // Row k of A belongs to the k-th owned node (ownedGlobalToLocal is the position in the list).
    for (std::size_t k = 0; k < owned.size() && k < A.RowCount(); ++k) {
      const int node = owned[k];
      const auto row = A.Row(k);
      const auto columns = RowColumns(node);
      const double rowFactor = A.rowScale[static_cast<std::size_t>(node)];
      double sum = 0.0;
      for (std::size_t s = 0; s < row.size(); ++s) {
        const auto c = static_cast<std::size_t>(columns[s]);
        sum += row[s] * rowFactor * A.columnScale[c] * v[c];
      }
      y[static_cast<std::size_t>(node)] = sum;
    }
    return y;
  }
  std::vector<double> y(A.size, 0.0);
  for (std::size_t j = 0; j < A.size && j < A.hashRows.size(); ++j) {
    double sum = 0.0;
    for (const auto& entry : A.hashRows[j]) {
      sum +=
          v[static_cast<std::size_t>(entry.first)] * A.Get(static_cast<int>(j), entry.first, true);
    }
    y[j] = sum;
  }
  return y;
}

void ParallelProblem::SparseAddScaled(SparseMatrix& A, const SparseMatrix& B, double x) const {
  if (problemComm != MPI_COMM_NULL) MPI_Barrier(problemComm);
  if (A.distributed) {
    // The raw slot values are combined, without scaling; B has A's layout.
    const std::size_t rows = std::min(A.RowCount(), B.RowCount());
    for (std::size_t k = 0; k < rows; ++k) {
      auto a = A.Row(k);
      const auto b = B.Row(k);
      for (std::size_t s = 0; s < a.size(); ++s) a[s] = x * b[s] + a[s];
    }
  } else {
    // A += x A would erase entries of the row being walked; walk a copy then.
    const SparseMatrix copy = &A == &B ? B : SparseMatrix();
    const SparseMatrix& source = &A == &B ? copy : B;
    for (std::size_t i = 0; i < A.size && i < source.hashRows.size(); ++i) {
      const int row = static_cast<int>(i);
      for (const auto& entry : source.hashRows[i]) {
        const int c = entry.first;
        A.Set(row, c, A.Get(row, c) + source.Get(row, c, true) * x);
      }
    }
  }
  if (problemComm != MPI_COMM_NULL) MPI_Barrier(problemComm);
}
