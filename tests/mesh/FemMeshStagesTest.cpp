// The femCharge mesh stages on the global object, reading generated files in a scratch
// directory.

#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <fstream>

#include "MeshTestSupport.h"
#include "driver/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshStages.h"

namespace {

namespace fs = std::filesystem;

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// A scratch directory per process, made the working directory for the test.
class ScratchDirectory {
public:
  explicit ScratchDirectory(const std::string& name)
      : saved_(fs::current_path()),
        path_(fs::temp_directory_path() /
              ("plexa-mesh-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~ScratchDirectory() {
    fs::current_path(saved_);
    fs::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
  fs::path saved_, path_;
};

void ResetMesh() {
  sim.nodes.clear();
  sim.elements.clear();
  sim.nodeElements.clear();
  sim.elementAreaX.clear();
  sim.elementAreaY.clear();
  sim.elementAreaZ.clear();
  sim.metisTetrahedra.clear();
  sim.metisTetElement.clear();
  sim.nodeIndexSet.clear();
  sim.boundaryFaces.clear();
  sim.nodeBoundaryFaces.clear();
  sim.boundaryNodeSet.clear();
  sim.faceAreas.clear();
  for (auto& list : sim.familyElements) list.clear();
  for (auto& index : sim.familyIndex) index.clear();
  sim.triangleFaceList.clear();
  sim.quadFaceList.clear();
  sim.maxVolumeId = -1;
  sim.maxBoundaryId = -1;
  sim.deckError = false;
}

TEST(FemMeshStages, ReadAndBuildAGeneratedMixedBox) {
  ScratchDirectory dir("mixed");
  BoxMeshSpec spec;
  spec.cells = {2, 2, 3};
  spec.kind = BoxElementKind::mixed;
  spec.volumeNumber = 2;
  const BoxMesh box = GenerateBoxMesh(spec);
  ASSERT_TRUE(WriteBoxMeshFiles(".", box));
  ResetMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  sim.fem->fillBoundary();
  sim.fem->NodeNeighbors();
  EXPECT_FALSE(sim.deckError) << log.str();
  EXPECT_EQ(sim.nodeCount, static_cast<int>(box.nodes.size()));
  EXPECT_EQ(sim.elements, box.elements);
  EXPECT_EQ(sim.maxVolumeId, 1);
  EXPECT_NE(log.str().find("Mesh nodes read from charge.pts\n"), std::string::npos);
  EXPECT_NE(log.str().find("Mesh elements read from charge.elmt\n"), std::string::npos);
  EXPECT_EQ(log.Count("problem in boundary"), 0);
  double volume = 0.0;
  for (double v : sim.elementVolumes) volume += v;
  EXPECT_NEAR(volume, 1.0, 1e-7);
  double area = 0.0;
  for (double a : sim.faceAreas) area += a;
  EXPECT_NEAR(area, 6.0, 1e-12);
  EXPECT_EQ(sim.faceParents.size(), sim.boundaryFaces.size());
  // No copy is written without adaptive meshing or FEMSOLVER surface charging.
  EXPECT_FALSE(fs::exists("charge_orig.pts"));
  EXPECT_FALSE(fs::exists("charge_orig.elmt"));
}

TEST(FemMeshStages, NodeConstraintsAndVolumeBoundaryOnTheGlobalObject) {
  ScratchDirectory dir("constraints");
  BoxMeshSpec spec;
  spec.cells = {2, 2, 2};
  ASSERT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  ResetMesh();
  sim.dirichletNodes.clear();
  sim.nodeBoundary.clear();
  sim.dirichletRegularValue.clear();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  sim.fem->fillBoundary();
  sim.fem->NodeNeighbors();
  ASSERT_FALSE(sim.deckError) << log.str();
  // Boundary 1 (x low) is "Null", the other five sides "Regular" 2.5.
  sim.boundaryConditions = {{"Null", 0.0}};
  sim.boundaryConditions.resize(6, DeckCondition{"Regular", 2.5});
  sim.fem->NodeCst();
  sim.boundaryConditions.clear();
  const auto me = static_cast<std::size_t>(ParallelProblem::Me());
  std::size_t nullNodes = 0;
  std::size_t heldNodes = 0;
  for (int node : sim.ownedNodes[me]) {
    if (!sim.boundaryNodeSet.count(node)) continue;
    ASSERT_GE(sim.nodeBoundary[node], 0);
    ++(sim.nodeBoundary[node] == 0 ? nullNodes : heldNodes);
  }
  EXPECT_GT(nullNodes, 0u);
  EXPECT_EQ(nullNodes + heldNodes, 26u);
  ASSERT_EQ(sim.dirichletNodes[me].size(), heldNodes);
  EXPECT_EQ(sim.dirichletRegularValue, std::vector<double>(heldNodes, 2.5));
  for (int node : sim.dirichletNodes[me]) EXPECT_NE(sim.nodeBoundary[node], 0);
  sim.fem->FindVolumeBoundary();
  EXPECT_EQ(log.Count("femCharge::FindVolumeBoundary()\n"), 1);
}

TEST(FemMeshStages, SurfIChargeFacesOfTheDeckSearchTheVacuumVolumeOnly) {
  ScratchDirectory dir("surf-i-charge");
  BoxMeshSpec spec;
  spec.cells = {1, 1, 2};
  ASSERT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  ResetMesh();
  // Boundary 1 (x low) is Surf_I_Charge; the vacuum volume (index 3) holds no element.
  sim.boundaryConditions = {{"Surf_I_Charge", 0.0}};
  sim.boundaryConditions.resize(6, DeckCondition{"Regular", 0.0});
  const int savedVacuum = sim.femSolverVacuum;
  sim.femSolverVacuum = 3;
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  sim.fem->fillBoundary();
  sim.femSolverVacuum = savedVacuum;
  sim.boundaryConditions.clear();
  // The two quadrilaterals of x low, two triangles each, find no parent; every other face does.
  EXPECT_EQ(log.Count("problem in boundary (code 230325a)"), 4) << log.str();
}

TEST(FemMeshStages, AdaptedElementsAreReadAgainFromChargeElmt) {
  ScratchDirectory dir("adapt");
  BoxMeshSpec spec;
  spec.cells = {2, 1, 1};
  const BoxMesh box = GenerateBoxMesh(spec);
  ASSERT_TRUE(WriteBoxMeshFiles(".", box));
  ResetMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  EXPECT_EQ(sim.maxVolumeId, 0);
  {
    // The adapted file: the same cells as tetrahedra, one of them flat (no filter applies).
    spec.kind = BoxElementKind::tetrahedra;
    std::ofstream elmt("charge.elmt");
    WriteElementFile(elmt, GenerateBoxMesh(spec));
    elmt << "99 1 504 1 2 3 3\n";
  }
  ReadAdaptedElements();
  EXPECT_EQ(sim.elements.size(), 13u);
  EXPECT_EQ(sim.elementAreaX.size(), 13u);
  EXPECT_EQ(sim.maxVolumeId, 2);
  EXPECT_EQ(sim.nodeElements[0].front(), (std::pair<int, int>{0, 0}));
  EXPECT_FALSE(sim.deckError);
  std::filesystem::remove("charge.elmt");
  ReadAdaptedElements();
  EXPECT_TRUE(sim.deckError);
  EXPECT_NE(log.str().find("Error opening charge.elmt (Adapt)\n"), std::string::npos);
}

TEST(FemMeshStages, SavedCopiesAreReadInstead) {
  ScratchDirectory dir("orig");
  BoxMeshSpec small;
  const BoxMesh original = GenerateBoxMesh(small);
  BoxMeshSpec large;
  large.cells = {2, 1, 1};
  const BoxMesh adapted = GenerateBoxMesh(large);
  ASSERT_TRUE(WriteBoxMeshFiles(".", adapted));
  {
    std::ofstream pts("charge_orig.pts"), elmt("charge_orig.elmt");
    WriteNodeFile(pts, original);
    WriteElementFile(elmt, original);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  ResetMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  EXPECT_EQ(sim.nodeCount, 8);
  EXPECT_EQ(sim.elements.size(), 1u);
  EXPECT_FALSE(sim.deckError);
  EXPECT_NE(log.str().find("Mesh nodes read from charge_orig.pts\n"), std::string::npos);
}

TEST(FemMeshStages, MissingFilesAndCountMismatchSetTheDeckError) {
  ScratchDirectory dir("missing");
  ResetMesh();
  {
    LogCapture log;
    sim.fem->fillNodes();
    sim.fem->fillElements();
    sim.fem->fillBoundary();
    EXPECT_TRUE(sim.deckError);
    EXPECT_NE(log.str().find("Error opening charge.pts\n"), std::string::npos);
    EXPECT_NE(log.str().find("Error opening charge.elmt\n"), std::string::npos);
    EXPECT_NE(log.str().find("Error opening charge.bnd\n"), std::string::npos);
  }
  // A trailing blank line adds a node that no element uses.
  {
    std::ofstream pts("charge.pts");
    WriteNodeFile(pts, GenerateBoxMesh(BoxMeshSpec{}));
    pts << '\n';
    std::ofstream elmt("charge.elmt");
    WriteElementFile(elmt, GenerateBoxMesh(BoxMeshSpec{}));
  }
  ResetMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  EXPECT_EQ(sim.nodeCount, 9);
  EXPECT_TRUE(sim.deckError);
  EXPECT_NE(log.str().find("ERROR: Number of points in charge.pts does not match what is "
                           "referenced in charge.elmt\n"),
            std::string::npos);
  (void)Rank;
}

}  // namespace
