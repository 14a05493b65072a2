#pragma once
// Surf_I_Charge matching: face parents again after adaptive meshing, and the pairing of the
// volume mesh with the surface-charging mesh (which surface elements lie at which Surf_I_Charge
// nodes, which FEM nodes carry each surface element's corners, which boundary faces it covers).
// No communication: every process computes the same tables on its full copy of the meshes.

#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "core/MeshArrays.h"

// Empties faceParents to one 0 per boundary face and finds every face's parent again: faces of
// Surf_I_Charge boundaries among the elements of the dielectric layer volume, then of the
// conductor layer volume; all other faces in any volume. A face without a parent writes
// "problem in boundary (code 240613a) <boundary> <face>" and keeps parent 0 and its old normal.
void MatchSurfIChargeFacesAdapted(MeshArrays& mesh,
                                  const std::function<bool(int)>& isSurfIChargeBoundary,
                                  int layerDielectricVolume, int layerConductorVolume,
                                  std::ostream& log);

// The surface-charging mesh as the surface model holds it.
struct SurfaceMeshInput {
  NodeList surfaceNodes;                                // x, y, z per surface node
  std::vector<std::array<int, 3>> surfaceTriangles;     // 1-based surface node numbers per element
  std::map<int, std::vector<int>> surfaceNodeElements;  // 1-based node number -> its elements
};

struct SurfIChargeMatches {
  std::map<int, std::vector<int>> surfIChargeNodeElements;  // FEM node -> surface elements
  // Surface element -> the FEM node nearest to each corner, in corner order.
  std::unordered_map<int, std::vector<int>> surfaceElementFemNodes;
  std::unordered_map<int, int> faceSurfaceElement;  // boundary face -> surface element
};

// Index of the point of `candidates` nearest to `p` (squared distance; the first of equal
// distances wins); -1 when there are none.
int NearestPoint(const Point3& p, const NodeList& candidates);

// Pairs the meshes; `nodeBoundary` is node -> boundary index (-1 none), walked in node order.
// Only surfIChargeNodeElements is filled unless femFieldCoupling or picOn is set. Unmatched
// surface elements write "Error in Surf_I_Charge <t> Matching (code 011425a)" (corners not all
// found) or "(code 011425b)" (no boundary face on its corners). Maps are only appended to.
void MatchSurfaceMesh(const MeshArrays& mesh, const std::vector<int>& nodeBoundary,
                      const std::function<bool(int)>& isSurfIChargeBoundary,
                      const SurfaceMeshInput& surface, bool femFieldCoupling, bool picOn,
                      SurfIChargeMatches& matches, std::ostream& log);
