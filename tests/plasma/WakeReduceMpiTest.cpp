// The wake reduction as the set-up runs it: charge.call switches it on, environments.dat gives the
// drift and the wake digits, and every compute process ends with every node's factor, whatever the
// number of processes and with a process off the main host that takes no part.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceEnvironments.h"
#include "plasma/WakeDensity.h"
#include "plasma/WakeTestGeometry.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"
#include "surface/SurfaceChargingDriver.h"

namespace {

// Oxygen ions and electrons of the ionosphere passing a structure that moves at 7.8 km/s along
// +x; the electrons' wake digit is 0.
const std::string environmentsDat =
    "SEY 1\n"
    "Environments 2 -7800 0 0 10\n"
    "Maxwellian oxygen ions\nDensity 1e11\nTemperature 0.1\nSpecies 2 0 1 16\n"
    "Maxwellian electrons\nDensity 1e11\nTemperature 0.1\nSpecies 1 0 1 1\n";

class WakeReduceTest : public testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    sim.ResetCallDefaults();
    sim.wakeDensityFactor.clear();
    sim.surfaceDriver->wholeSolution = WholeVehicleSolution{};
    sim.environmentClock->time = 0.0;
    TestSurface cube;
    cube.AddCube({0.0, 0.0, 0.0}, 0.5);
    WholeVehicleSolution& surface = sim.surfaceDriver->wholeSolution;
    sim.surfaceTables.surfaceNodes = cube.nodes;
    sim.surfaceTables.surfaceTriangles = cube.triangles;
    surface.ComputeBoundingBox(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceTriangles);
    std::istringstream in(environmentsDat);
    std::ostringstream readerLog;
    int seyForm = 0;
    double minimumDerivative = 1.0;
    ASSERT_TRUE(ReadSurfaceEnvironmentStream(in, "environments.dat", surface,
                                             {seyForm, minimumDerivative}, readerLog));
    // Volume nodes along the wake axis and off it.
    sim.nodes.clear();
    for (int k = 0; k < 120; ++k) {
      sim.nodes.push_back({-3.0 + 0.05 * k, 0.1 * (k % 5) - 0.2, 0.3 * (k % 3) - 0.3});
    }
  }
  void TearDown() override {
    sim.nodes.clear();
    sim.surfaceTables.surfaceNodes.clear();
    sim.surfaceTables.surfaceTriangles.clear();
    sim.wakeDensityFactor.clear();
    sim.surfaceDriver->wholeSolution = WholeVehicleSolution{};
    sim.ResetCallDefaults();
  }
};

TEST_P(WakeReduceTest, EveryComputeProcessHoldsEveryFactor) {
  ProcessLayoutScope layout(GetParam() ? ProcessLayoutScope::Hosts::rankOneElsewhere
                                       : ProcessLayoutScope::Hosts::one);
  LogCapture log;
  ASSERT_TRUE(sim.ParseCallLines({"Source 1 = PIC_Barometric"}));
  ASSERT_TRUE(sim.femSettings.picBarometric);
  if (layout.Compute()) sim.WakeReduce(sim);
  if (!layout.Compute()) {
    EXPECT_TRUE(sim.wakeDensityFactor.empty());
    return;
  }
  // Each node as one process alone finds it.
  const WholeVehicleSolution& surface = sim.surfaceDriver->wholeSolution;
  const WakeObstacle obstacle(sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceTriangles,
                              surface.boxTriangles);
  ASSERT_EQ(sim.wakeDensityFactor.size(), 2U);
  for (std::size_t j = 0; j < sim.nodes.size(); ++j) {
    const double expected =
        std::max(WakeReducedDensity(surface, obstacle, 0.0, sim.nodes[j], 0), wakeFactorFloor);
    ASSERT_EQ(sim.wakeDensityFactor[0][j], expected) << j;
    EXPECT_EQ(sim.wakeDensityFactor[1][j], 1.0) << j;
  }
  // The ions' wake behind the cube, and the ram side whole.
  EXPECT_LT(sim.wakeDensityFactor[0][40], 0.05);             // (-1, -0.2, 0)
  EXPECT_EQ(sim.wakeDensityFactor[0][60], wakeFactorFloor);  // inside the cube
  EXPECT_EQ(sim.wakeDensityFactor[0][110], 1.0);             // (2.5, 0, 0.3)

  if (worldRank != rootRank) return;
  const std::vector<std::string> lines = log.Lines();
  const auto header = std::find(lines.begin(), lines.end(), "Evaluating Wake Reduced Density...");
  ASSERT_NE(header, lines.end());
  // The root reports the nodes it computes, every 120/50 = 2 nodes, for each environment.
  std::vector<std::string> progress;
  for (const auto& line : lines) {
    if (line.rfind("Wake Reduced Density Approximate: ", 0) == 0) progress.push_back(line);
  }
  std::vector<std::string> expected;
  for (int environment = 0; environment < 2; ++environment) {
    for (int j = 0; j < 120; j += computeCount) {
      if (j % 2 != 0) continue;
      std::ostringstream line;
      line << "Wake Reduced Density Approximate: " << std::fixed << std::setprecision(0)
           << 100.0 * j / 120.0 << "%";
      expected.push_back(line.str());
    }
  }
  EXPECT_EQ(progress, expected);
  // The log keeps the progress lines' number format.
  log.Clear();
  *logStream << 3.7 << '\n';
  EXPECT_EQ(log.str(), "4\n");
}

