#pragma once
// Face planes of volume elements and the strict point-in-element test behind the element search
// tree. Plain functions on plain arrays, so tests and benchmarks need no global object.

#include <array>
#include <span>
#include <vector>

using Point3 = std::array<double, 3>;

// One face: normal x, y, z (outward for the node orderings below, not normalised), then a point of
// the face x, y, z.
using FacePlane = std::array<double, 6>;

// The three node positions (a, b, c) of each face of an element with `nodeCount` nodes (4
// tetrahedron, 6 prism, 8 hexahedron); empty for any other count. The normal of a face is
// (P[a] - P[b]) x (P[c] - P[b]) and its point is P[b]. It points out of the element when
//  - tetrahedron: (P1 - P0) . ((P2 - P0) x (P3 - P0)) > 0,
//  - prism: bottom triangle 0, 1, 2 counter-clockwise seen from the top, top triangle 3, 4, 5
//    above it in the same order,
//  - hexahedron: bottom quadrilateral 0, 1, 2, 3 counter-clockwise seen from the top, top
//    quadrilateral 4, 5, 6, 7 above it in the same order.
std::span<const std::array<int, 3>> ElementFaceNodes(int nodeCount);

// Face planes of every element, stored contiguously: the faces of element e are
// faces[faceStart[e]] .. faces[faceStart[e + 1] - 1].
struct FacePlanes {
  std::vector<int> faceStart{0};
  std::vector<FacePlane> faces;

  int ElementCount() const { return static_cast<int>(faceStart.size()) - 1; }
  void Clear();
  // Appends the faces of one element given its corner points in node order.
  void AppendElement(std::span<const Point3> corners);
};

// s = (p - q) . n of the point against one face plane (n, q): negative on the inner side. Summed
// in the order y, x, z: results on face planes depend on it. Every rounding step is monotone, so
// along a line parallel to an axis s is a monotone function of that coordinate.
inline double FacePlaneSide(const FacePlane& p, double x, double y, double z) {
  return (y - p[4]) * p[1] + (x - p[3]) * p[0] + (z - p[5]) * p[2];
}

// Whether the point lies strictly on the inner side of every face plane of element e:
// s = (p - q) . n must be negative for each face (n, q). A point on a face plane (s = 0) is
// outside, so a point on a face shared by two elements belongs to neither. A point with a NaN
// coordinate is in no element.
inline bool ElementContains(const FacePlanes& planes, int e, double x, double y, double z) {
  const int end = planes.faceStart[e + 1];
  for (int f = planes.faceStart[e]; f < end; ++f) {
    if (!(FacePlaneSide(planes.faces[f], x, y, z) < 0.0)) return false;
  }
  return true;
}
