/*
 * Estimates how much of a drifting plasma reaches each mesh node past a structure that shadows it.
 * WakeObstacle turns the surface into triangles under a bounding-volume tree and tells whether one
 * ray is open. WakeDistribution tabulates ray directions and weighted velocity terms once per
 * environment, and its Factor traces the rays from a point and sums the weights whose arrival cell
 * is open. ComputeWakeDensityFactors shares the nodes out among the compute processes and sums the
 * partial rows, so all of them must call it with the same environments and nodes.
 */
#include "plasma/WakeDensity.h"

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <numeric>
#include <ostream>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"

namespace {

constexpr int azimuthCells = 7;
constexpr int polarCells = 7;
constexpr int speedBins = 20;
constexpr double speedRange = 5.0;      // [thermal speeds] covered by the speed bins
constexpr double rayLength = 10000;     // [mesh length units]
constexpr double boltzmann = 1.38e-23;  // [J/K]
constexpr double angleTolerance = 1e-12;
constexpr double hitTolerance = 1e-10;  // of the segment-triangle test, absolute
constexpr int leafSize = 4;

Point3 Sub(const Point3& a, const Point3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point3 Cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A segment from a to b, prepared once for all the triangles it is tested against.
struct Segment {
  Point3 a;
  Point3 d;  // unit direction
  double length = 0.0;
  bool empty = true;
};

Segment MakeSegment(const Point3& a, const Point3& b) {
  Segment s;
  s.a = a;
  const Point3 ab = Sub(b, a);
  const double lengthSquared = Dot(ab, ab);
  // Coincident end points have no direction: the segment stays empty, Crosses rejects it, and the
  // division below is avoided.
  if (lengthSquared == 0.0) return s;
  const double inverse = std::sqrt(1.0 / lengthSquared);
  s.d = {ab[0] * inverse, ab[1] * inverse, ab[2] * inverse};
  s.length = std::sqrt(lengthSquared);
  s.empty = false;
  return s;
}

// The segment-triangle test of SegmentTriangleHitPoint (Moller-Trumbore, numerics/VectorGeometry),
// operation for operation, without its allocations: a crossing more than 1e-10 from a and strictly
// before b, edges and vertices included, (nearly) parallel segments never crossing.
bool Crosses(const Segment& s, const WakeObstacle::Face& f) {
  if (s.empty) return false;
  // Traced for the triangle (0,0,0), (1,0,0), (0,1,0) and a segment from (0.25, 0.25, 1) to (0.25,
  // 0.25, -1): p = (1, 0, 0), det = 1, u = 0.25, q = (0, 1, -0.25), w = 0.25 and t = 1, which is
  // below the length 2, so it crosses.
  const Point3 p = Cross(s.d, f.e2);
  const double det = Dot(f.e1, p);
  // The sign of det tells the side the segment comes from; both signs pass, so a triangle blocks
  // from either side.
  if (det > -hitTolerance && det < hitTolerance) return false;
  const double inv = 1.0 / det;
  const Point3 t0 = Sub(s.a, f.v0);
  const double u = Dot(t0, p) * inv;
  if (u < 0.0 || u > 1.0) return false;
  const Point3 q = Cross(t0, f.e1);
  const double w = Dot(s.d, q) * inv;
  if (w < 0.0 || u + w > 1.0) return false;
  const double t = Dot(f.e2, q) * inv;
  return t > hitTolerance && t < s.length;
}

WakeObstacle::Face MakeFace(const Point3& v0, const Point3& v1, const Point3& v2) {
  return {v0, Sub(v1, v0), Sub(v2, v0)};
}

// Whether the segment a -> b meets the box [lower, upper] (slab test over the segment parameter).
bool SegmentMeetsBox(const Point3& a, const Point3& b, const Point3& lower, const Point3& upper) {
  // enter and leave bound the part of the segment, in fractions of its length, that lies inside
  // every slab so far. Going from x = 0 to x = 10, a slab from 2 to 4 narrows [0, 1] to [0.2,
  // 0.4]; an empty interval means a miss.
  double enter = 0.0;
  double leave = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double d = b[k] - a[k];
    // Without movement along this axis the division would fail, and the start alone decides
    // whether the segment lies in the slab.
    if (d == 0.0) {
      if (a[k] < lower[k] || a[k] > upper[k]) return false;
      continue;
    }
    double t1 = (lower[k] - a[k]) / d;
    double t2 = (upper[k] - a[k]) / d;
    if (t1 > t2) std::swap(t1, t2);
    enter = std::max(enter, t1);
    leave = std::min(leave, t2);
    if (enter > leave) return false;
  }
  return true;
}

}  // namespace

