/*
 * Splits a mesh over the processes of a communicator and stores the resulting tables in the
 * ParallelProblem. Both partition functions take the same route: settle the part count, handle a
 * single part locally, otherwise hand tetrahedra to the external partitioner and turn its answer
 * into owners and lists. Results are built in local objects and reach the problem only after the
 * exchange has succeeded. With several parts, the processes of the communicator must make the same
 * calls in the same order, since the barriers are collective.
 */
#include "mesh/ParallelProblemPartition.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <vector>

#include "core/ProcessLayout.h"
#include "numerics/SparseMatrix.h"

namespace {

// Without a communicator the answer is 1, because MPI_Comm_size may not be called on
// MPI_COMM_NULL.
int CommSize(MPI_Comm comm) {
  int size = 1;
  if (comm != MPI_COMM_NULL) MPI_Comm_size(comm, &size);
  return size;
}

// Does nothing without a communicator, so the one-part path also works on a process that has none.
void Barrier(MPI_Comm comm) {
  if (comm != MPI_COMM_NULL) MPI_Barrier(comm);
}

// Keeps the mesh's order, since the part returned for tetrahedron t is later matched with
// metisTetElement[t].
std::vector<TetrahedronCorners> PartitionerTetrahedra(const MeshArrays& mesh) {
  std::vector<TetrahedronCorners> tets;
  tets.reserve(mesh.metisTetrahedra.size());
  for (const auto& t : mesh.metisTetrahedra) tets.push_back({t[0], t[1], t[2], t[3]});
  return tets;
}

}  // namespace

void ApplyPartitionMaps(ParallelProblem& problem, const PartitionMaps& maps) {
  const auto parts = static_cast<std::size_t>(maps.partCount);
  const std::size_t nodes = maps.nodePart.size();
  problem.partCount = maps.partCount;
  problem.nodePart = maps.nodePart;
  problem.nodeOwner = maps.nodePart;
  problem.ownedNodes = maps.ownedNodes;
  problem.haloNodes = maps.haloNodes;
  // Assigning fresh maps drops the entries of an earlier partition. With owned nodes {2, 5, 9} in
  // part p, position 1 leads to node 5 and node 5 back to 1.
  problem.ownedLocalToGlobal.assign(parts, {});
  problem.ownedGlobalToLocal.assign(parts, {});
  problem.haloLocalToGlobal.assign(parts, {});
  problem.haloGlobalToLocal.assign(parts, {});
  for (std::size_t p = 0; p < parts; ++p) {
    const std::vector<int>& owned = maps.ownedNodes[p];
    for (std::size_t k = 0; k < owned.size(); ++k) {
      problem.ownedLocalToGlobal[p][static_cast<int>(k)] = owned[k];
      problem.ownedGlobalToLocal[p][owned[k]] = static_cast<int>(k);
    }
    const auto& halo = maps.haloNodes[p];
    // A halo node can stand at several positions. For the nodes 7, 8, 7 the positions 0 and 2 both
    // lead to 7, while 7 leads back to 2.
    for (std::size_t k = 0; k < halo.size(); ++k) {
      problem.haloLocalToGlobal[p][static_cast<int>(k)] = halo[k].first;
      problem.haloGlobalToLocal[p][halo[k].first] = static_cast<int>(k);  // last position wins
    }
  }
  if (parts > 1) {
    for (auto& buffers : problem.syncSendBuffers) {
      buffers.resize(parts);
      for (auto& list : buffers) list.resize(nodes, 0.0);
    }
  }

  problem.SetRowPattern(maps.rows.start, maps.rows.items);

  problem.meshElementOwner = maps.elementOwner;
  problem.meshProcessElements = maps.processElements;

  problem.localNodeIndex = maps.localNodeIndex;
  problem.localIndexNodes = maps.localIndexNodes;
  problem.ghostSlotMaps.assign(parts, {});
  problem.ghostSlotNodes.assign(parts, {});
  problem.sendNodeSlots.assign(parts, {});
  problem.sendSlotMaps.assign(parts, {});
  problem.sendBuffers.assign(parts, {});
  for (std::size_t q = 0; q < parts; ++q) {
    const std::vector<int>& ghosts = maps.ghostNodes[q];
    for (std::size_t slot = 0; slot < ghosts.size(); ++slot) {
      problem.ghostSlotMaps[q][ghosts[slot]] = static_cast<int>(slot);
      problem.ghostSlotNodes[q][static_cast<int>(slot)] = ghosts[slot];
    }
    const std::vector<int>& sends = maps.sendNodes[q];
    for (std::size_t slot = 0; slot < sends.size(); ++slot) {
      problem.sendNodeSlots[q][sends[slot]] = static_cast<int>(slot);
      // Pairs the node's local index with its send slot. The index is not -1 here: a node to send
      // lies in some element, so its own row contains it and BuildExchangeMaps has marked it
      // local.
      problem.sendSlotMaps[q].emplace_back(
          static_cast<std::size_t>(maps.localNodeIndex[static_cast<std::size_t>(sends[slot])]),
          slot);
    }
    problem.sendBuffers[q].assign(sends.size(), 0.0);
  }
  SetSparseLayout(problem);
}

