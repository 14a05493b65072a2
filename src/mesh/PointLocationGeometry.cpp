/*
 * Turns the corner points of volume elements into face planes, using a fixed table of three
 * corners per face for each supported node count. AppendElement adds elements one after another,
 * and their index is the order of the calls.
 */
#include "mesh/PointLocationGeometry.h"

namespace {
constexpr std::array<std::array<int, 3>, 4> tetrahedronFaces{
    {{3, 1, 0}, {2, 1, 3}, {3, 0, 2}, {0, 1, 2}}};
constexpr std::array<std::array<int, 3>, 5> prismFaces{
    {{2, 0, 1}, {4, 3, 5}, {2, 1, 4}, {1, 0, 3}, {5, 3, 0}}};
constexpr std::array<std::array<int, 3>, 6> hexahedronFaces{
    {{4, 5, 1}, {1, 5, 6}, {2, 6, 7}, {3, 7, 4}, {5, 4, 7}, {3, 0, 1}}};
}  // namespace

std::span<const std::array<int, 3>> ElementFaceNodes(int nodeCount) {
  switch (nodeCount) {
    case 4:
      return tetrahedronFaces;
    case 6:
      return prismFaces;
    case 8:
      return hexahedronFaces;
    default:
      return {};
  }
}

void FacePlanes::Clear() {
  // The leading 0 must stay: it is where the next element's faces begin.
  faceStart.assign(1, 0);
  faces.clear();
}

void FacePlanes::AppendElement(std::span<const Point3> corners) {
  for (const auto& [a, b, c] : ElementFaceNodes(static_cast<int>(corners.size()))) {
    const Point3& pa = corners[a];
    const Point3& pb = corners[b];
    const Point3& pc = corners[c];
    const double u0 = pa[0] - pb[0], u1 = pa[1] - pb[1], u2 = pa[2] - pb[2];
    const double v0 = pc[0] - pb[0], v1 = pc[1] - pb[1], v2 = pc[2] - pb[2];
    faces.push_back({u1 * v2 - u2 * v1, u2 * v0 - u0 * v2, u0 * v1 - u1 * v0, pb[0], pb[1], pb[2]});
  }
  // Recorded even if no face was added, so element indices keep matching the calls.
  faceStart.push_back(static_cast<int>(faces.size()));
}
