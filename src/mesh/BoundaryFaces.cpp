/*
 * Derives geometry from the nodes, faces and elements already in MeshArrays and stores it back
 * there. A face or element entry ends with its boundary or volume index, so the code splits that
 * number off before treating the rest as nodes. BuildSheathFaces and ComputeFaceAreas file their
 * results by position in `picElements`, so both need the same list in the same order for the
 * positions to agree.
 */
#include "mesh/BoundaryFaces.h"

#include <string>

#include "core/Log.h"
#include "core/ParticleGeometryVersion.h"

void MatchSurfIChargeFaces(MeshArrays& mesh, const std::function<bool(int)>& isSurfIChargeBoundary,
                           int vacuumVolume, std::ostream& log) {
  const std::size_t faces = mesh.boundaryFaces.size();
  RepeatedMessage noParent(log, "problem in boundary (code 230325a) ");
  mesh.faceNormals.resize(faces, Point3{0.0, 0.0, 0.0});
  mesh.faceParents.resize(faces, -1);
  for (std::size_t i = 0; i < faces; ++i) {
    const std::vector<int>& face = mesh.boundaryFaces[i];
    const int boundary = face.back();
    // The predicate is tested first because calling an empty std::function throws.
    const int volume = isSurfIChargeBoundary && isSurfIChargeBoundary(boundary) ? vacuumVolume : -1;
    if (!mesh.FindFaceParent(static_cast<int>(i), volume)) {
      noParent.Write(std::to_string(i));
    }
    // Runs for a face without parent too, so that areas and faces keep the same index.
    mesh.faceAreas.push_back(
        TriangleArea(mesh.nodes[face[0]], mesh.nodes[face[1]], mesh.nodes[face[2]]));
  }
}

void BuildSheathFaces(MeshArrays& mesh, const std::vector<int>& picElements) {
  mesh.picElementFaces.clear();
  mesh.picElementFaces.resize(picElements.size());
  for (std::size_t k = 0; k < picElements.size(); ++k) {
    const std::vector<int>& entry = mesh.elements[picElements[k]];
    const std::vector<int> elementNodes(entry.begin(), entry.end() - 1);
    mesh.picElementFaces[k] = ElementAreaTriangles(elementNodes);
  }
}

void ComputeFaceAreas(MeshArrays& mesh, const std::vector<int>& picElements) {
  mesh.elementSubTetrahedra.clear();
  mesh.elementSubTetrahedra.resize(picElements.size());
  // The index must reach the largest listed element before the next loop writes into it unchecked.
  for (const int e : picElements) {
    if (static_cast<std::size_t>(e) >= mesh.elementLocalIndex.size()) {
      mesh.elementLocalIndex.resize(static_cast<std::size_t>(e) + 1, -1);
    }
  }
  for (std::size_t p = 0; p < picElements.size(); ++p) {
    const int e = picElements[p];
    mesh.elementLocalIndex[static_cast<std::size_t>(e)] = static_cast<int>(p);
    const std::vector<int>& entry = mesh.elements[e];
    const std::vector<int> elementNodes(entry.begin(), entry.end() - 1);
    const auto& split = TetrahedralSplit::ForNodeCount(static_cast<int>(elementNodes.size()));
    auto& records = mesh.elementSubTetrahedra[p];
    records.reserve(split.size());
    for (const auto& local : split) {
      records.push_back(SubTetrahedron::Make(elementNodes, local, mesh.nodes));
    }
  }
  // Comes last, when the records and positions are complete.
  ParticleGeometryChanged();
}
