#include "transport/TrackGeometry.h"

#include <algorithm>
#include <cmath>

#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"

namespace {

Point3 Minus(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point3 Cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Point3& a) { return std::sqrt(Dot(a, a)); }

// Distance t along the unit direction from P at which the segment crosses T; false for a miss.
bool CrossingDistance(const Point3& P, const Point3& Q, const Triangle3& T, Point3& D, double& t) {
  if (P == Q) return false;
  const Point3 e1 = Minus(T[1], T[0]), e2 = Minus(T[2], T[0]);
  const Point3 PQ = Minus(Q, P);
  const double length = Length(PQ);
  D = {PQ[0] / length, PQ[1] / length, PQ[2] / length};
  const Point3 h = Cross(D, e2);
  const double det = Dot(e1, h);
  if (det > -geometryTolerance && det < geometryTolerance) return false;
  const Point3 s = Minus(P, T[0]);
  const double u = Dot(s, h) / det;
  if (u < 0.0 || u > 1.0) return false;
  const Point3 r = Cross(s, e1);
  const double v = Dot(D, r) / det;
  if (v < 0.0 || u + v > 1.0) return false;
  t = Dot(e2, r) / det;
  return t > geometryTolerance && t < length;
}

// The two triangles of the face with fixed coordinate `axis` = `value`; the free coordinates, in
// x, y, z order, run (max, max), (min, max), (max, min) and (min, min), (min, max), (max, min).
std::array<Triangle3, 2> FaceTriangles(int axis, double value, const Point3& lo, const Point3& hi) {
  const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
  auto corner = [&](bool maxA, bool maxB) {
    Point3 p{};
    p[axis] = value;
    p[a] = maxA ? hi[a] : lo[a];
    p[b] = maxB ? hi[b] : lo[b];
    return p;
  };
  return {Triangle3{corner(true, true), corner(false, true), corner(true, false)},
          Triangle3{corner(false, false), corner(false, true), corner(true, false)}};
}

// Moves `moving` to the first crossing of the segment (from P to Q) with a face beyond which
// `moving` lies.
void ClipPoint(Point3& moving, const Point3& P, const Point3& Q, const Point3& lo,
               const Point3& hi) {
  for (int axis = 0; axis < 3; ++axis) {
    for (const bool upper : {true, false}) {
      const bool beyond = upper ? moving[axis] > hi[axis] : moving[axis] < lo[axis];
      if (!beyond) continue;
      for (const Triangle3& T : FaceTriangles(axis, upper ? hi[axis] : lo[axis], lo, hi)) {
        Point3 hit{};
        if (SegmentTriangleIntersection(P, Q, T, hit)) {
          moving = hit;
          return;
        }
      }
    }
  }
}

}  // namespace

bool SegmentTriangleIntersection(const Point3& P, const Point3& Q, const Triangle3& T,
                                 Point3& hit) {
  Point3 D{};
  double t = 0.0;
  if (!CrossingDistance(P, Q, T, D, t)) return false;
  hit = {P[0] + t * D[0], P[1] + t * D[1], P[2] + t * D[2]};
  const int axis = P[0] != Q[0] ? 0 : (P[1] != Q[1] ? 1 : 2);
  hit[axis] += geometryTolerance;
  return true;
}

bool SegmentHitsTriangle(const Point3& P, const Point3& Q, const Triangle3& T) {
  Point3 D{};
  double t = 0.0;
  return CrossingDistance(P, Q, T, D, t);
}

void ClipToMeshBox(Point3& P, Point3& Q, const Point3& lo, const Point3& hi) {
  auto inside = [&](const Point3& p) {
    for (int i = 0; i < 3; ++i)
      if (p[i] < lo[i] || p[i] > hi[i]) return false;
    return true;
  };
  if (inside(P) && inside(Q)) return;
  ClipPoint(P, P, Q, lo, hi);
  ClipPoint(Q, P, Q, lo, hi);
}

double AreaScale(const std::vector<double>& areaX, const std::vector<double>& areaY,
                 const std::vector<double>& areaZ, int e, const Point3& P, const Point3& Q,
                 std::ostream& log) {
  const Point3 PQ = Minus(Q, P);
  const double length = Length(PQ);
  const auto i = static_cast<std::size_t>(e);
  const double s =
      (std::abs(PQ[0]) * areaX[i] + std::abs(PQ[1]) * areaY[i] + std::abs(PQ[2]) * areaZ[i]) /
      length;
  if (s == 0.0) {
    log << "Trouble in AreaScale: code 26 bg\n";
    return 1.0;
  }
  return 1.0 / s;
}

