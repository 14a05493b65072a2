// The adaptive-layer kernels on hand-built meshes: the ray-plane test, the layer offsets, mean
// normals, layer nodes and elements, edge tetrahedra, the FEMSOLVER layer set-up and the
// rewritten mesh files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MeshTestSupport.h"
#include "mesh/AdaptMeshFinalStep.h"
#include "mesh/AdaptiveLayerMeshing.h"
#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;

// Checks the layer-building steps one at a time on meshes small enough to work out by hand. The
// tests that build layers go through OneTriangle, which prepares the mesh, the mean normals and
// one list of offsets per node, and whose Build hands them to BuildLayers. BuildLayers changes the
// mesh and the results in place, so each case starts from a fresh object. A test that adds nodes
// or faces must recompute the normals and lengthen the offsets before it calls Build, because both
// were made for the original four nodes.
struct RayCase {
  const char* name;
  Point3 p, q;
  bool crosses;
  // Position of the plane along P to Q, with 0 at P and 1 at Q; compared only when crosses is
  // true.
  double t;
};

TEST(AdaptiveLayers, LineCrossesTrianglePlane) {
  // The triangle lies in z = 0. From z = 1 to z = -1 the plane is met halfway, t = 1 / 2; from z =
  // 1 to z = 0.5 it is met at t = 1 / 0.5 = 2, so a hit beyond Q still counts.
  const Point3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  const RayCase cases[] = {
      {"P on the plane gives t = 0", {0.2, 0.2, 0}, {0.2, 0.2, 1}, false, 0},
      {"Q beyond the plane", {0, 0, 1}, {0, 0, -1}, true, 0.5},
      {"Q short of the plane", {0, 0, 1}, {0, 0, 0.5}, true, 2.0},
      {"running away", {0, 0, 1}, {0, 0, 2}, false, 0},
      {"parallel", {0, 0, 1}, {1, 0, 1}, false, 0},
  };
  for (const auto& rc : cases) {
    // The marker value shows that a miss leaves the caller's t untouched.
    double t = 42.0;
    EXPECT_EQ(LineCrossesTrianglePlane(a, b, c, rc.p, rc.q, t), rc.crosses) << rc.name;
    EXPECT_DOUBLE_EQ(t, rc.crosses ? rc.t : 42.0) << rc.name;
  }
  double t = 42.0;
  // Two equal corners span no plane, so there is no normal to test against and the answer must be
  // a miss.
  EXPECT_FALSE(LineCrossesTrianglePlane(a, a, b, {0, 0, 1}, {0, 0, -1}, t)) << "degenerate";
  EXPECT_EQ(t, 42.0);
}

TEST(AdaptiveLayers, LayerOffsets) {
  // With no first-layer setting, offset m is proportional to m (m / 2 + 1)^2. For four layers that
  // gives 2.25, 8, 18.75 and 36, and dividing by 36 makes the last offset the full height.
  const auto grow = LayerOffsets(1.0, 4, 0.0, false);
  const double expected[] = {1.0 / 16, 2.0 / 9, 25.0 / 48, 1.0};
  for (int m = 0; m < 4; ++m) EXPECT_NEAR(grow[m], expected[m], 1e-15);

  // A first layer too thick for the height: every layer h / L.
  for (double o : {0.3, 0.25}) {
    // 0.25 is exactly 1.0 / 4, so the even spacing already applies when the setting equals the
    // mean thickness, not just above it.
    const auto even = LayerOffsets(1.0, 4, o, false);
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(even[m], (m + 1) * 0.25, 1e-15);
  }
  const auto limited = LayerOffsets(1.0, 4, 0.025, false);
  for (int m = 1; m <= 4; ++m) {
    // The setting adds a linear part, and the growing part is weighted with the rest of the mean
    // thickness, 0.25 - 0.025 = 0.225. At m = 4 the sum is 0.1 + 0.225 * 36 = 8.2, the divisor
    // that brings the last offset back to 1.
    const double raw = 0.025 * m + 0.225 * m * (0.5 * m + 1) * (0.5 * m + 1);
    EXPECT_NEAR(limited[m - 1], raw / 8.2, 1e-14);
  }
  // FEMSOLVER: equal layers whatever the first-layer setting.
  const auto uniform = LayerOffsets(2.0, 4, 0.1, true);
  for (int m = 0; m < 4; ++m) EXPECT_NEAR(uniform[m], (m + 1) * 0.5, 1e-15);
  // A zero height gives flat offsets, not 0 / 0.
  for (double o : LayerOffsets(0.0, 3, 0.0, false)) EXPECT_EQ(o, 0.0);
  EXPECT_TRUE(LayerOffsets(1.0, 0, 0.0, false).empty());
}

