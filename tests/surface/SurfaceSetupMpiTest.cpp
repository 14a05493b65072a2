// A surface set-up shared by the compute processes gives the matrices, schedule and illumination
// of a set-up on one process, and a process outside the surface communicator reads the decks
// only.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/SurfaceRunSettings.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ProcessLayoutScope.h"
#include "support/ScratchDirectory.h"
#include "surface/SurfaceSetupFixture.h"

namespace {

// A bumpy sphere (so the matrices have no symmetry to hide a misplaced row, and some elements
// shade others), every third element a conductor.
struct BumpySphere {
  TestMesh mesh = TestMesh::Icosphere(1.0, 2);
  std::vector<std::shared_ptr<SurfaceMaterial>> materials;
  BumpySphere() {
    for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
      const double f = 1.0 + 0.08 * static_cast<double>(k % 7);
      for (double& x : mesh.nodes[k]) x *= f;
    }
    auto kapton = BoundSolution::Material("kapton", false);
    auto aluminium = BoundSolution::Material("aluminium", true);
    for (std::size_t p = 0; p < mesh.triangles.size(); ++p) {
      materials.push_back(p % 3 == 0 ? aluminium : kapton);
    }
  }
};

// Entry by entry within 1e-10 of the largest entry: the spread factorisation rounds in another
// order than the one-process one.
void ExpectClose(const std::vector<double>& shared, const std::vector<double>& alone,
                 double largest) {
  ASSERT_EQ(shared.size(), alone.size());
  for (std::size_t j = 0; j < alone.size(); ++j) {
    EXPECT_NEAR(shared[j], alone[j], 1e-10 * largest) << j;
  }
}

void ExpectClose(const DenseMatrix& shared, const DenseMatrix& alone) {
  ASSERT_EQ(shared.size(), alone.size());
  double largest = 0.0;
  for (const auto& row : alone) {
    for (const double v : row) largest = std::max(largest, std::abs(v));
  }
  EXPECT_GT(largest, 0.0);
  for (std::size_t i = 0; i < alone.size(); ++i) ExpectClose(shared[i], alone[i], largest);
}

void ExpectSame(const ReadNew::SurfacePotentials& shared, const ReadNew::SurfacePotentials& alone) {
  EXPECT_EQ(shared.dielectricCount, alone.dielectricCount);
  EXPECT_EQ(shared.elementOfLocalIndex, alone.elementOfLocalIndex);
  EXPECT_EQ(shared.timeStepList, alone.timeStepList);
  ExpectClose(shared.eDotNMatrix, alone.eDotNMatrix);
  EXPECT_EQ(shared.phase1Matrix, alone.phase1Matrix);
  ExpectClose(shared.phase2Matrix, alone.phase2Matrix);
  ExpectClose(shared.systemCapacitance, alone.systemCapacitance);
  using List = std::vector<double> ReadNew::SurfacePotentials::*;
  for (const List list : {&ReadNew::SurfacePotentials::capacitanceDiagonal,
                          &ReadNew::SurfacePotentials::capacitanceGroundColumn,
                          &ReadNew::SurfacePotentials::capacitanceGroundRow}) {
    double largest = 0.0;
    for (const double v : alone.*list) largest = std::max(largest, std::abs(v));
    ExpectClose(shared.*list, alone.*list, largest);
  }
  EXPECT_EQ(DenseOf(shared.neighborConductionSparse), DenseOf(alone.neighborConductionSparse));
}

std::vector<double> Illumination(const ReadNew::SurfacePotentials& s) {
  std::vector<double> factors;
  for (const SurfaceElement& e : *s.elementTable) factors.push_back(e.illumination);
  return factors;
}

TEST(SurfaceSetupMpi, SharedSetUpEqualsTheSetUpOfOneProcess) {
  for (const auto hosts :
       {ProcessLayoutScope::Hosts::one, ProcessLayoutScope::Hosts::rankOneElsewhere}) {
    ProcessLayoutScope layout(hosts);
    SurfaceCommScope comm(computeComm);
    SurfaceSetupScope settings;
    sim.wholeVehicleSetup = false;
    ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surfsetup.");
    if (IsRoot()) {
      surface_decks::Lines("timeSteps.dat",
                           {"a = 1e-3 b = 100 N = 30 T = 600", "Intensity = 1 Sun = 0.3 -0.2 -1"});
    }
    MPI_Barrier(MPI_COMM_WORLD);

    const BumpySphere sphere;
    const auto w = sphere.mesh.triangles.size();
    LogCapture log;
    ReadNew::SurfacePotentials shared;
    shared.keepPhaseMatrices = true;
    shared.Initialize(ChassisMesh(sphere.mesh, sphere.materials), true);
    // Every process reads the decks; only the compute processes set the solution up.
    EXPECT_EQ(sim.surfaceRunSettings.growthStepCount, 30);
    if (!layout.Compute()) {
      EXPECT_FALSE(shared.checksPassed);
      EXPECT_TRUE(shared.timeStepList.empty());
      EXPECT_TRUE(shared.potentials.empty());
    } else {
      ASSERT_TRUE(shared.checksPassed);
      EXPECT_FALSE(shared.matrixError);
      EXPECT_EQ(shared.timeStepList.size(), 30U);
      EXPECT_EQ(shared.elementPotential.size(), w);
      // The illumination factors reach every process.
      std::vector<double> factors = Illumination(shared);
      std::vector<double> rootFactors = factors;
      MPI_Bcast(rootFactors.data(), static_cast<int>(w), MPI_DOUBLE, 0, computeComm);
      EXPECT_EQ(factors, rootFactors);
      int lit = 0, shaded = 0;
      for (std::size_t p = 0; p < w; ++p) {
        const double c =
            -(0.3 * (*shared.elementTable)[p].normal[0] -
              0.2 * (*shared.elementTable)[p].normal[1] - (*shared.elementTable)[p].normal[2]);
        if (factors[p] < 1e-6) ++lit;
        if (c > 0.0 && factors[p] == 1e-6) ++shaded;
      }
      EXPECT_GT(lit, 0);
      EXPECT_GT(shaded, 0);
      if (IsRoot()) {
        SurfaceCommScope self(MPI_COMM_SELF);
        const BumpySphere again;
        ReadNew::SurfacePotentials alone;
        alone.keepPhaseMatrices = true;
        alone.Initialize(ChassisMesh(again.mesh, again.materials), true);
        ASSERT_TRUE(alone.checksPassed);
        ExpectSame(shared, alone);
        EXPECT_EQ(factors, Illumination(alone));
      } else {
        // The matrices live on the root alone.
        EXPECT_TRUE(shared.systemCapacitance.empty());
        EXPECT_TRUE(shared.eDotNMatrix.empty());
      }
    }
    MPI_Barrier(MPI_COMM_WORLD);
  }
}

}  // namespace
