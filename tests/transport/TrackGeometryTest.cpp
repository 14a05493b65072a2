// The geometry under the fluence and surface tallies, without the toolkit: segment-triangle
// crossings, clipping to the node box, the element walk and the crossing estimator on small boxes
// of cubes, and the surface current densities of single triangles.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SlabMesh.h"
#include "transport/SurfaceFluxTally.h"
#include "transport/TrackGeometry.h"

namespace {

// The triangle (0,0,0), (1,0,0), (0,1,0) in the plane z = 0.
const Triangle3 floorTriangle{Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{0, 1, 0}};

TEST(SegmentTriangle, CrossingsMissesAndTheNudgeTowardsLargerValues) {
  struct Case {
    const char* what;
    Point3 P, Q;
    bool hit;
    Point3 point;  // the crossing after the nudge
  };
  const Case cases[] = {
      {"down through the interior", {0.1, 0.2, 1}, {0.3, 0.2, -1}, true, {0.2 + 1e-10, 0.2, 0}},
      // Travelling towards smaller x, the crossing still moves towards larger x.
      {"up through the interior", {0.3, 0.2, -1}, {0.1, 0.2, 1}, true, {0.2 + 1e-10, 0.2, 0}},
      // P and Q share x and y: the nudge goes along z, upward even for a downward step.
      {"vertical, nudged along z", {0.25, 0.25, 1}, {0.25, 0.25, -1}, true, {0.25, 0.25, 1e-10}},
      {"stops short of the plane", {0.2, 0.2, 1}, {0.2, 0.2, 0.5}, false, {}},
      {"starts on the plane", {0.2, 0.2, 0}, {0.2, 0.2, -1}, false, {}},
      {"passes beside the triangle", {0.8, 0.8, 1}, {0.8, 0.8, -1}, false, {}},
      {"parallel to the plane", {-1, 0.2, 0}, {2, 0.2, 0}, false, {}},
      {"a point, no direction", {0.2, 0.2, 0}, {0.2, 0.2, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point3 hit{-9, -9, -9};
    EXPECT_EQ(SegmentTriangleIntersection(c.P, c.Q, floorTriangle, hit), c.hit);
    EXPECT_EQ(SegmentHitsTriangle(c.P, c.Q, floorTriangle), c.hit);
    if (c.hit) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit[i], c.point[i], 1e-15);
    }
  }
}

TEST(ClipToMeshBox, EndsBeyondTheBoxMoveOntoTheFacesTheSegmentCrosses) {
  const Point3 lo{0, 0, 0}, hi{1, 1, 1};
  struct Case {
    const char* what;
    Point3 P, Q, clippedP, clippedQ;
  };
  const Case cases[] = {
      {"both inside", {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}, {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}},
      {"start on a face counts as inside",
       {0, 0.5, 0.5},
       {0.5, 0.5, 0.5},
       {0, 0.5, 0.5},
       {0.5, 0.5, 0.5}},
      // Entering through x = 0 the nudge puts P just inside; leaving through x = 1 it puts Q just
      // outside.
      {"through along +x", {-1, 0.5, 0.5}, {2, 0.5, 0.5}, {1e-10, 0.5, 0.5}, {1 + 1e-10, 0.5, 0.5}},
      {"through along -x", {2, 0.5, 0.5}, {-1, 0.5, 0.5}, {1 + 1e-10, 0.5, 0.5}, {1e-10, 0.5, 0.5}},
      {"only the end outside",
       {0.5, 0.5, 0.5},
       {0.5, 0.5, 3},
       {0.5, 0.5, 0.5},
       {0.5, 0.5, 1 + 1e-10}},
      // P lies beyond x max and y max but the segment enters through y = 1.
      {"beyond two faces, enters the second",
       {1.5, 2, 0.5},
       {0.5, 0, 0.5},
       {1 + 1e-10, 1, 0.5},
       {0.5, 0, 0.5}},
      {"misses the box", {2, 2, 2}, {3, 2, 2}, {2, 2, 2}, {3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Point3 P = c.P, Q = c.Q;
    ClipToMeshBox(P, Q, lo, hi);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(P[i], c.clippedP[i], 1e-14) << "P axis " << i;
      EXPECT_NEAR(Q[i], c.clippedQ[i], 1e-14) << "Q axis " << i;
    }
  }
}

TEST(AreaScale, InverseOfTheAxisWeightedAreaAndTheZeroAreaMessage) {
  const std::vector<double> ax{2.0, 0.0}, ay{4.0, 0.0}, az{8.0, 0.0};
  std::ostringstream log;
  EXPECT_DOUBLE_EQ(AreaScale(ax, ay, az, 0, {0, 0, 0}, {-3, 0, 0}, log), 0.5);
  EXPECT_DOUBLE_EQ(AreaScale(ax, ay, az, 0, {0, 0, 0}, {0, 0, 2}, log), 1.0 / 8.0);
  EXPECT_DOUBLE_EQ(AreaScale(ax, ay, az, 0, {0, 0, 0}, {1, -1, 0}, log),
                   1.0 / (6.0 / std::sqrt(2.0)));
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(AreaScale(ax, ay, az, 1, {0, 0, 0}, {1, 1, 1}, log), 1.0);
  EXPECT_EQ(log.str(), "Trouble in AreaScale: code 26 bg\n");
}

TEST(ChargeGroup, BoundsAtMinusAndPlusPoint99) {
  const std::pair<double, int> cases[] = {{-2, 0},   {-1, 0}, {-0.99, 1}, {0, 1},
                                          {0.99, 1}, {1, 2},  {2, 2}};
  for (const auto& [q, group] : cases) EXPECT_EQ(ChargeGroup(q), group) << q;
}

// Row of 4 unit cubes along x (box [0,4] x [0,1] x [0,1]).
TEST(TrackLengthTally, CrossedElementsGetTheFullFactorAndTheEndElementsHalf) {
  struct Case {
    const char* what;
    Point3 A, B;
    std::vector<double> tally;  // per element, W = 3; AreaScale along x is 1/2
  };
  const Case cases[] = {
      {"within one element", {0.2, 0.5, 0.5}, {0.8, 0.5, 0.5}, {0, 0, 0, 0}},
      {"X into its neighbour Y", {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {1.5, 1.5, 0, 0}},
      {"X through Y into Z", {0.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, {1.5, 3, 1.5, 0}},
      {"backwards from the last to the first", {3.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1.5, 3, 3, 1.5}},
      // Clipped to x = 1e-10 (in the first cube, halved) and x = 4 + 1e-10 (outside): the last
      // cube is crossed, full factor.
      {"both ends outside along +x", {-1, 0.5, 0.5}, {5, 0.5, 0.5}, {1.5, 3, 3, 3}},
      {"outside, missing the mesh", {-1, 2, 0.5}, {5, 2, 0.5}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlabMesh mesh(4, 1, 1, 1.0);
    std::ostringstream log;
    TallyTrackLength(mesh.context, mesh.tree, c.A, c.B, 3.0, 1, 0, 1e-10, log);
    for (int e = 0; e < 4; ++e) EXPECT_NEAR(mesh.Tally()[e], c.tally[e], 1e-12) << "element " << e;
    EXPECT_EQ(log.str(), "");
  }
}

// The node box is wider than the cubes: a step whose clipped ends lie in no element is found by the
// samples from its middle outward, and every element it meets gets the full factor.
TEST(TrackLengthTally, ClippedEndsInNoElementAreFoundByMidpointSamples) {
  SlabMesh mesh(2, 1, 1, 1.0);
  mesh.context.meshBoxMin = {-1, -1, -1};
  mesh.context.meshBoxMax = {3, 2, 2};
  std::ostringstream log;
  TallyTrackLength(mesh.context, mesh.tree, {-2, 0.5, 0.5}, {4, 0.5, 0.5}, 1.0, 2, 0, 1e-10, log);
  EXPECT_NEAR(mesh.Tally(2)[0], 1.0, 1e-12);
  EXPECT_NEAR(mesh.Tally(2)[1], 1.0, 1e-12);
  // The same step wholly beside the cubes finds nothing.
  TallyTrackLength(mesh.context, mesh.tree, {-2, 1.5, 1.5}, {4, 1.5, 1.5}, 1.0, 0, 0, 1e-10, log);
  EXPECT_EQ(mesh.Tally(0), (std::vector<double>{0, 0}));
}

// A parallel beam of N unit-weight tracks spread evenly over the face of a slab of area A has the
// fluence N / A: the mean of the tally over the elements of every inner layer (all of equal
// volume) must be N / A, whatever the random points at which the tracks are cut into steps.
TEST(TrackLengthTally, ParallelBeamGivesTheFluenceNOverA) {
  const int n = 4;
  const double h = 0.25, area = (n * h) * (n * h);
  SlabMesh mesh(n, n, n, h);
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int tracks = 400;
  std::ostringstream log;
  for (int t = 0; t < tracks; ++t) {
    const double x = u(rng) * n * h, y = u(rng) * n * h;
    double z = -0.3;
    while (z < n * h + 0.3) {
      const double next = z + 0.05 + 0.3 * u(rng);
      TallyTrackLength(mesh.context, mesh.tree, {x, y, z}, {x, y, next}, 1.0, 1, 0, 1e-10, log);
      z = next;
    }
  }
  for (int k = 1; k < n - 1; ++k) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) sum += mesh.Tally()[mesh.Element(i, j, k)];
    EXPECT_NEAR(sum / (n * n), tracks / area, 1e-9 * tracks / area) << "layer " << k;
  }
  EXPECT_EQ(log.str(), "");
}

// One triangle (0,0,0), (1,0,0), (0,1,0) of area 0.5 with outward normal +z; the hit charge is 2 e
// for particles between 0.1 and 1 MeV and 0 otherwise.
struct TriangleSurface {
  TriangleSurface() {
    elements.resize(1);
    elements[0].normal = {0, 0, 1};
    elements[0].elementArea = 0.5;
  }
  std::vector<SurfaceElement> elements;
  std::vector<std::array<int, 3>> triangles{{1, 2, 3}};
  NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  SurfaceMeshView View() { return {elements, triangles, nodes}; }
};

double WindowHitCharge(const SurfaceElement&, double KE, double, int) {
  return KE > 0.1 && KE < 1.0 ? 2.0 : 0.0;
}

TEST(SurfaceFluxTally, InwardCrossingsInRadiationModeAnyCrossingInPlumeMode) {
  const double W = 7.0, e = 1.60218e-19;
  const double radiation = 2.0 * W * e / 0.5, plume = (3.0 / 4.0) * 2.0 / 0.5;
  struct Case {
    const char* what;
    Point3 A, B;
    double KE;
    double geant4Flux, plumeFlux;
  };
  const Case cases[] = {
      {"inward through", {0.2, 0.2, 1}, {0.2, 0.2, -1}, 0.5, radiation, plume},
      {"outward through", {0.2, 0.2, -1}, {0.2, 0.2, 1}, 0.5, 0.0, plume},
      {"stops 5e-6 m in front", {0.2, 0.2, 1}, {0.2, 0.2, 5e-6}, 0.5, radiation, 0.0},
      {"stops 2e-5 m in front", {0.2, 0.2, 1}, {0.2, 0.2, 2e-5}, 0.5, 0.0, 0.0},
      {"beside the triangle", {0.8, 0.8, 1}, {0.8, 0.8, -1}, 0.5, 0.0, 0.0},
      {"energy outside the window", {0.2, 0.2, 1}, {0.2, 0.2, -1}, 2.0, 0.0, 0.0},
  };
  for (const bool crossingFirst : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (crossingFirst ? ", crossing first" : ""));
      TriangleSurface surface;
      TallyRadiationSurfaceFlux(surface.View(), c.A, c.B, c.KE, -1.0, W, WindowHitCharge,
                                crossingFirst);
      EXPECT_DOUBLE_EQ(surface.elements[0].geant4Flux, c.geant4Flux);
      EXPECT_EQ(surface.elements[0].plumeFlux, 0.0);
      TriangleSurface plumeSurface;
      TallyPlumeSurfaceFlux(plumeSurface.View(), c.A, c.B, c.KE, 1.0, 3.0, 4, WindowHitCharge,
                            crossingFirst);
      EXPECT_DOUBLE_EQ(plumeSurface.elements[0].plumeFlux, c.plumeFlux);
      EXPECT_EQ(plumeSurface.elements[0].geant4Flux, 0.0);
    }
  }
}

TEST(SurfaceFluxTally, AStepAddsToEveryTriangleItCrossesAndSkipsBrokenRecords) {
  TriangleSurface surface;
  // A second triangle one metre lower, and a third naming a node that does not exist.
  surface.nodes.insert(surface.nodes.end(), {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}});
  surface.triangles.push_back({4, 5, 6});
  surface.triangles.push_back({4, 5, 99});
  surface.elements.resize(3, surface.elements[0]);
  TallyRadiationSurfaceFlux(surface.View(), {0.2, 0.2, 1}, {0.2, 0.2, -2}, 0.5, -1.0, 1.0,
                            WindowHitCharge);
  EXPECT_GT(surface.elements[0].geant4Flux, 0.0);
  EXPECT_EQ(surface.elements[1].geant4Flux, surface.elements[0].geant4Flux);
  EXPECT_EQ(surface.elements[2].geant4Flux, 0.0);
}

}  // namespace
