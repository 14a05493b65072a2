/*
 * Holds matrix entries either as hash rows or as flat arrays of fixed column slots for this
 * process's own nodes. An access by (i, j) branches on the distributed flag; the distributed path
 * goes from node number to local row, then to column slot, then to a flat index into values. The
 * slot geometry comes from the shared sparseLayout pointer, so SetSparseLayout must run before a
 * distributed matrix can get rows. Set and ClearRow drop the stored row structure in that layout,
 * so it has to be built after the last of them.
 */
#include "numerics/SparseMatrix.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/ParallelProblem.h"

// Borrowed, not owned, and null until SetSparseLayout runs. Matrices already laid out keep their
// old valueStart until TakeDistributedLayout runs on them again.
const ParallelProblem* sparseLayout = nullptr;

void SetSparseLayout(const ParallelProblem& problem) { sparseLayout = &problem; }

namespace {

// This process's owned nodes in the current layout (empty without a layout).
const std::vector<int>& LayoutOwnedNodes() {
  // A static empty list, so that the function can return a reference on the paths without owned
  // nodes.
  static const std::vector<int> none;
  if (!sparseLayout) return none;
  const auto me = static_cast<std::size_t>(ParallelProblem::Me());
  return me < sparseLayout->ownedNodes.size() ? sparseLayout->ownedNodes[me] : none;
}

// Every change to a distributed matrix drops its row structure, a snapshot of the values: a solver
// that finds a structure in place may then use it as it is instead of building it again.
void DropRowStructure(SparseMatrix& A) {
  if (!A.distributedRows.rows.empty() || !A.distributedRows.ghostStart.empty())
    A.distributedRows = {};
}

[[noreturn]] void OutsideLayout(int i, int j) {
  throw std::out_of_range("SparseMatrix: entry (" + std::to_string(i) + ", " + std::to_string(j) +
                          ") is not in the distributed layout of this process");
}

}  // namespace

SparseMatrix::SparseMatrix(unsigned n, bool hashModeIn) { Init(n, hashModeIn); }

SparseMatrix& SparseMatrix::Assign(const SparseMatrix& other) {
  if (this != &other) *this = other;
  return *this;
}

// Builds the row offsets as running sums of the owned rows' lengths: lengths 3 and 4 give start =
// {0, 3, 7}. The early return on equal offsets keeps the values as they are, so a caller that
// wants zeros must clear valueStart first.
void SparseMatrix::TakeDistributedLayout() {
  DropRowStructure(*this);
  distributed = true;
  size = sparseLayout ? static_cast<std::uint32_t>(sparseLayout->rowLength.size()) : 0;
  const std::vector<int>& owned = LayoutOwnedNodes();
  std::vector<std::size_t> start(owned.size() + 1, 0);
  for (std::size_t k = 0; k < owned.size(); ++k) {
    start[k + 1] = start[k] + static_cast<std::size_t>(sparseLayout->rowLength[owned[k]]);
  }
  if (start == valueStart) return;
  const std::size_t oldRows = RowCount();
  if (oldRows == 0) {
    // Nothing to keep: the storage already held (a cleared matrix keeps it) is zeroed in place
    // rather than fresh memory taken and the old given back.
    values.assign(start.back(), 0.0);
    valueStart = std::move(start);
    return;
  }
  // Existing rows keep their values up to the new row length; new slots are 0.0.
  std::vector<double> grown(start.back(), 0.0);
  for (std::size_t k = 0; k < owned.size() && k < oldRows; ++k) {
    // A row that shrinks loses its last slots, and one that grows keeps its values at the same
    // slot numbers. Rows are matched by local position k, not by node number.
    const std::size_t keep = std::min(start[k + 1] - start[k], valueStart[k + 1] - valueStart[k]);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(valueStart[k]), keep,
                grown.begin() + static_cast<std::ptrdiff_t>(start[k]));
  }
  values = std::move(grown);
  valueStart = std::move(start);
}

void SparseMatrix::Init(unsigned n, bool hashModeIn) {
  if (hashModeIn) {
    size = n;
    hashMode = true;
    hashRows.resize(n);
  } else {
    TakeDistributedLayout();
  }
  rowScale.resize(std::size_t{size} + 1, 1.0);
  columnScale.resize(std::size_t{size} + 1, 1.0);
}

// The signed 64-bit comparison makes a negative n return here instead of wrapping to a huge
// unsigned value. The new size is the layout's node count, not n.
void SparseMatrix::Resize(int n) {
  if (n <= static_cast<long long>(size)) return;
  TakeDistributedLayout();
  rowScale.resize(std::size_t{size} + 1, 1.0);
  columnScale.resize(std::size_t{size} + 1, 1.0);
}

void SparseMatrix::Clear() {
  if (distributed) {
    DropRowStructure(*this);
    values.clear();
    valueStart.clear();
  } else {
    hashRows.clear();
  }
}

// Clear runs first because shrink_to_fit only gives back capacity beyond the current size, which
// is then zero.
void SparseMatrix::ReleaseStorage() {
  Clear();
  if (distributed) {
    values.shrink_to_fit();
    valueStart.shrink_to_fit();
  } else {
    hashRows.shrink_to_fit();
  }
}

