// Collective steps of the models outside the linear solves: reductions, broadcasts, node-vector
// synchronisation, gathering at the root and dealing work items to processes.

#include <algorithm>
#include <cstddef>

#include "core/ParallelProblem.h"
#include "core/ProcessLayout.h"
#include "numerics/Broadcast.h"

bool broadcastForTransport = true;

void ParallelProblem::ReduceSum(double& x) const {
  MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_SUM, problemComm);
}

void ParallelProblem::ReduceMax(double& x) const {
  MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_MAX, problemComm);
}

void ParallelProblem::ReduceMin(double& x) const {
  MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_MIN, problemComm);
}

void ParallelProblem::BroadcastVector(std::vector<double>& v, int root) const {
  MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, root, problemComm);
}

void ParallelProblem::BroadcastDoubleOrBarrier(double& x) const {
  if (broadcastForTransport) {
    MPI_Bcast(&x, 1, MPI_DOUBLE, rootRank, problemComm);
  } else {
    MPI_Barrier(problemComm);
  }
}

void ParallelProblem::BroadcastIntOrBarrier(int& n) const {
  if (broadcastForTransport) {
    MPI_Bcast(&n, 1, MPI_INT, rootRank, problemComm);
  } else {
    MPI_Barrier(problemComm);
  }
}

namespace {

// Every process contributes the values of the nodes it owns (ascending node order) and receives
// every other process's contribution. Returns the gathered values and, per node, the position of
// its value among them. Each process holds the same owner table, so no index lists travel.
struct OwnerValues {
  std::vector<double> values;
  std::vector<std::size_t> position;  // node -> index into values
};

OwnerValues GatherOwnerValues(const ParallelProblem& problem, const std::vector<double>& v) {
  const int me = ParallelProblem::Me();
  const auto parts = static_cast<std::size_t>(std::max(problem.partCount, 1));
  std::vector<int> counts(parts, 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto owner = static_cast<std::size_t>(problem.OwnerOf(static_cast<int>(i)));
    if (owner < parts) ++counts[owner];
  }
  std::vector<int> displacements(parts, 0);
  for (std::size_t p = 1; p < parts; ++p) displacements[p] = displacements[p - 1] + counts[p - 1];

  OwnerValues gathered;
  gathered.values.resize(static_cast<std::size_t>(displacements.back() + counts.back()));
  gathered.position.assign(v.size(), static_cast<std::size_t>(-1));
  std::vector<int> next = displacements;
  std::vector<double> mine;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto owner = static_cast<std::size_t>(problem.OwnerOf(static_cast<int>(i)));
    if (owner >= parts) continue;
    gathered.position[i] = static_cast<std::size_t>(next[owner]++);
    if (static_cast<int>(owner) == me) mine.push_back(v[i]);
  }
  MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, gathered.values.data(),
                 counts.data(), displacements.data(), MPI_DOUBLE, problem.problemComm);
  return gathered;
}

}  // namespace

// Each process's whole vector used to travel to every other process; only the owned values are
// needed, since every entry, halo or not, takes its owner's value. The result is the same.
void ParallelProblem::SyncNodeVector(std::vector<double>& v, int mode) {
  if (worldSize == 1) return;
  const OwnerValues gathered = GatherOwnerValues(*this, v);
  const std::size_t noPosition = static_cast<std::size_t>(-1);
  if (mode == 1) {
    const auto me = static_cast<std::size_t>(Me());
    if (me >= haloNodes.size()) return;
    for (const auto& [node, owner] : haloNodes[me]) {
      const auto i = static_cast<std::size_t>(node);
      // A halo pair names the node's owner; the value comes from that owner.
      if (i < v.size() && OwnerOf(node) == owner && gathered.position[i] != noPosition) {
        v[i] = gathered.values[gathered.position[i]];
      }
    }
    return;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (gathered.position[i] != noPosition) v[i] = gathered.values[gathered.position[i]];
  }
}

