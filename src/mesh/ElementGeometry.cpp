/*
 * Measures elements and cuts them into triangles and tetrahedra with corner tables chosen by node
 * count: 4 is a tetrahedron, 6 a prism, 8 a hexahedron. The area and face functions therefore need
 * a list of nodes alone, while ElementCentroid takes an entry with one more integer at its end. An
 * unsupported count yields a fallback value or an empty list. SubTetrahedron::Make gathers the
 * geometry of one tetrahedron, given by four local corners, for BarycentricWeights to use.
 */
#include "core/ElementGeometry.h"

#include <cmath>

#include "core/SubTetrahedronWeights.h"

namespace {

Point3 Sub(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Point3 Cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double Distance(const Point3& a, const Point3& b) {
  const Point3 d = Sub(a, b);
  return std::sqrt(Dot(d, d));
}

using TriangleTable = std::vector<std::array<int, 3>>;

// The winding is mixed in these area tables: on a tetrahedron {0, 1, 2} faces inward and {0, 1, 3}
// outward. They suit sums that take the normal's absolute value, not ones that need its sign.
const TriangleTable areaTetrahedron = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
const TriangleTable areaPrism = {{0, 1, 2}, {3, 4, 5}, {1, 2, 4}, {5, 2, 4},
                                 {0, 1, 3}, {4, 3, 1}, {3, 5, 0}, {0, 2, 5}};
const TriangleTable areaHexahedron = {{0, 1, 2}, {0, 3, 2}, {4, 5, 7}, {5, 6, 7},
                                      {1, 2, 5}, {2, 5, 6}, {0, 3, 4}, {4, 3, 7},
                                      {0, 1, 4}, {1, 4, 5}, {3, 2, 7}, {2, 7, 6}};

// Here the winding is uniform: for a positively oriented element, (b - a) x (c - a) points inward
// for each triangle. Some quadrilaterals are cut along another diagonal than in the area tables,
// such as the hexahedron's top, 4-6 here and 5-7 there, so the tables are not interchangeable.
const TriangleTable facesTetrahedron = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}};
const TriangleTable facesPrism = {{0, 1, 2}, {3, 5, 4}, {1, 4, 2}, {4, 5, 2},
                                  {3, 4, 0}, {1, 0, 4}, {0, 2, 3}, {5, 3, 2}};
const TriangleTable facesHexahedron = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6},
                                       {1, 5, 2}, {2, 5, 6}, {0, 3, 4}, {3, 7, 4},
                                       {0, 4, 1}, {1, 4, 5}, {3, 2, 7}, {2, 6, 7}};

std::vector<std::array<int, 3>> MapTriangles(const TriangleTable& table,
                                             const std::vector<int>& elementNodes) {
  std::vector<std::array<int, 3>> out;
  out.reserve(table.size());
  for (const auto& t : table) {
    out.push_back({elementNodes[t[0]], elementNodes[t[1]], elementNodes[t[2]]});
  }
  return out;
}

}  // namespace

// Heron's formula from the three side lengths, so corner order does not matter. Sides 3, 4 and 5
// give s = 6, q = 6 * 3 * 2 * 1 = 36 and area 6.
double TriangleArea(const Point3& p0, const Point3& p1, const Point3& p2) {
  const double d01 = Distance(p0, p1);
  const double d02 = Distance(p0, p2);
  const double d21 = Distance(p2, p1);
  const double s = (d02 + d01 + d21) / 2.0;
  const double q = s * (s - d01) * (s - d02) * (s - d21);
  // Rounding can leave a tiny negative product for a flat triangle; its area is 0.
  return q > 0.0 ? std::sqrt(q) : 0.0;
}

double TetrahedronVolume(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  return std::fabs(Dot(Sub(a, d), Cross(Sub(b, d), Sub(c, d)))) / 6.0;
}

