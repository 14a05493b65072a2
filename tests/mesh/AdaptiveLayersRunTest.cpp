// Adaptive meshing on the global object: a generated box read from its files, layers grown on
// one side, the mesh files rewritten and read back, and the derived mesh data rebuilt, on one or
// more processes sharing one working directory.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MeshTestSupport.h"
#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshMotionSeams.h"
#include "support/FileText.h"
#include "support/GlobalMesh.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

// One working directory for every process (named after the root's process id), as in a run, with
// every process a compute process and the console captured.
class SharedDirectory {
public:
  explicit SharedDirectory(const std::string& name)
      : directory_(ScratchDirectory::Scope::job, "plexa-adapt-" + name + "-"),
        savedRank_(worldRank),
        savedSize_(worldSize),
        savedCompute_(computeComm),
        savedConsole_(consoleStream) {
    MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
    MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
    computeComm = MPI_COMM_WORLD;
    consoleStream = &console_;
  }
  ~SharedDirectory() {
    worldRank = savedRank_;
    worldSize = savedSize_;
    computeComm = savedCompute_;
    consoleStream = savedConsole_;
  }
  SharedDirectory(const SharedDirectory&) = delete;
  SharedDirectory& operator=(const SharedDirectory&) = delete;

private:
  ScratchDirectory directory_;
  int savedRank_, savedSize_;
  MPI_Comm savedCompute_;
  std::ostream* savedConsole_;
  std::ostringstream console_;
};

// The mesh stages' arrays and what adaptive meshing leaves, emptied.
void ResetMesh() {
  ClearGlobalMesh();
  sim.nodeMaterials.clear();
  sim.nodeSources.clear();
  static_cast<AdaptiveLayerResults&>(sim) = AdaptiveLayerResults{};
}

// A 1 x 1 x 1 box of tetrahedra read through the field solver's mesh stages, with two layers to
// grow on its x-low side (boundary number 1).
void ReadBoxAndSetUp(bool stackUp) {
  BoxMeshSpec spec;
  spec.kind = BoxElementKind::tetrahedra;
  ASSERT_TRUE(WriteBoxMeshOnRoot(GenerateBoxMesh(spec)));
  ResetMesh();
  ReadGlobalMesh();
  sim.adaptMesh = true;
  sim.adaptStackUpExit = stackUp;
  sim.adaptBoundaryOrder = {{0, 0}};
  sim.adaptLayers = 2;
  sim.adaptLength = 0.05;
  sim.adaptLimit = 0.0;
  sim.bodies = {{1, 1}};
}

