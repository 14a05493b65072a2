// Volume-mesh context: the settings files by line count, the charge.call keys, element volumes,
// lists and tallies, and the tree build with its self-check on generated meshes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "OctTreeTestMesh.h"
#include "core/RunFailure.h"
#include "mesh/OctTree.h"
#include "mesh/VolumeMeshContextSettings.h"
#include "mesh/VolumetricsContext.h"
#include "support/LogCapture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class VolumetricsTest : public testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("plexa_volumetrics_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Write("charge.call", "Body 1 = 0 1\n");
    bodies = {{0, 1}};
    materials = {{2.0, 3.0, 5.0, 0, 0, 1, 1, 1}};
    UseMesh(MakeBoxMesh(2, false));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  }
  void UseMesh(TestMesh m) {
    mesh = std::move(m);
    input.nodes = mesh.nodes;
    input.elements = mesh.elements;
  }
  std::string Run() {
    input.bodies = bodies;
    input.materials = materials;
    input.directory = dir;
    input.radiationInducedConductivity = &ric;
    LogCapture log;
    context.SetupMeshAndSources(input, tree);
    return log.str();
  }

  std::filesystem::path dir;
  TestMesh mesh;
  std::vector<std::vector<int>> bodies;
  std::vector<std::vector<double>> materials;
  VolumeMeshInput input;
  bool ric = false;
  VolumetricsContext context;
  OctTree tree;
};

TEST_F(VolumetricsTest, HexahedraAndTetrahedraBuildTheTreeAndPassTheSelfCheck) {
  Write("xyar9138.dat", "scales\n1\n1\n");
  for (bool tets : {false, true}) {
    SCOPED_TRACE(tets ? "tetrahedra" : "hexahedra");
    UseMesh(MakeBoxMesh(4, tets));
    const std::string log = Run();
    const std::size_t records = tets ? 384 * 4 : 64 * 8;
    EXPECT_TRUE(Contains(log, "Main Branch Size: " + std::to_string(records) + "\n")) << log;
    EXPECT_TRUE(Contains(log, "oct_make " + std::to_string(tree.BranchSize()) + "\n")) << log;
    EXPECT_TRUE(Contains(log,
                         "Final Tolerance Check (Target is 100%):\n"
                         "Reference Time with n^2 search: "))
        << log;
    EXPECT_TRUE(Contains(log, "\n100%\n")) << log;
    EXPECT_FALSE(Contains(log, "ERROR")) << log;
    EXPECT_EQ(context.meshElementCount, tets ? 384 : 64);
    EXPECT_EQ(context.meshNodeCount, 125);
    // Lookups keep working after the build's scratch lists are released.
    EXPECT_TRUE(tree.state().pointRecords.empty());
    EXPECT_EQ(tree.state().elementCorners.ElementCount(), 0);
    EXPECT_GE(tree.find_element(0.91, 0.83, 0.72), 0);
    EXPECT_EQ(tree.find_element(0.91, 0.83, 0.72), LinearSearch(tree, 0.91, 0.83, 0.72));
  }
}

TEST_F(VolumetricsTest, SelfCheckPointsCoverTheTreeBox) {
  // With the full RAND_MAX range the points fall inside the mesh and the tree answers are
  // elements; a wrong divisor would put nearly all of them outside and time nothing.
  std::srand(1);
  const std::string log = Run();
  const auto at = log.find("Reference Time with n^2 search: ");
  ASSERT_NE(at, std::string::npos);
  std::istringstream in(log.substr(at + 32));
  double total = -1;
  in >> total;
  EXPECT_GT(total, 0.0);
}

struct SettingsCase {
  const char* what;
  std::string xyar;  // empty: no file
  bool meshMotion;
  std::vector<std::string> logLines;
  double finalScale;
  bool ric;
  unsigned maxDepth;
  TreeBox treeBox;
};

