// The geometry under the fluence and surface tallies, without the toolkit: segment-triangle
// crossings, clipping to the node box, the element walk and the track-length estimator on small
// boxes of cubes and tetrahedra, and the surface current densities of single triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
  TallyTrackLength(mesh.context, mesh.tree, c.A, c.B, W, 1, 0);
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

// Steps much longer than the mesh, their middle beyond it: every cube they cross gets its whole
// length inside it, and a step beside the cubes gives nothing.
TEST(TrackLengthTally, StepsWhoseMiddleLiesBeyondTheMeshGetTheirLengthInside) {
  SlabMesh mesh(2, 1, 1, 1.0);
  TallyTrackLength(mesh.context, mesh.tree, {-2, 0.5, 0.5}, {4, 0.5, 0.5}, 1.0, 2, 0);
  EXPECT_NEAR(mesh.Tally(2)[0], 1.0, 1e-12);
  EXPECT_NEAR(mesh.Tally(2)[1], 1.0, 1e-12);
  TallyTrackLength(mesh.context, mesh.tree, {-2, 1.5, 1.5}, {4, 1.5, 1.5}, 1.0, 0, 0);
  EXPECT_EQ(mesh.Tally(0), (std::vector<double>{0, 0}));
  TallyTrackLength(mesh.context, mesh.tree, {-2, 0.5, 0.5}, {10, 0.5, 0.5}, 1.0, 1, 0);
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
      TallyTrackLength(mesh.context, mesh.tree, {x, y, z}, {x, y, next}, 1.0, 1, 0);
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
// lattice size, provided every face that runs along the beam lies on lattice lines (so that no
// track lies in a face). Each track is cut at two random points in the mesh box, so its steps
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
                           Sum(p, Scaled(t[k + 1], u)), 1.0, 1, 0);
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

// The settings may narrow the search tree's box below the mesh box. The element search still finds
// an element beyond it that has a corner in it, and so does the tally; one without (the third
// cube here) is found by neither.
TEST(TrackLengthTally, ATreeBoxNarrowedByTheSettingsLeavesOutNoElementTheSearchFinds) {
  SlabMesh mesh(3, 1, 1, 1.0);
  SearchTreeState& s = mesh.tree.state();
  s.treeBox = {0, 1, 0, 1, 0, 1};
  mesh.tree.delete_branch();
  mesh.tree.MakeRoot();
  mesh.tree.set_tree_type();
  mesh.tree.fill_main_branch();
  mesh.tree.subdivide();
  ASSERT_EQ(mesh.tree.find_element(1.5, 0.5, 0.5), 1);
  ASSERT_EQ(mesh.tree.find_element(2.5, 0.5, 0.5), -1);
  ExpectChords(mesh, {"through the three cubes", {-1, 0.5, 0.5}, {4, 0.5, 0.5}, {{0, 1}, {1, 1}}},
               1.0);
  std::fill(mesh.context.fluxTallies[1][0].begin(), mesh.context.fluxTallies[1][0].end(), 0.0);
  // Out of the second cube through its top, wholly beside the tree box.
  ExpectChords(mesh, {"out of the second cube", {1.5, 0.5, 0.5}, {1.5, 0.5, 2}, {{1, 0.5}}}, 1.0);
}

// The length of the segment A + t (B - A), 0 <= t <= 1, on which every constraint
// c . p + d >= 0 holds: each constraint is linear in t, so it keeps t above or below one root.
double ClippedLength(const Point3& A, const Point3& B,
                     const std::vector<std::pair<Point3, double>>& constraints) {
  double lo = 0.0, hi = 1.0;
  for (const auto& [c, d] : constraints) {
    const double gA = c[0] * A[0] + c[1] * A[1] + c[2] * A[2] + d;
    const double gB = c[0] * B[0] + c[1] * B[1] + c[2] * B[2] + d;
    if (gA == gB) {
      if (gA < 0) return 0.0;
      continue;
    }
    const double t = gA / (gA - gB);
    if (gB > gA) {
      lo = std::max(lo, t);
    } else {
      hi = std::min(hi, t);
    }
  }
  const Point3 d{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  return hi > lo ? (hi - lo) * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) : 0.0;
}