WakeObstacle::WakeObstacle(const NodeList& surfaceNodes,
                           const std::vector<std::array<int, 3>>& surfaceTriangles,
                           const std::vector<Triangle>& boxTriangles, Search search)
    : search_(search) {
  for (const Triangle& t : boxTriangles) {
    box_.push_back(MakeFace({t[0][0], t[0][1], t[0][2]}, {t[1][0], t[1][1], t[1][2]},
                            {t[2][0], t[2][1], t[2][2]}));
  }
  std::vector<std::array<Point3, 3>> corners;
  // Starting from the ray length keeps the pad at 1e-5 or more, even for a small structure near
  // the origin.
  double scale = rayLength;
  for (const auto& element : surfaceTriangles) {
    const bool valid = std::all_of(element.begin(), element.end(), [&](int number) {
      return number >= 1 && static_cast<std::size_t>(number) <= surfaceNodes.size();
    });
    if (!valid) continue;
    std::array<Point3, 3> c;
    for (int k = 0; k < 3; ++k) {
      c[k] = surfaceNodes[static_cast<std::size_t>(element[k] - 1)];
      for (const double x : c[k]) scale = std::max(scale, std::abs(x));
    }
    faces_.push_back(MakeFace(c[0], c[1], c[2]));
    corners.push_back(c);
  }
  // A crossing the test accepts lies within rounding of its triangle: the rounding of a point on
  // a segment of this reach is far below the pad, so a node the segment misses by more than the
  // pad holds nothing the segment crosses.
  pad_ = 1e-9 * scale;
  // Build reads the first element of its range at once, so it needs at least one. The empty tree_
  // sends CrossesElement to its plain scan, which finds nothing.
  if (faces_.empty()) return;
  std::vector<Point3> centroids(faces_.size());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      centroids[i][k] = (corners[i][0][k] + corners[i][1][k] + corners[i][2][k]) / 3.0;
    }
  }
  order_.resize(faces_.size());
  // Build permutes order_ and leaves faces_ in place, so a leaf is a range of order_ and not of
  // faces_.
  std::iota(order_.begin(), order_.end(), 0);
  tree_.reserve(2 * faces_.size() / leafSize + 2);
  Build(0, static_cast<int>(faces_.size()), centroids, corners);
}

// Median split along the longest extent of the centroids; returns the node index.
int WakeObstacle::Build(int begin, int end, const std::vector<Point3>& centroids,
                        const std::vector<std::array<Point3, 3>>& corners) {
  TreeNode node;
  node.lower = corners[static_cast<std::size_t>(order_[static_cast<std::size_t>(begin)])][0];
  node.upper = node.lower;
  Point3 cLow = centroids[static_cast<std::size_t>(order_[static_cast<std::size_t>(begin)])];
  Point3 cHigh = cLow;
  for (int i = begin; i < end; ++i) {
    const auto e = static_cast<std::size_t>(order_[static_cast<std::size_t>(i)]);
    for (const Point3& v : corners[e]) {
      for (int k = 0; k < 3; ++k) {
        node.lower[k] = std::min(node.lower[k], v[k]);
        node.upper[k] = std::max(node.upper[k], v[k]);
      }
    }
    for (int k = 0; k < 3; ++k) {
      cLow[k] = std::min(cLow[k], centroids[e][k]);
      cHigh[k] = std::max(cHigh[k], centroids[e][k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    node.lower[k] -= pad_;
    node.upper[k] += pad_;
  }
  // The node takes its place before its children, so the root is index 0, where CrossesElement
  // starts.
  const int index = static_cast<int>(tree_.size());
  tree_.push_back(node);
  if (end - begin <= leafSize) {
    tree_[static_cast<std::size_t>(index)].first = begin;
    tree_[static_cast<std::size_t>(index)].count = end - begin;
    return index;
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (cHigh[k] - cLow[k] > cHigh[axis] - cLow[axis]) axis = k;
  }
  // Splitting by count rather than by coordinate ends the recursion even when all centroids
  // coincide: a range of five or more leaves at least two elements on each side.
  const int middle = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                   [&](int x, int y) {
                     return centroids[static_cast<std::size_t>(x)][axis] <
                            centroids[static_cast<std::size_t>(y)][axis];
                   });
  const int left = Build(begin, middle, centroids, corners);
  const int right = Build(middle, end, centroids, corners);
  // Looked up only now, because the recursive calls append to tree_ and may move it. The reserved
  // size is an estimate: 20 elements reserve 12 nodes but split into 15.
  TreeNode& inner = tree_[static_cast<std::size_t>(index)];
  inner.first = left;
  inner.count = 0;
  inner.right = right;
  return index;
}

bool WakeObstacle::CrossesBox(const Point3& a, const Point3& b) const {
  const Segment s = MakeSegment(a, b);
  return std::any_of(box_.begin(), box_.end(), [&](const Face& f) { return Crosses(s, f); });
}

bool WakeObstacle::CrossesElement(const Point3& a, const Point3& b) const {
  const Segment s = MakeSegment(a, b);
  if (search_ == Search::scan || tree_.empty()) {
    return std::any_of(faces_.begin(), faces_.end(), [&](const Face& f) { return Crosses(s, f); });
  }
  // Median splits keep the depth near log2 of the element count, far below the stack's room.
  std::array<int, 128> stack{};
  std::size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const TreeNode& node = tree_[static_cast<std::size_t>(stack[--top])];
    if (!SegmentMeetsBox(a, b, node.lower, node.upper)) continue;
    if (node.count > 0) {
      for (int i = node.first; i < node.first + node.count; ++i) {
        if (Crosses(s, faces_[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])])) {
          return true;
        }
      }
      continue;
    }
    // A popped inner node is replaced by its two children, so the stack grows by at most one entry
    // per level.
    stack[top++] = node.right;
    stack[top++] = node.first;
  }
  return false;
}

