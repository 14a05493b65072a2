// The surface solution object: its checks, the edge neighbours and their conduction, the
// boundary-element matrices against the capacitance of a sphere and of a cube, the capacitance
// report and the starting values.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/ParallelProblem.h"
#include "core/SurfaceTables.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "surface/PanelIntegrals.h"
#include "surface/SurfaceSolutionFixture.h"

namespace {

std::shared_ptr<SurfaceMaterial> Kapton(double resistivity = 1e13) {
  return BoundSolution::Material("kapton", false, resistivity);
}
std::shared_ptr<SurfaceMaterial> Aluminium() { return BoundSolution::Material("aluminium", true); }

TestMesh Tetrahedron(double edge) {
  TestMesh m;
  const double h = edge / std::sqrt(8.0);
  m.nodes = {{h, h, h}, {h, -h, -h}, {-h, h, -h}, {-h, -h, h}};
  m.triangles = {{1, 2, 3}, {1, 4, 2}, {1, 3, 4}, {2, 4, 3}};
  return m;
}

// A strip of triangles, each sharing an edge with the next: 0 - 1 - 2 - 3 - 4 - 5.
TestMesh Strip(int count) {
  TestMesh m;
  for (int k = 0; k <= count / 2 + 1; ++k) {
    m.nodes.push_back({static_cast<double>(k), 0.0, 0.0});
    m.nodes.push_back({static_cast<double>(k), 1.0, 0.0});
  }
  for (int t = 0; t < count; ++t) {
    const int k = t / 2;
    const int b = 2 * k + 1;  // node number of (k, 0)
    if (t % 2 == 0) {
      m.triangles.push_back({b, b + 2, b + 1});
    } else {
      m.triangles.push_back({b + 1, b + 2, b + 3});
    }
  }
  return m;
}

TEST(SurfaceSolution, FreshObjectAndBasicChecks) {
  SurfaceSettingsScope settings;
  const ReadNew::SurfacePotentials fresh;
  EXPECT_TRUE(fresh.fieldChargeLimit);
  EXPECT_FALSE(fresh.photoBarrierLimit);
  EXPECT_EQ(fresh.nearestNeighborOrder, 1);
  EXPECT_TRUE(fresh.cmatrix.empty() && fresh.potentials.empty() && fresh.edgeElements.empty());
  EXPECT_EQ(fresh.cmatrix_um.size, 0U);
  EXPECT_TRUE(fresh.resultFileName.empty());

  struct Case {
    const char* what;
    void (*spoil)(ReadNew::SurfacePotentials&);
    int chassis;
    bool shared;
    std::vector<std::string> lines;  // empty: passes
  };
  const Case cases[] = {
      {"sound", [](ReadNew::SurfacePotentials&) {}, 1, false, {}},
      {"file missing",
       [](ReadNew::SurfacePotentials& s) { s.mesh.filesOpened = false; },
       1,
       false,
       {"Error Opening Surface Charging File(s)"}},
      {"material",
       [](ReadNew::SurfacePotentials& s) { s.mesh.materialsValid = false; },
       1,
       false,
       {"Error in Surface Charging Materials",
        "Please ensure every element is assigned a valid material"}},
      {"nodes",
       [](ReadNew::SurfacePotentials& s) { s.mesh.meshValid = false; },
       1,
       false,
       {"Error in Surface Charging Simulation Files", "nodes.dat Quality Check Failed"}},
      {"sizes",
       [](ReadNew::SurfacePotentials& s) { s.mesh.materialLineCount = 11; },
       1,
       false,
       {"Error in Surface Charging Simulation Files",
        "Elements_Materials Size: 11 , Mesh.dat Size 12"}},
      // The first failing check is the one reported.
      {"two faults",
       [](ReadNew::SurfacePotentials& s) {
         s.mesh.materialsValid = false;
         s.mesh.meshValid = false;
       },
       1,
       false,
       {"Error in Surface Charging Materials"}},
      {"seven chassis", [](ReadNew::SurfacePotentials&) {}, 7, false, {}},
      {"eight chassis",
       [](ReadNew::SurfacePotentials&) {},
       8,
       false,
       {"8 chassis are defined.", "Up to seven chassis are currently supported."}},
      {"eight chassis, shared matrix", [](ReadNew::SurfacePotentials&) {}, 8, true, {}},
  };
  for (const Case& c : cases) {
    ReadNew::SurfacePotentials s;
    s.mesh.meshValid = true;
    s.mesh.meshElementCount = 12;
    s.mesh.materialLineCount = 12;
    c.spoil(s);
    sim.chassisCount = c.chassis;
    sim.sharedSurfaceMatrix = c.shared;
    LogCapture log;
    EXPECT_EQ(s.BasicChecks(), c.lines.empty()) << c.what;
    for (const std::string& line : c.lines)
      EXPECT_TRUE(log.HasLine(line)) << c.what << ": " << line;
    if (c.lines.empty()) {
      EXPECT_EQ(log.str(), "") << c.what;
    } else {
      EXPECT_EQ(log.Count(std::string(logFrame)), 2) << c.what;
    }
  }
}

TEST(SurfaceNeighbours, ClosedTetrahedronCouplesEveryPairThroughItsEdge) {
  SurfaceSettingsScope settings;
  const double rho = 2e13;
  for (const bool nearest : {false, true}) {
    sim.nearestNeighborOn = nearest;
    BoundSolution b(Tetrahedron(0.3), 4, Kapton(rho), Aluminium());
    LogCapture log;
    b.solution.MatchElementNeighbors();
    EXPECT_EQ(log.Count("Poorly Connected Element: "), 0);
    EXPECT_EQ(log.Count("issue in matching"), 0);
    EXPECT_EQ(log.Count("Finished matching element neighbors..."), nearest ? 1 : 0);
    // Centroid to shared edge is the inradius L / (2 sqrt 3) of a face on either side, so the two
    // strips in series have R = rho / sqrt 3 whatever the edge length.
    const double g = std::sqrt(3.0) / rho;
    for (int i = 0; i < 4; ++i) {
      const auto& near = b.solution.ElementRecord(i).neighbours;
      EXPECT_EQ(near.size(), 3U);
      for (int m = 0; m < 4; ++m) {
        if (m == i) continue;
        ASSERT_TRUE(near.contains(m));
        EXPECT_NEAR(near.at(m) / g, 1.0, 1e-12);
        const double entry = b.solution.neighborConductionSparse.Get(i, m);
        EXPECT_NEAR(entry / g, 1.0, 1e-12);
      }
      // The current g (V_m - V_i) from each neighbour loses g per volt of the element's own.
      const double own = b.solution.neighborConductionSparse.Get(i, i);
      EXPECT_NEAR(own / (-3.0 * g), 1.0, 1e-12);
    }
  }
}

TEST(SurfaceNeighbours, RimsConductorsAndResistivityFreeMaterials) {
  SurfaceSettingsScope settings;
  {
    // A lone triangle: all three edges are rims.
    TestMesh one;
    one.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    one.triangles = {{1, 2, 3}};
    BoundSolution b(one, 1, Kapton(), Aluminium());
    LogCapture log;
    b.solution.MatchElementNeighbors();
    EXPECT_EQ(log.Count("Poorly Connected Element: 0\nNumber of connections: 1\n"), 3);
    EXPECT_TRUE(log.HasLine("0 0 0 1 0 0"));
    EXPECT_TRUE(log.HasLine("1 0 0 0 2 0"));
    EXPECT_TRUE(log.HasLine("0 0 0 0 2 0"));
    // A chassis solution under independent chassis matrices keeps quiet.
    sim.wholeVehicleSetup = false;
    log.Clear();
    b.solution.MatchElementNeighbors();
    EXPECT_EQ(log.Count("Poorly Connected"), 0);
    sim.wholeVehicleSetup = true;
  }
  {
    // Strip of four: dielectrics 0 and 1, conductors 2 and 3.
    BoundSolution b(Strip(4), 2, Kapton(), Aluminium());
    b.solution.MatchElementNeighbors();
    EXPECT_GT(b.solution.ElementRecord(0).neighbours.at(1), 0.0);
    EXPECT_EQ(b.solution.ElementRecord(1).neighbours.at(2), 0.0);
    EXPECT_EQ(b.solution.ElementRecord(2).neighbours.at(1), 0.0);
    EXPECT_EQ(b.solution.ElementRecord(3).neighbours.at(2), 0.0);
    const DenseMatrix G = DenseOf(b.solution.neighborConductionSparse);
    ASSERT_EQ(G.size(), 3U);
    EXPECT_GT(G[0][1], 0.0);
    EXPECT_EQ(G[1][0], G[0][1]);
    EXPECT_EQ(G[0][0], -G[0][1]);
    EXPECT_EQ(G[1][1], -G[0][1]);
    // The dielectric next to a conductor is not coupled to the ground.
    EXPECT_EQ(G[1][2], 0.0);
    EXPECT_EQ(G[2][1], 0.0);
  }
  {
    // No surface resistivity (or a negative one): no coupling rather than an infinite one.
    for (const double rho : {0.0, -5.0}) {
      BoundSolution b(Strip(2), 2, Kapton(rho), Aluminium());
      b.solution.MatchElementNeighbors();
      EXPECT_EQ(b.solution.ElementRecord(0).neighbours.at(1), 0.0) << rho;
      EXPECT_EQ(b.solution.neighborConductionSparse.Get(0, 1), 0.0) << rho;
    }
  }
}

TEST(SurfaceNeighbours, EdgeKeysAndNeighbourOrders) {
  // The key names an edge whatever its orientation, and no two edges share one.
  std::set<std::uint64_t> keys;
  for (int x = 1; x <= 60; ++x) {
    for (int y = x + 1; y <= 60; ++y) {
      EXPECT_EQ(ReadNew::SurfacePotentials::EdgeKey(x, y),
                ReadNew::SurfacePotentials::EdgeKey(y, x));
      keys.insert(ReadNew::SurfacePotentials::EdgeKey(x, y));
    }
  }
  EXPECT_EQ(keys.size(), 60U * 59U / 2U);

  SurfaceSettingsScope settings;
  BoundSolution b(Strip(6), 6, Kapton(), Aluminium());
  b.solution.MatchElementNeighbors();
  struct Case {
    int order;
    std::vector<int> near;  // elements IsNeighbor(2, .) accepts
  };
  for (const Case& c :
       {Case{1, {2}}, Case{2, {1, 2, 3}}, Case{3, {0, 1, 2, 3, 4}}, Case{4, {}}, Case{0, {}}}) {
    b.solution.nearestNeighborOrder = c.order;
    std::vector<int> accepted;
    for (int m = 0; m < 6; ++m) {
      if (b.solution.IsNeighbor(2, m)) accepted.push_back(m);
    }
    EXPECT_EQ(accepted, c.near) << c.order;
  }
}

// The charge [C] on a surface held at 1 V, from its capacitance matrix: sigma = 4 pi eps0 C^-1 1.
double ChargeAtOneVolt(const ReadNew::SurfacePotentials& s,
                       const std::vector<SurfaceElement>& elements) {
  ParallelProblem solver;
  solver.Tolerance = 1e-10;
  solver.MaxIter = 200;
  const std::size_t w = s.cmatrix.size();
  std::vector<double> sigma(w, 0.0);
  const std::vector<double> ones(w, 4.0 * std::numbers::pi * vacuumPermittivity);
  solver.BiCGstabLDense(s.cmatrix, sigma, ones, 2);
  double q = 0.0;
  for (std::size_t m = 0; m < w; ++m) q += sigma[m] * elements[m].elementArea;
  return q;
}

TEST(SurfaceMatrices, SphereRowSumsAndCapacitance) {
  SurfaceSettingsScope settings;
  ScratchDirectory dir;  // for the capacitance report's file
  const double R = 0.8;
  double previousError = 1.0;
  double previousFieldDeficit = 1.0;
  for (const int levels : {2, 3}) {
    BoundSolution b(TestMesh::Icosphere(R, levels), 20 << (2 * levels), Kapton(), Aluminium());
    ReadNew::SurfacePotentials& s = b.solution;
    const int w = s.TableSize();
    LogCapture log;
    ASSERT_TRUE(s.DetermineCapacitance());
    for (int p = 0; p < w; ++p) {
      const auto& e = b.elements[static_cast<std::size_t>(p)];
      ASSERT_GT(
          e.normal[0] * e.centroid[0] + e.normal[1] * e.centroid[1] + e.normal[2] * e.centroid[2],
          0.0);
    }
    s.BuildMatrices(w);
    EXPECT_FALSE(s.matrixError);
    ASSERT_EQ(s.cmatrix.size(), static_cast<std::size_t>(w));
    // Just outside a closed surface of uniform charge the normal field is sigma / eps0 (4 pi in
    // the matrix's units), and on a sphere the potential is sigma R / eps0 (4 pi R). Collocated
    // at the centroids of flat panels the field falls short by a share that halves with each
    // refinement (4 % at 320 panels, 2 % at 1280; the same from brute-force integration, so it is
    // the polyhedron's, not the quadrature's).
    double fieldDeficit = 0.0;
    for (int i = 0; i < w; ++i) {
      double fieldSum = 0.0, potentialSum = 0.0;
      for (int m = 0; m < w; ++m) {
        fieldSum += s.fmatrix[i][m];
        potentialSum += s.cmatrix[i][m];
      }
      EXPECT_NEAR(fieldSum / (4.0 * std::numbers::pi), 1.0, levels == 3 ? 0.025 : 0.05) << i;
      EXPECT_NEAR(potentialSum / (4.0 * std::numbers::pi * R), 1.0, 0.015) << i;
      fieldDeficit += (1.0 - fieldSum / (4.0 * std::numbers::pi)) / w;
    }
    EXPECT_GT(fieldDeficit, 0.0);
    EXPECT_LT(fieldDeficit, 0.6 * previousFieldDeficit);
    previousFieldDeficit = fieldDeficit;
    EXPECT_EQ(s.fmatrix[5][5], 2.0 * piValue);
    // The capacitance of the sphere, 4 pi eps0 R, within 1 % at 1280 panels, closer when finer.
    const double error = std::fabs(
        ChargeAtOneVolt(s, b.elements) / (4.0 * std::numbers::pi * vacuumPermittivity * R) - 1.0);
    EXPECT_LT(error, levels == 3 ? 0.01 : 0.03) << w;
    EXPECT_LT(error, previousError);
    previousError = error;
    // A build of more than 50 rows reports its progress between 50 and 100 times.
    const int progress = log.Count("Initial matrix build approximate: ");
    EXPECT_GE(progress, 50);
    EXPECT_LE(progress, 100);
    EXPECT_TRUE(log.HasLine("Initial matrix build approximate: 0%"));
    EXPECT_EQ(log.Count("Time to build matrix: "), 1);
  }
}

TEST(SurfaceMatrices, CubeCapacitance) {
  SurfaceSettingsScope settings;
  ScratchDirectory dir;  // for the capacitance report's file
  const double a = 2.0;
  BoundSolution b(TestMesh::Cube(a, 10), 1200, Kapton(), Aluminium());
  LogCapture log;
  ASSERT_TRUE(b.solution.DetermineCapacitance());
  b.solution.BuildMatrices(1200);
  EXPECT_FALSE(b.solution.matrixError);
  // The capacitance of the unit cube, 0.66068 times that of the unit sphere.
  EXPECT_NEAR(ChargeAtOneVolt(b.solution, b.elements) /
                  (0.66068 * 4.0 * std::numbers::pi * vacuumPermittivity * a),
              1.0, 0.01);
}

// Two flat panels side by side and a third standing upright, one of whose corners sits on the
// first panel's centroid.
TestMesh Touching() {
  TestMesh m;
  m.nodes = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}, {1, 1, 0}, {1, 1, 1}, {2, 1, 1}};
  m.triangles = {{1, 2, 3}, {2, 4, 3}, {5, 6, 7}};
  return m;
}

