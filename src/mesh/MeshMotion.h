#pragma once
// Mesh motion: chosen volumes grow or shrink during the run. One motion event scales the nodes of
// the moving volumes about the coordinate origin by per-axis factors (events compound) and
// recomputes every geometric quantity that depends on node positions; the topology (elements,
// node lists, neighbours, partition) stays. The steps are plain functions of the mesh arrays so
// that tests can run them without the global object; MoveMesh (MeshMotionSeams.h) runs them on the
// global object together with the volume-mesh context, the particles and the field solver's
// matrices.

#include <functional>
#include <ostream>
#include <span>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "mesh/NodeTopology.h"

// x_i = sx x_i, y_i = sy y_i, z_i = sz z_i for every node of `movingNodes`; an index outside the
// node list is ignored.
void ScaleMovingNodes(NodeList& nodes, const std::vector<int>& movingNodes, const Point3& factors);

// Empties elementAreaX/Y/Z and appends ElementArea in modes 1, 2 and 3 for every element of 4, 6
// or 8 nodes, with the node list the element reader hands over (a prism's six nodes followed by
// the sixth twice). Elements of another length append nothing.
void RecomputeElementAreas(MeshArrays& mesh, std::ostream& log);

// Empties nodeAreaX/Y/Z and refills them with the mean of each node's element areas (0 for a node
// without elements).
void RecomputeNodeAreas(MeshArrays& mesh);

// What the geometry rebuild needs of the deck and of this process.
struct MeshMotionContext {
  // Whether a boundary index carries "Surf_I_Charge": its faces find their parent in the vacuum
  // volume only.
  std::function<bool(int)> isSurfIChargeBoundary;
  int vacuumVolume = 0;
  // This process's compute index: its owned-node list and particle-model element list.
  int me = 0;
  ElementCoefficientOptions coefficients;
};

// One motion event on the mesh arrays, in this order: the moving nodes scaled, the element areas,
// the boundary faces' areas, normals and parents (faceAreas emptied first), the families,
// volumes, spacings and coefficient lists (RunRebuildNodeNeighbors, collective on computeComm),
// the node areas, and the sub-tetrahedra of this process's particle-model elements.
void MoveMeshArrays(MeshArrays& mesh, ParallelProblem& problem, const std::vector<int>& movingNodes,
                    const Point3& factors, const MeshMotionContext& context, std::ostream& log);

// The particle store as mesh motion sees it: per particle its element (-1 outside the mesh) and
// position, live in [first, end).
struct MotionParticles {
  std::span<const int> element;
  std::span<double> x, y, z;
  int first = 0;
  int end = 0;
};

// Scales the position of every live particle whose element lies in a volume for which
// `isMovingVolume` holds. A particle outside the mesh (element -1), or with an element index
// outside the element list, stays where it is; so does a live range past the arrays' end.
void ScaleParticlesInMovingVolumes(const MotionParticles& particles, const ElementList& elements,
                                   const std::function<bool(int)>& isMovingVolume,
                                   const Point3& factors);
