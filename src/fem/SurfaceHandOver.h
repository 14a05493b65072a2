#pragma once
// The field solver's side of the coupling with surface charging: the normal field and mean
// potential it hands each surface element, and in FEMSOLVER mode (surface charging solved by the
// finite elements) the range of the surface potentials, the normal field at the surface nodes and
// the limiter of the dielectric surface potentials.

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/MeshTypes.h"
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

// The hand-over after a field step (root only). Ordinary mode: the histories move on, every
// element gets its normal field and mean potential, and inwardFieldOnly stays 1 only while no
// element has an outward field; each element with FEM nodes gets the signed normal field at its
// face (faceNormalField). FEMSOLVER mode: the smallest, largest and mean potential over the
// surface-face nodes (the mean 0 without surface elements).
void HandOverSurfacePotentials(const SurfaceMeshView& mesh, SurfaceFieldCoupling& coupling,
                               const FemNodeFields& fields, bool femSolver);