// The direction follows the right-hand rule for a, b, c, so swapping two corners flips it. The
// corners must not be collinear, as the length divides.
Point3 TriangleUnitNormal(const Point3& a, const Point3& b, const Point3& c) {
  const Point3 n = Cross(Sub(b, a), Sub(c, a));
  const double length = std::sqrt(Dot(n, n));
  return {n[0] / length, n[1] / length, n[2] / length};
}

namespace {

// The face triangles of an element of nodeCount nodes; none (and the error line in the log) for a
// shape without a table.
const TriangleTable* AreaTable(std::size_t nodeCount, std::ostream& log) {
  // The size must be the bare node count: a tetrahedron entry with its volume index attached has
  // size 5 and ends in the default case.
  switch (nodeCount) {
    case 4:
      return &areaTetrahedron;
    case 8:
      return &areaHexahedron;
    case 6:
      return &areaPrism;
    default:
      log << "error in ElementArea: code 91p" << '\n';
      return nullptr;
  }
}

// add(area, normal, |normal|) for each triangle of the table that has an area and a normal, in
// table order; a degenerate triangle adds nothing.
template <class Add>
void ForAreaTriangles(const TriangleTable& table, std::span<const int> elementNodes,
                      const NodeList& nodes, Add&& add) {
  for (const auto& t : table) {
    const Point3& pa = nodes[elementNodes[t[0]]];
    const Point3& pb = nodes[elementNodes[t[1]]];
    const Point3& pc = nodes[elementNodes[t[2]]];
    const double area = TriangleArea(pa, pb, pc);
    if (area == 0.0) continue;
    const Point3 n = Cross(Sub(pb, pa), Sub(pc, pa));
    const double length = std::sqrt(Dot(n, n));
    if (length == 0.0) continue;
    add(area, n, length);
  }
}

}  // namespace

// Sums the triangle areas projected along x, y and z over the whole surface, so opposite faces
// both count: an axis-aligned unit cube gives 2 for each axis. An unsupported shape gives 1 for
// each.
std::array<double, 3> ElementAreas(std::span<const int> elementNodes, const NodeList& nodes,
                                   std::ostream& log) {
  const TriangleTable* table = AreaTable(elementNodes.size(), log);
  if (table == nullptr) return {1.0, 1.0, 1.0};
  // Each triangle's area and normal are worked out once for the three axes; every axis sums its
  // terms in table order, as a sum for one axis alone would.
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  ForAreaTriangles(*table, elementNodes, nodes,
                   [&sum](double area, const Point3& n, double length) {
                     for (int axis = 0; axis < 3; ++axis) {
                       sum[axis] += area * std::fabs(n[axis] / length);
                     }
                   });
  return sum;
}

double ElementArea(int mode, const std::vector<int>& elementNodes, const NodeList& nodes,
                   std::ostream& log) {
  const TriangleTable* table = AreaTable(elementNodes.size(), log);
  if (table == nullptr) return 1.0;
  // Modes 2 and 3 select y and z; any other mode selects x.
  const int axis = mode == 2 ? 1 : (mode == 3 ? 2 : 0);
  double sum = 0.0;
  ForAreaTriangles(*table, elementNodes, nodes,
                   [&sum, axis](double area, const Point3& n, double length) {
                     sum += area * std::fabs(n[axis] / length);
                   });
  return sum;
}

std::vector<std::array<int, 3>> ElementFaceTriangles(const std::vector<int>& elementNodes,
                                                     std::ostream& log) {
  switch (elementNodes.size()) {
    case 4:
      return MapTriangles(facesTetrahedron, elementNodes);
    case 6:
      return MapTriangles(facesPrism, elementNodes);
    case 8:
      return MapTriangles(facesHexahedron, elementNodes);
    default:
      log << "error in ElementArea: code 91p" << '\n';
      return {};
  }
}

std::vector<std::array<int, 3>> ElementAreaTriangles(const std::vector<int>& elementNodes) {
  switch (elementNodes.size()) {
    case 4:
      return MapTriangles(areaTetrahedron, elementNodes);
    case 8:
      return MapTriangles(areaHexahedron, elementNodes);
    case 6:
      return MapTriangles(areaPrism, elementNodes);
    default:
      return {};
  }
}

