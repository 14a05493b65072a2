// The boundary-element matrices built over several processes are those of one process, and the
// conduction between neighbours is gathered on the root alone.

#include <gtest/gtest.h>
#include <mpi.h>

#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ProcessLayoutScope.h"
#include "surface/SurfaceSolutionFixture.h"

namespace {

TEST(SurfaceMatricesMpi, SharedBuildEqualsTheBuildOfOneProcess) {
  ProcessLayoutScope layout;
  SurfaceSettingsScope settings;
  // Bumps on the sphere make the matrices lose the sphere's symmetry, so a column sent to the
  // wrong place cannot go unnoticed.
  TestMesh mesh = TestMesh::Icosphere(1.0, 2);
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
    const double f = 1.0 + 0.05 * static_cast<double>(k % 7);
    for (double& x : mesh.nodes[k]) x *= f;
  }
  const int w = static_cast<int>(mesh.triangles.size());
  auto kapton = BoundSolution::Material("kapton", false);
  auto aluminium = BoundSolution::Material("aluminium", true);

  BoundSolution shared(mesh, w / 2, kapton, aluminium, MPI_COMM_WORLD);
  ASSERT_EQ(shared.solution.partCount, Size());
  LogCapture log;
  shared.solution.MatchElementNeighbors();
  shared.solution.BuildMatrices(w);
  EXPECT_FALSE(shared.solution.matrixError);
  if (IsRoot()) {
    EXPECT_EQ(log.Count("Time to build matrix: "), 1);
    ASSERT_EQ(shared.solution.cmatrix.size(), static_cast<std::size_t>(w));
    ASSERT_EQ(shared.solution.neighborConductionSparse.size, static_cast<unsigned>(w / 2 + 1));
    BoundSolution alone(mesh, w / 2, kapton, aluminium, MPI_COMM_SELF);
    alone.solution.MatchElementNeighbors();
    alone.solution.BuildMatrices(w);
    int differences = 0;
    for (int i = 0; i < w; ++i) {
      for (int m = 0; m < w; ++m) {
        if (shared.solution.cmatrix[i][m] != alone.solution.cmatrix[i][m]) ++differences;
        if (shared.solution.fmatrix[i][m] != alone.solution.fmatrix[i][m]) ++differences;
        EXPECT_GT(shared.solution.cmatrix[i][m], 0.0) << i << " " << m;
      }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(DenseOf(shared.solution.neighborConductionSparse),
              DenseOf(alone.solution.neighborConductionSparse));
  } else {
    EXPECT_TRUE(shared.solution.cmatrix.empty());
    EXPECT_EQ(shared.solution.neighborConductionSparse.size, 0U);
  }
  MPI_Barrier(MPI_COMM_WORLD);
}

}  // namespace