TEST(SurfaceMatrices, EntriesFallbacksAndSlivers) {
  SurfaceSettingsScope settings;
  {
    BoundSolution b(Touching(), 3, Kapton(), Aluminium());
    ReadNew::SurfacePotentials& s = b.solution;
    LogCapture log;
    s.BuildMatrices(3);
    EXPECT_EQ(log.Count("Initial matrix build approximate"), 0);
    EXPECT_EQ(log.Count("Time to build matrix: "), 1);
    // Each entry is the panel integral of the source seen from the test centroid along the test
    // normal; a finite field integral is kept as it is.
    const PanelList p01{PanelPoint{2, 2, 0}, PanelPoint{0, 0, 0}, PanelPoint{3, 0, 0},
                        PanelPoint{0, 3, 0}, PanelPoint{0, 0, 1}};
    EXPECT_EQ(s.cmatrix[1][0], TrianglePotentialIntegral(p01));
    EXPECT_EQ(s.fmatrix[1][0], TriangleFieldIntegral(p01));
    EXPECT_EQ(s.cmatrix[0][0],
              TriangleSelfPotential({PanelPoint{1, 1, 0}, PanelPoint{0, 0, 0}, PanelPoint{3, 0, 0},
                                     PanelPoint{0, 3, 0}, PanelPoint{0, 0, 1}}));
    // Seen from the centroid of panel 0 the upright panel has a corner right there: its
    // potential integral is not finite, an error reported with the panel and the test point.
    EXPECT_FALSE(std::isfinite(s.cmatrix[0][2]));
    EXPECT_TRUE(log.HasLine("NaN Element: Cij 0 2"));
    EXPECT_TRUE(log.HasLine("Integral Element Vertex Locations:"));
    EXPECT_TRUE(log.HasLine("Test Point:"));
    EXPECT_TRUE(log.HasLine("1.000000e+00 1.000000e+00 0.000000e+00"));
    EXPECT_EQ(log.Count("Fij"), 0);
    EXPECT_TRUE(s.matrixError);
  }
  // A collinear triangle and one with a coordinate that is not a number are both slivers.
  for (const Point3 bad : {Point3{5, 0, 0}, Point3{std::nan(""), 0, 0}}) {
    TestMesh m = Strip(2);
    m.nodes.push_back({3, 0, 0});
    m.nodes.push_back({4, 0, 0});
    m.nodes.push_back(bad);
    m.triangles.push_back({7, 8, 9});
    for (const bool nearest : {false, true}) {
      BoundSolution b(m, 3, Kapton(), Aluminium());
      ReadNew::SurfacePotentials& s = b.solution;
      sim.nearestNeighborOn = nearest;
      s.nearestNeighborOrder = 2;
      s.elementOfLocalIndex = {10, 11, 12};
      LogCapture log;
      s.MatchElementNeighbors();
      if (nearest) {
        s.BuildNeighborMatrices(3);
        // The sliver pairs store 1; its own row too, with the row reported.
        EXPECT_EQ(s.cmatrix_um.Get(2, 2), 1.0);
        EXPECT_EQ(s.fmatrix_um.Get(2, 2), 1.0);
        EXPECT_EQ(s.cmatrix_um.Get(0, 2), 0.0);  // not a neighbour: not integrated
        EXPECT_TRUE(log.HasLine("and j and 2 12"));
        EXPECT_TRUE(log.HasLine("Sliver Element: 12"));
        EXPECT_TRUE(log.HasLine("Sliver Element: 2"));
        EXPECT_GT(s.cmatrix_um.Get(0, 1), 0.0);
      } else {
        std::mt19937_64 expected = sim.rng;
        s.BuildMatrices(3);
        // Slivers draw their random numbers too.
        std::uniform_real_distribution<double> draw(0.0, 1.0);
        for (int k = 0; k < 9; ++k) draw(expected);
        EXPECT_TRUE(expected == sim.rng);
        for (int i = 0; i < 3; ++i) {
          EXPECT_EQ(s.cmatrix[i][2], 0.0);
          EXPECT_EQ(s.fmatrix[i][2], 0.0);
          // Two lines per pair, the first with the sliver's corners.
          EXPECT_EQ(log.Count("Sliver Element: " + std::to_string(i) + "\n"), i == 2 ? 4 : 2) << i;
        }
        EXPECT_EQ(
            log.Count("Sliver Element: 0\nElement Vertex Locations:\n3.000000e+00 0.000000e+00"),
            1);
        EXPECT_GT(s.cmatrix[0][1], 0.0);
      }
      EXPECT_TRUE(s.matrixError);
    }
  }
}

