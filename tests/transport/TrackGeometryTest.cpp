// The geometry under the fluence and surface tallies, without the toolkit: segment-triangle
// crossings, clipping to the node box, the element walk and the track-length estimator on small
// boxes of cubes and tetrahedra, and the surface current densities of single triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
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

// Fluence is track length per volume: a step adds W x (its length inside an element) / (the
// element's volume) to every element it passes through. The lengths below are worked out by hand.
struct ChordCase {
  const char* what;
  Point3 A, B;
  std::vector<std::pair<int, double>> chords;  // element, length inside it [m]
};

void ExpectChords(SlabMesh& mesh, const ChordCase& c, double W) {
  SCOPED_TRACE(c.what);
  TallyTrackLength(mesh.context, mesh.tree, c.A, c.B, W, 1, 0, 1e-10);
  std::vector<double> expected(static_cast<std::size_t>(mesh.ElementCount()), 0.0);
  for (const auto& [e, length] : c.chords) expected[static_cast<std::size_t>(e)] = length;
  for (int e = 0; e < mesh.ElementCount(); ++e) {
    const double fluence = W * expected[static_cast<std::size_t>(e)] /
                           mesh.context.volumes[static_cast<std::size_t>(e)];
    EXPECT_NEAR(mesh.Tally()[static_cast<std::size_t>(e)], fluence, 1e-9 * W) << "element " << e;
  }
}

// Row of 4 unit cubes along x (box [0,4] x [0,1] x [0,1], volume 1 each).
TEST(TrackLengthTally, HexahedraGetTheStepLengthInsideThemOverTheirVolume) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  const ChordCase cases[] = {
      {"within one element", {0.2, 0.5, 0.5}, {0.8, 0.5, 0.5}, {{0, 0.6}}},
      {"X into its neighbour Y", {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {{0, 0.5}, {1, 0.5}}},
      {"X through Y into Z", {0.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, {{0, 0.5}, {1, 1}, {2, 0.5}}},
      {"backwards from the last to the first",
       {3.5, 0.5, 0.5},
       {0.5, 0.5, 0.5},
       {{0, 0.5}, {1, 1}, {2, 1}, {3, 0.5}}},
      {"both ends outside along +x",
       {-1, 0.5, 0.5},
       {5, 0.5, 0.5},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"outside, missing the mesh", {-1, 2, 0.5}, {5, 2, 0.5}, {}},
      // (x, x - 0.3, 0.5): inside for x in [0.3, 1.3].
      {"along (1,1,0) from outside to outside",
       {0.1, -0.2, 0.5},
       {1.5, 1.2, 0.5},
       {{0, 0.7 * r2}, {1, 0.3 * r2}}},
      {"along (1,1,0), ending inside",
       {0.1, -0.2, 0.5},
       {1.1, 0.8, 0.5},
       {{0, 0.7 * r2}, {1, 0.1 * r2}}},
      // (0.5 + s, s - 0.25, s - 0.15): inside for s in [0.25, 1.15].
      {"along (1,1,1) from outside to outside",
       {0.5, -0.25, -0.15},
       {2, 1.25, 1.35},
       {{0, 0.25 * r3}, {1, 0.65 * r3}}},
      {"along (1,1,1), starting inside", {1.5, 0.75, 0.85}, {2, 1.25, 1.35}, {{1, 0.15 * r3}}},
  };
  for (const ChordCase& c : cases) {
    SlabMesh mesh(4, 1, 1, 1.0);
    ExpectChords(mesh, c, 3.0);
  }
}

// The unit cube cut into six tetrahedra by the order of its coordinates (volume 1/6 each): the
// length of a line inside each is the length over which its order holds.
TEST(TrackLengthTally, TetrahedraGetTheStepLengthInsideThemOverTheirVolume) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
  const SlabMesh shape(1, 1, 1, 1.0, 1, SlabMesh::Cells::tetrahedra);
  const auto T = [&](int a, int b, int c) { return shape.Element(0, 0, 0, {a, b, c}); };
  const ChordCase cases[] = {
      // y = 0.2, z = 0.7: z > y > x up to x = 0.2, z > x > y up to 0.7, x > z > y beyond.
      {"along x through the cube",
       {-1, 0.2, 0.7},
       {2, 0.2, 0.7},
       {{T(2, 1, 0), 0.2}, {T(2, 0, 1), 0.5}, {T(0, 2, 1), 0.3}}},
      {"along x, ending inside",
       {-1, 0.2, 0.7},
       {0.5, 0.2, 0.7},
       {{T(2, 1, 0), 0.2}, {T(2, 0, 1), 0.3}}},
      {"along x, within one element", {0.75, 0.2, 0.7}, {0.95, 0.2, 0.7}, {{T(0, 2, 1), 0.2}}},
      {"along -x, starting inside",
       {0.5, 0.2, 0.7},
       {-1, 0.2, 0.7},
       {{T(2, 1, 0), 0.2}, {T(2, 0, 1), 0.3}}},
      // (x, x - 0.1, 0.5) for x in [0.1, 1]: z > x > y up to 0.5, x > z > y up to 0.6, x > y > z.
      {"along (1,1,0) from outside to outside",
       {0, -0.1, 0.5},
       {1.2, 1.1, 0.5},
       {{T(2, 0, 1), 0.4 * r2}, {T(0, 2, 1), 0.1 * r2}, {T(0, 1, 2), 0.4 * r2}}},
      // (0.1 + t, 0.3 + t, 0.85 - t) for t in [-0.1, 0.7]: z > y > x up to t = 0.275, y > z > x up
      // to 0.375, y > x > z beyond.
      {"along (1,1,-1) from outside to outside",
       {-0.2, 0, 1.15},
       {1, 1.2, -0.05},
       {{T(2, 1, 0), 0.375 * r3}, {T(1, 2, 0), 0.1 * r3}, {T(1, 0, 2), 0.325 * r3}}},
      {"along (1,1,-1), ending inside",
       {-0.2, 0, 1.15},
       {0.5, 0.7, 0.45},
       {{T(2, 1, 0), 0.375 * r3}, {T(1, 2, 0), 0.1 * r3}, {T(1, 0, 2), 0.025 * r3}}},
  };
  for (const ChordCase& c : cases) {
    SlabMesh mesh(1, 1, 1, 1.0, 1, SlabMesh::Cells::tetrahedra);
    ExpectChords(mesh, c, 2.0);
  }
}

