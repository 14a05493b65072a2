// Adaptive meshing on the global object: a generated box read from its files, layers grown on
// one side, the mesh files rewritten and read back, and the derived mesh data rebuilt, on one or
// more processes sharing one working directory. With three processes world rank 1 runs off the
// main host, so the compute indices of the others differ from their world ranks.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/MeshSettings.h"
#include "core/PicArrays.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshTestSupport.h"
#include "run/MeshMotionSeams.h"
#include "support/FileText.h"
#include "support/GlobalMesh.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

// One working directory for every process (named after the root's process id), as in a run, the
// process layout of a run with a process off the main host, and the console captured. The field
// solver's problem spans the compute processes.
class SharedDirectory {
public:
  explicit SharedDirectory(const std::string& name)
      : directory_(ScratchDirectory::Scope::job, "plexa-adapt-" + name + "-"),
        layout_(ProcessLayoutScope::Hosts::rankOneElsewhere),
        savedConsole_(consoleStream),
        savedProblemComm_(sim.problemComm),
        savedPartCount_(sim.partCount) {
    consoleStream = &console_;
    sim.problemComm = computeComm;
    sim.partCount = computeCount;
  }
  ~SharedDirectory() {
    consoleStream = savedConsole_;
    sim.problemComm = savedProblemComm_;
    sim.partCount = savedPartCount_;
  }
  SharedDirectory(const SharedDirectory&) = delete;
  SharedDirectory& operator=(const SharedDirectory&) = delete;

  // Whether this process is a compute process; the others take no part in the mesh work.
  bool Compute() const { return layout_.Compute(); }

private:
  ScratchDirectory directory_;
  ProcessLayoutScope layout_;
  std::ostream* savedConsole_;
  std::ostringstream console_;
  MPI_Comm savedProblemComm_;
  int savedPartCount_;
};

// The sum of `value` over the compute processes.
double ComputeSum(double value) {
  MPI_Allreduce(MPI_IN_PLACE, &value, 1, MPI_DOUBLE, MPI_SUM, computeComm);
  return value;
}

// The mesh stages' arrays and what adaptive meshing leaves, emptied.
void ResetMesh() {
  ClearGlobalMesh();
  sim.nodeMaterials.clear();
  sim.nodeSources.clear();
  sim.adaptiveLayers = AdaptiveLayerResults{};
}

// A 1 x 1 x 1 box of tetrahedra read through the field solver's mesh stages on the compute
// processes, with two layers to grow on its x-low side (boundary number 1).
void ReadBoxAndSetUp(bool stackUp) {
  BoxMeshSpec spec;
  spec.kind = BoxElementKind::tetrahedra;
  ASSERT_TRUE(WriteBoxMeshOnRoot(GenerateBoxMesh(spec)));
  if (computeComm == MPI_COMM_NULL) return;
  ResetMesh();
  // The deck is read before the mesh: the readers keep the input mesh for adaptive meshing.
  sim.meshSettings.adaptMesh = true;
  sim.meshSettings.adaptStackUpExit = stackUp;
  ReadGlobalMesh();
  sim.meshSettings.adaptBoundaryOrder = {{0, 0}};
  sim.meshSettings.adaptLayers = 2;
  sim.meshSettings.adaptLength = 0.05;
  sim.meshSettings.adaptLimit = 0.0;
  sim.femSettings.bodies = {{1, 1}};
}