TEST(AdaptiveLayers, MeanNormalsAreNotRescaled) {
  TestProblem mesh;
  mesh.nodes = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  mesh.boundaryFaces = {{0, 1, 2, 0}, {0, 1, 3, 1}};
  mesh.faceNormals = {{0, 0, 1}, {1, 0, 0}};
  // Node 0 belongs to both faces, whose normals are at right angles. Their mean is (0.5, 0, 0.5)
  // with length of about 0.707, and it has to stay that short: stretching it to length 1 would
  // fail the check below.
  const MeanNormals m = ComputeMeanNormals(mesh);
  const Point3 mean = m.Mean(0);
  EXPECT_NEAR(std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]),
              std::sqrt(2.0) / 2, 1e-15);
  // Winding of face 0: (p1 - p0) x (p2 - p0) points down, against its normal.
  EXPECT_EQ(m.faceReversed, (std::vector<int>{1, 0}));
}

// One tetrahedron under one adapted boundary triangle; the triangle's normal points into it.
struct OneTriangle {
  TestProblem mesh;
  MeanNormals normals;
  AdaptiveLayerSpec spec;
  AdaptiveLayerResults results;
  std::vector<std::vector<double>> offsets;

  // The reversed form swaps two corners of the face but keeps the normal pointing up, so only the
  // winding disagrees with it. The normals are computed after the mesh is complete, since they
  // depend on the faces and their stored normals.
  explicit OneTriangle(bool reversed = false, int layers = 2) {
    mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.nodeCount = 4;
    mesh.elements = {{0, 1, 2, 3, 0}};
    mesh.maxVolumeId = 0;
    mesh.boundaryFaces = {reversed ? std::vector<int>{0, 2, 1, 0} : std::vector<int>{0, 1, 2, 0}};
    mesh.faceNormals = {{0, 0, 1}};
    mesh.faceParents = {0};
    spec.layers = layers;
    spec.boundaryOrder = {{0, 0}};
    normals = ComputeMeanNormals(mesh);
    // Each node gets its own list of offsets, here all for a height of 0.1.
    for (int n = 0; n < 4; ++n) offsets.push_back(LayerOffsets(0.1, layers, 0.0, false));
  }
  LayerBuild Build(std::ostream& log) {
    return BuildLayers(mesh, spec, normals, offsets, results, log);
  }
};

// Triple product of two base edges and the edge from corner 0 to the corner above it. It is
// positive when the upper triangle lies on the side towards which the base winds, which is the
// node order these tests require of a prism. The first prism of OneTriangle gives 1 * 1 *
// 0.028125.
double PrismLift(const MeshArrays& mesh, const std::vector<int>& prism) {
  const auto& p = mesh.nodes;
  const Point3 e1{p[prism[1]][0] - p[prism[0]][0], p[prism[1]][1] - p[prism[0]][1],
                  p[prism[1]][2] - p[prism[0]][2]};
  const Point3 e2{p[prism[2]][0] - p[prism[0]][0], p[prism[2]][1] - p[prism[0]][1],
                  p[prism[2]][2] - p[prism[0]][2]};
  const Point3 up{p[prism[3]][0] - p[prism[0]][0], p[prism[3]][1] - p[prism[0]][1],
                  p[prism[3]][2] - p[prism[0]][2]};
  return (e1[1] * e2[2] - e1[2] * e2[1]) * up[0] + (e1[2] * e2[0] - e1[0] * e2[2]) * up[1] +
         (e1[0] * e2[1] - e1[1] * e2[0]) * up[2];
}

