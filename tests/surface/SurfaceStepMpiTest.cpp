// A surface step shared by the processes of the surface communicator gives what one process
// alone gives, in every solve mode and with the chassis sharing one matrix.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ProcessLayoutScope.h"
#include "surface/SurfaceStepFixture.h"

namespace {

PlasmaEnvironment Maxwellian(int species, double density, double temperature) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = density;
  e.temperature = temperature;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

// A sphere half covered by a lit, leaky, tribo-charged dielectric, in a plasma: every term of the
// current model and every part of the Jacobian is at work.
std::unique_ptr<BoundSolution> Charged(MPI_Comm comm) {
  auto layer = BoundSolution::Material("kapton", false, 1e13, 3.0, 1e-4);
  layer->bulkConductivity = 1e-14;
  layer->triboValue = 2e-9;
  layer->photoemission = 2e-5;
  layer->deltaMax = 2.0;
  layer->eMax = 0.3;
  layer->atomicNumber = 6.0;
  layer->range1 = 100.0;
  layer->exponent1 = 1.35;
  layer->exponent2 = 1.0;
  layer->seyRangeScale = 0.02;
  layer->protonYield = 0.5;
  layer->protonMax = 100.0;
  auto metal = BoundSolution::Material("aluminium", true);
  metal->bulkConductivity = 3.5e7;
  metal->photoemission = 4e-5;
  metal->atomicNumber = 13.0;
  auto b = std::make_unique<BoundSolution>(TestMesh::Icosphere(1.0, 1), 40, layer, metal, comm);
  ReadNew::SurfacePotentials& s = b->solution;
  s.environments = {Maxwellian(1, 1e9, 5.0), Maxwellian(2, 1e9, 5.0)};
  for (int p = 0; p < 80; ++p) {
    s.ElementRecord(p).illumination = p % 3 == 0 ? 0.4 : -0.7;
  }
  PrepareStep(*b);
  s.timeStepList.assign(3, 2e-3);
  return b;
}

struct Outcome {
  std::vector<double> potentials, currents, envFlux, bulkFlux, barrier, elementPotential;
  double clock = 0.0;
  int index = 0;
};

void ExpectClose(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], b[i], 1e-9 * (std::abs(b[i]) + 1e-12)) << what << " " << i;
  }
}

// A vehicle part way through charging: the shadowed film hundreds of volts down, the lit film a
// few volts either side of the plasma with the field pointing out of it, the structure between.
// The step's currents then depend on the normal field as well as on the potentials.
void Charge(ReadNew::SurfacePotentials& s) {
  const int n = s.dielectricCount;
  for (int i = 0; i < n; ++i) {
    const bool lit = i % 3 == 0;
    s.potentials.at(static_cast<std::size_t>(i)) = lit ? -2.0 + 0.1 * i : -100.0 - 10.0 * i;
  }
  s.potentials.at(static_cast<std::size_t>(n)) = -150.0;
  s.previousPotentials = s.secondPreviousPotentials = s.thirdPreviousPotentials = s.potentials;
  s.groundPotential = -150.0;
  for (int p = 0; p < s.elementCount; ++p) {
    const auto u = static_cast<std::size_t>(p);
    s.elementPotential.at(u) = p < n ? s.potentials[u] : -150.0;
    for (auto& level : s.normalFieldLevels) level.at(u) = p < n && p % 3 == 0 ? 20.0 : -50.0;
  }
  s.allFieldsNegative = 0;
  s.minimumPotential = -100.0 - 10.0 * n;
  s.maximumPotential = 2.0;
}

