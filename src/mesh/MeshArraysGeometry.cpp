/*
 * Answers geometric and integral queries on the mesh tables and ties boundary faces to the volume
 * elements behind them. The shape of an element or face is read from the length of its node entry;
 * the integrals then go to the object of that shape, while volumes, areas and centroids are worked
 * out from node coordinates or forwarded to free functions. The integral queries need the shape
 * objects and familyIndex to be built beforehand. FindFaceParent is the one method here that
 * writes to the mesh: it searches the elements around a face's first node and records normal,
 * parent and boundary.
 */
#include <cmath>

#include "core/Log.h"
#include "core/MeshArrays.h"

namespace {

// The last slot of an entry holds its volume or boundary number, so nine values mean eight nodes.
// An empty entry gives -1, which matches no shape and ends in the callers' fallbacks.
int NodeCountOf(const std::vector<int>& entry) { return static_cast<int>(entry.size()) - 1; }

}  // namespace

// familyIndex turns the mesh-wide element number into the number within its own shape, which is
// what the shape objects expect. The element must be a valid index; an unknown node count is
// logged and contributes 0.
double MeshArrays::ElementMass(int a, int b, int element) const {
  const int n = NodeCountOf(elements[element]);
  if (n == 4) return tetrahedra->MassIntegral(familyIndex[tetrahedronKind][element], a, b);
  if (n == 6) return prisms->MassIntegral(familyIndex[prismKind][element], a, b);
  if (n == 8) return hexahedra->MassIntegral(familyIndex[hexahedronKind][element], a, b);
  *logStream << "volume element "
             << "not recognized (code 18l)" << '\n';
  return 0.0;
}

double MeshArrays::ElementShapeGrad(int n, int m, int k, int element) const {
  const int count = NodeCountOf(elements[element]);
  if (count == 4) {
    return tetrahedra->ShapeGradIntegral(familyIndex[tetrahedronKind][element], n, m, k);
  }
  if (count == 6) return prisms->ShapeGradIntegral(familyIndex[prismKind][element], n, m, k);
  if (count == 8) {
    return hexahedra->ShapeGradIntegral(familyIndex[hexahedronKind][element], n, m, k);
  }
  *logStream << "volume element "
             << "not recognized (code 18j)" << '\n';
  return 0.0;
}

double MeshArrays::ElementGradGrad(int a, int b, int i, int j, int element) const {
  const int n = NodeCountOf(elements[element]);
  if (n == 4) {
    return tetrahedra->GradGradIntegral(familyIndex[tetrahedronKind][element], a, b, i, j);
  }
  if (n == 6) return prisms->GradGradIntegral(familyIndex[prismKind][element], a, b, i, j);
  if (n == 8) {
    return hexahedra->GradGradIntegral(familyIndex[hexahedronKind][element], a, b, i, j);
  }
  *logStream << "volume element "
             << "not recognized (code 18j)" << '\n';
  return 0.0;
}

double MeshArrays::FaceMass(int a, int b, int face) const {
  const int n = NodeCountOf(boundaryFaces[face]);
  if (n == 4) return a == b ? faceAreas[face] * 0.25 : faceAreas[face] * 0.125;
  // Triangles are looked up by the face number itself, without a family index.
  if (n == 3) return boundaryTriangles->FaceMassIntegral(face, a, b);
  return 0.0;
}

double MeshArrays::TetrahedronVolume(int a, int b, int c, int d) const {
  // The leading :: reaches the free function; the bare name would find this member, which takes
  // node indices instead of points.
  return ::TetrahedronVolume(nodes[a], nodes[b], nodes[c], nodes[d]);
}

double MeshArrays::ElementVolume(int e) const {
  if (e < 0 || e >= static_cast<int>(elements.size())) {
    *logStream << "index error in volume call" << '\n';
    return 0.0;
  }
  const std::vector<int>& n = elements[e];
  // The sizes include the trailing volume number: 9 is a hexahedron, 7 a prism and 5 a
  // tetrahedron.
  switch (n.size()) {
    case 9: {
      // Five tetrahedra, exact for a hexahedron with planar faces.
      const double v =
          TetrahedronVolume(n[0], n[4], n[5], n[7]) + TetrahedronVolume(n[0], n[2], n[3], n[7]) +
          TetrahedronVolume(n[0], n[2], n[5], n[7]) + TetrahedronVolume(n[0], n[1], n[2], n[5]) +
          TetrahedronVolume(n[2], n[5], n[6], n[7]);
      // The floor keeps a hexahedron's volume above zero for callers that divide by it. In a unit
      // cube the four corner tetrahedra hold 1/6 each and the middle one (0, 2, 5, 7) holds 1/3,
      // which gives 1.
      return v > 0.0 ? v : 1e-20;
    }
    case 7: {
      // The prism volume comes from its family; before the topology has built it there is none.
      const auto& index = familyIndex[prismKind];
      if (!prisms || e >= static_cast<int>(index.size()) || index[e] < 0) return 0.0;
      return prisms->Volume(index[e]);
    }
    case 5:
      return TetrahedronVolume(n[0], n[1], n[2], n[3]);
    default:
      return 0.0;
  }
}

