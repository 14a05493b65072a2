// Analytic reaction rates at the nodes: the three rate laws, the consumption limit of a rate that
// uses up its projectile, electron products and the end of the fluid schedule.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RateFixtures.h"
#include "core/MeshArrays.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double protonMass = 1.6726219e-27;  // [kg]

// Node 0 is shared by four tetrahedra; nodes 1 to 12 belong to one each.
void FillFourTetrahedra(MeshArrays& mesh) {
  mesh.elements.clear();
  mesh.nodes.assign(13, {0.0, 0.0, 0.0});
  mesh.nodeCount = 13;
  mesh.nodeElements.assign(13, {});
  for (int e = 0; e < 4; ++e) {
    const std::vector<int> element = {0, 3 * e + 1, 3 * e + 2, 3 * e + 3, 0};
    for (int v = 0; v < 4; ++v) {
      mesh.nodeElements[static_cast<std::size_t>(element[static_cast<std::size_t>(v)])].push_back(
          {e, v});
    }
    mesh.elements.push_back(element);
  }
}

class NodeReactionSourcesTest : public ::testing::Test {
protected:
  // A fluid component of proton mass at 1e16 m^-3 and 600 K on node 0 only, reacting with a
  // background gas of 1e20 m^-3; electrons are particle species 0.
  void SetUp() override {
    FillFourTetrahedra(mesh);
    models.SizeMoments(4);
    models.SizeFluid(1, 13, protonMass);
    models.massDensity[0][0] = 1e16 * protonMass;
    models.fluidTemperature[0][0] = 600.0;
    models.Bind(tables, true);
    tables.inputs.mesh = &mesh;
    tables.inputs.nodeOwner = &owners;
    tables.inputs.ownedPart = 0;
    tables.inputs.computeProcess = true;
    tables.inputs.electronEnvironment = &electrons;
    tables.inputs.fluidDone = &done;
    tables.ionizationBackgroundDensity = {1e20};
    tables.AllocateRateFields();
  }

  // One rate of the fluid projectile on the background gas, with `coefficients`, creating
  // `count` of the fluid component and x0 electrons.
  void Rate(const std::vector<double>& coefficients, int count, int x0 = 0) {
    CollisionRateTables::FinalStates slots{};
    slots[1] = {1, count};
    if (x0 != 0) slots[0] = {1, x0};
    tables.ionizationSpecies = {tables.fluidCodeBase};
    tables.ionizationPartner = {tables.backgroundCodeBase};
    tables.ionizationThreshold = {10.0};
    tables.ionizationElastic = {false};
    tables.ionizationFinalStates = {slots};
    tables.ionizationCoefficients = {coefficients};
  }

  MeshArrays mesh;
  RateModels models;
  CollisionRateTables tables;
  std::vector<int> owners = std::vector<int>(13, 0);
  int electrons = 0;
  bool done = false;
};

}  // namespace

TEST_F(NodeReactionSourcesTest, TheCoefficientCountSelectsTheRateLaw) {
  const double fE = 1e16 * 1e20;
  const double T = 600.0;
  struct Case {
    const char* name;
    std::vector<double> a;
    double rate;  // [m^-3 s^-1]
  };
  const Case cases[] = {
      {"Constant", {1e-15}, 1e-15 * fE},
      {"PowerOfTOver300", {1e-15, 0.5}, std::sqrt(2.0) * 1e-15 * fE},
      {"ModifiedArrhenius", {1e-15, 0.5, 1200.0}, std::sqrt(T) * 1e-15 * fE * std::exp(-2.0)},
      {"FourCoefficientsAddNothing", {1e-15, 0.5, 1200.0, 1.0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tables.AllocateRateFields();
    Rate(c.a, 2);
    tables.NodeReactionSources();
    EXPECT_NEAR(tables.fluidProductionRate[0][0], 2.0 * c.rate, 1e-12 * c.rate);
    for (std::size_t q = 1; q < 13; ++q) EXPECT_EQ(tables.fluidProductionRate[0][q], 0.0);
  }
}

TEST_F(NodeReactionSourcesTest, ElectronProductsSpreadOverTheElementsAndConsumptionIsLimited) {
  // A rate far faster than the projectile can supply in one field step: at most f / (|x0| dt).
  models.fluidTimeStep = 1e-6;
  Rate({1.0}, 0, -2);
  tables.NodeReactionSources();
  const double limit = 1e16 / (2.0 * 1e-6);
  // Each of the four elements around node 0 receives a quarter of the node's electron rate (its
  // share per node), however the slot names the species.
  for (std::size_t e = 0; e < 4; ++e) {
    EXPECT_NEAR(tables.particleProductionRate[0][e], -2.0 * limit / 4.0, 1e-9 * limit);
    EXPECT_EQ(tables.particleProductionRate[1][e], 0.0);
  }
  // Without an electron species there is no row for the product.
  tables.AllocateRateFields();
  electrons = -1;
  tables.NodeReactionSources();
  for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(tables.particleProductionRate[0][e], 0.0);
  // Once the fluid schedule is done nothing is added, nor at nodes of another process.
  electrons = 0;
  for (const bool finished : {true, false}) {
    tables.AllocateRateFields();
    done = finished;
    owners[0] = finished ? 0 : 1;
    tables.NodeReactionSources();
    for (std::size_t e = 0; e < 4; ++e) EXPECT_EQ(tables.particleProductionRate[0][e], 0.0);
  }
}