TEST(SurfaceStepMpi, SharedStepEqualsTheStepOfOneProcess) {
  struct Case {
    const char* what;
    bool nearest, analytic, shared, spread, charged;
  };
  const Case cases[] = {
      {"analytic, full matrices", false, true, false, false, false},
      {"analytic, full matrices, a charged vehicle", false, true, false, false, true},
      {"full solve, full matrices, on the root", false, false, false, false, false},
      {"full solve, full matrices, spread", false, false, false, true, false},
      {"full solve, a charged vehicle", false, false, false, true, true},
      {"analytic, nearest-neighbour storage", true, true, false, false, false},
      {"one chassis in a shared matrix", false, true, true, false, false},
      {"one chassis in a shared matrix, charged", false, true, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessLayoutScope layout;
    SurfaceSettingsScope settings;
    StepSettingsScope stepSettings;
    LogCapture log;
    sim.nearestNeighborOn = c.nearest;
    sim.sharedSurfaceMatrix = c.shared;
    for (int p = 0; p < 80; ++p) sim.surfaceTables.elementChassis[p] = 1;
    sim.environmentClock->periodIntensity = {1.0};
    sim.environmentClock->periodStart = {0.0};
    auto run = [&](MPI_Comm comm) {
      sim.environmentClock->time = 0.0;
      auto b = Charged(comm);
      b->solution.analyticFormalism = c.analytic;
      // A system this small is factorised on the root, unless told to spread it; small blocks
      // then bring the full solve's 41 unknowns to every process.
      if (c.spread) b->solution.spreadSolveSize = 0;
      b->solution.denseBlock = 4;
      if (c.charged) Charge(b->solution);
      Outcome o;
      for (int k = 0; k < 3; ++k) {
        o.index = k;
        b->solution.Step(o.index);
        if (b->solution.IsSurfaceRoot()) {
          // The field's part of the Jacobian is at work: the lit film's emission is held back by
          // the outward field.
          const auto& slopes = b->solution.elementFieldSlopes;
          if (c.charged) {
            EXPECT_GT(
                std::count_if(slopes.begin(), slopes.end(), [](double d) { return d != 0.0; }), 3);
          }
          b->solution.RefreshNormalFields();
        }
      }
      const auto& s = b->solution;
      o.potentials = s.potentials;
      o.currents = s.currents;
      o.envFlux = s.envFlux;
      o.bulkFlux = s.bulkFlux;
      o.barrier = s.barrier;
      o.elementPotential = s.elementPotential;
      o.clock = sim.environmentClock->time;
      return o;
    };
    const Outcome shared = run(MPI_COMM_WORLD);
    // Every process holds the root's element potentials, step index and clock.
    std::vector<double> rootPotentials = shared.elementPotential;
    MPI_Bcast(rootPotentials.data(), static_cast<int>(rootPotentials.size()), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
    EXPECT_EQ(shared.elementPotential, rootPotentials);
    EXPECT_EQ(shared.index, 2);
    EXPECT_DOUBLE_EQ(shared.clock, 6e-3);
    if (IsRoot()) {
      const Outcome alone = run(MPI_COMM_SELF);
      ExpectClose(shared.potentials, alone.potentials, "potentials");
      ExpectClose(shared.currents, alone.currents, "currents");
      ExpectClose(shared.envFlux, alone.envFlux, "EnvFlux");
      ExpectClose(shared.bulkFlux, alone.bulkFlux, "bulkFlux");
      ExpectClose(shared.barrier, alone.barrier, "Barrier");
      // The plasma and the light have charged the sphere.
      EXPECT_GT(std::abs(alone.potentials.back()), 0.1);
    }
    MPI_Barrier(MPI_COMM_WORLD);
  }
}

// A singular full-solve system, found by the root alone or by whichever processes hold the zero
// pivot, leaves the unknowns where they were on the root and ends the solve on every process.
TEST(SurfaceStepMpi, SingularSharedSolveLeavesThePotentials) {
  for (const bool spread : {false, true}) {
    SCOPED_TRACE(spread ? "spread" : "on the root");
    ProcessLayoutScope layout;
    SurfaceSettingsScope settings;
    StepSettingsScope stepSettings;
    LogCapture log;
    sim.surfaceRunSettings.stabilityLevel = 3;
    auto b = Charged(MPI_COMM_WORLD);
    ReadNew::SurfacePotentials& s = b->solution;
    s.analyticFormalism = false;
    if (spread) s.spreadSolveSize = 0;
    s.denseBlock = 4;
    const int n = s.dielectricCount;
    const auto size = static_cast<std::size_t>(n + 1);
    const std::vector<double> before(size, -3.0);
    if (s.IsSurfaceRoot()) {
      // No Jacobian, and the ground's row and column of M gone: the last pivot is zero.
      s.jacobian.assign(size, std::vector<double>(size, 0.0));
      for (std::size_t i = 0; i < size; ++i) {
        s.systemCapacitance[i][size - 1] = s.systemCapacitance[size - 1][i] = 0.0;
      }
      s.currents.assign(size, 1e-6);
      s.potentials = before;
    }
    double dt = 1e-3;
    EXPECT_TRUE(s.SolveImplicitUpdate(dt));
    if (s.IsSurfaceRoot()) {
      EXPECT_EQ(s.potentials, before);
      EXPECT_EQ(log.Count("Gauss elimination: zero pivot in row " + std::to_string(n)), 1);
    }
    MPI_Barrier(MPI_COMM_WORLD);
  }
}

}  // namespace
