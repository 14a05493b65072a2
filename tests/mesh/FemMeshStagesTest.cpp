// The femCharge mesh stages on the global object, reading generated files in a scratch
// directory.

#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <fstream>

#include "MeshTestSupport.h"
#include "core/FemSettings.h"
#include "core/NodeConstraints.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshStages.h"
#include "support/GlobalMesh.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

// The box has unit edges whatever its cell count, so the element volumes must add up to 1 and the
// face areas to 6, even with mixed element shapes. Comparing sim.elements with box.elements also
// pins the order of the elements and of their corners, not just their number.
TEST(FemMeshStages, ReadAndBuildAGeneratedMixedBox) {
  // The mesh files are written to "." and read back by bare names such as charge.pts, so the
  // scratch directory has to exist before anything is written.
  ScratchDirectory dir(ScratchDirectory::Scope::process, "plexa-mesh-mixed-");
  BoxMeshSpec spec;
  spec.cells = {2, 2, 3};
  spec.kind = BoxElementKind::mixed;
  // Volumes are numbered from 1 in the file and from 0 in memory, so volume 2 must come back as
  // maxVolumeId 1.
  spec.volumeNumber = 2;
  const BoxMesh box = GenerateBoxMesh(spec);
  ASSERT_TRUE(WriteBoxMeshFiles(".", box));
  ClearGlobalMesh();
  LogCapture log;
  ReadGlobalMesh();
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
  // faceParents runs parallel to boundaryFaces, with one entry for each stored triangle.
  EXPECT_EQ(sim.faceParents.size(), sim.boundaryFaces.size());
  // No copy is written without adaptive meshing or FEMSOLVER surface charging.
  EXPECT_FALSE(fs::exists("charge_orig.pts"));
  EXPECT_FALSE(fs::exists("charge_orig.elmt"));
}

// A box of 2 x 2 x 2 cells has 3 x 3 x 3 = 27 nodes, and all but the centre one lie on the
// surface, hence the 26 below. The count covers only nodes owned by this rank, so it holds when
// this rank owns the whole surface.
TEST(FemMeshStages, NodeConstraintsAndVolumeBoundaryOnTheGlobalObject) {
  ScratchDirectory dir(ScratchDirectory::Scope::process, "plexa-mesh-constraints-");
  BoxMeshSpec spec;
  spec.cells = {2, 2, 2};
  ASSERT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  ClearGlobalMesh();
  // The global object outlives each test, so these lists are emptied by hand; entries left by an
  // earlier test would upset the size comparisons below.
  sim.dirichletNodes.clear();
  sim.nodeConstraints.nodeBoundary.clear();
  sim.nodeConstraints.dirichletRegularValue.clear();
  LogCapture log;
  ReadGlobalMesh();
  ASSERT_FALSE(sim.deckError) << log.str();
  // Boundary 1 (x low) is "Null", the other five sides "Regular" 2.5.
  sim.femSettings.boundaryConditions = {{"Null", 0.0}};
  // resize keeps the "Null" entry at index 0 and fills indices 1 to 5 with the regular condition,
  // one entry for each side of the box.
  sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Regular", 2.5});
  sim.fem->NodeCst();
  sim.femSettings.boundaryConditions.clear();
  const auto me = static_cast<std::size_t>(ParallelProblem::Me());
  std::size_t nullNodes = 0;
  std::size_t heldNodes = 0;
  for (int node : sim.ownedNodes[me]) {
    // The centre node belongs to no boundary face and is left out of both counters.
    if (!sim.boundaryNodeSet.count(node)) continue;
    ASSERT_GE(sim.nodeConstraints.nodeBoundary[node], 0);
    // Index 0 is boundary 1, the "Null" side. Nodes on its edges also touch regular sides, so the
    // test asks only for some null nodes and fixes the sum of both groups.
    ++(sim.nodeConstraints.nodeBoundary[node] == 0 ? nullNodes : heldNodes);
  }
  EXPECT_GT(nullNodes, 0u);
  EXPECT_EQ(nullNodes + heldNodes, 26u);
  ASSERT_EQ(sim.dirichletNodes[me].size(), heldNodes);
  // Each held node has one value in dirichletRegularValue, so the list must be as long as this
  // rank's dirichletNodes, with 2.5 throughout.
  EXPECT_EQ(sim.nodeConstraints.dirichletRegularValue, std::vector<double>(heldNodes, 2.5));
  for (int node : sim.dirichletNodes[me]) EXPECT_NE(sim.nodeConstraints.nodeBoundary[node], 0);
  sim.fem->FindVolumeBoundary();
  EXPECT_EQ(log.Count("femCharge::FindVolumeBoundary()\n"), 1);
}

