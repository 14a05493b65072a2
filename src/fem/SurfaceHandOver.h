#pragma once
// The field solver's side of the coupling with surface charging: the normal field and mean
// potential it hands each surface element, and in FEMSOLVER mode (surface charging solved by the
// finite elements) the range of the surface potentials, the normal field at the surface nodes and
// the limiter of the dielectric surface potentials.

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/MeshArrays.h"
#include "core/MeshTypes.h"
#include "core/ParallelProblem.h"
#include "core/SurfaceMaterial.h"
#include "fem/SurfaceFieldCoupling.h"

// The surface mesh and the tables that tie it to the volume mesh.
struct SurfaceMeshView {
  const NodeList& surfaceNodes;
  const std::vector<std::array<int, 3>>& surfaceTriangles;  // 1-based corners
  const std::vector<std::shared_ptr<SurfaceMaterial>>& materials;
  const std::unordered_map<int, int>& layerNodeMap;  // surface node -> outermost layer node
  const ElementList& boundaryFaces;                  // nodes, then the boundary index
};

// The node field and potential of the field solver.
struct FemNodeFields {
  const std::vector<std::vector<double>>& eField;  // x, y, z
  const std::vector<double>& potential;
  bool fieldsOff = false;
};

bool IsConductorElement(const SurfaceMeshView& mesh, int element);
// The outward unit normal of surface element s (zero for a corner outside the node list).
std::array<double, 3> SurfaceElementNormal(const SurfaceMeshView& mesh, int element);
// n . E at FEM node `node`; 0 with the fields off.
double SurfaceNormalField(const SurfaceMeshView& mesh, const FemNodeFields& fields, int node,
                          int element);
// The three nodes of element s's boundary face (empty without a face), mapped to their layer node
// when `mapLayers` and the map has them.
std::vector<int> ElementFaceNodes(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                                  int element, bool mapLayers);

// The largest outward normal field (>= 0) over the element's FEM nodes, and through `mean` the sum
// of their potentials over 3. Nodes move to their layer node on dielectrics, and on conductors
// while nothing is lit. With the fields off, or without nodes, 0 and `mean` untouched.
double SurfaceElementValues(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                            const FemNodeFields& fields, int element, double& mean);

// Where the craft's surface meets the field solver's mesh, seen from the vacuum: the FEM nodes of
// the surface elements' faces (ascending), each node's share of the surface area (a third of each
// face around it), the volumes that lie on the outward side of the node's faces, and per surface
// element the positions of its face nodes in `nodes` (empty without a face). A craft whose own
// volume is meshed has elements on both sides of its surface: only the outward side's count.
struct VacuumSide {
  std::vector<int> nodes;
  std::vector<double> area;
  std::vector<std::vector<int>> volumes;  // per node, ascending
  std::vector<std::vector<int>> elementNodes;
};
VacuumSide FindVacuumSide(const SurfaceMeshView& mesh, const SurfaceFieldCoupling& coupling,
                          const MeshArrays& volume);

// This process's share of each vacuum-side node's flux: over its owned rows, the stiffness row of
// the node over the elements of its vacuum volumes times the potential. Summed over the processes
// and divided by the node's area it is the normal field (positive out of the craft) that holds
// Gauss's law at the surface: without charge in the vacuum, the row is the field integrated
// against the node's shape function over the surface.
std::vector<double> VacuumSideFlux(const VacuumSide& side, const MeshArrays& volume,
                                   const ParallelProblem& problem,
                                   const std::vector<double>& potential, int me);

// Per surface element: the mean of its face nodes' fields (flux over area); `has` tells the
// elements that have a face.
std::vector<double> VacuumSideElementFields(const VacuumSide& side, const std::vector<double>& flux,
                                            std::vector<char>& has);

// The hand-over after a field step (root only). Ordinary mode: the histories move on, every
// element gets its normal field and mean potential, and inwardFieldOnly stays 1 only while no
// element has an outward field; each element with FEM nodes gets the signed normal field at its
// face (faceNormalField). FEMSOLVER mode: the smallest, largest and mean potential over the
// surface-face nodes (the mean 0 without surface elements).
// `vacuumFields` (ordinary mode, per element, with `hasVacuumField`) replaces an element's normal
// field by its vacuum side's; the potentials the surface held are handed back with the fields.
void HandOverSurfacePotentials(const SurfaceMeshView& mesh, SurfaceFieldCoupling& coupling,
                               const FemNodeFields& fields, bool femSolver,
                               const std::vector<double>* vacuumFields = nullptr,
                               const std::vector<char>* hasVacuumField = nullptr);