TEST_F(VolumetricsTest, SettingsFileByLineCount) {
  const TreeBox meshBox{0, 1, 0, 1, 0, 1};
  const std::string boxLines = "title\n1\n1\n0 0 0\n1 1 1\n";
  // clang-format off
  const std::vector<SettingsCase> cases = {
      {"missing", "", false,
       {"ERROR opening xyar9138.dat.\n", "1 1\n", "Program default is that RIC is on/off: 1\n"},
       1.0, true, 6, meshBox},
      {"four lines", "title\n2.5\n0.001\n-5 -5 -5\n", false,
       {"Final Scale and Unit Scale (volumetrics)\n2.5 0.001\n",
        "Program default is that RIC is on/off: 1\n"},
       2.5, true, 6, meshBox},
      {"five lines", "title\n1\n1\n-1 -2 -3\n4 5 6\n", false, {},
       1.0, true, 6, TreeBox{-1, 4, -2, 5, -3, 6}},
      {"six lines", boxLines + "0\n", false, {"User specified that RIC is on/off: 0\n"},
       1.0, false, 6, meshBox},
      {"seven lines, depth 1", boxLines + "1\n1\n", false,
       {"User Specified MAX_DEPTH for base_tree 2\n"}, 1.0, true, 2, meshBox},
      {"seven lines, depth -1", boxLines + "1\n-1\n", false,
       {"User Specified MAX_DEPTH for base_tree 2\n"}, 1.0, true, 2, meshBox},
      // The 2 x 2 x 2 mesh's boxes are smaller than its elements from depth 3: a depth beyond the
      // default is cut back to it and the log says so.
      {"seven lines, depth 60", boxLines + "1\n60\n", false,
       {"User Specified MAX_DEPTH for base_tree 60\n",
        "MAX_DEPTH 60 is beyond the depth 6 at which the tree's boxes are smaller than every "
        "element; 6 is used\n"}, 1.0, true, 6, meshBox},
      {"seven lines, depth 4294967295", boxLines + "1\n4294967295\n", false,
       {"MAX_DEPTH 4294967295 is beyond the depth 6"}, 1.0, true, 6, meshBox},
      {"seven lines, depth 9 with mesh motion", boxLines + "1\n9\n", true,
       {"User Specified MAX_DEPTH for base_tree 9\n"}, 1.0, true, 4, meshBox},
      {"seven lines, depth 3 with mesh motion", boxLines + "1\n3\n", true, {},
       1.0, true, 3, meshBox},
      {"eight lines, kdtree", boxLines + "1\n5\n1\n", false, {"User Specified kdtree\n"},
       1.0, true, 5, meshBox},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "xyar9138.dat");
    if (!c.xyar.empty()) Write("xyar9138.dat", c.xyar);
    input.meshMotion = c.meshMotion;
    ric = !c.ric;
    const std::string log = Run();
    for (const auto& line : c.logLines) EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
    EXPECT_EQ(context.finalScale, c.finalScale);
    EXPECT_EQ(context.ric, c.ric);
    EXPECT_EQ(ric, c.ric);
    EXPECT_EQ(tree.state().MAX_DEPTH, c.maxDepth);
    EXPECT_EQ(tree.state().treeBox, c.treeBox);
    EXPECT_EQ(context.box, c.treeBox);
    EXPECT_EQ(tree.state().lookupBox, meshBox) << "the lookup box is the mesh box";
    EXPECT_TRUE(tree.is_octree());
    EXPECT_TRUE(Contains(log, "\n100%\n")) << log;
  }
  EXPECT_FALSE(RunFailureNoted());
  // Particle model without transport: a missing file is no error.
  std::filesystem::remove(dir / "xyar9138.dat");
  input.volumetricsOnly = true;
  EXPECT_FALSE(Contains(Run(), "ERROR opening xyar9138.dat."));
}