TEST(SurfaceMatrices, NeighbourSelection) {
  SurfaceSettingsScope settings;
  sim.nearestNeighborOn = true;
  const TestMesh sphere = TestMesh::Icosphere(1.0, 1);  // 80 panels
  const int w = 80;
  LogCapture log;
  auto nonZero = [&](const ReadNew::SurfacePotentials& s, bool sparse) {
    int count = 0;
    for (int i = 0; i < w; ++i) {
      for (int m = 0; m < w; ++m) {
        const double c = sparse ? s.cmatrix_um.Get(i, m) : s.cmatrix[i][m];
        if (c != 0.0) ++count;
      }
    }
    return count;
  };
  {
    // Order 1: only the diagonal. Every pair draws its random number, selected or not, so the
    // draws that follow do not depend on the neighbour order.
    BoundSolution b(sphere, w, Kapton(), Aluminium());
    b.solution.MatchElementNeighbors();
    std::mt19937_64 expected = sim.rng;
    b.solution.BuildNeighborMatrices(w);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    for (int k = 0; k < w * w; ++k) draw(expected);
    EXPECT_TRUE(expected == sim.rng);
    EXPECT_EQ(nonZero(b.solution, true), w);
    EXPECT_GT(b.solution.cmatrix_um.Get(7, 7), 0.0);
    EXPECT_EQ(b.solution.fmatrix_um.Get(7, 7), 2.0 * piValue);
  }
  {
    // Order 2: each panel and its three edge neighbours.
    BoundSolution b(sphere, w, Kapton(), Aluminium());
    b.solution.nearestNeighborOrder = 2;
    b.solution.MatchElementNeighbors();
    b.solution.BuildNeighborMatrices(w);
    EXPECT_EQ(nonZero(b.solution, true), 4 * w);
  }
  // The full build in nearest-neighbour mode takes the neighbours and a random share of the
  // others: all of them from a share of 1, about a quarter from 0.25.
  for (const double share : {1.0, 0.25}) {
    sim.fullFieldMatrix = share;
    BoundSolution b(sphere, w, Kapton(), Aluminium());
    b.solution.nearestNeighborOrder = 2;
    b.solution.MatchElementNeighbors();
    b.solution.BuildMatrices(w);
    const int others = nonZero(b.solution, false) - 4 * w;
    const double expected = share * (w * w - 4 * w);
    EXPECT_NEAR(others, expected, 0.05 * (w * w - 4 * w)) << share;
  }
}