void SparseMatrix::ClearRow(int i) {
  if (distributed) {
    DropRowStructure(*this);
    const long long k = LocalRow(i);
    if (k < 0) OutsideLayout(i, i);
    auto row = Row(static_cast<std::size_t>(k));
    std::fill(row.begin(), row.end(), 0.0);
  } else {
    hashRows.at(static_cast<std::size_t>(i)).clear();
  }
}

// Emptying both arrays first makes TakeDistributedLayout take its zero-filling path; with
// valueStart left in place, equal offsets would return early and keep the old values. That call
// also sets distributed and size, so both are saved and put back.
void SparseMatrix::ResetDistributed() {
  values.clear();
  valueStart.clear();
  const bool wasDistributed = distributed;
  const std::uint32_t keptSize = size;
  TakeDistributedLayout();
  distributed = wasDistributed;
  size = keptSize;
}

long long SparseMatrix::LocalRow(int i) const {
  if (!sparseLayout) return -1;
  const auto me = static_cast<std::size_t>(ParallelProblem::Me());
  if (me >= sparseLayout->ownedGlobalToLocal.size()) return -1;
  const auto& toLocal = sparseLayout->ownedGlobalToLocal[me];
  const auto found = toLocal.find(i);
  // The row count is checked because the map describes the current layout, while this matrix may
  // have been cleared or laid out earlier with fewer rows.
  if (found == toLocal.end() || static_cast<std::size_t>(found->second) >= RowCount()) return -1;
  return found->second;
}

std::span<const double> SparseMatrix::NodeRow(int i) const {
  const long long row = LocalRow(i);
  if (row < 0) return {};
  return Row(static_cast<std::size_t>(row));
}

long long SparseMatrix::DistributedIndex(int i, int j) const {
  const long long row = LocalRow(i);
  if (row < 0) return -1;
  const auto k = static_cast<std::size_t>(row);
  const int slot = sparseLayout->ColumnSlot(i, j);
  if (slot < 0) return -1;
  // The slot must fall inside this matrix's own row, or the index would run into the next one.
  // With valueStart = {0, 3, 7} and k = 0, slot 2 gives index 2, while slot 3 reaches 3 and is
  // refused.
  if (valueStart[k] + static_cast<std::size_t>(slot) >= valueStart[k + 1]) return -1;
  return static_cast<long long>(valueStart[k]) + slot;
}

double SparseMatrix::Get(int i, int j, bool known) const {
  if (distributed) {
    const long long at = DistributedIndex(i, j);
    if (at < 0) {
      if (known) OutsideLayout(i, j);
      return 0.0;
    }
    return values[static_cast<std::size_t>(at)] * rowScale.at(static_cast<std::size_t>(i)) *
           columnScale.at(static_cast<std::size_t>(j));
  }
  const auto& row = hashRows.at(static_cast<std::size_t>(i));
  double a = 0.0;
  if (known) {
    a = row.at(j);
  } else {
    const auto found = row.find(j);
    if (found == row.end()) return 0.0;
    a = found->second;
  }
  return HashScaled(i, j, a);
}

void SparseMatrix::Set(int i, int j, double x) {
  if (distributed) {
    DropRowStructure(*this);
    const long long at = DistributedIndex(i, j);
    if (at < 0) {
      // Assembly may write a zero to a pair without a slot, since that pair already reads as 0.0.
      if (x == 0.0) return;
      OutsideLayout(i, j);
    }
    values[static_cast<std::size_t>(at)] = x;
    return;
  }
  auto& row = hashRows.at(static_cast<std::size_t>(i));
  if (x != 0.0) {
    row[j] = x;
  } else {
    row.erase(j);
  }
}

// Values come through Get and so carry the scale factors, whereas SetLine stores what it is given.
// A line read and written back therefore has the factors in its stored values unless they are 1.0.
std::vector<double> SparseMatrix::GetLine(int index, bool columnMode) const {
  std::vector<double> line(std::size_t{size} + 1, 0.0);
  for (std::uint32_t k = 0; k < size; ++k) {
    const int kk = static_cast<int>(k);
    line[k] = columnMode ? Get(kk, index, false) : Get(index, kk, false);
  }
  return line;
}

void SparseMatrix::SetLine(int index, const std::vector<double>& v, bool columnMode) {
  if (columnMode) {
    // Column mode stops at size and needs at least that many values, since v.at throws on a
    // shorter list; row mode takes the length of v instead.
    for (std::uint32_t k = 0; k < size; ++k) Set(static_cast<int>(k), index, v.at(k));
  } else {
    for (std::size_t k = 0; k < v.size(); ++k) {
      // Column `size` (the tail of a GetLine list) lies outside every matrix and is always 0.0.
      if (k >= size && v[k] == 0.0) continue;
      Set(index, static_cast<int>(k), v[k]);
    }
  }
}

// Looks at the keys of hashRows only, testing each row once, so the cost grows with the number of
// rows and not with the number of entries.
std::set<int> RowsWithColumn(const SparseMatrix& A, int j) {
  std::set<int> rows;
  for (std::size_t i = 0; i < A.hashRows.size(); ++i) {
    if (A.hashRows[i].contains(j)) rows.insert(static_cast<int>(i));
  }
  return rows;
}
