// A surface set-up shared by the compute processes gives the matrices, schedule and illumination
// of a set-up on one process, and a process outside the surface communicator reads the decks
// only.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "SurfaceDecks.h"
#include "core/Constants.h"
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

// The charge on the surface by Gauss's law, on the root: eps0 times the normal field of every
// element (the E dot n matrix of the storage on the element potentials) times its area.
double EnclosedCharge(const ReadNew::SurfacePotentials& s) {
  const int w = s.dielectricCount + s.conductorCount;
  double q = 0.0;
  for (int p = 0; p < w; ++p) {
    double E = 0.0;
    for (int k = 0; k < w; ++k) {
      const double e =
          sim.nearestNeighborOn
              ? s.eDotNMatrixSparse.Get(p, k)
              : s.eDotNMatrix[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)];
      E += e * s.elementPotential[static_cast<std::size_t>(k)];
    }
    q += vacuumPermittivity * E * s.ElementRecord(p).elementArea;
  }
  return q;
}

double Area(const TestMesh& mesh, const std::array<int, 3>& t) {
  const Point3& a = mesh.nodes[static_cast<std::size_t>(t[0] - 1)];
  const Point3& b = mesh.nodes[static_cast<std::size_t>(t[1] - 1)];
  const Point3& c = mesh.nodes[static_cast<std::size_t>(t[2] - 1)];
  const Point3 n = {(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                    (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                    (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Vehicles with dielectric layers under a tribo current J on every panel, dark and in a trace of
// plasma, set up for real (the approximate inverse of the near pairs, the repairs and the
// diagonal floor of nearest-neighbour storage) and stepped: by Gauss's law the surface holds
// J A t, whatever the storage and the solve. A cube whose panels differ four to one in area, with
// Kapton (leaking through its bulk) on its largest panels, and a sphere of panels up to ten times
// the area of others, with Kapton on its top and a thicker layer of another dielectric on its
// bottom. The near-pair matrices hold more charge per volt than the vehicle does; the log says
// how much, once.
TEST(SurfaceSetupMpi, NearestNeighbourSetUpKeepsTheChargeInEverySolveMode) {
  struct Vehicle {
    const char* what;
    TestMesh mesh;
    std::vector<std::shared_ptr<SurfaceMaterial>> materials;
  };
  auto kapton = BoundSolution::Material("kapton", false, 1e13, 3.5, 1e-4);
  kapton->bulkConductivity = 1e-14;
  auto glass = BoundSolution::Material("glass", false, 1e14, 6.0, 5e-4);
  auto aluminium = BoundSolution::Material("aluminium", true);
  aluminium->bulkConductivity = 3.5e7;
  for (const auto& m : {kapton, glass, aluminium}) m->triboValue = 1e-9;
  // Grid lines widening in geometric progression: three cells a side, the largest cell over the
  // smallest `ratio`.
  auto graded = [](double ratio) {
    const double q = std::pow(ratio, 0.25);
    std::vector<double> ticks = {0.0};
    for (double h = 0.2; ticks.size() < 4; h *= q) ticks.push_back(ticks.back() + h);
    return TestMesh::GradedCube(ticks);
  };
  std::vector<Vehicle> vehicles;
  {
    Vehicle cube{"patch cube, panels 4:1", graded(4.0), {}};
    double largest = 0.0;
    for (const auto& t : cube.mesh.triangles) largest = std::max(largest, Area(cube.mesh, t));
    for (const auto& t : cube.mesh.triangles) {
      cube.materials.push_back(Area(cube.mesh, t) > 0.9 * largest ? kapton : aluminium);
    }
    vehicles.push_back(std::move(cube));
  }
  {
    // The graded cube, centred and pushed out onto the sphere of radius 1.
    Vehicle sphere{"graded sphere with two dielectrics", graded(16.0), {}};
    const double middle = sphere.mesh.nodes.back()[0] / 2.0;
    for (Point3& x : sphere.mesh.nodes) {
      for (double& c : x) c -= middle;
      const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      for (double& c : x) c /= r;
    }
    for (const auto& t : sphere.mesh.triangles) {
      double z = 0.0;
      for (const int k : t) z += sphere.mesh.nodes[static_cast<std::size_t>(k - 1)][2] / 3.0;
      sphere.materials.push_back(z > 0.5 ? kapton : (z < -0.5 ? glass : aluminium));
    }
    vehicles.push_back(std::move(sphere));
  }
  struct Mode {
    const char* what;
    bool nearest, analytic;
  };
  const Mode modes[] = {{"nearest-neighbour storage, analytic", true, true},
                        {"nearest-neighbour storage, full solve", true, false},
                        {"full storage, analytic", false, true},
                        {"full storage, full solve", false, false}};
  for (const Vehicle& v : vehicles) {
    double total = 0.0;
    for (const auto& t : v.mesh.triangles) total += Area(v.mesh, t);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(v.what) + ", " + mode.what);
      ProcessLayoutScope layout;
      SurfaceCommScope comm(computeComm);
      SurfaceSetupScope settings;
      sim.wholeVehicleSetup = false;
      sim.nearestNeighborOn = mode.nearest;
      ScratchDirectory dir(ScratchDirectory::Scope::job, "plexa-surfsetup.");
      // A trace of plasma: without environments.dat the set-up takes a plasma of its own.
      if (IsRoot()) {
        surface_decks::Lines("environments.dat",
                             {"SEY 1", "Environments 1 0 0 0 1", "Maxwellian electrons",
                              "Density 1e-6", "Temperature 1", "Species 1 0 1 1"});
      }
      MPI_Barrier(MPI_COMM_WORLD);
      LogCapture log;
      ReadNew::SurfacePotentials s;
      s.nearestNeighborOrder = 2;
      s.Initialize(ChassisMesh(v.mesh, v.materials), true);
      ASSERT_TRUE(s.checksPassed);
      s.analyticFormalism = mode.analytic;
      sim.surfaceRunSettings.stabilityLevel = 3;
      *sim.environmentClock = EnvironmentClock{};
      s.timeStepList.assign(5, 2.0);
      for (int k = 0; k < 5; ++k) {
        int index = k;
        s.Step(index);
        if (s.IsSurfaceRoot()) s.RefreshNormalFields();
      }
      if (IsRoot()) {
        const double injected = 1e-9 * total * 10.0;
        EXPECT_NEAR(EnclosedCharge(s) / injected - 1.0, 0.0, 1e-6);
        // The layers charged against their grounds.
        EXPECT_GT(std::abs(s.potentials.front() - s.potentials.back()), 1e-4);
        EXPECT_EQ(log.Count("Nearest-neighbour storage: the near-pair matrices hold "),
                  mode.nearest ? 1 : 0);
      }
      MPI_Barrier(MPI_COMM_WORLD);
    }
  }
}

}  // namespace