// The node box is wider than the cubes: a step whose clipped ends lie in no element is found by the
// samples from its middle outward, and every element it meets gets its whole length inside it.
TEST(TrackLengthTally, ClippedEndsInNoElementAreFoundByMidpointSamples) {
  SlabMesh mesh(2, 1, 1, 1.0);
  mesh.context.meshBoxMin = {-1, -1, -1};
  mesh.context.meshBoxMax = {3, 2, 2};
  TallyTrackLength(mesh.context, mesh.tree, {-2, 0.5, 0.5}, {4, 0.5, 0.5}, 1.0, 2, 0, 1e-10);
  EXPECT_NEAR(mesh.Tally(2)[0], 1.0, 1e-12);
  EXPECT_NEAR(mesh.Tally(2)[1], 1.0, 1e-12);
  // The same step wholly beside the cubes finds nothing.
  TallyTrackLength(mesh.context, mesh.tree, {-2, 1.5, 1.5}, {4, 1.5, 1.5}, 1.0, 0, 0, 1e-10);
  EXPECT_EQ(mesh.Tally(0), (std::vector<double>{0, 0}));
  // Clipped to x in [-1, 9], the step's middle lies beyond the cubes: the first sample in an
  // element is x = 1.5, and both cubes still get their full length of 1.
  mesh.context.meshBoxMax = {9, 2, 2};
  TallyTrackLength(mesh.context, mesh.tree, {-2, 0.5, 0.5}, {10, 0.5, 0.5}, 1.0, 1, 0, 1e-10);
  EXPECT_NEAR(mesh.Tally()[0], 1.0, 1e-12);
  EXPECT_NEAR(mesh.Tally()[1], 1.0, 1e-12);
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
  for (int t = 0; t < tracks; ++t) {
    const double x = u(rng) * n * h, y = u(rng) * n * h;
    double z = -0.3;
    while (z < n * h + 0.3) {
      const double next = z + 0.05 + 0.3 * u(rng);
      TallyTrackLength(mesh.context, mesh.tree, {x, y, z}, {x, y, next}, 1.0, 1, 0, 1e-10);
      z = next;
    }
  }
  for (int k = 1; k < n - 1; ++k) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) sum += mesh.Tally()[mesh.Element(i, j, k)];
    EXPECT_NEAR(sum / (n * n), tracks / area, 1e-9 * tracks / area) << "layer " << k;
  }
}