TEST(AdaptiveLayersRun, BoxSideAdaptedRewrittenAndRebuilt) {
  SharedDirectory dir("box");
  LogCapture log;
  ReadBoxAndSetUp(false);
  ASSERT_FALSE(sim.deckError) << log.str();
  const int oldNodes = sim.nodeCount;
  AdaptMesh(sim);
  EXPECT_FALSE(sim.adaptStackUpExit);
  EXPECT_FALSE(sim.deckError) << log.str();

  // Four surface nodes, two layers.
  EXPECT_EQ(oldNodes, 8);
  EXPECT_EQ(sim.nodeCount, 16);
  EXPECT_EQ(sim.nodes.size(), 16u);
  EXPECT_EQ(sim.layerNodeMap.size(), 4u);
  if (Rank() == 0) {
    EXPECT_EQ(ReadFile("charge.pts"),
              ReadFile(std::string(PLEXA_MESH_GOLDEN_DIR) + "/adaptive_box.pts"));
    EXPECT_EQ(ReadFile("charge.elmt"),
              ReadFile(std::string(PLEXA_MESH_GOLDEN_DIR) + "/adaptive_box.elmt"));
    EXPECT_FALSE(fs::exists("charge.pts.partial"));
    // The input mesh is kept for the next run.
    std::ostringstream pts, elmt;
    BoxMeshSpec spec;
    spec.kind = BoxElementKind::tetrahedra;
    const BoxMesh box = GenerateBoxMesh(spec);
    WriteNodeFile(pts, box);
    WriteElementFile(elmt, box);
    EXPECT_EQ(ReadFile("charge_orig.pts"), pts.str());
    EXPECT_EQ(ReadFile("charge_orig.elmt"), elmt.str());
  }
  for (int phase = 1; phase <= 5; ++phase) {
    EXPECT_EQ(log.Count("AdaptMesh Final Step " + std::to_string(phase) + "/5\n"), 1);
  }
  EXPECT_EQ(log.Count("code 6a"), 0);
  EXPECT_EQ(log.Count("problem in"), 0) << log.str();

  // The rebuilt data cover the new mesh: the volumes fill the box (up to the warp of the prism
  // sides beside the rim, whose nodes move along the averaged normals of two sides), every node
  // has elements and neighbours, and the mass coefficients of all owned nodes add up to the
  // volume of all elements.
  ASSERT_EQ(sim.elementVolumes.size(), sim.elements.size());
  double volume = 0.0;
  for (double v : sim.elementVolumes) {
    EXPECT_GT(v, 0.0);
    volume += v;
  }
  EXPECT_NEAR(volume, 1.0, 1e-4);
  ASSERT_EQ(sim.nodeElements.size(), 16u);
  ASSERT_EQ(sim.nodeNeighbours.size(), 16u);
  for (int n = 0; n < 16; ++n) {
    EXPECT_FALSE(sim.nodeElements[n].empty()) << n;
    EXPECT_LT(sim.nodeSpacing[n], 1e20) << n;
    if (n >= 8) {
      EXPECT_EQ(sim.nodeMaterials[n], (std::set<int>{1})) << n;
    }
  }
  const int rank = Rank();
  ASSERT_EQ(sim.ownedNodeElements.size(), sim.ownedNodes[rank].size());
  double mass = 0.0;
  for (double m : sim.coefMass) mass += m;
  double total = 0.0;
  MPI_Allreduce(&mass, &total, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_NEAR(total, volume, 1e-12);
  EXPECT_EQ(sim.distributedItemCount, 16);
  // The faces were matched again on the new mesh: the adapted side now belongs to prisms.
  for (std::size_t f = 0; f < sim.boundaryFaces.size(); ++f) {
    if (sim.boundaryFaces[f][3] == 0) {
      EXPECT_EQ(sim.elements[sim.faceParents[f]].size(), 7u);
    }
  }
}

TEST(AdaptiveLayersRun, StackUpWritesTheTableAndStops) {
  SharedDirectory dir("stackup");
  LogCapture log;
  ReadBoxAndSetUp(true);
  const std::size_t elementsBefore = sim.elements.size();
  AdaptMesh(sim);
  EXPECT_TRUE(sim.adaptStackUpExit);
  // No rebuild: the node count is the one read.
  EXPECT_EQ(sim.nodeCount, 8);
  EXPECT_GT(sim.elements.size(), elementsBefore);
  EXPECT_EQ(log.Count("AdaptMesh Final Step"), 0);
  if (Rank() == 0) {
    EXPECT_EQ(ReadFile("adaptive_stack_up_info.txt"),
              "surface 1 layer 1 body number 2\nsurface 1 layer 2 body number 3\n");
    EXPECT_TRUE(fs::exists("charge_orig_v2.pts"));
    EXPECT_FALSE(fs::exists("charge_orig.pts"));
  }
}

TEST(AdaptiveLayersRun, FailedWriteKeepsTheOldMeshAndEndsTheRun) {
  SharedDirectory dir("fail");
  LogCapture log;
  ReadBoxAndSetUp(false);
  std::string before;
  if (Rank() == 0) {
    before = ReadFile("charge.pts");
    fs::create_directories("charge.pts.partial");  // the temporary name cannot be written
  }
  AdaptMesh(sim);
  // A failure, not the planned stop after the stack-up: the driver ends the run with a banner and
  // a non-zero status.
  EXPECT_TRUE(sim.adaptMeshFailed);
  EXPECT_FALSE(sim.adaptStackUpExit);
  EXPECT_EQ(log.Count("AdaptMesh Final Step"), 0);
  if (Rank() == 0) {
    EXPECT_EQ(ReadFile("charge.pts"), before);
    EXPECT_EQ(log.Count("Error writing charge.pts"), 1) << log.str();
  }
  sim.adaptMeshFailed = false;
}

TEST(AdaptiveLayersRun, NothingToGrowLeavesTheMeshAlone) {
  struct Case {
    const char* name;
    bool femSolver;  // FEMSOLVER without dielectric surface elements: shell height 0
    int layers;
    double length;
  };
  const Case cases[] = {
      {"no layers", false, 0, 0.05},
      {"zero height", false, 2, 0.0},
      {"FEMSOLVER without dielectrics", true, 2, 0.05},
  };
  for (const auto& c : cases) {
    SharedDirectory dir("none");
    LogCapture log;
    ReadBoxAndSetUp(false);
    sim.adaptLayers = c.layers;
    sim.adaptLength = c.length;
    sim.femSolverSurface = c.femSolver;
    sim.surfaceChargingOn = c.femSolver;
    sim.femSolverLayers = 2;
    const std::string before = Rank() == 0 ? ReadFile("charge.pts") : "";
    AdaptMesh(sim);
    sim.femSolverSurface = false;
    sim.surfaceChargingOn = false;
    EXPECT_EQ(sim.nodes.size(), 8u) << c.name;
    EXPECT_EQ(sim.elements.size(), 6u) << c.name;
    EXPECT_EQ(log.Count("Adaptive Mesh: no layers built"), 1) << c.name << log.str();
    EXPECT_FALSE(sim.adaptStackUpExit) << c.name;
    if (Rank() == 0) {
      EXPECT_EQ(ReadFile("charge.pts"), before) << c.name;
    }
    for (const auto& p : sim.nodes) {
      for (double x : p) EXPECT_TRUE(std::isfinite(x)) << c.name;
    }
  }
}

TEST(AdaptiveLayersRun, DeformationSplitOverProcessesGivesOneMesh) {
  SharedDirectory dir("deform");
  LogCapture log;
  BoxMeshSpec spec;
  spec.cells = {3, 2, 2};
  spec.kind = BoxElementKind::tetrahedra;
  ASSERT_TRUE(WriteBoxMeshOnRoot(GenerateBoxMesh(spec)));
  ResetMesh();
  ReadGlobalMesh();
  const NodeList before = sim.nodes;
  sim.adaptMesh = true;
  sim.adaptStackUpExit = false;
  sim.adaptBoundaryOrder = {{0, 0}};
  sim.adaptLayers = 2;
  sim.adaptLength = 0.5;
  sim.bodies = {{1, 1}};
  sim.meshDeformation = true;
  AdaptMesh(sim);
  sim.meshDeformation = false;
  EXPECT_NE(log.str().find("Finished Mesh Deformation\n"), std::string::npos) << log.str();
  // The cap fell to a quarter of the smallest distance across the gap.
  EXPECT_LT(sim.adaptLength, 0.5);
  EXPECT_NE(log.str().find("Maximum Adaptive Distance: "), std::string::npos);
  // Interior nodes moved away from the x-low side; boundary nodes stayed.
  int moved = 0;
  for (std::size_t v = 0; v < before.size(); ++v) {
    if (sim.boundaryNodeSet.contains(static_cast<int>(v))) {
      EXPECT_EQ(sim.nodes[v], before[v]) << v;
    } else if (sim.nodes[v] != before[v]) {
      EXPECT_GT(sim.nodes[v][0], before[v][0]) << v;
      ++moved;
    }
  }
  EXPECT_GT(moved, 0);
  // Every process holds the same nodes.
  double sum = 0.0;
  for (const auto& p : sim.nodes) sum += p[0] + 3 * p[1] + 7 * p[2];
  double low = sum, high = sum;
  MPI_Allreduce(&sum, &low, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&sum, &high, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(low, high);
  for (double v : sim.elementVolumes) EXPECT_GT(v, 0.0);
}

}  // namespace