TEST(AdaptiveLayers, OneTriangleTwoLayers) {
  OneTriangle c;
  std::ostringstream log;
  const LayerBuild build = c.Build(log);
  ASSERT_EQ(c.mesh.nodes.size(), 10u);  // 3 new nodes per layer
  ASSERT_EQ(c.mesh.elements.size(), 3u);
  // Corners of the lower triangle, then those of the upper one, then the volume. New nodes are
  // appended layer by layer, 4 to 6 and then 7 to 9, so the second prism starts on the triangle
  // where the first one ends.
  EXPECT_EQ(c.mesh.elements[1], (std::vector<int>{0, 1, 2, 4, 5, 6, 0}));
  EXPECT_EQ(c.mesh.elements[2], (std::vector<int>{4, 5, 6, 7, 8, 9, 0}));
  // The old tetrahedron now sits on the outermost layer.
  EXPECT_EQ(c.mesh.elements[0], (std::vector<int>{7, 8, 9, 3, 0}));
  // Two layers have the weights 2.25 and 8, so the first one ends at 0.1 * 2.25 / 8 = 0.028125.
  EXPECT_NEAR(c.mesh.nodes[4][2], 0.1 * 2.25 / 8, 1e-15);
  EXPECT_NEAR(c.mesh.nodes[9][2], 0.1, 1e-15);
  // Maps each surface node to its copy on the outermost layer, skipping the nodes in between.
  EXPECT_EQ(c.results.layerNodeMap, (std::unordered_map<int, int>{{0, 7}, {1, 8}, {2, 9}}));
  EXPECT_EQ(c.results.faceLayerElements.at(0), (std::vector<int>{1, 2}));
  EXPECT_EQ(build.newElements, (std::vector<int>{1, 2}));
  // Element 0 is listed although it is not new, because its corners moved from the surface to the
  // outer layer.
  EXPECT_EQ(build.modifiedElements, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c.mesh.layerElementBoundary.at(2), 0);
  EXPECT_TRUE(c.results.adaptNewNodes.empty());
  EXPECT_EQ(c.results.adaptLayerElements, (std::unordered_set<int>{1, 2}));
  for (int e : {1, 2}) EXPECT_GT(PrismLift(c.mesh, c.mesh.elements[e]), 0.0);

  OneTriangle kept;
  // The list of new nodes is filled only on request: three nodes in each of two layers make 6.
  kept.spec.keepNewNodes = true;
  kept.Build(log);
  EXPECT_EQ(kept.results.adaptNewNodes.size(), 6u);
}

TEST(AdaptiveLayers, ReversedWindingListsTheOtherWay) {
  OneTriangle c(true);
  std::ostringstream log;
  c.Build(log);
  EXPECT_EQ(c.normals.faceReversed[0], 1);
  // Stored (0, 2, 1): listed 0, 1, 2 so that the prism still points along its normal.
  EXPECT_EQ(c.mesh.elements[1], (std::vector<int>{0, 1, 2, 4, 6, 5, 0}));
  EXPECT_GT(PrismLift(c.mesh, c.mesh.elements[1]), 0.0);
}