TEST_P(WakeReduceTest, OnlyTheSpaceChargeSourcesThatReadItAskForIt) {
  ProcessLayoutScope layout(GetParam() ? ProcessLayoutScope::Hosts::rankOneElsewhere
                                       : ProcessLayoutScope::Hosts::one);
  LogCapture log;
  ASSERT_TRUE(sim.ParseCallLines({"Source 1 = PIC_Source"}));
  if (layout.Compute()) sim.WakeReduce(sim);
  EXPECT_TRUE(sim.wakeDensityFactor.empty());
  EXPECT_EQ(log.str().find("Wake Reduced Density"), std::string::npos);

  // PIC_Nonlinear reads it too; without drift the factors are all 1.
  sim.ResetCallDefaults();
  sim.surfaceDriver->wholeSolution.globalVelocityOn = false;
  ASSERT_TRUE(sim.ParseCallLines({"Source 1 = PIC_Nonlinear"}));
  if (!layout.Compute()) return;
  sim.WakeReduce(sim);
  ASSERT_EQ(sim.wakeDensityFactor.size(), 2U);
  for (const auto& row : sim.wakeDensityFactor) {
    EXPECT_EQ(row, std::vector<double>(sim.nodes.size(), 1.0));
  }
}

TEST_P(WakeReduceTest, EveryFactorLiesInItsRange) {
  ProcessLayoutScope layout(GetParam() ? ProcessLayoutScope::Hosts::rankOneElsewhere
                                       : ProcessLayoutScope::Hosts::one);
  if (!layout.Compute()) return;
  LogCapture log;
  TestSurface s;
  s.AddCube({0.0, 0.0, 0.0}, 0.5);
  s.AddPlate(1.2, 2.0);
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(s.nodes, s.triangles);
  const WakeObstacle obstacle(s.nodes, s.triangles, box.boxTriangles);
  SurfaceEnvironments plasma = sim.surfaceDriver->wholeSolution;
  plasma.wakeFactors = {1, 1};
  plasma.globalVelocity = {-3000.0, 2000.0, 5000.0};
  std::mt19937_64 engine(11);
  std::uniform_real_distribution<double> unit(-3.0, 3.0);
  NodeList nodes;
  for (int k = 0; k < 60; ++k) nodes.push_back({unit(engine), unit(engine), unit(engine)});
  nodes.push_back({0.1, 0.1, 0.1});  // inside the cube: every direction blocked
  const auto factors = ComputeWakeDensityFactors(plasma, obstacle, 0.0, nodes, *logStream);
  ASSERT_EQ(factors.size(), 2U);
  double smallest = 1.0;
  for (const auto& row : factors) {
    ASSERT_EQ(row.size(), nodes.size());
    for (const double f : row) {
      EXPECT_GE(f, wakeFactorFloor);
      EXPECT_LE(f, 1.0);
      smallest = std::min(smallest, f);
    }
    EXPECT_EQ(row.back(), wakeFactorFloor);
  }
  EXPECT_LT(smallest, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WakeReduceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "RankOneElsewhere" : "OneHost";
                         });

}  // namespace