// A settings value that is not a finite number is named with its file and line; the setting keeps
// its default and the run is marked failed, so that it stops before its first step.
TEST_F(VolumetricsTest, RefusedSettingsAreNamedAndFailTheRun) {
  struct Case {
    const char* xyar;
    const char* message;
  };
  const Case cases[] = {
      {"title\n1\n1\n0 0 0\n1 1 1\n1\ndeep\n", "xyar9138.dat line 7: \"deep\" is not a number"},
      {"title\nnan\n", "xyar9138.dat line 2: \"nan\" is not finite"},
      {"title\n1\n1\n0 0 1e400\n1 1 1\n", "xyar9138.dat line 4: \"1e400\" is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xyar);
    ClearRunFailure();
    Write("xyar9138.dat", c.xyar);
    const std::string log = Run();
    EXPECT_TRUE(Contains(log, std::string(c.message) + "\n")) << log;
    EXPECT_TRUE(RunFailureNoted());
    EXPECT_EQ(context.finalScale, 1.0);
    EXPECT_EQ(tree.state().MAX_DEPTH, 6u);
  }
  ClearRunFailure();
}

TEST(DeepestUsefulDepth, BoxesStopAtTheSmallestElement) {
  ElementCorners corners;
  const std::vector<Point3> small{{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}};
  const std::vector<Point3> flat{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  corners.AppendElement(flat);  // no extent: ignored
  EXPECT_EQ(DeepestUsefulDepth({0, 1, 0, 1, 0, 1}, corners), 2u);
  corners.AppendElement(small);
  // A side of 1 halves to 1/16 < 0.1 after four splits (depth 5), plus one level.
  EXPECT_EQ(DeepestUsefulDepth({0, 1, 0, 1, 0, 1}, corners), 6u);
  EXPECT_EQ(DeepestUsefulDepth({0, 1e300, 0, 1, 0, 1}, corners), 64u);
}

TEST(VolumeMeshContextSettings, TransportCallKeys) {
  TransportCallKeys keys = DefaultTransportCallKeys(false);
  EXPECT_EQ(keys.timestepControlsA, std::vector<int>{1});
  EXPECT_EQ(keys.timestepControlsB, std::vector<double>{1.0});
  EXPECT_EQ(keys.arcStepSize, 1e-4);
  EXPECT_EQ(DefaultTransportCallKeys(true).timestepControlsA, std::vector<int>{1000000});

  ApplyTransportCallKeys("Timestep Controls A = 3 10 20 30", keys);
  EXPECT_EQ(keys.timestepControlsA, (std::vector<int>{10, 20, 30})) << "five words skipped";
  ApplyTransportCallKeys("Timestep Controls B = 2 0.5 0.25 x 7", keys);
  EXPECT_EQ(keys.timestepControlsB, (std::vector<double>{0.5, 0.25})) << "stops at a non-number";
  ApplyTransportCallKeys("ArcStep Size = 2.5e-5", keys);
  EXPECT_EQ(keys.arcStepSize, 2.5e-5);
  ApplyTransportCallKeys("# Timestep Controls A = 1 4", keys);
  EXPECT_EQ(keys.timestepControlsA, (std::vector<int>{1, 4})) << "no comment handling";
  ApplyTransportCallKeys("Timestep Controls A =", keys);
  EXPECT_TRUE(keys.timestepControlsA.empty()) << "nothing read still replaces";
}

TEST_F(VolumetricsTest, ChargeCallKeysAndMissingDeck) {
  Write("charge.call",
        "Timestep Controls A = 3 10 20 30\nTimestep Controls B = 1 0.5\nArcStep Size = 3e-6\n");
  input.esdOn = true;
  Run();
  EXPECT_EQ(context.timestepControlsA, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(context.timestepControlsB, (std::vector<double>{0.5}));
  EXPECT_EQ(context.arcStepSize, 3e-6);

  Write("charge.call", "Nothing here\n");
  Run();
  EXPECT_EQ(context.timestepControlsA, (std::vector<int>{1000000}));
  EXPECT_EQ(context.arcStepSize, 1e-4);

  std::filesystem::remove(dir / "charge.call");
  int builds = 0;
  input.buildSourceMacros = [&](VolumetricsContext&) { return ++builds, true; };
  VolumetricsContext fresh;
  OctTree freshTree;
  input.bodies = bodies;
  input.materials = materials;
  input.directory = dir;
  LogCapture capture;
  fresh.SetupMeshAndSources(input, freshTree);
  const std::string log = capture.str();
  EXPECT_TRUE(Contains(log,
                       "Error opening charge.call\n"
                       "ERROR Trouble processing mesh or spectrum files\n"
                       "Simulation will attempt to continue\n"))
      << log;
  EXPECT_EQ(builds, 0) << "no source macros without the volumetrics";
  EXPECT_EQ(fresh.x.size(), mesh.nodes.size());
  EXPECT_EQ(fresh.box, (std::array<double, 6>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(fresh.nodeElementLists.size(), mesh.nodes.size());
  EXPECT_TRUE(fresh.elementNodes.empty());
  EXPECT_TRUE(fresh.volumes.empty());
  EXPECT_EQ(freshTree.find_element(0.1, 0.1, 0.1), -1);
}

TEST_F(VolumetricsTest, SourceMacroBuildRunsOnlyWithTransport) {
  int builds = 0;
  bool result = false;
  input.buildSourceMacros = [&](VolumetricsContext& c) {
    EXPECT_EQ(&c, &context);
    ++builds;
    return result;
  };
  EXPECT_TRUE(Contains(Run(),
                       "ERROR Trouble processing mesh or spectrum files\n"
                       "Simulation will attempt to continue\n"));
  EXPECT_EQ(builds, 1);
  result = true;
  EXPECT_FALSE(Contains(Run(), "Trouble"));
  input.volumetricsOnly = true;
  Run();
  EXPECT_EQ(builds, 2);
}

TEST_F(VolumetricsTest, SpectrumScalesOneValuePerLine) {
  Write("xyar9139.dat", "0.5\n2\n1e-3\n");
  Run();
  EXPECT_EQ(context.spectrumScales, (std::vector<double>{0.5, 2, 1e-3}));
  std::filesystem::remove(dir / "xyar9139.dat");
  Run();
  EXPECT_TRUE(context.spectrumScales.empty());
}

// Unit cube hexahedron, a prism, a tetrahedron, a flat hexahedron and an element of unknown kind.
TestMesh MixedMesh() {
  TestMesh m;
  m.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1},
             {0, 1, 1}, {2, 0, 0}, {3, 0, 0}, {2, 2, 0}, {2, 0, 1}, {3, 0, 1}, {2, 2, 1}};
  m.elements = {{0, 1, 2, 3, 4, 5, 6, 7, 0},
                {8, 9, 10, 11, 12, 13, 0},
                {8, 9, 10, 11, 0},
                {0, 1, 2, 3, 0, 1, 2, 3, 0},
                {0, 1, 2, 3, 4, 0}};
  return m;
}

TEST_F(VolumetricsTest, ElementListsVolumesAndMaterials) {
  UseMesh(MixedMesh());
  const std::string log = Run();
  EXPECT_TRUE(Contains(log,
                       "NO KNOWN VOLUME ELEMENT PROCESSED INDEX: -1\n"
                       "NO KNOWN VOLUME ELEMENT PROCESSED INDEX: 6\n"))
      << log;
  ASSERT_EQ(context.elementNodes.size(), 4u);
  EXPECT_EQ(context.elementNodes[1], (std::vector<int>{9, 10, 11, 12, 13, 14})) << "1-based";
  EXPECT_EQ(context.nodeElementLists[4], (std::vector<int>{0}));
  EXPECT_EQ(context.nodeElementLists[8], (std::vector<int>{1, 2}));
  ASSERT_EQ(context.volumes.size(), 4u);
  EXPECT_DOUBLE_EQ(context.volumes[0], 1.0);
  // The prism's three tetrahedra (0, 1, 2, 3), (1, 2, 3, 5), (1, 3, 4, 5): base 1, height 1.
  const double threeTets = context.TetVolume(8, 9, 10, 11) + context.TetVolume(9, 10, 11, 13) +
                           context.TetVolume(9, 11, 12, 13);
  EXPECT_DOUBLE_EQ(context.volumes[1], threeTets);
  EXPECT_DOUBLE_EQ(context.volumes[1], 1.0);
  EXPECT_DOUBLE_EQ(context.volumes[2], 2.0 / 6);
  EXPECT_EQ(context.volumes[3], 1e-20) << "a flat hexahedron";
  EXPECT_EQ(context.elementMaterial[0], (std::array<double, 4>{5.0, 2.0, 2.0, 3.0}));
  EXPECT_EQ(context.elementChargeTally.size(), 4u);
  EXPECT_EQ(context.elementDoseTally.size(), 4u);
  EXPECT_FALSE(Contains(log, "BAD ELEMENT"));
  EXPECT_EQ(tree.find_element(2.2, 0.2, 0.5), 1);
  EXPECT_EQ(tree.find_element(0.5, 0.5, 0.5), 0);
  EXPECT_EQ(context.CrossProduct(1, 0, 0, 0, 1, 0), (std::array<double, 3>{0, 0, 1}));
}

TEST_F(VolumetricsTest, TooSmallElementsAreReportedAndKept) {
  UseMesh(MixedMesh());
  input.minVolumeFilter = true;
  const std::string log = Run();
  EXPECT_TRUE(Contains(log,
                       "BAD ELEMENT: 3\nCoordinate 0 0.00000e+00 0.00000e+00 0.00000e+00\n"
                       "Coordinate 1 1.00000e+00 0.00000e+00 0.00000e+00\n"))
      << log;
  EXPECT_EQ(context.badElements.count(3), 1u);
  EXPECT_EQ(context.badElements.size(), 1u);
  EXPECT_EQ(context.volumes.size(), 4u);

  // Particle model only: no volumes and no report.
  VolumetricsContext onlyPic;
  input.volumetricsOnly = true;
  input.directory = dir;
  LogCapture capture;
  onlyPic.SetupMeshAndSources(input, tree);
  EXPECT_TRUE(onlyPic.volumes.empty());
  EXPECT_FALSE(Contains(capture.str(), "BAD ELEMENT"));
}

TEST_F(VolumetricsTest, UndefinedMaterialAndBadNodeIndexAreReportedNotFatal) {
  TestMesh m = MixedMesh();
  m.elements[2].back() = 4;  // volume 5 has no Body line
  m.elements[0][3] = 99;     // node beyond the mesh
  UseMesh(m);
  const std::string log = Run();
  EXPECT_TRUE(Contains(log, "Element 2 of volume 5 has no defined material")) << log;
  EXPECT_TRUE(Contains(log, "Element 0 refers to a node outside the 14 mesh nodes")) << log;
  ASSERT_EQ(context.elementNodes.size(), 3u);
  EXPECT_EQ(context.elementMaterial[1], (std::array<double, 4>{}));
}

TEST_F(VolumetricsTest, FluxTalliesAndTrackRecords) {
  const std::vector<double> bins{0.1, 1.0};
  input.particleFlux = true;
  input.fluxEnergyBins = bins;
  input.trackInfoOn = true;
  Write("xyar9138.dat", "t\n1\n1\n-4 -4 -4\n4 4 4\n");
  Run();
  ASSERT_EQ(context.fluxTallies.size(), 3u);
  EXPECT_EQ(context.fluxTallies[2].size(), 3u);
  EXPECT_EQ(context.fluxTallies[2][2], std::vector<double>(8, 0.0));
  EXPECT_EQ(context.energyBins, bins);
  EXPECT_EQ(context.fluxCellSize, (std::array<double, 3>{0.01, 0.01, 0.01})) << "the mesh box";
  EXPECT_EQ(context.trackInfo.size(), 8u);
}

TEST_F(VolumetricsTest, SecondCallMatchesAFirstCallOnTheMovedMesh) {
  Run();
  const int firstSize = tree.BranchSize();
  TestMesh moved = MakeBoxMesh(2, false, 0.0, 3.0);
  UseMesh(moved);
  const std::string log = Run();
  EXPECT_TRUE(Contains(log, "oct_delete " + std::to_string(firstSize) + "\n")) << log;
  VolumetricsContext first;
  OctTree firstTree;
  input.directory = dir;
  LogCapture capture;
  first.SetupMeshAndSources(input, firstTree);
  EXPECT_EQ(context.volumes, first.volumes);
  EXPECT_EQ(context.volumes.size(), 8u);
  EXPECT_EQ(context.nodeElementLists, first.nodeElementLists);
  EXPECT_EQ(context.elementNodes, first.elementNodes);
  EXPECT_EQ(tree.BranchSize(), firstTree.BranchSize());
  EXPECT_EQ(tree.find_element(2.9, 2.9, 2.9), 7);
}

}  // namespace