TEST(AdaptiveLayers, StackUpNumbersTheLayerVolumes) {
  OneTriangle c;
  c.mesh.maxVolumeId = 9;
  c.spec.stackUp = true;
  std::ostringstream log;
  c.Build(log);
  // The layers continue after the highest volume index: 9 + 1 = 10 for the first and 11 for the
  // second.
  EXPECT_EQ(c.mesh.elements[1].back(), 10);
  EXPECT_EQ(c.mesh.elements[2].back(), 11);

  std::ostringstream info;
  // The table counts from 1, so boundary index 3 appears as surface 4. Its body number is 9 + 2 +
  // the boundary's place in the order + (layer - 1) times the number of boundaries: 9 + 2 + 1 = 12
  // for layer 1, and one more for layer 2.
  WriteStackUpInfo(info, {{3, 1}}, 2, 9);
  EXPECT_EQ(info.str(), "surface 4 layer 1 body number 12\nsurface 4 layer 2 body number 13\n");
  std::ostringstream three;
  // With three boundaries the numbers run through all of them before the next layer starts, so
  // surface 4 gets 9 + 2 + 1 + 3 = 15 in layer 2. Three boundaries with two layers give six lines.
  WriteStackUpInfo(three, {{3, 1}, {0, 0}, {5, 2}}, 2, 9);
  const std::string table = three.str();
  EXPECT_NE(table.find("surface 4 layer 2 body number 15\n"), std::string::npos);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);
}

struct EdgeCase {
  const char* name;
  std::vector<int> face;
  int tetsPerLayer;
  // Expected number of mismatch messages over the whole build, not per layer.
  int unexpected;
};

