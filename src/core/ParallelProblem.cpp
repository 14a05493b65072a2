/*
 * Stores the node-node pattern as compressed rows: both SetRowPattern overloads rebuild offsets,
 * lengths and columns together, and RowColumns and ColumnSlot find a row through those offsets.
 * Ownership lookup is independent of the pattern and falls back to part 0.
 */
#include "core/ParallelProblem.h"

#include <algorithm>

#include "core/ProcessLayout.h"

int ParallelProblem::Me() { return static_cast<int>(ComputeIndex()); }

void ParallelProblem::SetRowPattern(const std::vector<std::vector<int>>& rows) {
  rowStart.assign(rows.size() + 1, 0);
  rowLength.assign(rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rowLength[i] = static_cast<int>(rows[i].size());
    rowStart[i + 1] = rowStart[i] + rows[i].size();
  }
  rowColumnNodes.clear();
  rowColumnNodes.reserve(rowStart.back());
  for (const auto& row : rows) rowColumnNodes.insert(rowColumnNodes.end(), row.begin(), row.end());
}

void ParallelProblem::SetRowPattern(std::span<const int> start, std::span<const int> columns) {
  const std::size_t rows = start.empty() ? 0 : start.size() - 1;
  rowStart.assign(rows + 1, 0);
  rowLength.assign(rows, 0);
  for (std::size_t i = 0; i < rows; ++i) {
    rowLength[i] = start[i + 1] - start[i];
    rowStart[i + 1] = rowStart[i] + static_cast<std::size_t>(rowLength[i]);
  }
  // An empty start has no front or back to read, so this case must return first.
  if (rows == 0) {
    rowColumnNodes.clear();
    return;
  }
  // Offsets in start may begin above zero: start {5, 7, 10} gives rowStart {0, 2, 5} and copies
  // columns 5 to 9.
  rowColumnNodes.assign(columns.begin() + start.front(), columns.begin() + start.back());
}

// Makes no range check, so node must lie in the pattern; the span is invalid after the next
// SetRowPattern.
std::span<const int> ParallelProblem::RowColumns(int node) const {
  const auto i = static_cast<std::size_t>(node);
  return {rowColumnNodes.data() + rowStart[i], static_cast<std::size_t>(rowLength[i])};
}

int ParallelProblem::ColumnSlot(int node, int column) const {
  if (node < 0 || static_cast<std::size_t>(node) >= rowLength.size()) return -1;
  // Rows are short (27 columns at most for hexahedra): a linear scan beats any index.
  const auto row = RowColumns(node);
  const auto found = std::find(row.begin(), row.end(), column);
  return found == row.end() ? -1 : static_cast<int>(found - row.begin());
}

int ParallelProblem::OwnerOf(int node) const {
  if (node < 0 || static_cast<std::size_t>(node) >= nodeOwner.size()) return 0;
  const int owner = nodeOwner[static_cast<std::size_t>(node)];
  return owner < 0 ? 0 : owner;
}