TEST(SurfaceCapacitance, AreasLayersAndVehicleCapacitance) {
  SurfaceSettingsScope settings;
  ScratchDirectory dir;
  {
    // One element of area 4 pi: the sphere of equal area has radius 1.
    TestMesh m;
    const double leg = std::sqrt(8.0 * std::numbers::pi);
    m.nodes = {{0, 0, 1}, {leg, 0, 1}, {0, leg, 1}};
    m.triangles = {{1, 2, 3}};
    BoundSolution b(m, 1, Kapton(), Aluminium());
    LogCapture log;
    ASSERT_TRUE(b.solution.DetermineCapacitance());
    EXPECT_NEAR(b.solution.totalArea, 4.0 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(b.solution.sphereRadius, 1.0, 1e-8);
    EXPECT_NEAR(b.solution.vehicleCapacitance / (4.0 * std::numbers::pi * vacuumPermittivity), 1.0,
                1e-8);
    EXPECT_EQ(b.elements[0].normal, (std::vector<double>{0, 0, 1}));
    EXPECT_NEAR(b.elements[0].centroid[0], leg / 3.0, 1e-15);
    EXPECT_TRUE(log.HasLine("Vehicle Capacitance associated with Chassis 1: 1.1127e-10"));
    EXPECT_TRUE(log.HasLine("leaving capacitance"));
  }
  {
    // Two chassis of equal area in shared-matrix mode; a conductor shows 0.
    sim.sharedSurfaceMatrix = true;
    sim.chassisCount = 2;
    TestMesh m = Strip(4);  // four triangles of area 1/2
    BoundSolution b(m, 2, Kapton(), Aluminium());
    b.materials[0]->dielectricCapacitance = 99.0;
    sim.surfaceTables.elementChassis = {{0, 2}, {1, 1}, {2, 2}, {3, 1}};
    LogCapture log;
    ASSERT_TRUE(b.solution.DetermineCapacitance());
    const double half = 4.0 * std::numbers::pi * vacuumPermittivity * b.solution.sphereRadius / 2.0;
    ASSERT_EQ(b.solution.chassisCapacitance.size(), 2U);
    EXPECT_NEAR(b.solution.chassisCapacitance[0] / half, 1.0, 1e-8);
    EXPECT_NEAR(b.solution.chassisCapacitance[1] / half, 1.0, 1e-8);
    EXPECT_EQ(log.Count("Vehicle Capacitance associated with Chassis "), 2);
    const double layer = vacuumPermittivity * 3.0 / 1e-4;
    EXPECT_DOUBLE_EQ(b.materials[0]->dielectricCapacitance, layer);
    EXPECT_EQ(b.materials[3]->dielectricCapacitance, 0.0);
    std::istringstream file(b.solution.capacitanceReport);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    std::ostringstream dielectric;
    dielectric << layer * 0.5;
    // Chassis 1 first (elements 2 and 4), then chassis 2 (elements 1 and 3).
    EXPECT_EQ(lines, (std::vector<std::string>{"Element # Capacitance",
                                               "Element 2 " + dielectric.str(), "Element 4 0",
                                               "Element 1 " + dielectric.str(), "Element 3 0"}));
  }
  {
    // Chassis with their own matrices: each solution names its own chassis, and the whole
    // vehicle's solution beside them names none.
    sim.sharedSurfaceMatrix = false;
    sim.chassisCount = 2;
    struct Case {
      bool wholeVehicle;
      int chassisIndex;
      const char* line;
    };
    for (const Case c : {Case{false, 0, "Vehicle Capacitance associated with Chassis 1: "},
                         Case{false, 1, "Vehicle Capacitance associated with Chassis 2: "},
                         Case{true, 0, "Vehicle Capacitance of all chassis together: "}}) {
      SCOPED_TRACE(c.line);
      sim.wholeVehicleSetup = c.wholeVehicle;
      BoundSolution b(Strip(4), 2, Kapton(), Aluminium());
      b.solution.chassisIndex = c.chassisIndex;
      LogCapture log;
      ASSERT_TRUE(b.solution.DetermineCapacitance());
      EXPECT_EQ(log.Count("Vehicle Capacitance"), 1);
      EXPECT_EQ(log.Count(c.line), 1);
      EXPECT_EQ(b.solution.chassisIndex, c.chassisIndex);
    }
    sim.wholeVehicleSetup = true;
  }
  {
    // A dielectric without thickness is refused by name, not given an infinite capacitance.
    sim.sharedSurfaceMatrix = false;
    BoundSolution b(Strip(2), 2, BoundSolution::Material("mylar", false, 1e13, 3.0, 0.0),
                    Aluminium());
    LogCapture log;
    EXPECT_FALSE(b.solution.DetermineCapacitance());
    EXPECT_EQ(log.Count("Material mylar has a dielectric thickness that is not positive"), 1);
    EXPECT_EQ(b.materials[0]->dielectricCapacitance, 0.0);
    EXPECT_GT(b.solution.vehicleCapacitance, 0.0);
  }
}

TEST(SurfaceCapacitance, InitialValuesFile) {
  SurfaceSettingsScope settings;
  ScratchDirectory dir;
  auto prepared = [] {
    auto b = std::make_unique<BoundSolution>(Strip(4), 2, Kapton(), Aluminium());
    ReadNew::SurfacePotentials& s = b->solution;
    s.elementPotential.assign(4, 0.0);
    s.elementPotentialCopy.assign(4, 0.0);
    s.normalFieldLevels.assign(2, std::vector<double>(4, 0.0));
    s.potentials.assign(3, 0.0);
    return b;
  };
  {
    // No file: nothing changes, nothing is said.
    auto b = prepared();
    LogCapture log;
    EXPECT_TRUE(b->solution.ReadInitialValues());
    EXPECT_EQ(log.str(), "");
  }
  {
    std::ofstream("surf_initial.dat") << "e1 -120.5 3e4 0 0 0 0 0 0 -7.5 1\n"
                                         "e2 -80 1e3 0 0 0 0 0 0 99 0\n"
                                         "\n";
    auto b = prepared();
    LogCapture log;
    EXPECT_TRUE(b->solution.ReadInitialValues());
    const ReadNew::SurfacePotentials& s = b->solution;
    EXPECT_EQ(s.elementPotential, (std::vector<double>{-120.5, -80, 0, 0}));
    EXPECT_EQ(s.elementPotentialCopy, s.elementPotential);
    EXPECT_EQ(s.normalFieldLevels[1], (std::vector<double>{3e4, 1e3, 0, 0}));
    EXPECT_EQ(s.normalFieldLevels[0], (std::vector<double>(4, 0.0)));
    EXPECT_EQ(s.groundPotential, -7.5);
    EXPECT_EQ(s.potentials, (std::vector<double>{-120.5, -80, -7.5}));
    EXPECT_EQ(b->elements[1].elementPotential, -80);
    EXPECT_TRUE(log.HasLine("Surface: Initial Value Problem"));
  }
  {
    // Lines beyond the elements are left alone.
    std::ofstream out("surf_initial.dat");
    for (int k = 0; k < 6; ++k) out << "e " << k + 1 << " 0 0 0 0 0 0 0 " << 10 * k << " 1\n";
    out.close();
    auto b = prepared();
    LogCapture log;
    EXPECT_TRUE(b->solution.ReadInitialValues());
    EXPECT_EQ(b->solution.elementPotential, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(b->solution.groundPotential, 30.0);
    EXPECT_EQ(log.Count("2 lines beyond the 4 elements are ignored"), 1);
  }
  // A malformed line refuses the file, naming the line; nothing is applied.
  struct Bad {
    const char* second;
    const char* message;
  };
  for (const Bad& bad :
       {Bad{"e2 -80 1e3 0 0 0 0 0 0 99", "surf_initial.dat line 2: 11 items expected, 10 found"},
        Bad{"e2 -80 nan 0 0 0 0 0 0 99 0", "surf_initial.dat line 2: \"nan\" is not finite"},
        Bad{"e2 -80 1e3 0 0 0 0 0 0 99 1.5",
            "surf_initial.dat line 2: \"1.5\" is not a whole number"},
        Bad{"e2 -8x0 1e3 0 0 0 0 0 0 99 0", "surf_initial.dat line 2: \"-8x0\" is not a number"}}) {
    std::ofstream("surf_initial.dat") << "e1 -120.5 3e4 0 0 0 0 0 0 -7.5 1\n" << bad.second << "\n";
    auto b = prepared();
    LogCapture log;
    EXPECT_FALSE(b->solution.ReadInitialValues()) << bad.second;
    EXPECT_EQ(log.Count(bad.message), 1) << log.str();
    EXPECT_EQ(b->solution.elementPotential, (std::vector<double>(4, 0.0)));
    EXPECT_EQ(b->solution.groundPotential, 0.0);
  }
}

}  // namespace

namespace {

// Three elements at 1, 2 and 4 V with a field matrix whose row 0 is (10, 100, 1000): the field
// at element 0 by storage mode.
TEST(SurfaceNormalField, StorageModes) {
  struct Case {
    bool nearestNeighbour;
    double fullField;
    bool shared;
    double expected;
  };
  const Case cases[] = {
      {false, 0.0, false, 10 * 1 + 100 * 2 + 1000 * 4},  // full matrices: every element
      {true, 0.5, false, 10 * 1 + 100 * 2 + 1000 * 4},   // a full field matrix is kept
      {true, 0.0, true, 10 * 1 + 1000 * 4},              // shared: the sparse row (no 0-1 pair)
      // Without a shared matrix (one chassis, or each its own) the same near pairs: the field
      // of the neighbours' charge counts as much as the element's own.
      {true, 0.0, false, 10 * 1 + 1000 * 4},
  };
  for (const Case& c : cases) {
    SurfaceSettingsScope settings;
    sim.nearestNeighborOn = c.nearestNeighbour;
    sim.fullFieldMatrix = c.fullField;
    sim.sharedSurfaceMatrix = c.shared;
    ReadNew::SurfacePotentials s;
    s.elementPotential = {1.0, 2.0, 4.0};
    s.eDotNMatrix = {{10.0, 100.0, 1000.0}, {0, 0, 0}, {0, 0, 0}};
    s.eDotNMatrixSparse.Init(3, true);
    s.eDotNMatrixSparse.Set(0, 0, 10.0);
    s.eDotNMatrixSparse.Set(0, 2, 1000.0);
    EXPECT_DOUBLE_EQ(s.NormalFieldAt(0), c.expected)
        << c.nearestNeighbour << " " << c.fullField << " " << c.shared;
  }
  ReadNew::SurfacePotentials empty;
  EXPECT_EQ(empty.NormalFieldAt(0), 0.0);
}

}  // namespace