// Element e of the mesh as half-spaces written from its cube and ordering: a cube is the six slabs
// of its sides, a prism those and u_x >= u_y (or the reverse); the tetrahedron of ordering
// (a, b, c) of the cube with low corner L holds h >= u_a >= u_b >= u_c >= 0 for u = p - L.
std::vector<std::pair<Point3, double>> CellConstraints(const SlabMesh& mesh, int e) {
  const auto [i, j, k, p] = mesh.cell[static_cast<std::size_t>(e)];
  const Point3 low{i * mesh.h, j * mesh.h, k * mesh.h};
  std::vector<std::pair<Point3, double>> constraints;
  const auto axis = [](int a, double sign) {
    Point3 c{0, 0, 0};
    c[a] = sign;
    return c;
  };
  if (mesh.cells != SlabMesh::Cells::tetrahedra) {
    for (int a = 0; a < 3; ++a) {
      constraints.push_back({axis(a, 1), -low[a]});
      constraints.push_back({axis(a, -1), low[a] + mesh.h});
    }
    if (p >= 0) {  // (u_x - u_y) for p = 0, its negative for p = 1
      const double sign = p == 0 ? 1 : -1;
      constraints.push_back({{sign, -sign, 0}, sign * (low[1] - low[0])});
    }
    return constraints;
  }
  const auto o = SlabMesh::Orders()[static_cast<std::size_t>(p)];
  constraints.push_back({axis(o[0], -1), low[o[0]] + mesh.h});  // u_a <= h
  for (int m = 0; m < 2; ++m) {                                 // u_next <= u_this
    Point3 c = axis(o[m], 1);
    c[o[m + 1]] = -1;
    constraints.push_back({c, -low[o[m]] + low[o[m + 1]]});
  }
  constraints.push_back({axis(o[2], 1), -low[o[2]]});  // u_c >= 0
  return constraints;
}

// Single isotropic steps from outside the mesh to outside it, each crossing the mesh's box whole:
// every element gets the length of the step inside it, as clipped above against the element's
// half-spaces, and the elements together the length of the step inside the mesh. On boxes of
// tetrahedra and hexahedra of 40 mm, 1 mm and 100 um, of prisms, two slabs with a gap between them
// and L-shaped meshes: a mesh need not be convex.
TEST(TrackLengthTally, SingleStepsFromOutsideToOutsideKeepEveryElementsChord) {
  using Cells = SlabMesh::Cells;
  const auto gap = [](int i, int, int) { return i != 1 && i != 2; };
  const auto ell = [](int i, int, int k) { return i < 2 || k < 2; };
  const struct {
    const char* what;
    Cells cells;
    double h;
    std::function<bool(int, int, int)> keep;
  } meshes[] = {
      {"tetrahedra, 40 mm box", Cells::tetrahedra, 0.01, {}},
      {"hexahedra, 40 mm box", Cells::hexahedra, 0.01, {}},
      {"prisms, 40 mm box", Cells::prisms, 0.01, {}},
      {"tetrahedra, 1 mm box", Cells::tetrahedra, 0.25e-3, {}},
      {"hexahedra, 1 mm box", Cells::hexahedra, 0.25e-3, {}},
      {"tetrahedra, 100 um box", Cells::tetrahedra, 25e-6, {}},
      {"hexahedra, 100 um box", Cells::hexahedra, 25e-6, {}},
      {"tetrahedra, two slabs with a gap", Cells::tetrahedra, 0.01, gap},
      {"hexahedra, two slabs with a gap", Cells::hexahedra, 0.01, gap},
      {"tetrahedra, L-shaped", Cells::tetrahedra, 0.01, ell},
      {"hexahedra, L-shaped", Cells::hexahedra, 0.01, ell},
      {"prisms, L-shaped", Cells::prisms, 0.01, ell},
  };
  for (const auto& m : meshes) {
    SCOPED_TRACE(m.what);
    SlabMesh mesh(4, 4, 4, m.h, 1, m.cells, m.keep);
    std::vector<std::vector<std::pair<Point3, double>>> constraints;
    for (int e = 0; e < mesh.ElementCount(); ++e) constraints.push_back(CellConstraints(mesh, e));
    std::mt19937_64 rng(82);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal;
    const double side = 4 * m.h, reach = 2 * side;
    const double W = 1.5;
    int wrongSteps = 0;
    for (int step = 0; step < 400; ++step) {
      const Point3 X{side * uniform(rng), side * uniform(rng), side * uniform(rng)};
      const Point3 u = Unit({normal(rng), normal(rng), normal(rng)});
      const Point3 A = Sum(X, Scaled(-reach, u)), B = Sum(X, Scaled(reach, u));
      auto& tally = mesh.context.fluxTallies[1][0];
      std::fill(tally.begin(), tally.end(), 0.0);
      TallyTrackLength(mesh.context, mesh.tree, A, B, W, 1, 0);
      const double length = 2 * reach;
      double total = 0.0, expectedTotal = 0.0;
      bool wrong = false;
      for (int e = 0; e < mesh.ElementCount(); ++e) {
        const auto i = static_cast<std::size_t>(e);
        const double chord = tally[i] * mesh.context.volumes[i] / W;
        const double expected = ClippedLength(A, B, constraints[i]);
        total += chord;
        expectedTotal += expected;
        if (std::abs(chord - expected) > 1e-9 * length) {
          wrong = true;
          ADD_FAILURE() << "step " << step << ", element " << e << ": " << chord << " m, not "
                        << expected;
        }
      }
      EXPECT_NEAR(total, expectedTotal, 1e-9 * length) << "step " << step;
      wrongSteps += wrong;
      if (wrongSteps > 3) break;  // enough to show the fault
    }
  }
}

