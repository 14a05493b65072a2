/*
 * Finds the parent element of each boundary face again and links the volume mesh to the
 * surface-charging mesh by nearest-node searches. The matching first hands surface elements to the
 * boundary nodes. With field coupling or the particle model on, it then maps surface nodes to
 * volume nodes, turns triangles into volume-node triples, and looks for boundary faces lying on
 * those triples. Nearest means nearest at whatever distance, since no tolerance is applied.
 */
#include "mesh/SurfIChargeMatching.h"

#include <algorithm>
#include <cstddef>

void MatchSurfIChargeFacesAdapted(MeshArrays& mesh,
                                  const std::function<bool(int)>& isSurfIChargeBoundary,
                                  int layerDielectricVolume, int layerConductorVolume,
                                  std::ostream& log) {
  const int faces = static_cast<int>(mesh.boundaryFaces.size());
  mesh.faceParents.assign(static_cast<std::size_t>(faces), 0);
  // FindFaceParent writes the normal in place: a face met for the first time needs an entry.
  if (static_cast<int>(mesh.faceNormals.size()) < faces) {
    mesh.faceNormals.resize(static_cast<std::size_t>(faces), Point3{0.0, 0.0, 0.0});
  }
  for (int i = 0; i < faces; ++i) {
    // The last entry of a boundary face is its boundary index; the entries before it are its
    // nodes.
    const int b = mesh.boundaryFaces[static_cast<std::size_t>(i)].back();
    bool found = false;
    if (isSurfIChargeBoundary(b)) {
      // The conductor layer is searched only when the dielectric layer holds no parent, so the
      // dielectric wins where both would match.
      found = mesh.FindFaceParent(i, layerDielectricVolume) ||
              mesh.FindFaceParent(i, layerConductorVolume);
    } else {
      found = mesh.FindFaceParent(i, -1);
    }
    if (!found)
      log << "problem in boundary (code 240613a)"
          << " " << b << " " << i << '\n';
  }
}

int NearestPoint(const Point3& p, const NodeList& candidates) {
  int nearest = -1;
  double best = 0.0;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const double dx = candidates[k][0] - p[0], dy = candidates[k][1] - p[1],
                 dz = candidates[k][2] - p[2];
    const double d = dx * dx + dy * dy + dz * dz;
    // The first candidate is taken whatever its distance, so the starting value of best is never
    // compared. The strict comparison keeps the earlier of two equal points.
    if (nearest < 0 || d < best) {
      nearest = static_cast<int>(k);
      best = d;
    }
  }
  return nearest;
}

void MatchSurfaceMesh(const MeshArrays& mesh, const std::vector<int>& nodeBoundary,
                      const std::function<bool(int)>& isSurfIChargeBoundary,
                      const SurfaceMeshInput& surface, bool femFieldCoupling, bool picOn,
                      SurfIChargeMatches& matches, std::ostream& log) {
  // The smaller of both counts keeps the index valid when the boundary list and the mesh differ in
  // length.
  const int boundedNodes = std::min<int>(static_cast<int>(nodeBoundary.size()), mesh.nodeCount);
  for (int n = 0; n < boundedNodes; ++n) {
    const int b = nodeBoundary[static_cast<std::size_t>(n)];
    if (b < 0 || !isSurfIChargeBoundary(b)) continue;
    const int s = NearestPoint(mesh.nodes[static_cast<std::size_t>(n)], surface.surfaceNodes);
    if (s < 0) continue;
    // NearestPoint counts from 0 but the map keys count from 1: index 4 looks up node 5.
    const auto found = surface.surfaceNodeElements.find(s + 1);
    if (found == surface.surfaceNodeElements.end()) continue;
    auto& list = matches.surfIChargeNodeElements[n];
    list.insert(list.end(), found->second.begin(), found->second.end());
  }
  if (!femFieldCoupling && !picOn) return;

  std::vector<int> femNodeOf(surface.surfaceNodes.size(), -1);
  // Each surface node is compared with all mesh nodes, so the cost grows with the product of both
  // counts.
  for (std::size_t s = 0; s < surface.surfaceNodes.size(); ++s) {
    femNodeOf[s] = NearestPoint(surface.surfaceNodes[s], mesh.nodes);
  }
  const int triangles = static_cast<int>(surface.surfaceTriangles.size());
  for (int t = 0; t < triangles; ++t) {
    // The entry is created even when no corner is found, so the check below sees a short list.
    // Corners are appended: entries left from an earlier call would push the count past three.
    auto& corners = matches.surfaceElementFemNodes[t];
    for (const int m : surface.surfaceTriangles[static_cast<std::size_t>(t)]) {
      // A corner number outside the surface nodes has no FEM node: the element stays short and
      // is reported below instead of being read outside the table.
      if (m < 1 || m > static_cast<int>(femNodeOf.size()) || femNodeOf[m - 1] < 0) continue;
      corners.push_back(femNodeOf[static_cast<std::size_t>(m - 1)]);
    }
  }
  for (int t = 0; t < triangles; ++t) {
    const std::vector<int>& corners = matches.surfaceElementFemNodes[t];
    if (corners.size() != 3) {
      log << "Error in Surf_I_Charge " << t << " "
          << "Matching (code 011425a)" << '\n';
      continue;
    }
    // Looking at the faces of the first corner is enough, because a face with three distinct nodes
    // that is covered by three corners contains each of them. If two corners share one volume
    // node, such a face cannot be covered and the triangle is reported as unlinked.
    const int a = corners[0];
    bool linked = false;
    if (a < static_cast<int>(mesh.nodeBoundaryFaces.size())) {
      for (const auto& [face, vertex] : mesh.nodeBoundaryFaces[static_cast<std::size_t>(a)]) {
        (void)vertex;
        const std::vector<int>& entry = mesh.boundaryFaces[static_cast<std::size_t>(face)];
        // The range stops before the last entry, which is the boundary index and not a node.
        const bool covered = std::all_of(entry.begin(), entry.end() - 1, [&](int node) {
          return std::find(corners.begin(), corners.end(), node) != corners.end();
        });
        if (covered) {
          // When several triangles cover one face, the last one visited keeps it.
          matches.faceSurfaceElement[face] = t;
          linked = true;
        }
      }
    }
    if (!linked)
      log << "Error in Surf_I_Charge " << t << " "
          << "Matching (code 011425b)" << '\n';
  }
}