Point3 Scaled(double f, const Point3& v) { return {f * v[0], f * v[1], f * v[2]}; }
Point3 Sum(const Point3& a, const Point3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
double DotProduct(const Point3& a, const Point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point3 Unit(const Point3& v) { return Scaled(1.0 / std::sqrt(DotProduct(v, v)), v); }

// A parallel beam along the unit direction u whose tracks, of unit weight, pass through the
// centroids of the triangles of a lattice across u: vertices i g1 + j g2 from the node (0,0,0),
// each cell cut by its diagonal from g1 to g2. The beam's fluence is 2 / |g1 x g2|. Over each
// triangle a track's length in an element is linear unless a fold of the element's outline crosses
// it, so the centroids give the beam's track length in every element to the second order in the
// lattice size, provided every face that runs along the beam lies on lattice lines (a track in a
// face belongs to no element). Each track is cut at two random points in the mesh box, so its steps
// start outside and end inside, cross inside, and start inside and end outside.
double FireBeam(SlabMesh& mesh, const Point3& u, const Point3& g1, const Point3& g2,
                std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const Point3& hi = mesh.context.meshBoxMax;
  const Point3 centre = Scaled(0.5, hi);
  const double R = std::sqrt(DotProduct(centre, centre));
  const double cell = std::min(std::sqrt(DotProduct(g1, g1)), std::sqrt(DotProduct(g2, g2)));
  const int reach = static_cast<int>(std::ceil(4 * R / cell)) + 2;
  for (int i = -reach; i <= reach; ++i) {
    for (int j = -reach; j <= reach; ++j) {
      for (const double third : {1.0 / 3.0, 2.0 / 3.0}) {
        // The track's point nearest the mesh centre, and the track from there.
        Point3 p = Sum(Scaled(i + third, g1), Scaled(j + third, g2));
        p = Sum(p, Scaled(DotProduct(Sum(centre, Scaled(-1, p)), u), u));
        const Point3 off = Sum(p, Scaled(-1, centre));
        if (DotProduct(off, off) > R * R) continue;
        double cut1 = -R + 2 * R * uniform(rng), cut2 = -R + 2 * R * uniform(rng);
        if (cut2 < cut1) std::swap(cut1, cut2);
        const double t[] = {-R - 0.5, cut1, cut2, R + 0.5};
        for (int k = 0; k < 3; ++k)
          TallyTrackLength(mesh.context, mesh.tree, Sum(p, Scaled(t[k], u)),
                           Sum(p, Scaled(t[k + 1], u)), 1.0, 1, 0, 1e-10);
      }
    }
  }
  const Point3 n{g1[1] * g2[2] - g1[2] * g2[1], g1[2] * g2[0] - g1[0] * g2[2],
                 g1[0] * g2[1] - g1[1] * g2[0]};
  return 2.0 / std::sqrt(DotProduct(n, n));
}

// The estimate is unbiased whatever the direction: along an axis, along face and body diagonals
// and over a set of isotropic directions, every element of tetrahedra and of hexahedra gets the
// beam's fluence to within 1 %. The lattices follow the faces along each beam: the planes of
// constant coordinates and, in the tetrahedra, the planes x = y, y = z and x = z (along (1,1,1)
// these three meet at 60 degrees across the beam).
TEST(TrackLengthTally, BeamsOfEveryDirectionGiveTheirFluenceInEveryElement) {
  std::mt19937_64 rng(63);
  const double r2 = std::sqrt(2.0), r6 = std::sqrt(6.0);
  struct Beam {
    Point3 u, g1, g2;  // direction and lattice steps, in units of the lattice size
  };
  std::vector<Beam> isotropic;
  std::normal_distribution<double> normal;
  for (int k = 0; k < 4; ++k) {
    const Point3 u = Unit({normal(rng), normal(rng), normal(rng)});
    const Point3 a = Unit(std::abs(u[0]) < 0.9 ? Point3{0, -u[2], u[1]} : Point3{-u[2], 0, u[0]});
    isotropic.push_back(
        {u, a, {u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2], u[0] * a[1] - u[1] * a[0]}});
  }
  const struct {
    const char* what;
    std::vector<Beam> directions;
  } beams[] = {
      {"along x", {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}},
      {"along (1,1,0)", {{{1 / r2, 1 / r2, 0}, {1 / r2, -1 / r2, 0}, {0, 0, 1}}}},
      {"along (1,1,1)", {{Unit({1, 1, 1}), {1 / r6, 1 / r6, -2 / r6}, {2 / r6, -1 / r6, -1 / r6}}}},
      {"isotropic", isotropic},
  };
  for (const auto cells : {SlabMesh::Cells::tetrahedra, SlabMesh::Cells::hexahedra}) {
    for (const auto& beam : beams) {
      const bool tetrahedra = cells == SlabMesh::Cells::tetrahedra;
      SCOPED_TRACE(std::string(beam.what) + (tetrahedra ? ", tetrahedra" : ", hexahedra"));
      // One cube in six tetrahedra, or 2 x 2 x 2 cubes of half the side; a twentieth of a cube's
      // side between lattice lines.
      auto mesh = tetrahedra ? std::make_unique<SlabMesh>(1, 1, 1, 1.0, 1, cells)
                             : std::make_unique<SlabMesh>(2, 2, 2, 0.5);
      const double size = mesh->h / 20;
      double fluence = 0.0;
      for (const Beam& b : beam.directions)
        fluence += FireBeam(*mesh, b.u, Scaled(size, b.g1), Scaled(size, b.g2), rng);
      for (int e = 0; e < mesh->ElementCount(); ++e)
        EXPECT_NEAR(mesh->Tally()[static_cast<std::size_t>(e)] / fluence, 1.0, 0.01)
            << "element " << e;
    }
  }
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
