#include "transport/TrackGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

int ChargeGroup(double q) { return q < -0.99 ? 0 : (q > 0.99 ? 2 : 1); }

bool ChordInterval(const FacePlanes& planes, int e, const Point3& A, const Point3& B, double& lo,
                   double& hi) {
  lo = 0.0;
  hi = 1.0;
  // Rounding of the face values is a few units of the last place of the coordinates; far below
  // this, a segment whose both ends lie on a face plane runs in it.
  double magnitude = 0.0;
  for (int i = 0; i < 3; ++i) magnitude = std::max({magnitude, std::abs(A[i]), std::abs(B[i])});
  const int end = planes.faceStart[static_cast<std::size_t>(e) + 1];
  for (int f = planes.faceStart[static_cast<std::size_t>(e)]; f < end; ++f) {
    const FacePlane& face = planes.faces[static_cast<std::size_t>(f)];
    const double sA = FacePlaneSide(face, A[0], A[1], A[2]);
    const double sB = FacePlaneSide(face, B[0], B[1], B[2]);
    if (sA <= 0.0 && sB <= 0.0) continue;
    const double n = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
    const double reach =
        inPlaneTolerance * n *
        std::max({magnitude, std::abs(face[3]), std::abs(face[4]), std::abs(face[5])});
    if (std::abs(sA) <= reach && std::abs(sB) <= reach) continue;  // in the face plane
    if (sA > 0.0 && sB > 0.0) return false;
    const double t = sA / (sA - sB);  // where the face value crosses 0
    if (sA <= 0.0) {
      hi = std::min(hi, t);
    } else {
      lo = std::max(lo, t);
    }
    if (!(lo < hi)) return false;
  }
  return lo < hi;
}

void TrackChords(const BaseTree& tree, const Point3& A, const Point3& B,
                 std::vector<std::pair<int, double>>& chords) {
  chords.clear();
  const FacePlanes& planes = tree.state().facePlanes;
  const double length = Length(Minus(B, A));
  if (!(length > 0.0)) return;
  // Most steps of a track lie in one element: strictly inside it at both ends, it holds them
  // whole.
  const int a = tree.find_element(A[0], A[1], A[2]);
  if (a >= 0 && ElementContains(planes, a, B[0], B[1], B[2])) {
    chords.emplace_back(a, length);
    return;
  }
  // Lists kept from step to step: a step costs no allocation once they have grown.
  struct Interval {
    double lo, hi;
    int element;
  };
  thread_local std::vector<int> candidates;
  thread_local std::vector<Interval> intervals;
  thread_local std::vector<double> cuts, share;
  thread_local std::vector<std::size_t> open;
  candidates.clear();
  intervals.clear();
  cuts.clear();
  open.clear();
  tree.ElementsNearSegment(A, B, candidates);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const int e : candidates) {
    double lo = 0.0, hi = 1.0;
    if (e >= 0 && e < planes.ElementCount() && ChordInterval(planes, e, A, B, lo, hi))
      intervals.push_back({lo, hi, e});
  }
  // Neighbours' intervals meet end to end. A part of the step held by several elements (one
  // lying in their common face or edge, or the rounding where two meet) is shared equally
  // among them, so that the elements together get the step's length inside the mesh once.
  for (const Interval& i : intervals) {
    cuts.push_back(i.lo);
    cuts.push_back(i.hi);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::sort(intervals.begin(), intervals.end(),
            [](const Interval& x, const Interval& y) { return x.lo < y.lo; });
  share.assign(intervals.size(), 0.0);
  std::size_t next = 0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double from = cuts[k], to = cuts[k + 1];
    std::erase_if(open, [&](std::size_t i) { return intervals[i].hi <= from; });
    while (next < intervals.size() && intervals[next].lo <= from) open.push_back(next++);
    if (open.empty()) continue;
    const double piece = (to - from) * length / static_cast<double>(open.size());
    for (const std::size_t i : open) share[i] += piece;
  }
  for (std::size_t i = 0; i < intervals.size(); ++i)
    chords.emplace_back(intervals[i].element, share[i]);
}

void TallyTrackLength(VolumetricsContext& context, const BaseTree& tree, const Point3& A,
                      const Point3& B, double W, int group, int bin) {
  thread_local std::vector<std::pair<int, double>> chords;
  TrackChords(tree, A, B, chords);
  auto& tally = context.fluxTallies[static_cast<std::size_t>(group)][static_cast<std::size_t>(bin)];
  for (const auto& [e, chord] : chords) {
    const auto i = static_cast<std::size_t>(e);
    const double volume = i < context.volumes.size() ? context.volumes[i] : 0.0;
    if (!(volume > 0.0) || i >= tally.size()) continue;
    tally[i] += W * chord / volume;
  }
}