double WakeObstacle::DirectionUnblocked(const Point3& p, const Point3& u) const {
  const Point3 q = {p[0] + u[0] * rayLength, p[1] + u[1] * rayLength, p[2] + u[2] * rayLength};
  // The box triangles are a cheap gate: a hit on them does not block the ray, it only lets the
  // elements be tested.
  if (!CrossesBox(p, q)) return 1.0;
  return CrossesElement(p, q) ? 0.0 : 1.0;
}

namespace {

// The azimuth of w in [0, 2 pi), by the arctangent of w_y / w_x placed in its quadrant.
double Azimuth(const Vector& w) {
  if (std::abs(w[0]) < angleTolerance) {
    if (std::abs(w[1]) < angleTolerance) return 0.0;
    return w[1] > 0.0 ? piValue / 2.0 : 3.0 * piValue / 2.0;
  }
  // The arctangent cannot tell w from -w, hence the shifts: (-1, 1) gives -pi/4 + pi = 3 pi/4, and
  // (1, -1) gives -pi/4 + 2 pi = 7 pi/4.
  const double phi = std::atan(w[1] / w[0]);
  if (w[0] <= 0.0) return phi + piValue;
  if (w[1] <= 0.0) return phi + 2.0 * piValue;
  return phi;
}

// The cell whose centre (c + 0.5) width lies nearest the angle; a tie goes to the lower cell.
int NearestCell(double angle, int cells, double width) {
  // With seven azimuth cells the width is about 0.898: an angle of 1.0 lies 0.551 from the first
  // centre and 0.346 from the second, so it goes to cell 1.
  int best = 0;
  double bestDistance = std::abs(angle - 0.5 * width);
  for (int c = 1; c < cells; ++c) {
    const double distance = std::abs(angle - (c + 0.5) * width);
    if (distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

WakeDistribution::WakeDistribution(double temperature, double mass, const Vector& drift) {
  const double kT2 = 2.0 * temperature * kelvinPerEv * boltzmann;
  const double vth = std::sqrt(kT2 / mass);
  // The negated comparison also catches NaN, as from a negative temperature. defined_ then stays
  // false and the tables stay empty.
  if (!(vth > 0.0) || !std::isfinite(vth)) return;
  defined_ = true;
  const double dv = speedRange * vth / speedBins;
  const double dphi = 2.0 * piValue / azimuthCells;
  const double dtheta = piValue / polarCells;
  // The integral of exp(-v^2/vth^2) over all velocities, which turns the weighted sum into a
  // fraction.
  normalisation_ = std::pow(piValue * vth * vth, 1.5);
  directions_.reserve(azimuthCells * polarCells);
  terms_.reserve(azimuthCells * polarCells * speedBins);
  for (int a = 0; a < azimuthCells; ++a) {
    const double phi = (a + 0.5) * dphi;
    for (int b = 0; b < polarCells; ++b) {
      const double theta = (b + 0.5) * dtheta;
      const Point3 u = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                        std::cos(theta)};
      // Stored at index a * polarCells + b, the same layout as the cell numbers below. Factor
      // indexes one by the other, so the loop order and the cell formula must change together.
      directions_.push_back(u);
      for (int s = 0; s < speedBins; ++s) {
        const double v = (s + 0.5) * dv;
        // The drift turns the arrival direction away from u, more so at low speeds, so the speed
        // bins of one u may fall in different cells. Without drift each term falls in the cell of
        // its own u.
        const Vector w = {v * u[0] - drift[0], v * u[1] - drift[1], v * u[2] - drift[2]};
        const double thetaW = std::acos(w[2] / std::sqrt(VecNormSquared(w)));
        const int cell = NearestCell(Azimuth(w), azimuthCells, dphi) * polarCells +
                         NearestCell(thetaW, polarCells, dtheta);
        terms_.push_back(
            {cell, v * v * std::exp(-v * v * mass / kT2) * (dphi * dv * dtheta) * std::sin(theta)});
      }
    }
  }
}

double WakeDistribution::Factor(const WakeObstacle& obstacle, const Point3& p) const {
  if (!defined_) return 1.0;
  std::array<double, azimuthCells * polarCells> open{};
  // The rays depend on direction alone, so 49 traces serve all 980 terms.
  for (std::size_t c = 0; c < directions_.size(); ++c) {
    open[c] = obstacle.DirectionUnblocked(p, directions_[c]);
  }
  double S = 0.0;
  for (const Term& term : terms_) S += term.weight * open[static_cast<std::size_t>(term.cell)];
  // The midpoint sum over seven polar cells overshoots a little: with every direction open it
  // comes to about 1.008, which the cap brings back to 1.
  return std::min(1.0, S / normalisation_);
}

namespace {

// The wake factor acts as a switch: any nonzero value turns the wake on and its size is not used.
// An environment without an entry counts as off.
bool WakeApplies(const SurfaceEnvironments& surface, std::size_t environment) {
  return surface.globalVelocityOn && environment < surface.wakeFactors.size() &&
         surface.wakeFactors[environment] != 0;
}

WakeDistribution DistributionOf(const PlasmaEnvironment& environment, double time,
                                const Vector& drift) {
  return WakeDistribution(environment.TemperatureAt(time), environment.ParticleMass(), drift);
}

}  // namespace

double WakeReducedDensity(const SurfaceEnvironments& surface, const WakeObstacle& obstacle,
                          double time, const Point3& p, int environment) {
  // A negative index becomes a huge value here and fails the size check in WakeApplies, which
  // gives 1.
  const auto i = static_cast<std::size_t>(environment);
  if (!WakeApplies(surface, i)) return 1.0;
  return DistributionOf(surface.environments[i], time, surface.globalVelocity).Factor(obstacle, p);
}

std::vector<std::vector<double>> ComputeWakeDensityFactors(const SurfaceEnvironments& surface,
                                                           const WakeObstacle& obstacle,
                                                           double time, const NodeList& nodes,
                                                           std::ostream& log) {
  log << '\n'
      << logFrame << '\n'
      << "Evaluating Wake Reduced Density..." << '\n'
      << logFrame << '\n'
      << '\n';
  const std::size_t nodeCount = nodes.size();
  std::vector<std::vector<double>> factors(surface.environments.size(),
                                           std::vector<double>(nodeCount, 0.0));
  MPI_Barrier(computeComm);
  // At least 1, since this is the stride of the node loop and a stride of 0 would never advance.
  const auto processes = static_cast<std::size_t>(std::max(computeCount, 1));
  const std::size_t me = ComputeIndex();
  const std::size_t progressStride = nodeCount / 50;
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const bool applies = WakeApplies(surface, i);
    // Without a wake, the temperature of 0 makes an undefined distribution that builds no tables
    // and is not consulted below.
    const WakeDistribution distribution =
        applies ? DistributionOf(surface.environments[i], time, surface.globalVelocity)
                : WakeDistribution(0.0, 1.0, {0.0, 0.0, 0.0});
    for (std::size_t j = me; j < nodeCount; j += processes) {
      // The count is tested first because the stride is 0 below 50 nodes. With 1000 nodes the
      // stride is 20, and a process reports only those of its own nodes whose index is a multiple
      // of 20.
      if (nodeCount > 50 && j % progressStride == 0) {
        // The fixed format stays in force for the log's later lines.
        log << "Wake Reduced Density Approximate: " << std::fixed << std::setprecision(0)
            << 100.0 * static_cast<double>(j) / static_cast<double>(nodeCount) << "%" << '\n';
      }
      const double factor = applies ? distribution.Factor(obstacle, nodes[j]) : 1.0;
      // The floor is applied before the sum and only to this process's nodes; raising the zeros
      // held for other nodes would add to their values.
      factors[i][j] = std::max(factor, wakeFactorFloor);
    }
  }
  MPI_Barrier(computeComm);
  // Every node was computed by exactly one process and is 0 elsewhere: the sum is its value.
  for (auto& row : factors) {
    if (worldRank != rootRank) log << row.size() << ' ' << worldRank << '\n';
    MPI_Allreduce(MPI_IN_PLACE, row.data(), static_cast<int>(row.size()), MPI_DOUBLE, MPI_SUM,
                  computeComm);
    MPI_Barrier(computeComm);
  }
  return factors;
}
