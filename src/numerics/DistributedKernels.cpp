// The four kernels of the distributed solvers: row structures, the ghost exchange, the residual
// b - A x, the dot product and the axpy update.

#include <algorithm>
#include <cstddef>

#include "numerics/DistributedVector.h"
#include "numerics/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

std::vector<RowStructure> ParallelProblem::BuildRowStructure(const SparseMatrix& A) const {
  std::vector<RowStructure> rows;
  const int me = Me();
  const int nodes = static_cast<int>(std::min<std::size_t>(A.size, rowLength.size()));
  for (int i = 0; i < nodes; ++i) {
    if (OwnerOf(i) != me) continue;
    // An owned node that no element uses (one whose only element the volume filter dropped) has
    // no columns and no place among the owned values: it takes no part in the system.
    const int localRow = localNodeIndex.at(static_cast<std::size_t>(i));
    if (localRow < 0) continue;
    RowStructure row;
    row.localRow = static_cast<std::uint64_t>(localRow);
    for (const int c : RowColumns(i)) {
      // Every slot gives one entry, zeros included, so the structure matches the pattern.
      const double v = A.Get(i, c, true);
      const int local = static_cast<std::size_t>(c) < localNodeIndex.size()
                            ? localNodeIndex[static_cast<std::size_t>(c)]
                            : -1;
      if (local >= 0) {
        row.localEntries.push_back({static_cast<std::uint64_t>(local), v});
      } else {
        const int owner = OwnerOf(c);
        row.remoteEntries.push_back(
            {v, static_cast<std::uint64_t>(owner),
             static_cast<std::uint64_t>(ghostSlotMaps.at(static_cast<std::size_t>(owner)).at(c))});
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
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
  for (const RowStructure& row : A.distributedRows) {
    const std::size_t k = row.localRow;
    double sum = 0.0;
    for (const LocalEntry& e : row.localEntries) sum -= x.owned[e.column] * e.value;
    for (const RemoteEntry& e : row.remoteEntries) sum -= x.ghosts[e.process][e.slot] * e.value;
    r[k] = b[k] + sum;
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
