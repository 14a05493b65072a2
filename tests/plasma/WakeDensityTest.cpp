// The wake-reduced density: the ray search against every element, and the density factor behind a
// structure in a drifting plasma: ions that drift past faster than their thermal speed leave a
// deep wake, electrons fill it in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "numerics/VectorGeometry.h"
#include "plasma/WakeDensity.h"
#include "plasma/WakeTestGeometry.h"
#include "surface/SurfaceBoundingBox.h"

namespace {

// Random triangles of assorted sizes in the unit cube, and rays from points in and around it.
TEST(WakeObstacle, TheTreeFindsWhatTestingEveryElementFinds) {
  std::mt19937_64 engine(17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  TestSurface s;
  for (int k = 0; k < 400; ++k) {
    const Point3 c = {unit(engine), unit(engine), unit(engine)};
    const double size = 0.02 + 0.2 * std::abs(unit(engine));
    for (int j = 0; j < 3; ++j) {
      s.nodes.push_back(
          {c[0] + size * unit(engine), c[1] + size * unit(engine), c[2] + size * unit(engine)});
    }
    const int n = static_cast<int>(s.nodes.size());
    s.triangles.push_back({n - 2, n - 1, n});
  }
  s.AddCube({0.0, 0.0, 0.0}, 0.3);
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(s.nodes, s.triangles);
  const WakeObstacle tree(s.nodes, s.triangles, box.boxTriangles, WakeObstacle::Search::tree);
  const WakeObstacle scan(s.nodes, s.triangles, box.boxTriangles, WakeObstacle::Search::scan);
  int blocked = 0;
  int rays = 0;
  const auto check = [&](const Point3& p, const Point3& u) {
    const double open = tree.DirectionUnblocked(p, u);
    EXPECT_EQ(open, scan.DirectionUnblocked(p, u));
    blocked += open == 0.0;
    ++rays;
  };
  for (int k = 0; k < 300; ++k) {
    const Point3 p = {1.5 * unit(engine), 1.5 * unit(engine), 1.5 * unit(engine)};
    Point3 u = {unit(engine), unit(engine), unit(engine)};
    const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= norm;
    check(p, u);
  }
  // Rays from the cube's corners and along its edges and faces.
  for (int k = 0; k < 8; ++k) {
    const Point3 corner = s.nodes[s.nodes.size() - 8 + static_cast<std::size_t>(k)];
    for (const Point3& u : {Point3{1, 0, 0}, Point3{0, -1, 0}, Point3{0, 0, 1}, Point3{-1, 0, 0}}) {
      check(corner, u);
    }
  }
  EXPECT_GT(blocked, 20);
  EXPECT_LT(blocked, rays);
}

// The element test is the segment-triangle test of the numerics, for every segment.
TEST(WakeObstacle, CrossingsAreThoseOfTheSegmentTriangleTest) {
  TestSurface s;
  s.nodes = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
  s.triangles = {{1, 2, 3}};
  TestSurface big;
  big.AddCube({0.0, 0.0, 0.0}, 2.0);  // a box every segment leaves
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(big.nodes, big.triangles);
  const WakeObstacle obstacle(s.nodes, s.triangles, box.boxTriangles);
  const Triangle triangle = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
  std::mt19937_64 engine(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int hits = 0;
  for (int k = 0; k < 4000; ++k) {
    // Points near the triangle, some on its plane and on its edges.
    Point3 p = {0.5 + unit(engine), 0.5 + unit(engine), k % 4 == 0 ? 0.0 : unit(engine)};
    if (k % 7 == 0) p = {0.5 * (1.0 + unit(engine)), 0.0, 0.0};
    Point3 u = {unit(engine), unit(engine), unit(engine)};
    if (k % 5 == 0) u[2] = 1e-12 * unit(engine);
    const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= norm;
    Vector hit;
    const bool crosses = SegmentTriangleHitPoint(
        {p[0], p[1], p[2]}, VecAdd({p[0], p[1], p[2]}, VecScale({u[0], u[1], u[2]}, 10000.0)),
        triangle, hit);
    hits += crosses;
    EXPECT_EQ(obstacle.DirectionUnblocked(p, u), crosses ? 0.0 : 1.0) << k;
  }
  EXPECT_GT(hits, 30);
}

// The local ionosphere at 400 km: O+ ions and electrons at 0.1 eV, the structure moving at
// 7.8 km/s along +x (the plasma drifts past along -x). The ion thermal speed is about 1.1 km/s:
// the ions reaching a point come from a narrow cone around +x.
SurfaceEnvironments Ionosphere() {
  SurfaceEnvironments e;
  PlasmaEnvironment ions;
  ions.species = 2;
  ions.temperature = 0.1;
  ions.massMultiplier = 16.0;
  ions.chargeMultiplier = 1.0;
  PlasmaEnvironment electrons = ions;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  e.environments = {ions, electrons};
  e.wakeFactors = {1, 1};
  e.globalVelocity = {-7800.0, 0.0, 0.0};
  e.globalVelocityOn = true;
  return e;
}

TEST(WakeReducedDensity, IonsLeaveADeepWakeThatElectronsFill) {
  TestSurface s;
  s.AddCube({0.0, 0.0, 0.0}, 0.5);
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(s.nodes, s.triangles);
  const WakeObstacle obstacle(s.nodes, s.triangles, box.boxTriangles);
  const SurfaceEnvironments plasma = Ionosphere();
  const auto factor = [&](const Point3& p, int environment) {
    return WakeReducedDensity(plasma, obstacle, 0.0, p, environment);
  };
  const Point3 wake = {-1.0, 0.0, 0.0};
  const Point3 ram = {1.0, 0.0, 0.0};
  EXPECT_LT(factor(wake, 0), 0.05);
  EXPECT_EQ(factor(ram, 0), 1.0);
  // Electrons move 30 times faster than the drift: only the directions the cube covers are lost.
  EXPECT_GT(factor(wake, 1), 0.5);
  EXPECT_LT(factor(wake, 1), 1.0);
  EXPECT_NEAR(factor(wake, 1), factor(ram, 1), 0.15);
  // Further downstream the wake of the ions fills in from the sides.
  EXPECT_GT(factor({-6.0, 0.0, 0.0}, 0), factor(wake, 0));

  // Inside the closed surface every direction is blocked: the floor.
  EXPECT_EQ(std::max(factor({0.1, 0.2, -0.1}, 0), wakeFactorFloor), wakeFactorFloor);
  EXPECT_EQ(std::max(factor({0.1, 0.2, -0.1}, 1), wakeFactorFloor), wakeFactorFloor);
}

TEST(WakeReducedDensity, NothingBlockingLeavesTheDensityWhole) {
  TestSurface s;
  s.AddCube({0.0, 0.0, 0.0}, 0.5);
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(s.nodes, s.triangles);
  const WakeObstacle obstacle(s.nodes, s.triangles, box.boxTriangles);
  const WakeObstacle nothing({}, {}, box.boxTriangles);
  SurfaceEnvironments plasma = Ionosphere();
  const Point3 wake = {-1.0, 0.0, 0.0};
  for (const int environment : {0, 1}) {
    // No structure: the sampled Maxwellian sums to just above 1, and the factor is exactly 1.
    EXPECT_EQ(WakeReducedDensity(plasma, nothing, 0.0, wake, environment), 1.0);
    // Far off, where the cube is smaller than the spacing of the sampled directions.
    EXPECT_EQ(WakeReducedDensity(plasma, obstacle, 0.0, {400.0, 37.0, 61.0}, environment), 1.0);
  }
  // A zero wake digit, or no drift, leaves the density whole even in the wake.
  plasma.wakeFactors = {0, 1};
  EXPECT_EQ(WakeReducedDensity(plasma, obstacle, 0.0, wake, 0), 1.0);
  plasma.wakeFactors = {1, 1};
  plasma.globalVelocityOn = false;
  EXPECT_EQ(WakeReducedDensity(plasma, obstacle, 0.0, wake, 0), 1.0);
  // A cold population has no thermal spread to integrate: left whole.
  plasma = Ionosphere();
  plasma.environments[0].temperature = 0.0;
  EXPECT_EQ(WakeReducedDensity(plasma, obstacle, 0.0, wake, 0), 1.0);
}

}  // namespace
