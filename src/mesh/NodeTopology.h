#pragma once
// Node topology: the element families, boundary-face lists and face objects, element and node
// volumes, node neighbours and spacing, the owned-node element lists and the element coefficient
// lists, derived from the mesh read from charge.pts, charge.elmt and charge.bnd. Every process
// computes the same global arrays; only ownedNodeElements, ownedNodeVertices and the coefficient
// lists depend on the nodes this process owns.
//
// The single steps are plain functions of the mesh arrays so that tests and benchmarks can run
// them without the global object; RunNodeNeighbors and RunRebuildNodeNeighbors are the logged,
// collective sequences behind femCharge::NodeNeighbors and RebuildNodeNeighbors.

#include <ostream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"

// Step 1: familyElements and familyIndex by entry length (9, 7, 5); any other length writes
// "problem in element (code 51d)". The lists are appended to. Then builds the three families.
void BuildElementFamilies(MeshArrays& mesh, std::ostream& log);
// Step 2: quadFaceList (entries of length 5) and triangleFaceList (length 4), appended to; any
// other length writes "problem in element (code 52d)".
void BuildBoundaryFaceLists(MeshArrays& mesh, std::ostream& log);
// Step 3: quadFaces and boundaryTriangles on the face lists.
void BuildFaceObjects(MeshArrays& mesh);
// Step 4: elementVolumes (ElementVolume of every element), nodeVolume (mean over the node's
// element pairs; 0 for a node without elements) and nodeShapeVolume (the integral of the node's
// shape function over its elements: a quarter of a tetrahedron's volume, the row sum of the
// family's mass integrals for a prism or hexahedron, so the families must fit the nodes).
void ComputeVolumes(MeshArrays& mesh);
// The integral of the shape function of local vertex a over element e: its share of
// nodeShapeVolume, the volume a node density stands for within the element. Needs the volumes and
// the element families.
double ShapeVolume(const MeshArrays& mesh, int e, int a);
// Step 5: nodeNeighbours (distinct nodes of the node's elements in the order first met, itself
// included) and nodeSpacing (shortest distance to one of them, 1e20 when there is none).
void ComputeNodeNeighbours(MeshArrays& mesh);
// Step 7: ownedNodeElements and ownedNodeVertices for the owned-node list `owned`.
void BuildOwnedNodeElements(MeshArrays& mesh, const std::vector<int>& owned);

struct ElementCoefficientOptions {
  // An "Analytic" current source, an EM-wave boundary or a velocity source: the per-element node
  // vectors are sized as well.
  bool nodeVectors = false;
};

// The seven coefficient lists for the owned-node list `owned`: for every owned node i, every
// element e of its ownedNodeElements entry and every node l of e, in this nesting with one
// running index: GradGrad x, y, z (i, l), Mass (i, l) and ShapeGrad x, y, z (i, l). Also sizes
// elementNodeWeights (and the node vectors when asked). An element of another length writes
// "volume element " "not recognized (code 18l)" and contributes zeros.
void BuildElementCoefficients(MeshArrays& mesh, const std::vector<int>& owned,
                              const ElementCoefficientOptions& options = {});

// The seven logged steps ("Step k/7") with their barriers on computeComm, the mesh partition
// (step 6, PartitionVolumeMesh with the run's partitioner; `processCount` world processes) and the
// coefficient lists; ends with "Leaving femCharge::NodeNeighbors()". Collective on computeComm.
// `me` is this process's compute index, which selects its owned-node list (a process off the main
// host makes it differ from the world rank). False on every compute process when the partition
// failed: the cause is on the standard error stream, the log says the run stops, and the later
// steps are not run.
bool RunNodeNeighbors(MeshArrays& mesh, ParallelProblem& problem, int me, int processCount,
                      std::ostream& log, const ElementCoefficientOptions& options = {});
// After nodes moved: new families and face objects on the kept lists, volumes, spacings and the
// coefficient lists ("Step k/4") of compute index `me`. Collective on computeComm.
void RunRebuildNodeNeighbors(MeshArrays& mesh, ParallelProblem& problem, int me, std::ostream& log,
                             const ElementCoefficientOptions& options = {});

// nodeMaterials and nodeSources from the Body entries (source, material, further sources) of the
// volumes of each node's elements; a volume index without a Body entry writes "Error in Volume "
// "Numbers (code 6a)" per node-element pairing.
void NodeMatForce(MeshArrays& mesh, const std::vector<std::vector<int>>& bodies, std::ostream& log);
// nodeAreaX/Y/Z: per node the mean of its elements' ElementArea values (appended).
void NodeAreas(MeshArrays& mesh);

// The "System Volume Information" block: total and per deck volume (bodyCount of them). Leaves
// the log stream in scientific notation with precision 4.
void PrintVolumeInformation(const MeshArrays& mesh, int bodyCount, std::ostream& log);

// Barrier on computeComm where this process has one.
void MeshBarrier();
