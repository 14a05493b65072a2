// Whether and at what angle the sun reaches each element in the current illumination period.
// Elements are shared round-robin; each process ray-tests its own lit elements against every
// other element, then every owner broadcasts its values so all processes hold them all.

#include <mpi.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/ElementGeometry.h"
#include "core/ReadNew.h"
#include "core/SurfaceRunSettings.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfacePotentials.h"

namespace {

// The factor of an element the sun does not reach: facing away, shaded, or a dark period.
constexpr double unlit = 1e-6;
// [m] how far towards the sun a ray is followed.
constexpr double rayLength = 10000.0;

using P3 = std::array<double, 3>;

double Dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P3 Cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
P3 Minus(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// One obstacle triangle, its edges from the first corner taken once.
struct Obstacle {
  P3 v0, e1, e2;
};

// The ray test of SegmentTriangleHitPoint (Moller-Trumbore, absolute tolerance 1e-10, crossings
// beyond 1e-10 from the start and before the end count), with the same arithmetic, on fixed-size
// points: the shading runs it for every pair of a lit element and another element.
bool SegmentCrosses(const P3& start, const P3& direction, double length, const Obstacle& o) {
  constexpr double epsilon = 1e-10;
  const P3 p = Cross(direction, o.e2);
  const double det = Dot(o.e1, p);
  if (det > -epsilon && det < epsilon) return false;
  const double inv = 1.0 / det;
  const P3 s = Minus(start, o.v0);
  const double u = Dot(s, p) * inv;
  if (u < 0.0 || u > 1.0) return false;
  const P3 q = Cross(s, o.e1);
  const double w = Dot(direction, q) * inv;
  if (w < 0.0 || u + w > 1.0) return false;
  const double t = Dot(o.e2, q) * inv;
  return t > epsilon && t < length;
}

}  // namespace

void ReadNew::SurfacePotentials::DetermineIllum() {
  const bool shared = problemComm != MPI_COMM_NULL;
  if (shared) MPI_Barrier(problemComm);
  const EnvironmentClock& clock = *sim.environmentClock;
  const auto k = static_cast<std::size_t>(clock.currentPeriod);
  // A period past the list (or no list at all) is dark.
  const bool known = clock.currentPeriod >= 0 && k < clock.periodIntensity.size() &&
                     k < clock.sunDirectionX.size() && k < clock.sunDirectionY.size() &&
                     k < clock.sunDirectionZ.size();
  const double intensity = known ? clock.periodIntensity[k] : 0.0;
  const P3 sun = known ? P3{clock.sunDirectionX[k], clock.sunDirectionY[k], clock.sunDirectionZ[k]}
                       : P3{0.0, 0.0, 0.0};

  const int w = TableSize();
  if (elementTable->size() < static_cast<std::size_t>(w)) {
    elementTable->resize(static_cast<std::size_t>(w));
  }
  int parts = 1;
  int me = 0;
  if (shared) {
    MPI_Comm_size(problemComm, &parts);
    MPI_Comm_rank(problemComm, &me);
  }

  std::vector<Obstacle> obstacles;
  const bool lit = !(intensity < unlit);
  if (lit && sim.surfaceRunSettings.shadingOn) {
    obstacles.reserve(static_cast<std::size_t>(w));
    for (int j = 0; j < w; ++j) {
      const P3 v0 = Corner(j, 0);
      obstacles.push_back({v0, Minus(Corner(j, 1), v0), Minus(Corner(j, 2), v0)});
    }
  }
  // The ray towards the sun, as the segment test normalises it.
  const P3 towardsSun{-rayLength * sun[0], -rayLength * sun[1], -rayLength * sun[2]};
  const double lengthSquared = Dot(towardsSun, towardsSun);
  const double length = std::sqrt(lengthSquared);
  const double scale = lengthSquared > 0.0 ? std::sqrt(1.0 / lengthSquared) : 0.0;
  const P3 direction{towardsSun[0] * scale, towardsSun[1] * scale, towardsSun[2] * scale};

  std::vector<double> factor(static_cast<std::size_t>(w), unlit);
  for (int i = me; i < w; i += parts) {
    const SurfaceElement& element = (*elementTable)[static_cast<std::size_t>(i)];
    P3 normal{};
    if (element.normal.size() == 3) {
      normal = {element.normal[0], element.normal[1], element.normal[2]};
    } else {
      const Point3 n = TriangleUnitNormal(Corner(i, 0), Corner(i, 1), Corner(i, 2));
      normal = {n[0], n[1], n[2]};
    }
    double c = Dot(sun, normal);
    if (c > 0.0 || !lit) c = unlit;
    if (c < unlit && sim.surfaceRunSettings.shadingOn && lengthSquared > 0.0) {
      const P3 a = Corner(i, 0), b = Corner(i, 1), d = Corner(i, 2);
      const P3 centroid{(a[0] + b[0] + d[0]) / 3.0, (a[1] + b[1] + d[1]) / 3.0,
                        (a[2] + b[2] + d[2]) / 3.0};
      for (int j = 0; j < w; ++j) {
        if (j != i &&
            SegmentCrosses(centroid, direction, length, obstacles[static_cast<std::size_t>(j)])) {
          c = unlit;
          break;
        }
      }
    }
    factor[static_cast<std::size_t>(i)] = c;
  }

  // Every owner sends its own elements' values to all, in owner order.
  if (shared && parts > 1) {
    std::vector<double> values;
    for (int owner = 0; owner < parts; ++owner) {
      values.clear();
      for (int i = owner; i < w; i += parts) values.push_back(factor[static_cast<std::size_t>(i)]);
      MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, owner, problemComm);
      std::size_t next = 0;
      for (int i = owner; i < w; i += parts) factor[static_cast<std::size_t>(i)] = values[next++];
    }
  }

  // Once the solution order exists the element records are kept twice (the table and the
  // solution's copies); both carry the factor.
  const bool copies =
      dielectricElements.size() + conductorElements.size() == static_cast<std::size_t>(w) &&
      dielectricElements.size() == static_cast<std::size_t>(dielectricCount);
  for (int i = 0; i < w; ++i) {
    (*elementTable)[static_cast<std::size_t>(i)].illumination = factor[static_cast<std::size_t>(i)];
    if (copies && w > 0) ElementRecord(i).illumination = factor[static_cast<std::size_t>(i)];
  }
}
