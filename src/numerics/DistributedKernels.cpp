// The four kernels of the distributed solvers: row structures, the ghost exchange, the residual
// b - A x, the dot product and the axpy update. The solvers themselves run on the fused forms of
// RowKernels.h; these serve every other caller.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

#include "core/ParallelProblem.h"
#include "numerics/DistributedVector.h"
#include "numerics/RowKernels.h"
#include "numerics/SparseMatrix.h"

namespace {

// Row structures index with 32 bits: a process holding 2^32 entries or more is refused.
std::uint32_t Narrow(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("BuildRowStructure: more than 2^32 - 1 entries on one process");
  }
  return static_cast<std::uint32_t>(n);
}

// The narrow offsets of a complete structure (see RowStructures::localOffsets), or none when a
// local column lies too far from its row.
std::vector<std::int16_t> NarrowOffsets(const RowStructures& S) {
  std::vector<std::int16_t> offsets(S.columns.size(), 0);
  for (std::size_t k = 0; k < S.size(); ++k) {
    for (std::size_t e = S.start[k]; e < S.localEnd[k]; ++e) {
      const std::int64_t offset = std::int64_t{S.columns[e]} - static_cast<std::int64_t>(k);
      if (offset < std::numeric_limits<std::int16_t>::min() ||
          offset > std::numeric_limits<std::int16_t>::max()) {
        return {};
      }
      offsets[e] = static_cast<std::int16_t>(offset);
    }
  }
  return offsets;
}

// RowStructures::ghostNeeds: the first row reading each process's ghosts.
std::vector<RowStructures::GhostNeed> GhostNeeds(const RowStructures& S) {
  std::vector<RowStructures::GhostNeed> needs;
  const std::size_t processes = S.ghostStart.empty() ? 0 : S.ghostStart.size() - 1;
  std::vector<bool> seen(processes, false);
  for (const std::uint32_t k : S.boundaryRows) {
    for (std::size_t e = S.localEnd[k]; e < S.start[k + 1]; ++e) {
      const std::size_t p = S.GhostProcess(S.columns[e]);
      if (p < processes && !seen[p]) {
        seen[p] = true;
        needs.push_back({k, static_cast<std::uint32_t>(p)});
      }
    }
  }
  // Rows come in ascending order, so the list is sorted by row already.
  return needs;
}

}  // namespace

RowStructures ParallelProblem::BuildRowStructure(const SparseMatrix& A) const {
  RowStructures S;
  const int me = Me();
  S.ghostStart.assign(ghostSlotMaps.size() + 1, 0);
  for (std::size_t p = 0; p < ghostSlotMaps.size(); ++p)
    S.ghostStart[p + 1] = Narrow(S.ghostStart[p] + ghostSlotMaps[p].size());
  S.ownedCount = Narrow(localIndexNodes.size());
  S.start.push_back(0);
  // The values come straight from the matrix row when it follows this problem's pattern (slot s of
  // the row holds column RowColumns(i)[s]); otherwise entry by entry, as Get reads them.
  const bool ownPattern = sparseLayout == this;
  std::vector<double> rowValues;
  std::vector<std::uint32_t> remoteColumns;
  std::vector<double> remoteValues;
  const int nodes = static_cast<int>(std::min<std::size_t>(A.size, rowLength.size()));
  std::size_t entries = 0, rowCount = 0;
  for (int i = 0; i < nodes; ++i) {
    if (OwnerOf(i) != me) continue;
    entries += static_cast<std::size_t>(rowLength[static_cast<std::size_t>(i)]);
    ++rowCount;
  }
  S.columns.reserve(entries);
  S.values.reserve(entries);
  S.rows.reserve(rowCount);
  S.localEnd.reserve(rowCount);
  S.start.reserve(rowCount + 1);
  for (int i = 0; i < nodes; ++i) {
    if (OwnerOf(i) != me) continue;
    const auto node = static_cast<std::size_t>(i);
    // An owned node that no element uses (one whose only element the volume filter dropped) has
    // no columns and no place among the owned values: it takes no part in the system.
    const int localRow = localNodeIndex.at(node);
    if (localRow < 0) continue;
    const std::span<const int> columns = RowColumns(i);
    const std::span<const double> raw = ownPattern ? A.NodeRow(i) : std::span<const double>();
    rowValues.resize(columns.size());
    const double rowScale = A.rowScale.at(node);
    for (std::size_t s = 0; s < columns.size(); ++s) {
      const int c = columns[s];
      // Every slot gives one entry, zeros included, so the structure matches the pattern.
      rowValues[s] = raw.size() == columns.size()
                         ? raw[s] * rowScale * A.columnScale.at(static_cast<std::size_t>(c))
                         : A.Get(i, c, true);
    }
    remoteColumns.clear();
    remoteValues.clear();
    for (std::size_t s = 0; s < columns.size(); ++s) {
      const int c = columns[s];
      const int local = static_cast<std::size_t>(c) < localNodeIndex.size()
                            ? localNodeIndex[static_cast<std::size_t>(c)]
                            : -1;
      if (local >= 0) {
        S.columns.push_back(static_cast<std::uint32_t>(local));
        S.values.push_back(rowValues[s]);
      } else {
        const auto owner = static_cast<std::size_t>(OwnerOf(c));
        const auto slot = static_cast<std::size_t>(ghostSlotMaps.at(owner).at(c));
        remoteColumns.push_back(Narrow(S.ghostStart.at(owner) + slot));
        remoteValues.push_back(rowValues[s]);
      }
    }
    const auto k = static_cast<std::uint32_t>(S.rows.size());
    S.rows.push_back(static_cast<std::uint32_t>(localRow));
    S.localEnd.push_back(Narrow(S.columns.size()));
    if (!remoteColumns.empty()) S.boundaryRows.push_back(k);
    S.columns.insert(S.columns.end(), remoteColumns.begin(), remoteColumns.end());
    S.values.insert(S.values.end(), remoteValues.begin(), remoteValues.end());
    S.start.push_back(Narrow(S.columns.size()));
  }
  S.complete = S.rows.size() == S.ownedCount;
  for (std::size_t k = 0; S.complete && k < S.rows.size(); ++k) S.complete = S.rows[k] == k;
  if (S.complete) S.localOffsets = NarrowOffsets(S);
  S.ghostNeeds = GhostNeeds(S);
  return S;
}

