#pragma once
// Geometric kernels of single elements and faces: triangle areas, tetrahedron volumes, the
// axis-weighted face areas of an element, its face triangles and centroid, and the fixed split of
// prisms and hexahedra into tetrahedra with the records the particle model locates points in.

#include <array>
#include <ostream>
#include <span>
#include <vector>

#include "core/MeshTypes.h"

// Area of the triangle p0 p1 p2 by Heron's formula on its three side lengths.
double TriangleArea(const Point3& p0, const Point3& p1, const Point3& p2);

// |(A - D) . ((B - D) x (C - D))| / 6: never negative, whatever the node order.
double TetrahedronVolume(const Point3& a, const Point3& b, const Point3& c, const Point3& d);

// (b - a) x (c - a) scaled to unit length; the order of the points decides the direction.
Point3 TriangleUnitNormal(const Point3& a, const Point3& b, const Point3& c);

// Sum over the element's face triangles of area x |component of the unit normal| along x (mode
// 1), y (mode 2) or z (mode 3; any other mode counts as 1). The node list is the element's node
// indices: 4 a tetrahedron, 8 a hexahedron, 6 a prism. Any other length writes "error in
// ElementArea: code 91p" to `log` and gives 1.0.
double ElementArea(int mode, const std::vector<int>& elementNodes, const NodeList& nodes,
                   std::ostream& log);

// ElementArea in modes 1, 2 and 3 at once (x, y, z), each bit for bit as ElementArea gives it; a
// node list of another length writes the error once and gives 1.0 for each.
std::array<double, 3> ElementAreas(std::span<const int> elementNodes, const NodeList& nodes,
                                   std::ostream& log);

// The element's faces as node triangles in a fixed orientation (global node indices). A node list
// of another length than 4, 6 or 8 writes "error in ElementArea: code 91p" and gives no triangle.
std::vector<std::array<int, 3>> ElementFaceTriangles(const std::vector<int>& elementNodes,
                                                     std::ostream& log);

// The triangles of ElementArea's table mapped through the element's nodes (4, 8 or 6 nodes); an
// empty list for any other node count.
std::vector<std::array<int, 3>> ElementAreaTriangles(const std::vector<int>& elementNodes);

// Mean of the coordinates of the element's nodes (the entry without its trailing volume index).
Point3 ElementCentroid(const std::vector<int>& elementEntry, const NodeList& nodes);

// The fixed split of an element into tetrahedra, as positions V0 ... V3 in its node list. The same
// quadruples, in the same order, serve the partitioning input and the particle-model records.
struct TetrahedralSplit {
  static const std::vector<std::array<int, 4>>& ForNodeCount(int nodeCount);
};

// One tetrahedron of an element's split.
struct SubTetrahedron {
  std::array<Point3, 4> normals{};    // unit normal of the face opposite vertex k (outward when
                                      // the sub-tetrahedron is positively oriented)
  std::array<double, 4> sideAreas{};  // area of the face opposite vertex k
  Point3 centroid{};
  double tripleVolume = 0.0;           // three times the volume
  std::array<int, 4> vertices{};       // global node indices V0 ... V3
  std::array<int, 4> localVertices{};  // positions of V0 ... V3 in the element's node list

  // Fills the record for the local positions `local` of an element with global nodes
  // `elementNodes`.
  static SubTetrahedron Make(const std::vector<int>& elementNodes, const std::array<int, 4>& local,
                             const NodeList& nodes);

  // Barycentric weights of point x: for k = 0, 1, 2 the weight 0.25 - normals[k] . (x - centroid)
  // x sideAreas[k] / tripleVolume; the fourth is 1 minus their sum.
  std::array<double, 4> BarycentricWeights(const Point3& x) const;
};