void WalkElements(const BaseTree& tree, const Point3& P, const Point3& Q, int startElement,
                  int endElement, int previousMid, std::unordered_set<int>& collected,
                  double tolerance) {
  const Point3 M{(P[0] + Q[0]) / 2, (P[1] + Q[1]) / 2, (P[2] + Q[2]) / 2};
  const int d = tree.find_element(M[0], M[1], M[2]);
  if (d != startElement) {
    collected.insert(d);
    if (d != previousMid || Length(Minus(P, M)) >= tolerance)
      WalkElements(tree, P, M, startElement, d, d, collected, tolerance);
  }
  if (d != endElement) {
    collected.insert(d);
    if (d != previousMid || Length(Minus(M, Q)) >= tolerance)
      WalkElements(tree, M, Q, d, endElement, d, collected, tolerance);
  }
}

int ChargeGroup(double q) { return q < -0.99 ? 0 : (q > 0.99 ? 2 : 1); }

double ChordInElement(const FacePlanes& planes, int e, const Point3& A, const Point3& B) {
  // The segment A + t (B - A), t in [0, 1], lies inside the element where every face value
  // s(t) = s(A) + t (s(B) - s(A)) is negative, the same strict test as the element search.
  double lo = 0.0, hi = 1.0;
  const int end = planes.faceStart[static_cast<std::size_t>(e) + 1];
  for (int f = planes.faceStart[static_cast<std::size_t>(e)]; f < end && lo < hi; ++f) {
    const FacePlane& face = planes.faces[static_cast<std::size_t>(f)];
    const double sA = FacePlaneSide(face, A[0], A[1], A[2]);
    const double sB = FacePlaneSide(face, B[0], B[1], B[2]);
    if (sA < 0.0 && sB < 0.0) continue;
    if (!(sA < 0.0) && !(sB < 0.0)) return 0.0;
    const double t = sA / (sA - sB);  // where s crosses 0, strictly between the two ends
    if (sA < 0.0) {
      hi = std::min(hi, t);
    } else {
      lo = std::max(lo, t);
    }
  }
  return hi > lo ? (hi - lo) * Length(Minus(B, A)) : 0.0;
}

void TallyTrackLength(VolumetricsContext& context, const BaseTree& tree, Point3 A, Point3 B,
                      double W, int group, int bin, double walkTolerance) {
  const Point3 start = A, end = B;
  ClipToMeshBox(A, B, context.meshBoxMin, context.meshBoxMax);
  const int a = tree.find_element(A[0], A[1], A[2]);
  const int b = tree.find_element(B[0], B[1], B[2]);
  std::unordered_set<int> collected;
  if (a == -1 && b == -1) {
    // From the middle outward, the upper neighbour first: 10, 11, 9, 12, 8, ..., 19, 1. The
    // element found splits the step: each part is walked between the ends it really has.
    for (int k = 0; k < outsideSampleCount - 1; ++k) {
      const int j = outsideSampleCount / 2 + (k % 2 == 0 ? -(k / 2) : (k + 1) / 2);
      const double t = static_cast<double>(j) / outsideSampleCount;
      const Point3 G{A[0] + t * (B[0] - A[0]), A[1] + t * (B[1] - A[1]), A[2] + t * (B[2] - A[2])};
      const int g = tree.find_element(G[0], G[1], G[2]);
      if (g == -1) continue;
      collected.insert(g);
      WalkElements(tree, A, G, -1, g, -1, collected, walkTolerance);
      WalkElements(tree, G, B, g, -1, -1, collected, walkTolerance);
      break;
    }
  } else {
    collected.insert(a);
    collected.insert(b);
    WalkElements(tree, A, B, a, b, -1, collected, walkTolerance);
  }
  // The track-length estimator: each element gets the step's length inside it over its volume.
  // The lengths are those of the step as given, not of its clipped copy, whose ends are nudged.
  const FacePlanes& planes = tree.state().facePlanes;
  auto& tally = context.fluxTallies[static_cast<std::size_t>(group)][static_cast<std::size_t>(bin)];
  for (const int e : collected) {
    if (e < 0) continue;
    const auto i = static_cast<std::size_t>(e);
    const double volume = i < context.volumes.size() ? context.volumes[i] : 0.0;
    if (!(volume > 0.0)) continue;
    tally[i] += W * ChordInElement(planes, e, start, end) / volume;
  }
}