// One message per node and receiver, tagged with the node index, would break on meshes with more
// nodes than the largest MPI tag; one collective gives every process the owners' values instead.
void ParallelProblem::SpreadFromOwners(std::vector<double>& v) {
  if (partCount <= 1) return;
  const OwnerValues gathered = GatherOwnerValues(*this, v);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (gathered.position[i] != static_cast<std::size_t>(-1)) {
      v[i] = gathered.values[gathered.position[i]];
    }
  }
}

void ParallelProblem::GatherToRoot(const std::vector<double>& source, std::vector<double>& target,
                                   int kind) {
  const std::vector<std::vector<int>>* lists = &processFirstItems;
  int offset = 0;
  if (kind == 0) {
    lists = &processItems;
  } else if (kind == 1) {
    lists = &processSecondItems;
  } else if (kind == 3) {
    lists = &processSecondItems;
    offset = firstItemCount;
  }
  const int parts = std::max(partCount, 1);
  const int me = Me();
  auto itemsOf = [&](int p) -> const std::vector<int>& {
    static const std::vector<int> none;
    return static_cast<std::size_t>(p) < lists->size() ? (*lists)[static_cast<std::size_t>(p)]
                                                       : none;
  };
  // The root's own items are not sent: their entries of target stay as they were.
  std::vector<int> counts(static_cast<std::size_t>(parts), 0);
  std::vector<int> displacements(static_cast<std::size_t>(parts), 0);
  int total = 0;
  for (int p = 0; p < parts; ++p) {
    displacements[static_cast<std::size_t>(p)] = total;
    if (p != rootRank) counts[static_cast<std::size_t>(p)] = static_cast<int>(itemsOf(p).size());
    total += counts[static_cast<std::size_t>(p)];
  }
  std::vector<double> mine;
  if (me != rootRank) {
    for (const int k : itemsOf(me)) mine.push_back(source.at(static_cast<std::size_t>(k + offset)));
  }
  std::vector<double> received(me == rootRank ? static_cast<std::size_t>(total) : 0);
  MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, received.data(),
              counts.data(), displacements.data(), MPI_DOUBLE, rootRank, problemComm);
  if (me != rootRank) return;
  for (int p = 0; p < parts; ++p) {
    if (p == rootRank) continue;
    std::size_t at = static_cast<std::size_t>(displacements[static_cast<std::size_t>(p)]);
    for (const int k : itemsOf(p)) target.at(static_cast<std::size_t>(k + offset)) = received[at++];
  }
}

void ParallelProblem::AssignElementOwners(int mode) {
  const int me = Me();
  const auto parts = static_cast<unsigned>(std::max(partCount, 1));
  if (mode == 0) {
    ownItems.clear();
    processItems.assign(parts, {});
    if (nodeOwner.size() < static_cast<std::size_t>(std::max(distributedItemCount, 0))) {
      nodeOwner.resize(static_cast<std::size_t>(distributedItemCount), -1);
    }
    for (int i = 0; i < distributedItemCount; ++i) {
      nodeOwner[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<unsigned>(i) % parts);
    }
    for (int i = 0; i < distributedItemCount; ++i) {
      const int owner = nodeOwner[static_cast<std::size_t>(i)];
      if (owner == me) ownItems.push_back(i);
      processItems[static_cast<std::size_t>(owner)].push_back(i);
    }
    return;
  }
  processFirstItems.assign(parts, {});
  processSecondItems.assign(parts, {});
  auto deal = [&](int count, std::vector<int>& own, std::vector<std::vector<int>>& byProcess) {
    for (int a = 0; a < count; ++a) {
      const int owner = OwnerOf(a);
      if (owner == me) own.push_back(a);
      if (static_cast<unsigned>(owner) < parts)
        byProcess[static_cast<std::size_t>(owner)].push_back(a);
    }
  };
  deal(firstItemCount, ownFirstItems, processFirstItems);
  deal(secondItemCount, ownSecondItems, processSecondItems);
}

void ParallelProblem::AssignSolveOwners() {
  if (matrixInversionComm == MPI_COMM_NULL || matrixInversionCount < 1) return;
  const int me = Me();
  for (int i = 0; i < distributedItemCount; ++i) {
    const int owner = i % matrixInversionCount;
    solveItemOwner[i] = owner;
    if (owner == me) ownSolveItems.push_back(i);
  }
}
