// Where a particle's last straight move crossed into a boundary element.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "core/ReadNew.h"
#include "mesh/OctTree.h"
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

// Parameters t of the segment a + t (b - a) closer than this count as one point of it.
constexpr double walkTolerance = 1e-12;

// The open range (in, out) of parameters t for which a + t (b - a) lies strictly inside an
// element by its face planes, and the faces (positions in the element's face list) whose planes
// it leaves through at `out` (empty when in >= out).
struct SegmentClip {
  double in = -std::numeric_limits<double>::infinity();
  double out = std::numeric_limits<double>::infinity();
  std::array<int, 8> exitFaces{};
  int exitCount = 0;
};

SegmentClip ClipSegment(const FacePlanes& planes, int e, const Point3& a, const Point3& b) {
  SegmentClip clip;
  const int first = planes.faceStart[static_cast<std::size_t>(e)];
  const int last = planes.faceStart[static_cast<std::size_t>(e) + 1];
  std::array<double, 8> crossing{};
  for (int f = first; f < last && f - first < 8; ++f) {
    const FacePlane& p = planes.faces[static_cast<std::size_t>(f)];
    // Side values at both ends; inside where negative, linear along the segment.
    const double sa = FacePlaneSide(p, a[0], a[1], a[2]);
    const double sb = FacePlaneSide(p, b[0], b[1], b[2]);
    crossing[f - first] = std::numeric_limits<double>::infinity();
    if (sa == sb) {
      if (!(sa < 0.0)) clip.in = std::numeric_limits<double>::infinity();
      continue;
    }
    const double t = sa / (sa - sb);
    if (sb > sa) {
      crossing[f - first] = t;
      clip.out = std::min(clip.out, t);
    } else {
      clip.in = std::max(clip.in, t);
    }
  }
  if (!(clip.in < clip.out)) return clip;
  for (int f = 0; f < last - first && f < 8; ++f) {
    if (crossing[f] <= clip.out + walkTolerance) clip.exitFaces[clip.exitCount++] = f;
  }
  return clip;
}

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
  if (const std::optional<int> walked = WalkExitElement(a, b, start, element[i])) return *walked;
  return BisectExitElement(index);
}

int picCharge::BisectExitElement(ParticleIndex index) {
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

std::optional<int> picCharge::WalkExitElement(const Point3& a, const Point3& b, int start, int end,
                                              bool toLeaving) const {
  const FacePlanes& planes = sim.octree->state().facePlanes;
  const auto elementCount = static_cast<int>(sim.elements.size());
  if (planes.ElementCount() != elementCount || start < 0 || start >= elementCount) return {};
  const auto finish = [end, toLeaving]() -> std::optional<int> {
    if (toLeaving) return {};
    return IsBoundaryElement(end) ? end : -1;
  };

  int current = start;
  SegmentClip clip = ClipSegment(planes, current, a, b);
  if (!(clip.in < walkTolerance && clip.in < clip.out)) return {};
  std::vector<int> nodes;
  std::vector<int> candidates;
  for (int steps = 0; steps < maxPathLocations; ++steps) {
    if (clip.out >= 1.0) return finish();
    // The nodes where the segment leaves the element: those of its exit face, or those the exit
    // faces share when it leaves through an edge or a corner.
    const std::vector<int>& entry = sim.elements[static_cast<std::size_t>(current)];
    const auto faceNodes = ElementFaceNodes(static_cast<int>(entry.size()) - 1);
    nodes.clear();
    for (int k = 0; k < clip.exitCount; ++k) {
      const auto& local = faceNodes[static_cast<std::size_t>(clip.exitFaces[k])];
      std::array<int, 3> face{};
      for (int m = 0; m < 3; ++m) face[m] = entry[static_cast<std::size_t>(local[m])];
      if (k == 0) {
        nodes.assign(face.begin(), face.end());
      } else {
        std::erase_if(
            nodes, [&face](int n) { return std::find(face.begin(), face.end(), n) == face.end(); });
      }
    }
    if (nodes.empty()) return {};
    // The elements around all of those nodes, then around any of them.
    int next = -1;
    SegmentClip nextClip{};
    for (const bool all : {true, false}) {
      candidates.clear();
      for (const int n : nodes) {
        for (const auto& [e, vertex] : sim.nodeElements[static_cast<std::size_t>(n)]) {
          (void)vertex;
          if (e == current) continue;
          const std::vector<int>& other = sim.elements[static_cast<std::size_t>(e)];
          const bool around = !all || std::all_of(nodes.begin(), nodes.end(), [&other](int m) {
            return std::find(other.begin(), other.end() - 1, m) != other.end() - 1;
          });
          if (around) candidates.push_back(e);
        }
      }
      for (const int e : candidates) {
        if (e < 0 || e >= elementCount) continue;
        const SegmentClip c = ClipSegment(planes, e, a, b);
        // It must take the segment on from where the current element ends.
        if (!(c.in <= clip.out + walkTolerance && c.out > clip.out + walkTolerance)) continue;
        if (next == -1 || c.in < nextClip.in || (c.in == nextClip.in && c.out > nextClip.out)) {
          next = e;
          nextClip = c;
        }
      }
      if (next != -1) break;
    }
    if (next == -1) {
      // No element takes the segment on: it leaves the mesh here.
      if (toLeaving && IsBoundaryElement(current)) return current;
      return {};
    }
    current = next;
    clip = nextClip;
    if (!toLeaving && IsBoundaryElement(current)) return current;
  }
  return {};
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