void ParallelProblem::ExchangeGhosts(DistributedVector& x) {
  if (partCount <= 0) return;
  const int me = Me();
  const auto parts = static_cast<std::size_t>(partCount);
  sendBuffers.resize(parts);
  for (std::size_t p = 0; p < parts && p < sendSlotMaps.size(); ++p) {
    sendBuffers[p].resize(sendSlotMaps[p].size());
    for (const auto& [local, slot] : sendSlotMaps[p]) sendBuffers[p][slot] = x.owned[local];
  }
  x.ghosts.resize(parts);
  // Send slot k towards q and ghost slot k of q from this process name the same node (both sides
  // number them in ascending node order), and a buffer is empty exactly when its partner is; so
  // only non-empty pairs are posted, all at once, and no ordering can deadlock.
  std::vector<MPI_Request> requests;
  requests.reserve(2 * parts);
  for (std::size_t p = 0; p < parts; ++p) {
    if (static_cast<int>(p) == me) {
      // The exchange with this process itself: a local copy of what would be sent.
      const std::size_t n = std::min(x.ghosts[p].size(), sendBuffers[p].size());
      std::copy_n(sendBuffers[p].begin(), n, x.ghosts[p].begin());
      continue;
    }
    if (!x.ghosts[p].empty()) {
      requests.emplace_back();
      MPI_Irecv(x.ghosts[p].data(), static_cast<int>(x.ghosts[p].size()), MPI_DOUBLE,
                static_cast<int>(p), 0, problemComm, &requests.back());
    }
    if (!sendBuffers[p].empty()) {
      requests.emplace_back();
      MPI_Isend(sendBuffers[p].data(), static_cast<int>(sendBuffers[p].size()), MPI_DOUBLE,
                static_cast<int>(p), 0, problemComm, &requests.back());
    }
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
}

void ParallelProblem::DistributedResidual(const SparseMatrix& A, std::vector<double>& r,
                                          DistributedVector& x, const std::vector<double>& b) {
  ExchangeGhosts(x);
  const RowStructures& S = A.distributedRows;
  // The ghosts in the flat order of the row structures.
  std::vector<double> ghosts(S.GhostCount(), 0.0);
  for (std::size_t p = 0; p + 1 < S.ghostStart.size() && p < x.ghosts.size(); ++p) {
    const std::size_t count =
        std::min<std::size_t>(S.ghostStart[p + 1] - S.ghostStart[p], x.ghosts[p].size());
    std::copy_n(x.ghosts[p].begin(), count, ghosts.begin() + S.ghostStart[p]);
  }
  for (std::size_t k = 0; k < S.size(); ++k) {
    const std::size_t i = S.rows[k];
    r[i] = rowkernels::ResidualRow(S, k, b[i], x.owned.data(), ghosts.data());
  }
}

double ParallelProblem::DistributedDot(const std::vector<double>& x,
                                       const std::vector<double>& y) const {
  double local = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) local += x[i] * y[i];
  double sum = 0.0;
  MPI_Allreduce(&local, &sum, 1, MPI_DOUBLE, MPI_SUM, problemComm);
  return sum;
}

void ParallelProblem::DistributedAxpy(std::vector<double>& out, const std::vector<double>& x,
                                      const std::vector<double>& y, double alpha) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = alpha * x[i] + y[i];
}