bool PartitionVolumeMesh(ParallelProblem& problem, const MeshArrays& mesh, MPI_Comm comm,
                         const MetisExchangeSettings& settings, int processListCount,
                         std::ostream& err) {
  // A count left by an earlier partition goes before the communicator's size, as
  // ApplyPartitionMaps stores partCount in the problem.
  const int partCount = problem.partCount >= 1 ? problem.partCount : CommSize(comm);
  // An entry {4, 7, 9, 12, 1} becomes the nodes {4, 7, 9, 12}; the trailing number would otherwise
  // enter the row pattern as a node.
  const IndexLists elementNodes = IndexLists::From(mesh.elements, 1);
  // HaloNodeLists looks up a list for each owned node, so a node without neighbours still needs an
  // empty one.
  IndexLists neighbours = IndexLists::From(mesh.nodeNeighbours);
  // A node past the neighbour lists (the lists not built yet) has no neighbours.
  while (neighbours.size() < mesh.nodeCount) neighbours.Append({});
  // Owners index the process lists, so there must be at least as many lists as parts.
  const int processLists = std::max({processListCount, partCount, 1});

  if (partCount == 1) {
    Barrier(comm);
    PartitionMaps maps =
        DeriveSinglePartMaps(mesh.nodeCount, elementNodes, neighbours, processLists);
    ApplyPartitionMaps(problem, maps);
    Barrier(comm);
    return true;
  }

  if (comm == MPI_COMM_NULL) {
    err << "The mesh cannot be split into " << partCount << " parts outside the compute processes."
        << std::endl;
    return false;
  }
  const std::vector<TetrahedronCorners> tets = PartitionerTetrahedra(mesh);
  MetisPartition partition;
  if (!ExchangeWithPartitioner(comm, settings, tets, mesh.nodeCount, partCount, partition, err)) {
    return false;
  }
  Barrier(comm);
  // meshElementOwner still holds the previous owners here. They are the fallback for elements
  // without a tetrahedron, so they must be read before ApplyPartitionMaps replaces them.
  const PartitionMaps maps = DerivePartitionMaps(
      mesh.nodeCount, elementNodes, neighbours, partition.nodePart, mesh.metisTetElement,
      partition.tetPart, problem.meshElementOwner, partCount, ParallelProblem::Me(), processLists);
  Barrier(comm);
  ApplyPartitionMaps(problem, maps);
  Barrier(comm);
  return true;
}

