#pragma once
// The owned rows of a distributed matrix split for the parallel product, in compressed rows.
//
// Each row lists its entries whose column node this process owns first and then those whose column
// node another process owns, each group in the column-slot order of the row pattern; the product
// sums a row in exactly that order. A local entry's column is the node's local index
// (localNodeIndex); a remote entry's column is its place in the flat ghost list, where the ghosts
// of process p occupy [ghostStart[p], ghostStart[p + 1]) in the slot order of ghostSlotMaps[p].
// Columns are 32-bit and every array is contiguous: 12 bytes per entry plus 8 per row, where a
// record per row with its own entry lists took more than twice that (and 2 more per entry for the
// narrow offsets of a complete structure).
//
// A snapshot of the matrix values and of the layout it was built on: rebuild it (BuildRowStructure)
// after either changes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class RowStructures {
public:
  // One row's entries, for code that walks them outside the solver kernels.
  struct RowView {
    std::uint32_t localRow = 0;  // local index of the row's node
    std::span<const std::uint32_t> localColumns;
    std::span<const double> localValues;
    std::span<const std::uint32_t> remoteColumns;  // places in the flat ghost list
    std::span<const double> remoteValues;
  };

  std::size_t size() const { return rows.size(); }
  bool empty() const { return rows.empty(); }

  RowView Row(std::size_t k) const {
    const std::size_t begin = start[k], split = localEnd[k], end = start[k + 1];
    return {rows[k],
            {columns.data() + begin, split - begin},
            {values.data() + begin, split - begin},
            {columns.data() + split, end - split},
            {values.data() + split, end - split}};
  }
  // The process that owns the ghost at flat place g, and its slot in that process's list.
  std::size_t GhostProcess(std::uint32_t g) const {
    const auto after = std::upper_bound(ghostStart.begin(), ghostStart.end(), g);
    return static_cast<std::size_t>(after - ghostStart.begin()) - 1;
  }
  std::uint32_t GhostSlot(std::uint32_t g) const { return g - ghostStart[GhostProcess(g)]; }
  std::size_t GhostCount() const { return ghostStart.empty() ? 0 : ghostStart.back(); }

  // Row k is the row of local index rows[k]; its entries are [start[k], start[k + 1]) of columns
  // and values, the local ones before localEnd[k], the remote ones from there.
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> start;  // rows + 1 offsets
  std::vector<std::uint32_t> localEnd;
  std::vector<std::uint32_t> columns;
  std::vector<double> values;
  // The rows with remote entries, ascending: the product computes the others while the ghost
  // values are on their way.
  std::vector<std::uint32_t> boundaryRows;
  std::vector<std::uint32_t> ghostStart;  // one per process of the problem, plus the total
  std::uint32_t ownedCount = 0;           // the owned count of the vectors it multiplies
  // rows[k] == k for every k and every owned node has a row: the product fills a whole owned list
  // in order, so the solvers can fold their dot products into it.
  bool complete = false;
  // For each process whose ghosts some row reads, the first such row; ascending by row. A pass in
  // row order waits for a process's values only when it gets there, so in a layout of row blocks
  // the values from the next block arrive while the pass goes through the rows before them.
  // Empty in a structure made by hand: such a pass waits for every value at the first row with
  // remote entries.
  struct GhostNeed {
    std::uint32_t row = 0;
    std::uint32_t process = 0;
  };
  std::vector<GhostNeed> ghostNeeds;
  // Of a complete structure whose local columns all lie within 32767 of their row: column - k for
  // every local entry of row k (0 for the remote ones). The passes in row order read these instead
  // of `columns`, 2 bytes per entry where they are bound by memory traffic. Empty otherwise.
  std::vector<std::int16_t> localOffsets;
};
