// MoveMesh on the global object: a mesh read from generated files, partitioned over the compute
// processes, one volume scaled by a motion event; with the particle model the volume-mesh context
// and search tree follow the new coordinates. With three processes world rank 1 runs off the main
// host, so the compute indices of the others differ from their world ranks.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>

#include "core/FemSettings.h"
#include "core/MeshSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshTestSupport.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "run/MeshMotionSeams.h"
#include "support/GlobalMesh.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// The sum over the compute processes.
double AllSum(double local) {
  double total = 0.0;
  MPI_Allreduce(&local, &total, 1, MPI_DOUBLE, MPI_SUM, computeComm);
  return total;
}

// Two cells along x of two tetrahedral layers each: cells at x < 1 are volume 1 (index 0), the
// others volume 2, read by the compute processes in one shared working directory.
class MoveMeshOnTheGlobalObject : public testing::Test {
protected:
  void SetUp() override {
    // One working directory for the job: the partitioner's files are shared.
    directory_.emplace(ScratchDirectory::Scope::job, "plexa-motion-");
    layout_.emplace(ProcessLayoutScope::Hosts::rankOneElsewhere);
    // The run's partitioner is found on PATH.
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string tools = fs::path(PARTNMESH_PATH).parent_path().string();
    setenv("PATH", (tools + ":" + savedPath_).c_str(), 1);

    BoxMeshSpec spec;
    spec.cells = {2, 1, 1};
    spec.size = {2.0, 1.0, 1.0};
    spec.kind = BoxElementKind::tetrahedra;
    BoxMesh box = GenerateBoxMesh(spec);
    for (auto& entry : box.elements) {
      double low = 1e30;
      for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
        low = std::min(low, box.nodes[entry[k]][0]);
      }
      entry.back() = low >= 1.0 ? 1 : 0;
    }
    if (IsRoot()) std::ofstream("charge.call") << "Intervals = 1\n";
    ASSERT_TRUE(WriteBoxMeshOnRoot(box));
    // The field solver's collectives run on the problem communicator, as its set-up leaves it.
    savedProblemComm_ = sim.problemComm;
    savedPartCount_ = sim.partCount;
    sim.problemComm = computeComm;
    sim.partCount = computeCount;
    if (!Compute()) return;

    ResetMesh();
    ReadGlobalMesh();
    ASSERT_FALSE(sim.deckError) << log_.str();
    // What the deck checks collect for "Mesh_Motion ... 1".
    sim.meshSettings.movingVolumes = {0};
    sim.meshSettings.movingVolumeSet = {0};
    sim.meshSettings.movingNodes.clear();
    for (const auto& entry : sim.elements) {
      if (entry.back() == 0) sim.meshSettings.movingNodes.insert(entry.begin(), entry.end() - 1);
    }
    sim.setupSwitches.meshMotion = true;
    sim.setupSwitches.meshMotionSteps = {{1e-9, 2.0, 2.0, 2.0}};
    sim.meshMotionNextIndex = 0;
    sim.picOn = false;
  }

  void TearDown() override {
    sim.setupSwitches.meshMotion = false;
    sim.setupSwitches.meshMotionSteps.clear();
    sim.meshSettings.movingVolumes.clear();
    sim.meshSettings.movingVolumeSet.clear();
    sim.meshSettings.movingNodes.clear();
    sim.picOn = false;
    sim.volumetricsOnly = false;
    sim.femSettings.bodies.clear();
    sim.femSettings.materials.clear();
    setenv("PATH", savedPath_.c_str(), 1);
    sim.problemComm = savedProblemComm_;
    sim.partCount = savedPartCount_;
    layout_.reset();
    directory_.reset();
  }

  // The mesh stages' arrays and the node areas motion recomputes, emptied.
  static void ResetMesh() {
    ClearGlobalMesh();
    sim.nodeAreaX.clear();
    sim.nodeAreaY.clear();
    sim.nodeAreaZ.clear();
  }

  double VolumeOf(int volume) const {
    double v = 0.0;
    for (std::size_t e = 0; e < sim.elements.size(); ++e) {
      if (sim.elements[e].back() == volume) v += sim.elementVolumes[e];
    }
    return v;
  }

  // Whether this process is a compute process; the others take no part in the mesh work.
  bool Compute() const { return layout_->Compute(); }

  LogCapture log_;