bool PartitionPicElements(ParallelProblem& problem, const MeshArrays& mesh,
                          const std::unordered_set<int>& excluded, MPI_Comm comm,
                          const MetisExchangeSettings& settings, int processListCount,
                          std::ostream& err) {
  const int partCount = problem.partCount >= 1 ? problem.partCount : CommSize(comm);
  const int elementCount = static_cast<int>(mesh.elements.size());
  if (partCount == 1) {
    // One part holds every element; no partitioner is needed.
    const std::vector<int> none(static_cast<std::size_t>(elementCount), 0);
    problem.picElementOwner = none;
    problem.picProcessElements = ProcessElementLists(none, std::max(processListCount, 1));
    return true;
  }
  if (comm == MPI_COMM_NULL) {
    err << "The particle region cannot be split outside the compute processes." << std::endl;
    return false;
  }
  std::vector<bool> excludedFlags(static_cast<std::size_t>(elementCount), false);
  for (const int e : excluded) {
    // Indices outside the mesh are ignored, as they would write past the flags.
    if (e >= 0 && e < elementCount) excludedFlags[static_cast<std::size_t>(e)] = true;
  }
  // written[k] is the mesh index of the k-th tetrahedron sent. If tetrahedra 0 and 3 remain,
  // tetPart[1] belongs to tetrahedron 3, so tets must be filled in this same order.
  const std::vector<int> written = PicTetrahedra(mesh.metisTetElement, excludedFlags);
  std::vector<TetrahedronCorners> tets;
  tets.reserve(written.size());
  for (const int t : written) {
    const auto& corners = mesh.metisTetrahedra[static_cast<std::size_t>(t)];
    tets.push_back({corners[0], corners[1], corners[2], corners[3]});
  }
  MetisPartition partition;
  if (!ExchangeWithPartitioner(comm, settings, tets, -1, partCount, partition, err)) return false;
  Barrier(comm);
  // An element with no tetrahedron sent keeps its owner from picElementOwner if that is in range,
  // else gets 0.
  PicPartition pic =
      DerivePicPartition(elementCount, mesh.metisTetElement, written, partition.tetPart,
                         problem.picElementOwner, std::max(processListCount, partCount));
  problem.picElementOwner = std::move(pic.elementOwner);
  problem.picProcessElements = std::move(pic.processElements);
  return true;
}

namespace {

// The cast succeeds only when the problem object is also a MeshArrays; otherwise the cause is
// printed and null returned.
const MeshArrays* MeshOf(const ParallelProblem& problem) {
  const auto* mesh = dynamic_cast<const MeshArrays*>(&problem);
  if (!mesh) std::cerr << "No volume mesh is held by the problem to be partitioned." << std::endl;
  return mesh;
}

}  // namespace

MetisExchangeSettings RunPartitionerSettings() {
  MetisExchangeSettings settings;
  settings.partitioner = LocatePartitioner();
  return settings;
}

bool ParallelProblem::PartitionMesh() {
  const MeshArrays* mesh = MeshOf(*this);
  int ok = mesh != nullptr;
  // Every compute process takes the same way, even when one of them holds no mesh.
  if (computeComm != MPI_COMM_NULL) {
    // The minimum is 0 as soon as one process lacks a mesh. Without this agreement the others
    // would enter the partition and wait in its collective calls for a process that had already
    // returned.
    MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, computeComm);
  }
  if (!ok) return false;
  return PartitionVolumeMesh(*this, *mesh, computeComm, RunPartitionerSettings(), worldSize,
                             std::cerr);
}

bool ParallelProblem::PartitionPicRegion(const std::unordered_set<int>& excludedElements) {
  const MeshArrays* mesh = MeshOf(*this);
  int ok = mesh != nullptr;
  if (computeComm != MPI_COMM_NULL) {
    MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, computeComm);
  }
  // Past this line mesh is not null, since this process's own flag went into the minimum.
  if (!ok) return false;
  return PartitionPicElements(*this, *mesh, excludedElements, computeComm, RunPartitionerSettings(),
                              worldSize, std::cerr);
}