// A step in a face or along an edge lies in every element that holds that face or edge: it is
// shared equally among them, so that the beam's track length is kept (in an outer face only one
// element holds it); a step that starts on a face gets its whole length, wherever its middle lies.
// Lengths worked out by hand.
TEST(TrackLengthTally, StepsInFacesAndAlongEdgesAreSharedAmongTheElementsHoldingThem) {
  using Cells = SlabMesh::Cells;
  const SlabMesh hex(4, 4, 4, 1.0), tet(2, 1, 1, 1.0, 1, Cells::tetrahedra);
  const SlabMesh tets(2, 2, 2, 1.0, 1, Cells::tetrahedra);
  const auto H = [&](int i, int j, int k) { return hex.Element(i, j, k); };
  const auto T = [&](int i, int a, int b, int c) { return tet.Element(i, 0, 0, {a, b, c}); };
  // The centre line of the box along z is the edge of four columns of cubes.
  std::vector<std::pair<int, double>> centreLine, centreInside, inFace, outerFace;
  for (int k = 0; k < 4; ++k) {
    for (const auto& [i, j] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
      centreLine.push_back({H(i, j, k), 0.25});
      centreInside.push_back({H(i, j, k), k == 0 || k == 3 ? 0.125 : 0.25});
    }
    inFace.push_back({H(1, 0, k), 0.5});
    inFace.push_back({H(2, 0, k), 0.5});
    outerFace.push_back({H(0, 1, k), 1.0});
  }
  // The body diagonal of a cube of tetrahedra is the edge all six share.
  std::vector<std::pair<int, double>> diagonal;
  for (int c : {0, 1}) {
    for (const auto& order : SlabMesh::Orders())
      diagonal.push_back({tets.Element(c, c, c, order), std::sqrt(3.0) / 6});
  }
  const double r = std::sqrt(1.25);
  const struct {
    const char* what;
    int nx, ny, nz;
    Cells cells;
    Point3 A, B;
    std::vector<std::pair<int, double>> chords;  // element, length [m]
  } cases[] = {
      {"along the centre line of a box of cubes",
       4,
       4,
       4,
       Cells::hexahedra,
       {2, 2, -1},
       {2, 2, 5},
       centreLine},
      {"along the centre line, from inside to inside",
       4,
       4,
       4,
       Cells::hexahedra,
       {2, 2, 0.5},
       {2, 2, 3.5},
       centreInside},
      {"in the face between two columns of cubes",
       4,
       4,
       4,
       Cells::hexahedra,
       {2, 0.5, 5},
       {2, 0.5, -1},
       inFace},
      {"in an outer face", 4, 4, 4, Cells::hexahedra, {0, 1.5, -1}, {0, 1.5, 5}, outerFace},
      {"along (1,1,1) through the diagonal of a box of tetrahedra",
       2,
       2,
       2,
       Cells::tetrahedra,
       {-1, -1, -1},
       {3, 3, 3},
       diagonal},
      // y = z = 0.3: in the face y = z of the tetrahedra z > y > x and y > z > x up to x = 0.3,
      // of x > y > z and x > z > y beyond.
      {"along x in a face of tetrahedra",
       2,
       1,
       1,
       Cells::tetrahedra,
       {-1, 0.3, 0.3},
       {1, 0.3, 0.3},
       {{T(0, 2, 1, 0), 0.15},
        {T(0, 1, 2, 0), 0.15},
        {T(0, 0, 1, 2), 0.35},
        {T(0, 0, 2, 1), 0.35}}},
      {"from a face, its middle on another face",
       4,
       4,
       4,
       Cells::hexahedra,
       {1, 0.5, 0.5},
       {1.5, 1.5, 0.5},
       {{H(1, 0, 0), r / 2}, {H(1, 1, 0), r / 2}}},
      {"from a face to a face, its middle on a third",
       4,
       4,
       4,
       Cells::hexahedra,
       {1, 0.5, 0.5},
       {3, 0.5, 0.5},
       {{H(1, 0, 0), 1}, {H(2, 0, 0), 1}}},
      // From the face x = y to the next cube, the middle on the face x = z.
      {"from a face of tetrahedra, its middle on another face",
       2,
       1,
       1,
       Cells::tetrahedra,
       {0.25, 0.25, 0.75},
       {1.25, 0.25, 0.75},
       {{T(0, 2, 0, 1), 0.5}, {T(0, 0, 2, 1), 0.25}, {T(1, 2, 1, 0), 0.25}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlabMesh mesh(c.nx, c.ny, c.nz, 1.0, 1, c.cells);
    ExpectChords(mesh, {c.what, c.A, c.B, c.chords}, 2.0);
    // The lengths add up to the step's length inside the mesh.
    double total = 0.0, expected = 0.0;
    for (int e = 0; e < mesh.ElementCount(); ++e)
      total += mesh.Tally()[static_cast<std::size_t>(e)] *
               mesh.context.volumes[static_cast<std::size_t>(e)] / 2.0;
    for (const auto& [e, length] : c.chords) expected += length;
    EXPECT_NEAR(total, expected, 1e-12);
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