TEST(AdaptiveLayersRun, BoxSideAdaptedRewrittenAndRebuilt) {
  SharedDirectory dir("box");
  LogCapture log;
  ReadBoxAndSetUp(false);
  if (!dir.Compute()) return;
  ASSERT_FALSE(sim.deckError) << log.str();
  const int oldNodes = sim.nodeCount;
  // The particle model's elements of each compute process, dealt round from the old elements.
  const int me = ParallelProblem::Me();
  sim.picProcessElements.assign(static_cast<std::size_t>(computeCount), {});
  for (int e = 0; e < static_cast<int>(sim.elements.size()); ++e) {
    sim.picProcessElements[static_cast<std::size_t>(e % computeCount)].push_back(e);
  }
  // The particle model's arrays that the field solver reads, with "PIC_Source", "ParticlePIC"
  // and ECSim: their entries are kept and the new nodes and elements start at 0.
  sim.femSettings.picSource = sim.femSettings.particlePicSource = sim.setupSwitches.ecsim = true;
  const std::size_t oldElements = sim.elements.size();
  sim.picArrays.nodeChargeDensity.assign(8, 2.5);
  sim.picArrays.nodeCurrentZ.assign(8, -1.5);
  sim.picArrays.specialBoundaryCharge.assign(oldElements, 0.5);
  AdaptMesh(sim);
  sim.femSettings.picSource = sim.femSettings.particlePicSource = sim.setupSwitches.ecsim = false;
  for (const auto* list : {&sim.picArrays.nodeChargeDensity, &sim.picArrays.nodeCurrentZ}) {
    ASSERT_EQ(list->size(), 16u);
    EXPECT_EQ(std::count(list->begin(), list->end(), 0.0), 8);
  }
  EXPECT_EQ(sim.picArrays.nodeChargeDensity[7], 2.5);
  EXPECT_EQ(sim.picArrays.nodeCurrentZ[0], -1.5);
  ASSERT_EQ(sim.picArrays.specialBoundaryCharge.size(), sim.elements.size());
  EXPECT_EQ(std::count(sim.picArrays.specialBoundaryCharge.begin(),
                       sim.picArrays.specialBoundaryCharge.end(), 0.5),
            static_cast<std::ptrdiff_t>(oldElements));
  EXPECT_FALSE(sim.meshSettings.adaptStackUpExit);
  EXPECT_FALSE(sim.deckError) << log.str();

  // Four surface nodes, two layers.
  EXPECT_EQ(oldNodes, 8);
  EXPECT_EQ(sim.nodeCount, 16);
  EXPECT_EQ(sim.nodes.size(), 16u);
  EXPECT_EQ(sim.adaptiveLayers.layerNodeMap.size(), 4u);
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
  ASSERT_EQ(sim.ownedNodeElements.size(), sim.ownedNodes[static_cast<std::size_t>(me)].size());
  double mass = 0.0;
  for (double m : sim.coefficients.List(ElementCoefficients::mass)) mass += m;
  EXPECT_NEAR(ComputeSum(mass), volume, 1e-12);
  EXPECT_EQ(sim.distributedItemCount, 16);
  // The field solver's items are the new nodes, each held by exactly one compute process: the
  // one that owns it in the new partition.
  EXPECT_EQ(sim.ownershipNodeCount, 16);
  for (const int i : sim.ownItems) EXPECT_EQ(sim.OwnerOf(i), me) << i;
  std::vector<double> held(16, 0.0);
  for (const int i : sim.ownItems) held[static_cast<std::size_t>(i)] += 1.0;
  MPI_Allreduce(MPI_IN_PLACE, held.data(), 16, MPI_DOUBLE, MPI_SUM, computeComm);
  EXPECT_EQ(held, std::vector<double>(16, 1.0));
  // The sub-tetrahedra of this process's particle-model elements are those of the elements as
  // re-read: the old elements of the adapted side now reach the new nodes of the outer layer.
  const std::vector<int>& mine = sim.picProcessElements[static_cast<std::size_t>(me)];
  ASSERT_EQ(sim.elementSubTetrahedra.size(), mine.size());
  double reattached = 0.0;
  for (std::size_t p = 0; p < mine.size(); ++p) {
    const int e = mine[p];
    const auto& entry = sim.elements[static_cast<std::size_t>(e)];
    ASSERT_EQ(sim.elementSubTetrahedra[p].size(), 1u);  // tetrahedra
    const SubTetrahedron& t = sim.elementSubTetrahedra[p][0];
    EXPECT_TRUE(std::equal(t.vertices.begin(), t.vertices.end(), entry.begin())) << e;
    EXPECT_NEAR(t.tripleVolume / 3.0, sim.elementVolumes[static_cast<std::size_t>(e)], 1e-15) << e;
    EXPECT_EQ(sim.elementLocalIndex.at(e), static_cast<int>(p));
    if (std::any_of(entry.begin(), entry.end() - 1, [](int n) { return n >= 8; })) {
      reattached += 1.0;
    }
  }
  EXPECT_GT(ComputeSum(reattached), 0.0);
  // The faces were matched again on the new mesh: the adapted side now belongs to prisms.
  for (std::size_t f = 0; f < sim.boundaryFaces.size(); ++f) {
    if (sim.boundaryFaces[f][3] == 0) {
      EXPECT_EQ(sim.elements[sim.faceParents[f]].size(), 7u);
    }
  }
}