double MeshArrays::ElementArea(int mode, const std::vector<int>& elementNodes) const {
  return ::ElementArea(mode, elementNodes, nodes, *logStream);
}

std::vector<std::array<int, 3>> MeshArrays::ElementFaceTriangles(
    const std::vector<int>& elementNodes) const {
  return ::ElementFaceTriangles(elementNodes, *logStream);
}

Point3 MeshArrays::ElementCentroid(int element) const {
  return ::ElementCentroid(elements[element], nodes);
}

namespace {

// Faces tested by FindFaceParent in order: the face's nodes (-1 fills a triangle) and the three
// local nodes A, B, C of its normal (P_B - P_A) x (P_C - P_A), which points into the element.
struct ParentFace {
  std::array<int, 4> nodes;
  int a, b, c;
};

// On a unit cube the first row gives (0,1,0) x (-1,0,0) = (0,0,1), up from the bottom face into
// the element. Reordering a, b, c can flip the normal, while the order within nodes does not
// matter.
const std::vector<ParentFace> hexahedronFaces = {{{0, 1, 2, 3}, 1, 2, 0}, {{1, 2, 6, 5}, 1, 5, 2},
                                                 {{0, 3, 7, 4}, 3, 7, 0}, {{3, 2, 6, 7}, 2, 6, 3},
                                                 {{0, 1, 5, 4}, 0, 4, 1}, {{4, 5, 6, 7}, 6, 5, 7}};
const std::vector<ParentFace> prismFaces = {{{0, 1, 2, -1}, 1, 2, 0},
                                            {{3, 4, 5, -1}, 5, 4, 3},
                                            {{1, 4, 5, 2}, 4, 5, 1},
                                            {{0, 2, 5, 3}, 2, 5, 0},
                                            {{0, 3, 4, 1}, 3, 4, 0}};
const std::vector<ParentFace> tetrahedronFaces = {{{0, 1, 3, -1}, 1, 0, 3},
                                                  {{1, 2, 3, -1}, 1, 3, 2},
                                                  {{0, 1, 2, -1}, 0, 1, 2},
                                                  {{0, 2, 3, -1}, 0, 2, 3}};

}  // namespace

// Takes the first element around the face's first node that has a matching side; a negative volume
// accepts elements of every volume. When it returns false, nothing has been written.
bool MeshArrays::FindFaceParent(int face, int volume) {
  const std::vector<int>& entry = boundaryFaces[face];
  const int faceNodes = static_cast<int>(entry.size()) - 1;
  if (faceNodes < 3) return false;
  // Three corners are enough, because no two sides of an element share three nodes. A triangle cut
  // from a quadrilateral therefore still matches the four-node side it lies on.
  const int f = entry[0], g = entry[1], h = faceNodes >= 4 ? entry[3] : entry[2];
  const int boundary = entry.back();
  if (f < 0 || f >= static_cast<int>(nodeElements.size()) || nodeElements[f].empty()) {
    return false;
  }
  for (const auto& [element, vertex] : nodeElements[f]) {
    (void)vertex;
    const std::vector<int>& e = elements[element];
    if (volume >= 0 && e.back() != volume) continue;
    const std::vector<ParentFace>* faces = nullptr;
    switch (e.size() - 1) {
      case 8:
        faces = &hexahedronFaces;
        break;
      case 6:
        faces = &prismFaces;
        break;
      case 4:
        faces = &tetrahedronFaces;
        break;
      default:
        // Leaves the switch and moves on to the next element of the node.
        continue;
    }
    for (const ParentFace& pf : *faces) {
      auto holds = [&](int node) {
        for (int k : pf.nodes) {
          // The -1 filler of a triangular side must be skipped before it is used as an index into
          // e.
          if (k >= 0 && e[k] == node) return true;
        }
        return false;
      };
      if (!holds(f) || !holds(g) || !holds(h)) continue;
      const Point3& pa = nodes[e[pf.a]];
      const Point3& pb = nodes[e[pf.b]];
      const Point3& pc = nodes[e[pf.c]];
      const Point3 u{pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
      const Point3 v{pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
      Point3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double scale = std::sqrt(1.0 / (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
      for (double& x : n) x *= scale;
      faceNormals[face] = n;
      faceParents[face] = element;
      // An element with several boundary faces keeps the boundary of the face handled last.
      layerElementBoundary[element] = boundary;
      return true;
    }
  }
  return false;
}
