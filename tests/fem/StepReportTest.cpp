// Step statistics, the discharge draws and the plasma mobility.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fem/DischargePaths.h"
#include "fem/StepReport.h"
#include "run/PlasmaConductivity.h"

namespace {

TEST(OwnedNodeStatistics, ProcessWithoutOwnedNodesLeavesMinimumAndMaximumToOthers) {
  const std::vector<double> phi{5.0, 7.0, 6.0, 9.0};
  const NodeStatistics none = OwnedNodeStatistics({}, phi, 4);
  EXPECT_EQ(none.minimum, std::numeric_limits<double>::infinity());
  EXPECT_EQ(none.maximum, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(none.average, 0.0);
  const NodeStatistics some = OwnedNodeStatistics({1, 3}, phi, 4);
  EXPECT_EQ(some.minimum, 7.0);
  EXPECT_EQ(some.maximum, 9.0);
  EXPECT_DOUBLE_EQ(some.average, (7.0 + 9.0) / 4.0);
}

// A chain of three interior nodes 0 - 1 - 2 and a boundary node 3 next to 2.
struct BreakdownFixture {
  std::vector<std::vector<int>> neighbours{{0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 3}};
  std::vector<std::vector<double>> field{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  std::unordered_set<int> boundary{3};
  std::unordered_map<int, double> rough, roughSecond;
  double threshold = 1e6;

  BreakdownInputs Inputs(bool roughOn = false, bool secondOn = false) {
    return BreakdownInputs{4,   neighbours, field,    boundary, [this](int) { return threshold; },
                           0.1, roughOn,    secondOn, rough,    roughSecond};
  }
};

TEST(BreakdownProbability, FollowsTheExcessOverTheLocalThreshold) {
  BreakdownFixture f;
  f.field[0] = {2e6, 1e6, 0.5e6, 5e6};
  const BreakdownInputs in = f.Inputs();
  const std::unordered_set<int> none;
  EXPECT_NEAR(BreakdownProbability(in, none, 0), 1.0 - std::exp(-1.0), 1e-12);
  EXPECT_EQ(BreakdownProbability(in, none, 1), 0.0);  // E = T: not above the threshold
  EXPECT_EQ(BreakdownProbability(in, none, 2), 0.0);
  EXPECT_EQ(BreakdownProbability(in, none, 3), 0.0);  // boundary node
  // Next to a broken-down node the threshold is 0.1 T: E = T gives 1 - e^-9. A node counts as its
  // own neighbour.
  EXPECT_NEAR(BreakdownProbability(in, {0}, 1), 1.0 - std::exp(-9.0), 1e-12);
  EXPECT_NEAR(BreakdownProbability(in, {0}, 0), 1.0 - std::exp(-19.0), 1e-12);
  // A rough boundary with factor 3 raises E = T to 3T.
  f.rough[1] = 3.0;
  EXPECT_NEAR(BreakdownProbability(f.Inputs(true), none, 1), 1.0 - std::exp(-2.0), 1e-12);
  // A boundary node breaks down only with a second factor.
  f.roughSecond[3] = 1.0;
  EXPECT_NEAR(BreakdownProbability(f.Inputs(true, true), none, 3), 1.0 - std::exp(-4.0), 1e-12);
  // Zero breakdown field: certain with a field, never without.
  f.threshold = 0.0;
  EXPECT_EQ(BreakdownProbability(f.Inputs(), none, 0), 1.0);
  f.field[0][0] = 0.0;
  EXPECT_EQ(BreakdownProbability(f.Inputs(), none, 0), 0.0);
  EXPECT_EQ(BreakdownProbability(f.Inputs(), {1}, 0), 0.0);
}

TEST(DrawBreakdowns, DrawsOncePerNodeInNodeOrder) {
  BreakdownFixture f;
  f.field[0] = {1e9, 0.0, 1e9, 1e9};
  std::mt19937_64 rng(5489), reference(5489);
  const std::vector<int> broken = DrawBreakdowns(f.Inputs(), {}, rng, 0.0, 1.0);
  EXPECT_EQ(broken, (std::vector<int>{0, 2}));
  reference.discard(4);
  EXPECT_EQ(rng(), reference());
}

TEST(PlasmaMobility, ColdOrCollisionlessPopulationsDoNotConductAndMobilityIsCapped) {
  const double e = 1.60217662e-19, me = 9.10938356e-31;
  const double kT = 1.380649e-23 * 1e4, E = 1.5 * kT;
  EXPECT_EQ(PlasmaMobility(e, me, 30.0, E, 1e9), 0.0);
  EXPECT_EQ(PlasmaMobility(e, me, 1e4, E, 0.0), 0.0);
  EXPECT_EQ(PlasmaMobility(e, me, 1e4, E, 1.0), 1e3);
  // The Drude mobility e / (m nu): an inverse mean free path of 1e12 m^-1 at the speed
  // sqrt(2 E / m) of the mean energy is a collision frequency of 6.7e17 s^-1.
  const double expected = e / (me * 1e12 * std::sqrt(2.0 * E / me));
  EXPECT_NEAR(PlasmaMobility(e, me, 1e4, E, 1e12), expected, 1e-5 * expected);

  std::vector<double> mobilities;
  const std::vector<ParticlePopulation> environments{{true, -1.0, 1.0, 1e15, kT, E, 1e12},
                                                     {false, 1.0, 1836.0, 1e20, kT, E, 1e12}};
  const double s = ParticleConductivity(environments, mobilities);
  EXPECT_EQ(mobilities[1], 0.0);
  EXPECT_NEAR(s, expected * e * 1e15, 1e-5 * s);
  const std::vector<FluidPopulation> dense{{-1.0, me, 1e4, me * 1e30, 1.0}};
  EXPECT_EQ(FluidNodeConductivity(dense), 1e4);
}

}  // namespace