// After the rebuild the faces of a Surf_I_Charge boundary take their parents from the two layer
// volumes only (dielectric first); the other faces from any volume.
TEST(AdaptiveLayersRun, SurfIChargeFacesFindTheirParentsInTheLayerVolumes) {
  struct Case {
    const char* name;
    int dielectric, conductor;  // layer volume indices
    bool found;
  };
  // Outside the FEMSOLVER mode and the stack-up the layer prisms keep the volume of the element
  // they grew from: index 0, the box's.
  const Case cases[] = {{"dielectric volume", 0, 7, true},
                        {"conductor volume", 7, 0, true},
                        {"neither", 6, 7, false}};
  for (const Case& c : cases) {
    SharedDirectory dir("surf");
    LogCapture log;
    ReadBoxAndSetUp(false);
    if (!dir.Compute()) continue;
    // x low (boundary index 0) charges; the others are plain.
    sim.femSettings.boundaryConditions = {{"Surf_I_Charge", 0.0}};
    sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Null", 0.0});
    sim.adaptiveLayers.layerDielectricVolume = c.dielectric;
    sim.adaptiveLayers.layerConductorVolume = c.conductor;
    AdaptMesh(sim);
    sim.femSettings.boundaryConditions.clear();
    ASSERT_EQ(sim.nodeCount, 16) << c.name << log.str();
    ASSERT_EQ(sim.faceParents.size(), sim.boundaryFaces.size());
    int unmatched = 0;
    for (std::size_t f = 0; f < sim.boundaryFaces.size(); ++f) {
      const auto& parent = sim.elements[static_cast<std::size_t>(sim.faceParents[f])];
      if (sim.boundaryFaces[f][3] != 0) {
        EXPECT_NE(parent.size(), 7u) << c.name << " face " << f;  // an untouched tetrahedron
        continue;
      }
      if (c.found) {
        EXPECT_EQ(parent.size(), 7u) << c.name << " face " << f;
        EXPECT_EQ(parent.back(), 0) << c.name << " face " << f;
      } else {
        EXPECT_EQ(sim.faceParents[f], 0) << c.name << " face " << f;
        EXPECT_EQ(log.Count("problem in boundary (code 240613a) 0 " + std::to_string(f) + "\n"), 1)
            << c.name;
        ++unmatched;
      }
    }
    EXPECT_EQ(log.Count("problem in boundary"), unmatched) << c.name << log.str();
  }
}

TEST(AdaptiveLayersRun, StackUpWritesTheTableAndStops) {
  SharedDirectory dir("stackup");
  LogCapture log;
  ReadBoxAndSetUp(true);
  if (!dir.Compute()) return;
  const std::size_t elementsBefore = sim.elements.size();
  AdaptMesh(sim);
  EXPECT_TRUE(sim.meshSettings.adaptStackUpExit);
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
  if (!dir.Compute()) return;
  std::string before;
  if (Rank() == 0) {
    before = ReadFile("charge.pts");
    fs::create_directories("charge.pts.partial");  // the temporary name cannot be written
  }
  AdaptMesh(sim);
  // A failure, not the planned stop after the stack-up: the set-up ends the run with a banner and
  // a non-zero status.
  EXPECT_TRUE(sim.adaptiveLayers.adaptMeshFailed);
  EXPECT_FALSE(sim.meshSettings.adaptStackUpExit);
  EXPECT_EQ(log.Count("AdaptMesh Final Step"), 0);
  if (Rank() == 0) {
    EXPECT_EQ(ReadFile("charge.pts"), before);
    EXPECT_EQ(log.Count("Error writing charge.pts"), 1) << log.str();
  }
  sim.adaptiveLayers.adaptMeshFailed = false;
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
    if (!dir.Compute()) continue;
    sim.meshSettings.adaptLayers = c.layers;
    sim.meshSettings.adaptLength = c.length;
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
    EXPECT_FALSE(sim.meshSettings.adaptStackUpExit) << c.name;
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
  if (!dir.Compute()) return;
  ResetMesh();
  ReadGlobalMesh();
  const NodeList before = sim.nodes;
  sim.meshSettings.adaptMesh = true;
  sim.meshSettings.adaptStackUpExit = false;
  sim.meshSettings.adaptBoundaryOrder = {{0, 0}};
  sim.meshSettings.adaptLayers = 2;
  sim.meshSettings.adaptLength = 0.5;
  sim.femSettings.bodies = {{1, 1}};
  sim.meshSettings.meshDeformation = true;
  AdaptMesh(sim);
  sim.meshSettings.meshDeformation = false;
  EXPECT_NE(log.str().find("Finished Mesh Deformation\n"), std::string::npos) << log.str();
  // The cap fell to a quarter of the smallest distance across the gap.
  EXPECT_LT(sim.meshSettings.adaptLength, 0.5);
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
  MPI_Allreduce(&sum, &low, 1, MPI_DOUBLE, MPI_MIN, computeComm);
  MPI_Allreduce(&sum, &high, 1, MPI_DOUBLE, MPI_MAX, computeComm);
  EXPECT_EQ(low, high);
  for (double v : sim.elementVolumes) EXPECT_GT(v, 0.0);
}

}  // namespace