TEST(AdaptiveLayers, EdgeTetrahedraBesideNeighbouringFaces) {
  const EdgeCase cases[] = {
      {"one shared node", {0, 3, 4, 1}, 1, 0},  {"shared edge 0-1", {0, 1, 3, 1}, 2, 0},
      {"shared edge 0-2", {2, 4, 0, 1}, 2, 0},  {"shared edge 1-2", {3, 1, 2, 1}, 2, 0},
      {"all three shared", {0, 1, 2, 1}, 0, 2}, {"nothing shared", {3, 4, 5, 1}, 0, 0},
  };
  for (const auto& ec : cases) {
    OneTriangle c;
    // Nodes 4 and 5 are extra corners for the neighbouring face. That face belongs to boundary 1,
    // which is absent from the order, so it grows no prisms itself.
    c.mesh.nodes.push_back({1, 0, 1});
    c.mesh.nodes.push_back({1, 1, 1});
    c.mesh.boundaryFaces.push_back(ec.face);
    c.mesh.faceNormals.push_back({0, 1, 0});
    c.mesh.faceParents.push_back(0);
    c.normals = ComputeMeanNormals(c.mesh);
    c.offsets.resize(c.mesh.nodes.size(), c.offsets[0]);
    std::ostringstream log;
    const LayerBuild build = c.Build(log);
    // Two prisms plus the tetrahedra of both layers: a shared edge gives 2 + 2 * 2 = 6 new
    // elements, a single shared node 2 + 2 * 1 = 4.
    EXPECT_EQ(build.newElements.size(), 2u + 2u * ec.tetsPerLayer) << ec.name;
    // The prisms come first in the list, so the tetrahedra start at index 2. They carry the
    // neighbour's boundary number and stay out of the set of layer elements.
    for (std::size_t i = 2; i < build.newElements.size(); ++i) {
      const auto& tet = c.mesh.elements[build.newElements[i]];
      EXPECT_EQ(tet.size(), 5u) << ec.name;
      EXPECT_EQ(c.mesh.layerElementBoundary.at(build.newElements[i]), 1) << ec.name;
      EXPECT_FALSE(c.results.adaptLayerElements.contains(build.newElements[i])) << ec.name;
    }
    const std::string text = log.str();
    const std::string line = "Unexpected boundary matching: Code 080923a\n";
    int count = 0;
    for (auto p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++count;
    EXPECT_EQ(count, ec.unexpected) << ec.name;
  }
}

TEST(AdaptiveLayers, FemSolverLayersCarryTheDielectric) {
  std::ostringstream log;
  AdaptiveLayerSpec spec;
  AdaptiveLayerResults results;
  // The height is the largest dielectric thickness. Every thickness must coincide with a layer
  // limit, so each interval is split into two: 0 to 1e-4 at 5e-5, and 1e-4 to 3e-4 at 2e-4, four
  // layers in all.
  const double height = FemSolverLayerSetup({{0, 3.0, 1e-4, 1e-15}, {1, 2.0, 3e-4, 2e-15}}, 2, 0, 1,
                                            spec, results, log);
  EXPECT_EQ(height, 3e-4);
  EXPECT_EQ(results.layerDielectricVolume, 2);
  EXPECT_EQ(results.layerConductorVolume, 3);
  EXPECT_NE(log.str().find("Shell Height: 3.0000e-04\n"
                           "Layers 5.0000e-05 1.0000e-04 2.0000e-04 3.0000e-04\n"),
            std::string::npos)
      << log.str();
  std::ostringstream none;
  // Without dielectric faces the height is zero and the list of layers stays empty.
  EXPECT_EQ(FemSolverLayerSetup({}, 2, 0, 1, spec, results, none), 0.0);
  EXPECT_NE(none.str().find("Shell Height: 0.0000e+00\nLayers\n"), std::string::npos);

  // Face 0 dielectric, face 1 (same boundary) not.
  OneTriangle c;
  c.mesh.nodes.push_back({1, 1, 0});
  c.mesh.boundaryFaces.push_back({1, 4, 2, 0});
  c.mesh.faceNormals.push_back({0, 0, 1});
  c.mesh.faceParents.push_back(0);
  c.normals = ComputeMeanNormals(c.mesh);
  c.offsets.resize(5, LayerOffsets(0.1, 2, 0.0, true));
  c.spec.femSolverMode = true;
  c.spec.dielectricFaces = {{0, {1e-15, 3.0}}};
  // OneTriangle has its own results object, so the volume numbers that the set-up call left in the
  // other one are entered by hand.
  c.results.layerDielectricVolume = 2;
  c.results.layerConductorVolume = 3;
  const LayerBuild build = c.Build(log);
  for (int e : c.results.faceLayerElements.at(0)) {
    EXPECT_EQ(c.mesh.elements[e].back(), 2);
    EXPECT_EQ(c.results.elementConductivityOverrides.at(e), 1e-15);
    // The face stores a relative permittivity, while the override holds the absolute one, 3.0
    // times the vacuum value.
    EXPECT_DOUBLE_EQ(c.results.elementPermittivityOverrides.at(e), 3.0 * 8.854e-12);
  }
  for (int e : c.results.faceLayerElements.at(1)) {
    // A face without a dielectric still gets layers on the same boundary, but in the conductor
    // volume and without overrides.
    EXPECT_EQ(c.mesh.elements[e].back(), 3);
    EXPECT_FALSE(c.results.elementConductivityOverrides.contains(e));
    EXPECT_TRUE(c.results.adaptLayerElements.contains(e));
  }
  // Only the vacuum volume's old element is examined and re-attached.
  EXPECT_EQ(build.modifiedElements, (std::vector<int>{0}));
}

TEST(AdaptiveLayers, RewrittenFilesMatchTheGoldenFiles) {
  OneTriangle c;
  c.mesh.nodes[3] = {-0.5, 0.25, 1.125};
  // It takes index 1 before the build, so the prisms land at 2 and 3 and the gap falls inside the
  // written file.
  c.mesh.elements.push_back({0});  // reduced to its volume: its number is skipped
  std::ostringstream log;
  c.Build(log);
  std::ostringstream elmt, pts;
  WriteAdaptedElements(elmt, c.mesh.elements);
  WriteAdaptedNodes(pts, c.mesh.nodes);
  auto golden = [](const char* name) {
    return ReadFile(std::string(PLEXA_MESH_GOLDEN_DIR) + "/" + name);
  };
  EXPECT_EQ(elmt.str(), golden("adaptive_one_triangle.elmt"));
  EXPECT_EQ(pts.str(), golden("adaptive_one_triangle.pts"));
}

TEST(AdaptiveLayers, ReplaceFilesNeverLeavesAHalfWrittenMesh) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("plexa-replace-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string elmt = (dir / "charge.elmt").string();
  const std::string pts = (dir / "charge.pts").string();
  auto text = [](const char* value) {
    return FileWriter([value](std::ostream& out) { out << value; });
  };
  std::ostringstream log;
  ASSERT_TRUE(ReplaceFiles({{elmt, text("e1\n")}, {pts, text("p1\n")}}, log));
  EXPECT_EQ(ReadFile(elmt), "e1\n");
  EXPECT_EQ(ReadFile(pts), "p1\n");

  struct FailureCase {
    const char* name;
    std::function<void()> arrange;
    FileWriter ptsWriter;
  };
  // The order of the cases matters: the first puts a directory where the temporary file should go,
  // and the second removes it so that its writer can start and then fail midway.
  const FailureCase cases[] = {
      {"temporary cannot be made", [&] { fs::create_directories(pts + ".partial"); }, text("p2\n")},
      {"stream fails part-way", [&] { fs::remove_all(pts + ".partial"); },
       [](std::ostream& out) {
         out << "half";
         out.setstate(std::ios::badbit);
       }},
  };
  for (const auto& fc : cases) {
    fc.arrange();
    std::ostringstream failure;
    // The element file is listed first and its writer succeeds, so it stays unchanged only if no
    // file is replaced before all the temporaries are complete.
    EXPECT_FALSE(ReplaceFiles({{elmt, text("e2\n")}, {pts, fc.ptsWriter}}, failure)) << fc.name;
    // Neither file changes, not even the one written first.
    EXPECT_EQ(ReadFile(elmt), "e1\n") << fc.name;
    EXPECT_EQ(ReadFile(pts), "p1\n") << fc.name;
    // The finished temporary of the element file must go as well. The other one is not checked,
    // because in the first case that name is the test's own directory.
    EXPECT_FALSE(fs::exists(elmt + ".partial")) << fc.name;
    EXPECT_NE(failure.str().find("Error writing " + pts), std::string::npos) << fc.name;
  }
  fs::remove_all(dir);
}

TEST(AdaptiveLayers, BoundaryMappingFindsThePlateAcross) {
  TestProblem mesh;
  // The second triangle lies directly above the first at z = 0.1 with its normal facing back, so
  // the gap is 0.1.
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0.1}, {0, 1, 0.1}, {1, 0, 0.1}};
  mesh.boundaryFaces = {{0, 1, 2, 0}, {3, 4, 5, 1}};
  mesh.faceNormals = {{0, 0, 1}, {0, 0, -1}};
  std::ostringstream log;
  const auto distance = BoundaryMapping(mesh, {{0, 0}}, log);
  ASSERT_TRUE(distance[0].has_value());
  EXPECT_NEAR(*distance[0], 0.1, 1e-15);
  EXPECT_FALSE(distance[1].has_value());  // not examined: no node on the adapted plate
  EXPECT_EQ(log.str().find("Approximate"), std::string::npos);  // fewer than 51 faces

  // A lone adapted face finds nothing across: no distance rather than an undefined one.
  TestProblem lone;
  lone.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  lone.boundaryFaces = {{0, 1, 2, 0}};
  lone.faceNormals = {{0, 0, 1}};
  EXPECT_FALSE(BoundaryMapping(lone, {{0, 0}}, log)[0].has_value());
}

