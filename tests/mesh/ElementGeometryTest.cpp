#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "MeshTestSupport.h"
#include "core/ElementGeometry.h"
#include "mesh/NodeTopology.h"

namespace {

constexpr double tight = 1e-14;

TEST(TriangleArea, HeronIsIndependentOfPointOrder) {
  const Point3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  for (const auto& [p, q, r] : {std::tuple{a, b, c}, std::tuple{b, c, a}, std::tuple{c, b, a}}) {
    EXPECT_NEAR(TriangleArea(p, q, r), 0.5, tight);
  }
  EXPECT_EQ(TriangleArea(a, b, Point3{2, 0, 0}), 0.0);  // flat: 0, not NaN
}

TEST(ElementArea, ProjectedAreasOfCubeTetrahedronAndPrism) {
  std::ostringstream log;
  const NodeList cube = UnitCubeNodes();
  const std::vector<int> hexNodes{0, 1, 2, 3, 4, 5, 6, 7};
  const NodeList tetNodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Modes 0 and 4 count as mode 1.
  for (int mode : {0, 1, 2, 3, 4}) {
    EXPECT_NEAR(ElementArea(mode, hexNodes, cube, log), 2.0, tight) << mode;
    EXPECT_NEAR(ElementArea(mode, {0, 1, 2, 3}, tetNodes, log), 1.0, tight) << mode;
  }
  // The reader hands a prism over as a hexahedron repeating its sixth node: the unit right
  // prism projects to a unit right triangle along z and to unit squares along x and y.
  const NodeList prism{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  const std::vector<int> asHex{0, 1, 2, 3, 4, 5, 5, 5};
  EXPECT_NEAR(ElementArea(3, asHex, prism, log), 1.0, 1e-12);
  EXPECT_NEAR(ElementArea(1, asHex, prism, log), 2.0, 1e-12);
  EXPECT_NEAR(ElementArea(3, {0, 1, 2, 3, 4, 5}, prism, log), 1.0, 1e-12);
  EXPECT_TRUE(log.str().empty());
  EXPECT_EQ(ElementArea(1, {0, 1, 2, 3, 4}, cube, log), 1.0);
  EXPECT_TRUE(ElementFaceTriangles({0, 1, 2, 3, 4}, log).empty());
  EXPECT_EQ(log.str(), "error in ElementArea: code 91p\nerror in ElementArea: code 91p\n");
}

TEST(ElementAreas, EachAxisIsBitForBitTheModeWiseArea) {
  // Skewed corners so that no projection is a round number, one node on a line through two others
  // (a flat triangle) and repeated nodes (degenerate triangles and the reader's prism form).
  const NodeList nodes{{0.013, -0.002, 0.0007}, {1.1, 0.03, -0.21},  {0.17, 0.93, 0.051},
                       {-0.08, 0.11, 1.3},      {1.03, 0.02, 0.97},  {0.06, 1.21, 1.04},
                       {1.17, 1.09, 0.023},     {0.99, 1.013, 1.11}, {2.187, 0.062, -0.4207}};
  const std::vector<std::vector<int>> elements{
      {0, 1, 2, 3},              // tetrahedron
      {0, 1, 8, 3},              // node 8 on the line through 0 and 1 (up to rounding)
      {0, 1, 2, 2},              // repeated node: degenerate triangles skipped
      {0, 1, 2, 3, 4, 5},        // prism
      {0, 1, 2, 3, 4, 5, 5, 5},  // prism as the reader hands it over
      {0, 1, 6, 2, 3, 4, 7, 5},  // hexahedron
      {0, 0, 0, 0},              // every triangle degenerate: 0
  };
  for (const std::vector<int>& element : elements) {
    std::ostringstream log;
    const std::array<double, 3> areas = ElementAreas(element, nodes, log);
    for (int mode = 1; mode <= 3; ++mode) {
      const double alone = ElementArea(mode, element, nodes, log);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(areas[mode - 1]), std::bit_cast<std::uint64_t>(alone))
          << "element of " << element.size() << " nodes starting " << element[0] << ", mode "
          << mode << ": " << areas[mode - 1] << " vs " << alone;
    }
    EXPECT_TRUE(log.str().empty());
  }
  std::ostringstream log;
  EXPECT_EQ(ElementAreas(std::vector<int>{0, 1, 2, 3, 4}, nodes, log),
            (std::array<double, 3>{1.0, 1.0, 1.0}));
  EXPECT_EQ(log.str(), "error in ElementArea: code 91p\n");  // once, not once per axis
}

TEST(ElementFaceTriangles, FacesCoverTheSurfaceWithOneOrientation) {
  // Every triangle of a positively oriented element faces inward: the divergence theorem gives
  // sum of (centroid . normal x area) = -3 x volume.
  std::ostringstream log;
  const NodeList cube = UnitCubeNodes();
  struct Case {
    std::vector<int> nodes;
    double volume;
  };
  const Case cases[] = {
      {{0, 1, 3, 4}, 1.0 / 6}, {{0, 1, 2, 4, 5, 6}, 0.5}, {{0, 1, 2, 3, 4, 5, 6, 7}, 1.0}};
  for (const Case& c : cases) {
    double flux = 0.0;
    for (const auto& t : ElementFaceTriangles(c.nodes, log)) {
      const Point3 &p = cube[t[0]], &q = cube[t[1]], &r = cube[t[2]];
      const Point3 n = TriangleUnitNormal(p, q, r);
      const double area = TriangleArea(p, q, r);
      for (int d = 0; d < 3; ++d) flux += (p[d] + q[d] + r[d]) / 3.0 * n[d] * area;
    }
    EXPECT_NEAR(flux, -3.0 * c.volume, 1e-12) << c.nodes.size();
  }
}

TEST(SubTetrahedron, UnitTetrahedronRecordAndBarycentricWeights) {
  const NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const SubTetrahedron t = SubTetrahedron::Make({0, 1, 2, 3}, {0, 1, 2, 3}, nodes);
  const double s = 1.0 / std::sqrt(3.0);
  const Point3 normals[4] = {{s, s, s}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  for (int k = 0; k < 4; ++k) {
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(t.normals[k][d], normals[k][d], tight);
  }
  EXPECT_NEAR(t.sideAreas[0], std::sqrt(3.0) / 2, tight);
  for (int k = 1; k < 4; ++k) EXPECT_NEAR(t.sideAreas[k], 0.5, tight);
  for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ(t.centroid[d], 0.25);
  EXPECT_DOUBLE_EQ(t.tripleVolume, 0.5);
  const auto w = t.BarycentricWeights({0.1, 0.2, 0.3});
  const double expected[4] = {0.4, 0.1, 0.2, 0.3};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(w[k], expected[k], tight);
}

TEST(TetrahedralSplit, CubeAndPrismSplitsArePositiveAndFillTheElement) {
  const NodeList cube = UnitCubeNodes();
  struct Case {
    std::vector<int> nodes;
    std::size_t records;
    double volume;
  };
  const Case cases[] = {{{0, 1, 2, 3, 4, 5, 6, 7}, 6, 1.0}, {{0, 1, 3, 4, 5, 7}, 3, 0.5}};
  for (const Case& c : cases) {
    const auto& split = TetrahedralSplit::ForNodeCount(static_cast<int>(c.nodes.size()));
    ASSERT_EQ(split.size(), c.records);
    double total = 0.0;
    for (const auto& local : split) {
      const SubTetrahedron t = SubTetrahedron::Make(c.nodes, local, cube);
      const Point3 &q0 = cube[t.vertices[0]], &q1 = cube[t.vertices[1]], &q2 = cube[t.vertices[2]],
                   &q3 = cube[t.vertices[3]];
      const Point3 u{q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2]};
      const Point3 v{q2[0] - q0[0], q2[1] - q0[1], q2[2] - q0[2]};
      const Point3 w{q3[0] - q0[0], q3[1] - q0[1], q3[2] - q0[2]};
      const double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                         u[2] * (v[0] * w[1] - v[1] * w[0]);
      EXPECT_GT(det, 0.0);
      if (c.records == 6) {
        EXPECT_DOUBLE_EQ(t.tripleVolume, 0.5);
      }
      // Outward normals: the opposite vertex lies behind each face.
      for (int k = 0; k < 4; ++k) {
        const Point3& opposite = cube[t.vertices[k]];
        double side = 0.0;
        for (int d = 0; d < 3; ++d) side += t.normals[k][d] * (opposite[d] - t.centroid[d]);
        EXPECT_LT(side, 0.0);
      }
      total += t.tripleVolume / 3.0;
    }
    EXPECT_NEAR(total, c.volume, tight);
  }
  EXPECT_TRUE(TetrahedralSplit::ForNodeCount(5).empty());
}

TEST(ElementVolume, TableOfShapesAndBadIndices) {
  LogCapture log;
  TestProblem m;
  m.nodes = UnitCubeNodes();
  m.nodes.push_back({2, 0, 0});
  m.nodes.push_back({3, 0, 0});
  m.nodeCount = static_cast<int>(m.nodes.size());
  m.elements = {{0, 1, 2, 3, 4, 5, 6, 7, 0},  // unit cube
                {3, 2, 1, 7, 0},              // tetrahedron, reversed order
                {0, 1, 8, 9, 0, 1, 8, 9, 0},  // all corners on one line: flat hexahedron
                {0, 1, 2, 3, 0, 0},           // unknown length
                {0, 1, 3, 4, 5, 7, 0}};       // prism before its family exists
  EXPECT_NEAR(m.TetrahedronVolume(0, 4, 5, 7), 1.0 / 6, tight);
  EXPECT_NEAR(m.TetrahedronVolume(0, 2, 5, 7), 1.0 / 3, tight);
  EXPECT_NEAR(m.ElementVolume(0), 1.0, tight);
  EXPECT_NEAR(m.ElementVolume(1), 1.0 / 6, tight);
  EXPECT_EQ(m.ElementVolume(2), 1e-20);
  EXPECT_EQ(m.ElementVolume(3), 0.0);
  EXPECT_EQ(m.ElementVolume(4), 0.0);
  EXPECT_TRUE(log.str().empty());
  EXPECT_EQ(m.ElementVolume(-1), 0.0);
  EXPECT_EQ(m.ElementVolume(5), 0.0);
  EXPECT_EQ(log.str(), "index error in volume call\nindex error in volume call\n");
}

TEST(PrintVolumeInformation, SummaryBlockAndLastingScientificFormat) {
  TestProblem m;
  m.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 6}, {0, 0, 15}};
  m.nodeCount = 5;
  m.elements = {{0, 1, 2, 3, 0}, {0, 1, 2, 4, 1}};  // volumes 1.0 and 2.5
  std::ostringstream log;
  PrintVolumeInformation(m, 2, log);
  log << 0.5;
  EXPECT_EQ(log.str(),
            "\n*************************************\nSystem Volume Information\n"
            "Total\tB1\tB2\n3.5\t1.0000e+00\t2.5000e+00\n"
            "*************************************\n\n5.0000e-01");
}

}  // namespace