TEST(FemMeshStages, SurfIChargeFacesOfTheDeckSearchTheVacuumVolumeOnly) {
  ScratchDirectory dir(ScratchDirectory::Scope::process, "plexa-mesh-surf-i-charge-");
  BoxMeshSpec spec;
  spec.cells = {1, 1, 2};
  ASSERT_TRUE(WriteBoxMeshFiles(".", GenerateBoxMesh(spec)));
  ClearGlobalMesh();
  // Boundary 1 (x low) is Surf_I_Charge; the vacuum volume (index 3) holds no element.
  sim.femSettings.boundaryConditions = {{"Surf_I_Charge", 0.0}};
  sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Regular", 0.0});
  // The vacuum index is changed on the shared global object, so it is put back right after the
  // stages have run, before the expectation that could fail.
  const int savedVacuum = sim.femSolverVacuum;
  sim.femSolverVacuum = 3;
  LogCapture log;
  // The order matters: elements refer to nodes by number, and the search for the parent of a face
  // needs the elements already in place.
  sim.fem->fillNodes();
  sim.fem->fillElements();
  sim.fem->fillBoundary();
  sim.femSolverVacuum = savedVacuum;
  sim.femSettings.boundaryConditions.clear();
  // The two quadrilaterals of x low, two triangles each, find no parent; every other face does.
  EXPECT_EQ(log.Count("problem in boundary (code 230325a)"), 4) << log.str();
}

// Two hexahedral cells are read first, then charge.elmt is replaced by the same box as tetrahedra,
// six per cell, which gives the 12 elements expected. The flat thirteenth line is refused without
// disturbing those 12.
TEST(FemMeshStages, AdaptedElementsAreReadAgainFromChargeElmt) {
  ScratchDirectory dir(ScratchDirectory::Scope::process, "plexa-mesh-adapt-");
  BoxMeshSpec spec;
  spec.cells = {2, 1, 1};
  const BoxMesh box = GenerateBoxMesh(spec);
  ASSERT_TRUE(WriteBoxMeshFiles(".", box));
  ClearGlobalMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  EXPECT_EQ(sim.maxVolumeId, 0);
  {
    // The adapted file: the same cells as tetrahedra, and a flat one (a repeated corner), which
    // the re-read refuses as the first read does.
    spec.kind = BoxElementKind::tetrahedra;
    // The stream lives in its own block so that it is flushed and closed before the file is read
    // again.
    std::ofstream elmt("charge.elmt");
    WriteElementFile(elmt, GenerateBoxMesh(spec));
    // Corner 3 appears twice, so the volume is zero. The message names element 13, its place in
    // the file, and not the 99 in its first field.
    elmt << "99 1 504 1 2 3 3\n";
  }
  ReadAdaptedElements();
  EXPECT_EQ(sim.elements.size(), 12u);
  EXPECT_EQ(sim.elementAreaX.size(), 12u);
  EXPECT_EQ(sim.maxVolumeId, 2);
  EXPECT_EQ(sim.nodeElements[0].front(), (std::pair<int, int>{0, 0}));
  EXPECT_TRUE(sim.deckError);
  EXPECT_NE(log.str().find("charge.elmt line 13: element 13 is degenerate"), std::string::npos)
      << log.str();
  // The flag is still set from the flat element; it is cleared so that the next check shows that a
  // missing file sets it too.
  sim.deckError = false;
  std::filesystem::remove("charge.elmt");
  ReadAdaptedElements();
  EXPECT_TRUE(sim.deckError);
  EXPECT_NE(log.str().find("Error opening charge.elmt (Adapt)\n"), std::string::npos);
}

// The two file sets differ in size: the saved copy has one cell with 8 nodes, charge.pts and
// charge.elmt have two cells. Counts of 8 and 1 can therefore come only from the charge_orig
// files.
TEST(FemMeshStages, SavedCopiesAreReadInstead) {
  ScratchDirectory dir(ScratchDirectory::Scope::process, "plexa-mesh-orig-");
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
  // No rank goes on to read until every rank has finished writing its files.
  MPI_Barrier(MPI_COMM_WORLD);
  ClearGlobalMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  EXPECT_EQ(sim.nodeCount, 8);
  EXPECT_EQ(sim.elements.size(), 1u);
  EXPECT_FALSE(sim.deckError);
  EXPECT_NE(log.str().find("Mesh nodes read from charge_orig.pts\n"), std::string::npos);
}

TEST(FemMeshStages, MissingFilesAndCountMismatchSetTheDeckError) {
  ScratchDirectory dir(ScratchDirectory::Scope::process, "plexa-mesh-missing-");
  ClearGlobalMesh();
  {
    // This capture ends with its block, before the second one below starts, so the messages of the
    // two halves stay apart.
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
  ClearGlobalMesh();
  LogCapture log;
  sim.fem->fillNodes();
  sim.fem->fillElements();
  // The eight corners of the single cell plus the blank line make nine nodes, while the element
  // refers to only eight; that difference raises the error.
  EXPECT_EQ(sim.nodeCount, 9);
  EXPECT_TRUE(sim.deckError);
  EXPECT_NE(log.str().find("ERROR: Number of points in charge.pts does not match what is "
                           "referenced in charge.elmt\n"),
            std::string::npos);
  (void)Rank;
}

}  // namespace