struct DeformCase {
  const char* name;
  int secondBoundary;
  double expectedShift;  // in multiples of the height cap
};

TEST(AdaptiveLayers, DeformationTakesTheLargestPerBoundaryAndAddsAcross) {
  const DeformCase cases[] = {
      {"same boundary: the larger push", 0, 0.7},
      {"two boundaries: the pushes add", 1, 1.2},
  };
  for (const auto& dc : cases) {
    // A push fades linearly with distance, as 1 - d / 0.1. Node 6 is 0.05 above face A and 0.03
    // above face B, which gives 0.5 and 0.7 of the cap. On one boundary the larger counts; on two
    // they add up to 1.2.
    TestProblem mesh;
    // Face A on the surface, face B with one node 0.02 above it; node 6 is interior.
    mesh.nodes = {{0, 0, 0},     {1, 0, 0},     {0, 1, 0},   {0, 0, 0.02},
                  {10, 0, 0.02}, {0, 10, 0.02}, {0, 0, 0.05}};
    mesh.boundaryFaces = {{0, 1, 2, 0}, {3, 4, 5, dc.secondBoundary}};
    mesh.faceNormals = {{0, 0, 1}, {0, 0, 1}};
    mesh.boundaryNodeSet = {0, 1, 2, 3, 4, 5};
    std::unordered_map<int, int> order{{0, 0}};
    // Only boundaries in the order push nodes, so the second one has to be entered when face B
    // belongs to it.
    if (dc.secondBoundary == 1) order[1] = 1;
    const double cap = 1e-4;
    DeformMesh(mesh, order, {0.1, 0.1}, cap);
    EXPECT_NEAR(mesh.nodes[6][2], 0.05 + dc.expectedShift * cap, 1e-15) << dc.name;
    EXPECT_EQ(mesh.nodes[6][0], 0.0) << dc.name;
    EXPECT_EQ(mesh.nodes[3][2], 0.02) << dc.name;  // boundary nodes never move
  }
}