private:
  std::optional<ScratchDirectory> directory_;
  std::optional<ProcessLayoutScope> layout_;
  std::string savedPath_;
  MPI_Comm savedProblemComm_ = MPI_COMM_NULL;
  int savedPartCount_ = 0;
};

TEST_F(MoveMeshOnTheGlobalObject, ScalingAVolumeByTwoGivesEightTimesItsVolume) {
  if (!Compute()) return;
  const double fixedBefore = VolumeOf(1);
  const std::size_t faces = sim.faceAreas.size();
  const auto neighbours = sim.nodeNeighbours;
  ASSERT_NEAR(VolumeOf(0), 1.0, 1e-12);
  ASSERT_NEAR(AllSum(Sum(sim.coefficients.List(ElementCoefficients::mass))), 2.0, 1e-12);

  MoveMesh(sim);

  EXPECT_NEAR(VolumeOf(0), 8.0, 1e-12);
  EXPECT_NE(VolumeOf(1), fixedBefore);  // the fixed volume's interface elements deform
  // The face list is rebuilt, not appended to; the x-low side (boundary index 0) grew from 1 to 4.
  ASSERT_EQ(sim.faceAreas.size(), faces);
  double xLow = 0.0;
  for (std::size_t f = 0; f < faces; ++f) {
    if (sim.boundaryFaces[f].back() == 0) xLow += sim.faceAreas[f];
  }
  EXPECT_NEAR(xLow, 4.0, 1e-12);
  EXPECT_EQ(sim.nodeNeighbours, neighbours);
  ASSERT_EQ(sim.nodeAreaX.size(), static_cast<std::size_t>(sim.nodeCount));
  ASSERT_EQ(sim.elementAreaX.size(), sim.elements.size());
  // The owned rows of every process together integrate the whole new mesh.
  EXPECT_NEAR(AllSum(Sum(sim.coefficients.List(ElementCoefficients::mass))),
              Sum(sim.elementVolumes), 1e-10);
  EXPECT_EQ(log_.Count("Step 4/4\n"), 1);
  EXPECT_EQ(sim.meshMotionNextIndex, 0);  // the step loop advances it
}

TEST_F(MoveMeshOnTheGlobalObject, NothingMovesOutsideTheComputeProcessesOrWithoutAnEntry) {
  if (!Compute()) return;
  const NodeList before = sim.nodes;
  const MPI_Comm compute = computeComm;
  computeComm = MPI_COMM_NULL;
  MoveMesh(sim);
  EXPECT_EQ(sim.nodes, before);
  computeComm = compute;
  sim.meshMotionNextIndex = 1;
  MoveMesh(sim);
  EXPECT_EQ(sim.nodes, before);
  EXPECT_EQ(log_.Count("Mesh Motion entry 2 does not exist; the mesh is not moved\n"), 1);
}

TEST_F(MoveMeshOnTheGlobalObject, WithTheParticleModelTheSearchTreeFollowsTheNodes) {
  if (!Compute()) return;
  sim.picOn = true;
  sim.volumetricsOnly = true;
  sim.femSettings.bodies = {{1, 1}, {1, 1}};
  sim.femSettings.materials = {{1.0, 1e-12, 1e8, 0, 0, 0, 0, 0}};
  MoveMesh(sim);
  EXPECT_EQ(log_.Count("Final Scale and Unit Scale (volumetrics)"), 1);
  // The context's copy of the coordinates and its box are the moved ones.
  ASSERT_EQ(sim.volumetrics->y.size(), sim.nodes.size());
  for (std::size_t i = 0; i < sim.nodes.size(); ++i) {
    EXPECT_DOUBLE_EQ(sim.volumetrics->y[i], sim.nodes[i][1]);
  }
  EXPECT_DOUBLE_EQ(sim.volumetrics->box[3], 2.0);  // y max: 1 before the event
  // The tree locates the moved elements: the centre of each element of the grown volume.
  for (std::size_t e = 0; e < sim.elements.size(); ++e) {
    if (sim.elements[e].back() != 0) continue;
    Point3 c{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      for (int d = 0; d < 3; ++d) c[d] += sim.nodes[sim.elements[e][k]][d] / 4.0;
    }
    EXPECT_EQ(sim.octree->find_element(c[0], c[1], c[2]), static_cast<int>(e));
  }
}

}  // namespace
