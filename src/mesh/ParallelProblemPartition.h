#pragma once
// The partition of the volume mesh on a ParallelProblem: runs the partitioner exchange (or gives
// everything to the one compute process), derives the maps with the plain functions of
// PartitionMaps.h and stores them in the problem's members. ParallelProblem::PartitionMesh and
// PartitionPicRegion are these functions on the global object with the partitioner found beside
// the executable.

#include <mpi.h>

#include <ostream>
#include <unordered_set>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "mesh/MetisExchange.h"
#include "mesh/PartitionMaps.h"

// Stores the maps of `maps` (derived for this process's part) in the problem: nodePart,
// nodeOwner, ownedNodes, haloNodes, the four position maps, the row pattern, meshElementOwner,
// meshProcessElements and the exchange maps (local indices, ghost and send slots, sendBuffers);
// with more than one part the whole-vector syncSendBuffers are sized to the node count as well.
// Points the sparse-matrix layout at the problem.
void ApplyPartitionMaps(ParallelProblem& problem, const PartitionMaps& maps);

// The whole partition of `mesh` for `problem`, collective over `comm` (MPI_COMM_NULL only with one
// part). partCount below 1 takes the size of `comm` (1 without one). With one part no partitioner
// runs. meshProcessElements gets one list per world process (`processListCount`, at least one
// per part). False on every process of `comm`, members untouched, when the partitioner fails or its
// results are unusable; the failing process writes the cause to `err`.
bool PartitionVolumeMesh(ParallelProblem& problem, const MeshArrays& mesh, MPI_Comm comm,
                         const MetisExchangeSettings& settings, int processListCount,
                         std::ostream& err);

// The partitioner of a run: partnmesh beside the executable, else on PATH, working directory.
MetisExchangeSettings RunPartitionerSettings();

// The particle model's element partition over the elements not in `excluded`: writes only
// picElementOwner and picProcessElements (one list per process of the world, `processListCount`).
// With one part every element goes to part 0 without a partitioner. Collective over `comm`;
// false on every process when the partitioner fails.
bool PartitionPicElements(ParallelProblem& problem, const MeshArrays& mesh,
                          const std::unordered_set<int>& excluded, MPI_Comm comm,
                          const MetisExchangeSettings& settings, int processListCount,
                          std::ostream& err);
