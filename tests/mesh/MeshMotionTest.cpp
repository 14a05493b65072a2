// Mesh motion on the mesh arrays: scaled nodes and every geometric quantity recomputed from them,
// the topology kept, and particles following their volumes.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "MeshTestSupport.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshMotion.h"
#include "mesh/NodeTopology.h"

namespace {

// Quadrilateral faces become two triangles, as the boundary reader stores them.
ElementList TriangleFaces(const ElementList& faces) {
  ElementList triangles;
  for (const auto& f : faces) {
    if (f.size() == 5) {
      triangles.push_back({f[0], f[1], f[2], f[4]});
      triangles.push_back({f[0], f[2], f[3], f[4]});
    } else {
      triangles.push_back(f);
    }
  }
  return triangles;
}

// A generated box loaded as the readers leave it, then its topology and partition over the job.
// Elements whose lowest x lies at or above `splitX` get volume index 1.
void LoadBox(TestProblem& m, const BoxMeshSpec& spec, double splitX = 1e30) {
  BoxMesh box = GenerateBoxMesh(spec);
  for (auto& entry : box.elements) {
    double low = 1e30;
    for (std::size_t k = 0; k + 1 < entry.size(); ++k) low = std::min(low, box.nodes[entry[k]][0]);
    if (low >= splitX - 1e-12) entry.back() = 1;
  }
  LoadMeshArrays(m, box.nodes, box.elements);
  m.boundaryFaces = TriangleFaces(box.boundaryFaces);
  std::ostringstream log;
  RecomputeElementAreas(m, log);
  MatchSurfIChargeFaces(m, nullptr, 0, log);
  ASSERT_TRUE(RunNodeNeighbors(m, m, Rank(), Size(), log)) << log.str();
  NodeAreas(m);
}

std::vector<int> AllNodes(const TestProblem& m) {
  std::vector<int> nodes(static_cast<std::size_t>(m.nodeCount));
  std::iota(nodes.begin(), nodes.end(), 0);
  return nodes;
}

std::vector<int> NodesOfVolume(const TestProblem& m, int volume) {
  std::vector<int> nodes;
  for (const auto& entry : m.elements) {
    if (entry.back() != volume) continue;
    nodes.insert(nodes.end(), entry.begin(), entry.end() - 1);
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

MeshMotionContext Context() {
  MeshMotionContext c;
  c.me = Rank();
  return c;
}

// Each list scaled by one factor against its value before the event.
void ExpectScaled(const std::vector<double>& after, const std::vector<double>& before,
                  double factor, const std::string& what) {
  ASSERT_EQ(after.size(), before.size()) << what;
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_NEAR(after[k], factor * before[k], 1e-12 * (1.0 + std::abs(factor * before[k])))
        << what << " entry " << k;
  }
}

std::vector<double> Mass(const TestProblem& m) {
  return m.coefficients.List(ElementCoefficients::mass);
}
std::vector<double> GradGradX(const TestProblem& m) {
  return m.coefficients.List(ElementCoefficients::gradGradX);
}

struct UniformCase {
  const char* name;
  BoxElementKind kind;
  Point3 factors;
};

class UniformMotion : public testing::TestWithParam<UniformCase> {};

// With every node moving, each quantity scales with its dimension: lengths by s, areas by s^2,
// volumes and mass integrals by s^3, gradient products by s. Factors (1, 1, 1) recompute
// everything to the same values.
TEST_P(UniformMotion, EveryQuantityScalesWithItsDimension) {
  const UniformCase& c = GetParam();
  BoxMeshSpec spec;
  spec.cells = {2, 1, 2};
  spec.kind = c.kind;
  TestProblem m;
  LoadBox(m, spec);
  struct Snapshot {
    NodeList nodes;
    std::vector<double> elementVolumes, nodeVolume, faceAreas, elementAreaX, nodeAreaY, nodeSpacing,
        coefMass, coefGradGradX;
    std::vector<std::vector<int>> nodeNeighbours;
    std::vector<int> faceParents;
  };
  const Snapshot before{m.nodes,        m.elementVolumes, m.nodeVolume,  m.faceAreas,
                        m.elementAreaX, m.nodeAreaY,      m.nodeSpacing, Mass(m),
                        GradGradX(m),   m.nodeNeighbours, m.faceParents};

  std::ostringstream log;
  MoveMeshArrays(m, m, AllNodes(m), c.factors, Context(), log);
  EXPECT_EQ(log.str(), "Step 1/4\nStep 2/4\nStep 3/4\nStep 4/4\n");

  const double s = c.factors[0];  // uniform cases only
  for (int i = 0; i < m.nodeCount; ++i) {
    for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ(m.nodes[i][d], s * before.nodes[i][d]);
  }
  ExpectScaled(m.elementVolumes, before.elementVolumes, s * s * s, "elementVolumes");
  ExpectScaled(m.nodeVolume, before.nodeVolume, s * s * s, "nodeVolume");
  ExpectScaled(m.faceAreas, before.faceAreas, s * s, "faceAreas");
  ExpectScaled(m.elementAreaX, before.elementAreaX, s * s, "elementAreaX");
  ExpectScaled(m.nodeAreaY, before.nodeAreaY, s * s, "nodeAreaY");
  ExpectScaled(m.nodeSpacing, before.nodeSpacing, s, "nodeSpacing");
  ExpectScaled(Mass(m), before.coefMass, s * s * s, "coefMass");
  ExpectScaled(GradGradX(m), before.coefGradGradX, s, "coefGradGradX");
  EXPECT_EQ(m.nodeNeighbours, before.nodeNeighbours);
  EXPECT_EQ(m.faceParents, before.faceParents);
  EXPECT_EQ(m.nodeAreaX.size(), static_cast<std::size_t>(m.nodeCount));
}

INSTANTIATE_TEST_SUITE_P(
    Factors, UniformMotion,
    testing::Values(UniformCase{"UnitFactorsHex", BoxElementKind::hexahedra, {1, 1, 1}},
                    UniformCase{"DoubleTet", BoxElementKind::tetrahedra, {2, 2, 2}},
                    UniformCase{"DoubleMixed", BoxElementKind::mixed, {2, 2, 2}},
                    UniformCase{"HalfPrism", BoxElementKind::prisms, {0.5, 0.5, 0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeshMotion, EventsCompoundAndAxesScaleApart) {
  BoxMeshSpec spec;
  spec.kind = BoxElementKind::tetrahedra;
  TestProblem m;
  LoadBox(m, spec);
  std::ostringstream log;
  // Two events of factor 2 give a total factor of 4.
  MoveMeshArrays(m, m, AllNodes(m), {2, 2, 2}, Context(), log);
  MoveMeshArrays(m, m, AllNodes(m), {2, 2, 2}, Context(), log);
  EXPECT_DOUBLE_EQ(m.nodes[m.nodeCount - 1][0], 4.0);
  EXPECT_NEAR(std::accumulate(m.elementVolumes.begin(), m.elementVolumes.end(), 0.0), 64.0, 1e-10);
  // One axis only: the cube of side 4 becomes 4 x 4 x 12; faces normal to z keep their area.
  MoveMeshArrays(m, m, AllNodes(m), {1, 1, 3}, Context(), log);
  EXPECT_NEAR(std::accumulate(m.elementVolumes.begin(), m.elementVolumes.end(), 0.0), 192.0, 1e-9);
  double zLowArea = 0.0;
  for (std::size_t f = 0; f < m.boundaryFaces.size(); ++f) {
    if (m.boundaryFaces[f].back() == 4) zLowArea += m.faceAreas[f];
  }
  EXPECT_NEAR(zLowArea, 16.0, 1e-10);
  EXPECT_NEAR(std::accumulate(m.elementAreaZ.begin(), m.elementAreaZ.end(), 0.0) /
                  std::accumulate(m.elementAreaX.begin(), m.elementAreaX.end(), 0.0),
              1.0 / 3.0, 1e-12);
}

// Three hexahedral cells along x; the first (volume 0, at the origin) moves. Its nodes at the
// interface move with it, the middle cell deforms and the far cell keeps its shape.
TEST(MeshMotion, MovingVolumeGetsEightTimesItsVolumeAndItsNeighbourDeforms) {
  BoxMeshSpec spec;
  spec.cells = {3, 1, 1};
  spec.size = {3.0, 1.0, 1.0};
  TestProblem m;
  LoadBox(m, spec, 1.0);
  ASSERT_EQ(m.elements.size(), 3u);
  ASSERT_EQ(m.elements[0].back(), 0);
  const std::vector<int> moving = NodesOfVolume(m, 0);
  ASSERT_EQ(moving.size(), 8u);
  std::ostringstream log;
  MoveMeshArrays(m, m, moving, {2, 2, 2}, Context(), log);
  EXPECT_NEAR(m.elementVolumes[0], 8.0, 1e-12);
  EXPECT_NEAR(m.elementVolumes[2], 1.0, 1e-12);
  EXPECT_GT(std::abs(m.elementVolumes[1] - 1.0), 1e-3);
  // The shared node (1, 1, 1) moved to (2, 2, 2); the far corner (3, 1, 1) stayed.
  int shared = -1, far = -1;
  for (int i = 0; i < m.nodeCount; ++i) {
    if (m.nodes[i] == Point3{2, 2, 2}) shared = i;
    if (m.nodes[i] == Point3{3, 1, 1}) far = i;
  }
  EXPECT_GE(shared, 0);
  EXPECT_GE(far, 0);
  EXPECT_NEAR(m.elementAreaX[0], 8.0, 1e-12);  // two 2 x 2 faces normal to x
  EXPECT_NEAR(m.elementAreaX[2], 2.0, 1e-12);
}

TEST(MeshMotion, ElementAreasFollowTheReadersPrismConventionAndSkipOtherShapes) {
  TestProblem m;
  m.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  m.nodeCount = 6;
  m.elements = {{0, 1, 2, 3, 4, 5, 0}, {0, 1, 0}};
  std::ostringstream log;
  RecomputeElementAreas(m, log);
  ASSERT_EQ(m.elementAreaX.size(), 1u);
  // The face x = 0 (area 1) and the slanted face (area sqrt 2, |n_x| = 1/sqrt 2).
  EXPECT_NEAR(m.elementAreaX[0], 2.0, 1e-12);
  EXPECT_NEAR(m.elementAreaZ[0], 1.0, 1e-12);  // the two triangles, 0.5 each
  EXPECT_EQ(log.str(), "");
  // A second call empties the lists first.
  RecomputeElementAreas(m, log);
  EXPECT_EQ(m.elementAreaY.size(), 1u);
}

TEST(MeshMotion, NodesOutsideTheListAreIgnored) {
  NodeList nodes = {{1, 1, 1}, {1, 2, 3}};
  ScaleMovingNodes(nodes, {1, -1, 2, 7}, {2, 3, 4});
  EXPECT_EQ(nodes[0], (Point3{1, 1, 1}));
  EXPECT_EQ(nodes[1], (Point3{2, 6, 12}));
}

TEST(MeshMotion, ParticlesFollowTheirVolumeOnly) {
  const ElementList elements = {{0, 1, 2, 3, 0}, {0, 1, 2, 3, 1}};
  struct Row {
    const char* what;
    int element;
    bool moves;
  };
  // Particle 0 lies before the live range, the last one after it.
  const std::vector<Row> rows = {
      {"before the live range", 0, false},       {"in the moving volume", 0, true},
      {"in a fixed volume", 1, false},           {"outside the mesh", -1, false},
      {"element index past the list", 5, false}, {"after the live range", 0, false}};
  std::vector<int> element;
  std::vector<double> x, y, z;
  for (const Row& r : rows) {
    element.push_back(r.element);
    x.push_back(1.0);
    y.push_back(1.0);
    z.push_back(1.0);
  }
  const MotionParticles store{element, x, y, z, 1, static_cast<int>(rows.size()) - 1};
  ScaleParticlesInMovingVolumes(store, elements, [](int v) { return v == 0; }, {2, 3, 4});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double f = rows[i].moves ? 1.0 : 0.0;
    EXPECT_DOUBLE_EQ(x[i], 1.0 + f * 1.0) << rows[i].what;
    EXPECT_DOUBLE_EQ(y[i], 1.0 + f * 2.0) << rows[i].what;
    EXPECT_DOUBLE_EQ(z[i], 1.0 + f * 3.0) << rows[i].what;
  }
  // A live range past the stored arrays stops at their end.
  const MotionParticles past{element, x, y, z, 0, 100};
  ScaleParticlesInMovingVolumes(past, elements, [](int) { return true; }, {2, 2, 2});
  EXPECT_DOUBLE_EQ(x[0], 2.0);
}

// The sub-tetrahedra of this process's particle-model elements follow the nodes.
TEST(MeshMotion, SubTetrahedraOfTheParticleElementsAreRebuilt) {
  BoxMeshSpec spec;
  TestProblem m;
  LoadBox(m, spec);
  m.picProcessElements.assign(static_cast<std::size_t>(Size()), {});
  m.picProcessElements[static_cast<std::size_t>(Rank())] = {0};
  std::ostringstream log;
  MoveMeshArrays(m, m, AllNodes(m), {2, 2, 2}, Context(), log);
  ASSERT_EQ(m.elementSubTetrahedra.size(), 1u);
  double volume = 0.0;
  for (const auto& t : m.elementSubTetrahedra[0]) volume += t.tripleVolume / 3.0;
  EXPECT_NEAR(volume, 8.0, 1e-12);
  EXPECT_EQ(m.elementLocalIndex.at(0), 0);
}

}  // namespace