TEST(AdaptiveLayers, FinalStepRebuildsForNewNodesAndSkipsUnknownVolumes) {
  TestProblem mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
  mesh.nodeCount = 4;  // node 4 is new
  // The second tetrahedron lists 0, 2, 1 because its apex is below the base; this order keeps its
  // volume positive.
  mesh.elements = {{0, 1, 2, 3, 0}, {0, 2, 1, 4, 5}};
  const std::vector<std::vector<int>> bodies = {{1, 2}};
  LogCapture capture;
  std::ostringstream log;
  AdaptMeshFinalStep(mesh, mesh, 0, 1, {0}, {1}, bodies, log);
  for (int phase = 1; phase <= 5; ++phase) {
    EXPECT_NE(log.str().find("AdaptMesh Final Step " + std::to_string(phase) + "/5\n"),
              std::string::npos);
  }
  // Volume index 5 has no Body entry: reported and left out of the node's sets.
  EXPECT_NE(log.str().find("Error in Volume Numbers (code 6a)\n"), std::string::npos);
  EXPECT_TRUE(mesh.nodeMaterials[4].empty());
  EXPECT_EQ(mesh.nodeCount, 5);
  // Element 1 holds the new node at position 3.
  EXPECT_EQ(mesh.nodeElements[4], (std::vector<std::pair<int, int>>{{1, 3}}));
  // The nearest neighbour of node 4 is node 0 at distance 1; the other two are at the square root
  // of 2.
  EXPECT_DOUBLE_EQ(mesh.nodeSpacing[4], 1.0);  // neighbours rebuilt before the spacing
  EXPECT_EQ(mesh.familyElements[tetrahedronKind].size(), 2u);
  EXPECT_EQ(mesh.familyIndex[tetrahedronKind], (std::vector<int>{0, 1}));
  ASSERT_EQ(mesh.elementVolumes.size(), 2u);
  EXPECT_NEAR(mesh.elementVolumes[1], 1.0 / 6, 1e-15);
  EXPECT_EQ(mesh.ownedNodeElements.size(), 5u);
}

}  // namespace
