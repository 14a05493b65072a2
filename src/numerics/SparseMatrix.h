#pragma once
// The square sparse matrix of doubles in which every sparse linear system is assembled, in one of
// two layouts:
// - hash rows (surface charging, the serial algebra): row i is a hash map column -> value; a
//   missing key is a zero, and writing an exact 0.0 erases the key (a NaN is stored).
// - distributed (FEM and fluid systems): only the rows of the nodes this process owns, each with
//   the fixed column slots of the mesh pattern; every slot exists and a written 0.0 stays.
// Reads multiply by a row and a column factor; writes store the value as given.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "numerics/RowStructures.h"

class ParallelProblem;

// The partition every distributed matrix follows: the problem partitioned last. Its ownedNodes,
// ownedGlobalToLocal, row pattern and rowLength are read at this process's part number. The
// pointed-to problem must outlive every distributed matrix use (the global ReadNew does).
extern const ParallelProblem* sparseLayout;
void SetSparseLayout(const ParallelProblem& problem);

class SparseMatrix {
public:
  SparseMatrix() = default;
  SparseMatrix(unsigned n, bool hashMode);
  SparseMatrix(const SparseMatrix&) = default;
  SparseMatrix& operator=(const SparseMatrix&) = default;
  SparseMatrix(SparseMatrix&&) = default;
  SparseMatrix& operator=(SparseMatrix&&) = default;
  ~SparseMatrix() { ReleaseStorage(); }

  SparseMatrix& Assign(const SparseMatrix& other);

  // hashMode true: n hash rows (existing rows kept). false: the distributed layout of the current
  // sparseLayout, size = its node count whatever n is (existing rows and values kept, new slots
  // 0.0; without a layout the matrix has size 0 and no rows). Both: scale factors resized to size +
  // 1, new ones 1.0. Never clears entries.
  void Init(unsigned n, bool hashMode);
  // Grows the matrix into the distributed layout when n > size; otherwise nothing.
  void Resize(int n);
  // Empties the row storage of the layout in use; size and the flags are kept.
  void Clear();
  void ReleaseStorage();
  // Distributed: the row of node i becomes zeros (std::out_of_range when i is not an owned row).
  // Hash mode: row i is emptied.
  void ClearRow(int i);
  // One row of rowLength zeros per owned node.
  void ResetDistributed();

  // The scaled entry (i, j). Hash mode: a row beyond the rows, or with known true a missing key,
  // throws std::out_of_range; with known false a missing key is 0.0. Distributed: a pair outside
  // the layout is 0.0 with known false and throws std::out_of_range with known true.
  double Get(int i, int j, bool known = false) const;
  // Hash mode: the scaled value of a stored entry a of row i, column j (what Get gives for it),
  // for walks over a row's entries that need no look-up.
  double HashScaled(int i, int j, double a) const {
    return rowScale.at(static_cast<std::size_t>(i)) * a *
           columnScale.at(static_cast<std::size_t>(j));
  }
  // Writes the unscaled entry. Hash mode: 0.0 erases the key. Distributed: 0.0 stays in its slot;
  // a non-zero value outside the layout throws std::out_of_range (a zero there changes nothing).
  void Set(int i, int j, double x);
  // Row (columnMode false) or column of size + 1 values, the last 0.0.
  std::vector<double> GetLine(int index, bool columnMode) const;
  void SetLine(int index, const std::vector<double>& v, bool columnMode);

  // Distributed layout: the raw slot values of owned row k (local order).
  std::size_t RowCount() const { return valueStart.empty() ? 0 : valueStart.size() - 1; }
  std::span<double> Row(std::size_t k) {
    return {values.data() + valueStart[k], valueStart[k + 1] - valueStart[k]};
  }
  std::span<const double> Row(std::size_t k) const {
    return {values.data() + valueStart[k], valueStart[k + 1] - valueStart[k]};
  }
  // Distributed layout: the raw slot values of node i's row, or an empty span when this process
  // holds no row for it.
  std::span<const double> NodeRow(int i) const;

  std::uint32_t size = 0;
  bool hashMode = false;
  bool distributed = false;                               // tested before hashMode
  std::vector<std::unordered_map<int, double>> hashRows;  // never holds an exact 0.0
  // Distributed layout in compressed rows: owned row k (local order) is
  // values[valueStart[k] .. valueStart[k + 1]), one value per column slot, zeros included.
  std::vector<double> values;
  std::vector<std::size_t> valueStart;
  std::vector<double> rowScale;     // size + 1 factors
  std::vector<double> columnScale;  // size + 1 factors
  RowStructures distributedRows;    // set by the caller from BuildRowStructure

private:
  void TakeDistributedLayout();
  // The local row of node i, or -1 when this process holds no row for it.
  long long LocalRow(int i) const;
  // The flat index of (i, j) in values, or -1 outside the layout.
  long long DistributedIndex(int i, int j) const;
};

// The rows, ascending, whose hash row holds key j.
std::set<int> RowsWithColumn(const SparseMatrix& A, int j);