Point3 ElementCentroid(const std::vector<int>& elementEntry, const NodeList& nodes) {
  Point3 c{0.0, 0.0, 0.0};
  // The last integer of the entry is not a node, so five integers average four nodes. An entry
  // without nodes gives the origin.
  if (elementEntry.size() < 2) return c;
  const std::size_t n = elementEntry.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const Point3& p = nodes[elementEntry[i]];
    for (int d = 0; d < 3; ++d) c[d] += p[d] / static_cast<double>(n);
  }
  return c;
}

// Each row lists four local corners in positive orientation. A prism gives three tetrahedra; a
// hexahedron is treated as the prisms 0, 1, 3, 4, 5, 7 and 1, 2, 3, 5, 6, 7 with three each, so a
// unit cube splits into six volumes of 1/6. The returned lists are static and stay valid; an
// unsupported count gives an empty one.
const std::vector<std::array<int, 4>>& TetrahedralSplit::ForNodeCount(int nodeCount) {
  static const std::vector<std::array<int, 4>> tetrahedron = {{0, 1, 2, 3}};
  static const std::vector<std::array<int, 4>> prism = {{0, 5, 1, 2}, {3, 1, 5, 4}, {3, 5, 1, 0}};
  static const std::vector<std::array<int, 4>> hexahedron = {
      {0, 7, 1, 3}, {4, 1, 7, 5}, {4, 7, 1, 0}, {1, 7, 2, 3}, {5, 2, 7, 6}, {5, 7, 2, 1}};
  static const std::vector<std::array<int, 4>> none;
  switch (nodeCount) {
    case 4:
      return tetrahedron;
    case 6:
      return prism;
    case 8:
      return hexahedron;
    default:
      return none;
  }
}

SubTetrahedron SubTetrahedron::Make(const std::vector<int>& elementNodes,
                                    const std::array<int, 4>& local, const NodeList& nodes) {
  SubTetrahedron t;
  std::array<Point3, 4> q;
  for (int i = 0; i < 4; ++i) {
    t.localVertices[i] = local[i];
    t.vertices[i] = elementNodes[local[i]];
    q[i] = nodes[t.vertices[i]];
  }
  // Entry i of the areas and normals belongs to the face opposite vertex i. Corner order is
  // irrelevant to the area but sets the normal's direction: these orders point outward for a
  // positively oriented tetrahedron, so unit edges along the axes give (-1, 0, 0) for the face
  // opposite vertex 1.
  t.sideAreas = {TriangleArea(q[1], q[2], q[3]), TriangleArea(q[0], q[2], q[3]),
                 TriangleArea(q[0], q[1], q[3]), TriangleArea(q[0], q[1], q[2])};
  t.normals = {TriangleUnitNormal(q[1], q[2], q[3]), TriangleUnitNormal(q[0], q[3], q[2]),
               TriangleUnitNormal(q[0], q[1], q[3]), TriangleUnitNormal(q[0], q[2], q[1])};
  for (int d = 0; d < 3; ++d) {
    t.centroid[d] = 0.25 * q[0][d] + 0.25 * q[1][d] + 0.25 * q[2][d] + 0.25 * q[3][d];
  }
  // The triple product is six times the volume, so this is three times the volume, which equals
  // any side's area times the height above it.
  t.tripleVolume =
      std::fabs(Dot(Sub(q[0], q[3]), Cross(Sub(q[1], q[3]), Sub(q[2], q[3])))) * 3.0 / 6.0;
  return t;
}

// Works from the values Make stored, so it does not follow nodes that move afterwards.
std::array<double, 4> SubTetrahedron::BarycentricWeights(const Point3& x) const {
  return SubTetrahedronWeights(normals.data(), sideAreas.data(), centroid, tripleVolume, x);
}
