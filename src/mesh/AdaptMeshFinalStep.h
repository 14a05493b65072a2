#pragma once
// The last step of adaptive meshing: every structure derived from the mesh (node-element pairs,
// neighbours and spacing, partition, owned-node lists, element families, volumes, node materials,
// sources and areas, coefficient lists) brought back in line with the changed nodes and elements.

#include <ostream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "mesh/NodeTopology.h"

// `changedElements` are old elements whose node lists may have been rewritten, `newElements` the
// elements appended. mesh.nodeCount holds the node count from before the adaptation on entry and
// the new count on return. Five logged phases ("AdaptMesh Final Step k/5") with barriers on
// computeComm; `me` is this process's compute index and `processCount` the world size. `bodies`
// are the "Body" entries (source, material, further sources) per volume index; a new node's
// element whose volume has no entry writes "Error in Volume Numbers (code 6a)" and is skipped for
// its material and sources. Collective on computeComm. False on every process when the new mesh
// could not be partitioned (the cause is written to standard error where it was found).
bool AdaptMeshFinalStep(MeshArrays& mesh, ParallelProblem& problem, int me, int processCount,
                        const std::vector<int>& changedElements,
                        const std::vector<int>& newElements,
                        const std::vector<std::vector<int>>& bodies, std::ostream& log,
                        const ElementCoefficientOptions& options = {});
