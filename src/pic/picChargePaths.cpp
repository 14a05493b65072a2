// Where a particle's last straight move crossed into a boundary element.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "driver/ReadNew.h"
#include "pic/picCharge.h"

namespace {

double Distance(const Point3& a, const Point3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3 Minus(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point3 Cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool IsBoundaryElement(int e) { return sim.layerElementBoundary.contains(e); }

// Each level halves the segment, so by this depth it is far below any length the location can
// tell apart; the guard only stops a location that keeps answering differently for one point.
constexpr int maxBisectionDepth = 200;
int bisectionDepth = 0;
// A path along an edge or a face shared by several elements can be located in a third element at
// every level, and then both halves split again: without a bound on the locations one path could
// take longer than the run. A path through the mesh needs a few dozen.
constexpr int maxPathLocations = 1 << 14;
int pathLocations = 0;

struct DepthGuard {
  DepthGuard() { ++bisectionDepth; }
  ~DepthGuard() { --bisectionDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

void picCharge::CrossedElements::Add(int element, const Point3& at) {
  if (seen.insert(element).second) met.emplace_back(Distance(origin, at), element);
}

std::vector<int> picCharge::CrossedElements::InPathOrder() const {
  std::vector<std::pair<double, int>> ordered = met;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int> elements;
  elements.reserve(ordered.size());
  for (const auto& [distance, e] : ordered) elements.push_back(e);
  return elements;
}

int picCharge::FindExitFace(ParticleIndex index) {
  const std::size_t i = index;
  const int start = previousElement[i];
  if (IsBoundaryElement(start)) return start;
  const Point3 a{previousPositionX[i], previousPositionY[i], previousPositionZ[i]};
  const Point3 b{pushPositionX[i], pushPositionY[i], pushPositionZ[i]};
  CrossedElements crossed;
  crossed.origin = a;
  crossed.Add(start, a);
  crossed.Add(element[i], b);
  pathStartElement = start;
  pathLocations = 0;
  BisectPath(a, b, start, element[i], -1, crossed);
  for (const int e : crossed.InPathOrder()) {
    if (IsBoundaryElement(e)) return e;
  }
  return -1;
}

void picCharge::BisectPath(const Point3& a, const Point3& b, int eA, int eB, int last,
                           CrossedElements& crossed) {
  if (bisectionDepth >= maxBisectionDepth || pathLocations >= maxPathLocations) return;
  ++pathLocations;
  const DepthGuard guard;
  const Point3 m{0.5 * b[0] + 0.5 * a[0], 0.5 * b[1] + 0.5 * a[1], 0.5 * b[2] + 0.5 * a[2]};
  const int d = LocateParticle(a, m, pathStartElement);
  if (d != eA) {
    crossed.Add(d, m);
    if (!(d == last && Distance(a, m) < minBisectionLength)) BisectPath(a, m, eA, d, d, crossed);
  }
  if (d != eB) {
    crossed.Add(d, m);
    if (!(d == last && Distance(m, b) < minBisectionLength)) BisectPath(m, b, d, eB, d, crossed);
  }
}

bool ReflectAtFace(const Point3& p0, const Point3& p1, const Point3& v0, const Point3& v1,
                   const Point3& v2, Point3& hit) {
  const Point3 span = Minus(p1, p0);
  const double length = std::sqrt(Dot(span, span));
  if (!(length > 0.0)) return false;
  const Point3 dir{span[0] / length, span[1] / length, span[2] / length};
  const Point3 e1 = Minus(v1, v0);
  const Point3 e2 = Minus(v2, v0);
  const Point3 p = Cross(dir, e2);
  const double det = Dot(e1, p);
  if (det == 0.0) return false;
  const Point3 t = Minus(p0, v0);
  const double u = Dot(t, p) / det;
  if (u < 0.0 || u > 1.0) return false;
  const Point3 q = Cross(t, e1);
  const double v = Dot(dir, q) / det;
  if (v < 0.0 || u + v > 1.0) return false;
  const double along = Dot(e2, q) / det;
  if (!(along >= 0.0 && along < length)) return false;
  hit = {p0[0] + along * dir[0], p0[1] + along * dir[1], p0[2] + along * dir[2]};
  return true;
}
