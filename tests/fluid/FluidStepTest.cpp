// The fluid components move: decks read from their text onto a generated box that the field
// solver's set-up reads and partitions over the processes of the job, then fluid cycles with the
// component steps, checked against closed-form answers (a constant source, diffusion of a sine
// mode, acceleration in a uniform field, a wall turning a flow), and the steps' rules (floors and
// corrections, the velocity limit, the momentum-transfer stabilisation, mixing) on small cases.

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/NodeConstraints.h"
#include "core/NodeMoments.h"
#include "core/PlasmaEnvironment.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "fem/FemTestSupport.h"
#include "fem/OwnedWalk.h"
#include "fluid/FluidStepFixture.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"
#include "fluid/femFluidSetup.h"
#include "plasma/CollisionRateTables.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

namespace {

// A closed box at rest with a constant mass source S gains S t everywhere, whatever the mass
// operator, the diagonal scaling, the element shape or the stepping: in coupled cycles the
// accelerated cycle takes the source averaged over the cycles before it.
TEST_F(FluidStep, AClosedBoxAtRestGainsTheMassOfAConstantSource) {
  struct Case {
    const char* name;
    BoxElementKind kind;
    Lines settings;
    double time;  // [s] at the end of the schedule
  };
  const Case cases[] = {
      {"lumped, scaled", BoxElementKind::hexahedra, Schedule(10, "0.1"), 1.0},
      {"consistent mass", BoxElementKind::tetrahedra,
       Join({{"Lumped = False"}, Schedule(10, "0.1")}), 1.0},
      {"unscaled", BoxElementKind::prisms, Join({{"Precondition = False"}, Schedule(10, "0.1")}),
       1.0},
      // Two cycles of 0.1 s, then one accelerated cycle of 1 s, which ends the schedule.
      {"accelerated", BoxElementKind::hexahedra,
       Join({{"Fluid Cycles = Coupled", "Intervals = 2", "Sizes = 0.1", "Output = 1",
              "Fluid_Max_Iterations = 1"},
             Schedule(1, "1")}),
       1.2}};
  const double rate = 2e12;  // [m^-3 s^-1] particles made per volume
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpRun(
        Join({BoxDeck(), ComponentDeck({Component{}}), {"Import Fluid Rates = True"}, c.settings}),
        Box({2, 2, 2}, c.kind), 1);
    ASSERT_FALSE(HasFatalFailure());
    sim.rates->fluidProductionRate.assign(1, std::vector<double>(sim.nodes.size(), rate));
    RunToEnd();
    const femFluid& f = *sim.fluid;
    ASSERT_NEAR(f.fluidTime, c.time, 1e-12);
    const double expected = 1e-15 + rate * kProton * f.fluidTime;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      EXPECT_NEAR(f.massDensity[0][n], expected, 1e-9 * expected) << n;
      EXPECT_NEAR(f.temperature[0][n], 1000.0, 1e-9) << n;
      EXPECT_NEAR(f.velocity[0][0][n], 0.0, 1e-12) << n;
    }
  }
  EXPECT_TRUE(log.HasLine("Accelerated Stepping: 1 1/1"));
}

// On a bar held at its ends, the sine mode of a density and a temperature profile decays as
// exp(-D pi^2 t / L^2), D the second "Fluid Material" value: followed over one decay time.
TEST_F(FluidStep, ASineModeDecaysAtTheDiffusionRateOfTheMaterial) {
  const double L = 1.0;       // [m]
  const double D = 0.01;      // [m^2/s]
  const double rho0 = 1e-15;  // [kg/m^3]
  const double T0 = 1000.0;   // [K]
  const double decayTime = L * L / (D * kPi * kPi);
  Component gas;
  gas.material = "1e-5 0.01";
  gas.densityWalls = {"1e-15", "1e-15", "Null", "Null", "Null", "Null"};
  gas.temperatureWalls = {"1000", "1000", "Null", "Null", "Null", "Null"};
  char step[32];
  std::snprintf(step, sizeof step, "%.15g", decayTime / 50.0);
  // The sides are no walls at all: nothing crosses them.
  SetUpRun(Join({BoxDeck(), ComponentDeck({gas}), Schedule(50, step)}),
           Box({20, 1, 1}, BoxElementKind::hexahedra, {L, 0.1, 0.1}), 1, {1, 2});
  ASSERT_FALSE(HasFatalFailure());
  femFluid& f = *sim.fluid;
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    const double mode = std::sin(kPi * sim.nodes[n][0] / L);
    f.massDensity[0][n] = rho0 * (1.0 + 0.5 * mode);
    f.temperature[0][n] = T0 * (1.0 + 0.5 * mode);
  }
  RunToEnd();
  const double decay = std::exp(-D * kPi * kPi * f.fluidTime / (L * L));
  EXPECT_NEAR(decay, std::exp(-1.0), 1e-9);
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    const double x = sim.nodes[n][0];
    const double mode = std::sin(kPi * x / L);
    if (x == 0.0 || x == L) {
      EXPECT_NEAR(f.massDensity[0][n], rho0, 1e-9 * rho0) << n;
      EXPECT_NEAR(f.temperature[0][n], T0, 1e-9 * T0) << n;
      continue;
    }
    // The amplitude at every node, within 1 % of the decayed one.
    EXPECT_NEAR((f.massDensity[0][n] / rho0 - 1.0) / (0.5 * mode), decay, 0.01 * decay) << n;
    EXPECT_NEAR((f.temperature[0][n] / T0 - 1.0) / (0.5 * mode), decay, 0.01 * decay) << n;
  }
}

// A component in uniform fields: accelerated by q e E / m from rest, not at all when neutral, and
// drifting unchanged at E x B / B^2 across crossed fields.
TEST_F(FluidStep, AChargedComponentInAUniformFieldGainsqEtOverm) {
  struct Case {
    const char* name;
    double charge, mass;
    Vector3 E, B, v0;
  };
  const Case cases[] = {
      {"proton in Ex", 1.0, kProton, {1e-3, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
      {"negative ion in Ey", -1.0, 2.0 * kProton, {0.0, 2e-3, 0.0}, {}, {0.0, 0.0, 0.0}},
      {"neutral in Ez", 0.0, kProton, {0.0, 0.0, 1e-3}, {}, {0.0, 0.0, 0.0}},
      // The force on the moving component is explicit: the gyration per sub-step (q B h / m)
      // stays small, 0.01.
      {"E x B drift", 1.0, kProton, {0.0, 1e-7, 0.0}, {0.0, 0.0, 1e-6}, {0.1, 0.0, 0.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Component ion;
    ion.charge = c.charge;
    ion.mass = c.mass;
    ion.vx = c.v0[0];
    SetUpRun(Join({BoxDeck(), ComponentDeck({ion}), FreeVelocityWalls(1), Schedule(10, "1e-4")}),
             Box({2, 2, 2}), 1);
    ASSERT_FALSE(HasFatalFailure());
    const auto nodes = sim.nodes.size();
    femCharge& fem = *sim.fem;
    for (std::size_t a = 0; a < 3; ++a) {
      fem.eField[a].assign(nodes, c.E[a]);
      fem.bField[a].assign(nodes, c.B[a]);
    }
    RunToEnd();
    const femFluid& f = *sim.fluid;
    // Under a constant force qm (E + v0 x B), with the model's elementary charge.
    const double qm = 1.60217662e-19 * c.charge / c.mass;
    const Vector3 force = LorentzAcceleration(qm, c.E, c.v0, c.B);
    for (std::size_t n = 0; n < nodes; ++n) {
      for (std::size_t a = 0; a < 3; ++a) {
        const double expected = c.v0[a] + force[a] * f.fluidTime;
        EXPECT_NEAR(f.velocity[0][a][n], expected, 1e-9 * std::abs(expected) + 1e-12)
            << n << " axis " << a;
      }
      EXPECT_NEAR(f.massDensity[0][n], 1e-15, 1e-24) << n;
    }
  }
}

// Flow at 45 degrees into a "Normal" wall (z = 0) leaves the wall along it at its full speed. The
// wall's line is the second x-velocity line of the deck while the wall is boundary 5: faces find
// their wall by its boundary number.
TEST_F(FluidStep, FlowAtAnAngleToANormalWallTurnsTangential) {
  for (const BoxElementKind kind :
       {BoxElementKind::hexahedra, BoxElementKind::tetrahedra, BoxElementKind::prisms}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Component gas;
    gas.vx = 1.0;
    gas.vz = -1.0;
    SetUpRun(Join({BoxDeck(),
                   ComponentDeck({gas}),
                   {"1 Velocity Boundary X 6 = Null", "1 Velocity Boundary X 5 = Normal"},
                   Schedule(1, "1e-3")}),
             Box({2, 2, 2}, kind), 1);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    const std::vector<int> wall = NodesWhere([](const Point3& p) { return p[2] == 0.0; });
    ASSERT_EQ(f.normalBoundaryNodes.size(), 1u);
    EXPECT_EQ(f.normalBoundaryNodes[0].size(), wall.size());
    for (const int k : wall) {
      ASSERT_TRUE(f.normalBoundaryNodes[0].contains(k)) << k;
      const auto& normal = f.nodeNormals[0].at(k);
      EXPECT_NEAR(std::abs(normal[2]), 1.0, 1e-12) << k;
    }
    EXPECT_FALSE(log.HasLine("problem in boundary (code 22123b)"));
    RunToEnd();
    for (const int k : wall) {
      EXPECT_NEAR(f.velocity[0][0][U(k)], std::sqrt(2.0), 1e-9) << k;
      EXPECT_NEAR(f.velocity[0][1][U(k)], 0.0, 1e-9) << k;
      EXPECT_NEAR(f.velocity[0][2][U(k)], 0.0, 1e-9) << k;
    }
  }
}

// Mixing after a cycle conserves, at every node, the mass-weighted mean temperature and the
// momentum density of each axis, while the components' values draw together.
TEST_F(FluidStep, MixingKeepsTheMeanTemperatureAndTheMomentum) {
  Component hot, cold;
  hot.temperature = 5000.0;
  hot.vx = 2.0;
  hot.vy = -1.0;
  cold.mass = 40.0 * kProton;
  cold.density = 4e-14;
  cold.vx = -0.5;
  cold.vz = 3.0;
  hot.material = cold.material = "1e-2 1e-2";
  // The components keep their state but for the mixing.
  SetUpRun(
      Join({BoxDeck(), ComponentDeck({hot, cold}), {"Fluid Static = True"}, Schedule(1, "1e-3")}),
      Box({2, 2, 2}, BoxElementKind::tetrahedra), 2);
  ASSERT_FALSE(HasFatalFailure());
  const femFluid& f = *sim.fluid;
  const femFluid before = f;
  RunToEnd();
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    const double r0 = f.massDensity[0][n], r1 = f.massDensity[1][n];
    const auto mean = [&](const femFluid& s) {
      return (r0 * s.temperature[0][n] + r1 * s.temperature[1][n]) / (r0 + r1);
    };
    EXPECT_NEAR(mean(f), mean(before), 1e-12 * mean(before)) << n;
    EXPECT_LT(f.temperature[0][n], 5000.0) << n;
    EXPECT_GT(f.temperature[1][n], 1000.0) << n;
    for (std::size_t a = 0; a < 3; ++a) {
      const auto momentum = [&](const femFluid& s) {
        return r0 * s.velocity[0][a][n] + r1 * s.velocity[1][a][n];
      };
      EXPECT_NEAR(momentum(f), momentum(before), 1e-12 * std::abs(momentum(before)) + 1e-30)
          << n << " axis " << a;
    }
  }
}

// The floors and their corrections: a free node dipping below the floor is raised, and the mass
// (or density-weighted energy) that adds is taken back from the free nodes; with nothing left
// above the floor the correction is skipped and said so.
TEST_F(FluidStep, FlooringKeepsTheInventoryOrSaysWhyNot) {
  SetUpRun(Join({BoxDeck(), ComponentDeck({Component{}}), Schedule(1, "1e-6")}), Box({3, 3, 3}), 1);
  ASSERT_FALSE(HasFatalFailure());
  femFluid& f = *sim.fluid;
  const std::vector<int> inside = NodesWhere([](const Point3& p) {
    return p[0] > 0.0 && p[0] < 1.0 && p[1] > 0.0 && p[1] < 1.0 && p[2] > 0.0 && p[2] < 1.0;
  });
  ASSERT_FALSE(inside.empty());
  const auto dip = U(inside.front());
  // The inventories: the lumped masses hold sum_e V(e) / N(e) of every node.
  const auto inventory = [&](const std::vector<double>& rho, const std::vector<double>* T) {
    double sum = 0.0;
    for (std::size_t n = 0; n < rho.size(); ++n) {
      sum += f.lumpedMass[n] * rho[n] * (T != nullptr ? (*T)[n] : 1.0);
    }
    return sum;
  };
  f.stageStep = 1;
  f.UpdateSources(1e-6);
  f.AssembleCompressibleMatrix(0);
  f.AssembleMaterialMatrix(0);
  for (const bool temperature : {false, true}) {
    SCOPED_TRACE(temperature ? "temperature" : "density");
    std::fill(f.massDensity[0].begin(), f.massDensity[0].end(), 1e-15);
    std::fill(f.temperature[0].begin(), f.temperature[0].end(), 1000.0);
    std::vector<double>& value = temperature ? f.temperature[0] : f.massDensity[0];
    const double floor = temperature ? f.temperatureFloor[0] : f.densityFloor[0];
    value[dip] = 0.01 * value[dip];
    const double before = inventory(f.massDensity[0], temperature ? &f.temperature[0] : nullptr);
    f.densityHistory1[0] = f.massDensity[0];
    f.temperatureHistory1[0] = f.temperature[0];
    if (temperature) {
      f.SolveTemperatureNonlinear(0, 1e-6);
    } else {
      f.AssembleConvectionMatrix(0, 0);
      f.SolveDensityNonlinear(0, 1e-6);
    }
    const double after = inventory(f.massDensity[0], temperature ? &f.temperature[0] : nullptr);
    EXPECT_NEAR(after, before, 1e-9 * before);
    EXPECT_GE(value[dip], floor * (1.0 - 1e-12));
    for (const double x : value) EXPECT_GE(x, floor * (1.0 - 1e-12));
  }
  // Everything below the floor: raised to it, with nothing above it to take the mass back from.
  log.Clear();
  std::fill(f.massDensity[0].begin(), f.massDensity[0].end(), 1e-18);
  f.densityHistory1[0] = f.massDensity[0];
  f.AssembleConvectionMatrix(0, 0);
  f.SolveDensityNonlinear(0, 1e-6);
  for (const double x : f.massDensity[0]) EXPECT_EQ(x, f.densityFloor[0]);
  EXPECT_TRUE(log.HasLine(
      "Component 1: Density Floor Correction Skipped: no free density above the floor"));
  // No density at all: no energy to take back from, the floored temperature stays.
  std::fill(f.massDensity[0].begin(), f.massDensity[0].end(), 0.0);
  std::fill(f.temperature[0].begin(), f.temperature[0].end(), 1000.0);
  f.temperature[0][dip] = 0.0;
  f.temperatureHistory1[0] = f.temperature[0];
  f.SolveTemperatureNonlinear(0, 1e-6);
  for (const double x : f.temperature[0]) {
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_GE(x, f.temperatureFloor[0] * (1.0 - 1e-12));
  }
  EXPECT_TRUE(log.HasLine(
      "Component 1: Temperature Floor Correction Skipped: no free energy above the floor"));
}

// The momentum-transfer stabilisation: a charged component is only sped up to its slowest
// partner's mean velocity, a neutral one only slowed down to it; only the chosen axis is touched,
// and the warning is written once.
TEST_F(FluidStep, TheStabilisationSpeedsChargedAndSlowsNeutralComponentsOnly) {
  SetUpRun(Join({BoxDeck(), ComponentDeck({Component{}, Component{}, Component{}}),
                 FreeVelocityWalls(3), Schedule(1, "1e-3")}),
           Box({2, 2, 2}), 3);
  ASSERT_FALSE(HasFatalFailure());
  femFluid& f = *sim.fluid;
  const auto nodes = sim.nodes.size();
  struct Case {
    const char* name;
    double charge, v;
    std::vector<double> partners;  // mean velocities of components 2 and 3
    int axis;                      // stabilizationAxis
    double expected;               // component 1's velocity on y afterwards
  };
  const Case cases[] = {{"charged, slower: sped up", 1.0, 1.0, {3.0}, -1, 3.0},
                        {"charged, faster: kept", 1.0, 5.0, {3.0}, -1, 5.0},
                        {"neutral, faster: slowed", 0.0, 5.0, {3.0}, -1, 3.0},
                        {"neutral, slower: kept", 0.0, 1.0, {3.0}, -1, 1.0},
                        {"the slowest partner", 0.0, 5.0, {3.0, -2.0}, 1, -2.0},
                        {"equal speeds: the first", 0.0, 5.0, {3.0, -3.0}, -1, 3.0},
                        {"another axis only", 0.0, 5.0, {3.0}, 2, 5.0}};
  sim.fluidSettings.stabilizeMomentumTransfer = true;
  // The window of coupled cycles the partners' mean velocities come from.
  f.averageCount = 2.0;
  const std::vector<double> zeros(nodes, 0.0);
  f.velocitySum.assign(3, {zeros, zeros, zeros});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.fluidSettings.fluidParticleCharge[0] = c.charge;
    sim.fluidSettings.stabilizationAxis = c.axis;
    f.fluidMomentumPartners = {{}, {}, {}};
    f.picMomentumPartners = {{}, {}, {}};
    for (std::size_t k = 0; k < c.partners.size(); ++k) {
      f.fluidMomentumPartners[0].push_back(static_cast<int>(k) + 1);
      f.velocitySum[k + 1][1].assign(nodes, f.averageCount * c.partners[k]);
    }
    f.velocity[0][1].assign(nodes, c.v);
    f.StabilizeMomentumTransfer(0, 1);
    for (std::size_t n = 0; n < nodes; ++n) EXPECT_EQ(f.velocity[0][1][n], c.expected) << n;
  }
  // One warning per accelerated step, however many axes and nodes take their target.
  EXPECT_EQ(log.Count("WARNING: Momentum transfer stabilization enforced on fluid species 1\n"), 1);
  EXPECT_EQ(log.Count("Reduce fluid cycling time for a more accurate solution\n"), 1);
  // Without imported rates there are no partner lists and nothing is stabilised.
  f.fluidMomentumPartners.clear();
  f.picMomentumPartners.clear();
  sim.fluidSettings.stabilizationAxis = -1;
  f.velocity[0][1].assign(nodes, 7.0);
  EXPECT_FALSE(f.StabilizeMomentumTransfer(0, 1));

  // A particle partner: helium ions of 1e12 m^-3 whose momentum, summed over the window as the
  // particle model sums it (per proton mass), means 2 m/s along y; a species without density
  // gives no target.
  const auto elements = sim.elements.size();
  const double density = 1e12, mean = 2.0;
  f.picEnvironments.assign(2, PlasmaEnvironment{});
  f.picEnvironments[0].massMultiplier = f.picEnvironments[1].massMultiplier = 4.0;
  sim.elementMoments.elementDensity = {std::vector<double>(elements, density),
                                       std::vector<double>(elements, density),
                                       std::vector<double>(elements, 0.0)};
  sim.elementMoments.elementMomentumSumY = {
      std::vector<double>(elements, mean * 4.0 * 1.6726219e-27 * f.averageCount * density),
      std::vector<double>(elements, 1.0)};
  sim.fluidSettings.fluidParticleCharge[0] = 0.0;
  f.fluidMomentumPartners = {{}, {}, {}};
  for (const auto& [species, expected] : {std::pair{1, 5.0}, std::pair{0, mean}}) {
    f.picMomentumPartners = {{species}, {}, {}};
    f.velocity[0][1].assign(nodes, 5.0);
    f.StabilizeMomentumTransfer(0, 1);
    for (std::size_t n = 0; n < nodes; ++n) {
      EXPECT_NEAR(f.velocity[0][1][n], expected, 1e-12) << "species " << species << " node " << n;
    }
  }
  sim.elementMoments.elementDensity.clear();
  sim.elementMoments.elementMomentumSumY.clear();
}

// The velocity limit clamps the free velocities and gives the momentum it removed back to the
// free nodes; with no node above the limit the velocities are left exactly as they were.
TEST_F(FluidStep, TheVelocityLimitKeepsTheMomentum) {
  SetUpRun(
      Join({BoxDeck(), ComponentDeck({Component{}}), FreeVelocityWalls(1), Schedule(1, "1e-3")}),
      Box({3, 3, 3}, BoxElementKind::prisms), 1);
  ASSERT_FALSE(HasFatalFailure());
  femFluid& f = *sim.fluid;
  const auto nodes = sim.nodes.size();
  // The momentum of the free nodes: each element's volume shared by its nodes.
  const auto momentum = [&] {
    double sum = 0.0;
    for (std::size_t e = 0; e < sim.elements.size(); ++e) {
      const auto& entry = sim.elements[e];
      const double share = sim.elementVolumes[e] / static_cast<double>(entry.size() - 1);
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        const auto n = U(entry[l]);
        sum += share * f.massDensity[0][n] * f.velocity[0][0][n];
      }
    }
    return sum;
  };
  f.velocityLimit = 1.0;
  std::vector<double> below(nodes);
  for (std::size_t n = 0; n < nodes; ++n) below[n] = 0.9 * std::sin(static_cast<double>(n));
  f.velocity[0][0] = below;
  f.LimitVelocity(0, 0);
  EXPECT_EQ(f.velocity[0][0], below);

  std::vector<double> fast(nodes, 0.5);
  fast[nodes / 2] = 3.0;
  f.velocity[0][0] = fast;
  const double before = momentum();
  f.LimitVelocity(0, 0);
  EXPECT_NEAR(momentum(), before, 1e-12 * before);
  EXPECT_GT(f.velocity[0][0][0], 0.5);  // the others carry what the fast node lost

  // Without density there is no momentum to give back: the clamp alone stands.
  std::fill(f.massDensity[0].begin(), f.massDensity[0].end(), 0.0);
  f.velocity[0][0] = fast;
  f.LimitVelocity(0, 0);
  fast[nodes / 2] = 1.0;
  EXPECT_EQ(f.velocity[0][0], fast);
  EXPECT_TRUE(
      log.HasLine("Component 1: Velocity Limit Correction Skipped on axis 1: no free momentum to "
                  "correct"));
}

// A solve that cannot be made (a diagonal that is not a number, so the system cannot be scaled,
// or a solution that is not finite) stops the fluid at once and fails the run, the same on every
// process; the values stay those before the solve.
TEST_F(FluidStep, ASolveThatCannotBeMadeStopsTheRun) {
  struct Case {
    const char* name;
    Lines settings;
    bool badMass;  // else a temperature that is not finite
    std::string message;
  };
  const Case cases[] = {
      {"a lumped mass that is not a number",
       {},
       true,
       "Component 1: the Temperature Solver system has a zero or non-finite diagonal at node "},
      {"an infinite temperature",
       {},
       false,
       "Component 1: the Temperature Solver ended on a value that is not finite (time "},
      {"an infinite temperature, unscaled",
       {"Precondition = False"},
       false,
       "Component 1: the Temperature Solver ended on a value that is not finite (time "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRunFailure();
    SetUpRun(Join({BoxDeck(), ComponentDeck({Component{}}), c.settings, Schedule(3, "1e-3")}),
             Box({3, 3, 3}), 1);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    const auto bad = sim.nodes.size() / 2;
    if (c.badMass) {
      f.lumpedMass[bad] = std::nan("");
    } else {
      f.temperature[0][bad] = HUGE_VAL;
    }
    const femFluid before = f;
    f.RunCycle();
    EXPECT_TRUE(f.done);
    EXPECT_TRUE(RunFailureNoted());
    EXPECT_EQ(RunFailureMessage().rfind(c.message, 0), 0u) << RunFailureMessage();
    if (c.badMass) {
      EXPECT_NE(RunFailureMessage().find("node " + std::to_string(bad) + " (time "),
                std::string::npos)
          << RunFailureMessage();
    }
    EXPECT_EQ(f.temperature[0], before.temperature[0]);
    EXPECT_EQ(f.massDensity[0], before.massDensity[0]);
    EXPECT_EQ(log.Count("Starting Density Solver"), 0);
    // The fluid is finished: no later cycle steps it.
    const double stopped = f.fluidTime;
    f.RunCycle();
    EXPECT_EQ(f.fluidTime, stopped);
  }
}

// The sources of a sub-step: in accelerated stepping the assembled terms are all zero while the
// node sources carry the rates; a heat sink takes at most half the temperature in a cycle; a
// "DFlux" wall adds its flux times its area; a "DOpen" wall without an electron fluid adds nothing.
TEST_F(FluidStep, TheSourcesOfASubStep) {
  Component gas;
  gas.densityWalls[0] = "DFlux 2.5";  // [kg m^-2 s^-1] through the x = 0 wall of 1 m^2
  gas.densityWalls[1] = "DOpen";
  SetUpRun(Join({BoxDeck(), ComponentDeck({gas}), {"Import Fluid Rates = True"}, Schedule(1, "2")}),
           Box({2, 2, 2}, BoxElementKind::tetrahedra), 1);
  ASSERT_FALSE(HasFatalFailure());
  femFluid& f = *sim.fluid;
  const auto nodes = sim.nodes.size();
  const std::vector<int>& owned = OwnedNodesOf(sim, static_cast<int>(ComputeIndex()));
  sim.rates->fluidProductionRate.assign(1, std::vector<double>(nodes, 1e10));
  // A sink of the whole temperature (1000 K) over the 2 s cycle, in eV/s per particle.
  sim.rates->fluidHeatingRate.assign(1, std::vector<double>(nodes, -500.0 / 11604.525));
  f.cycleTime = 2.0;
  const auto total = [&](const std::vector<double>& v) {
    double sum = 0.0;
    for (const int n : owned) sum += v[U(n)];
    MPI_Allreduce(MPI_IN_PLACE, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return sum;
  };

  f.acceleratedMode = true;
  f.UpdateSources(0.5);
  for (const auto& term : f.sourceTerms[0]) EXPECT_EQ(total(term), 0.0);
  for (const int n : owned) EXPECT_DOUBLE_EQ(f.massSource[0][U(n)], 1e10 * kProton);

  f.acceleratedMode = false;
  f.UpdateSources(0.5);
  // The mass terms: the source over the box's unit volume and the wall's flux over its area.
  EXPECT_NEAR(total(f.sourceTerms[0][4]), 1e10 * kProton + 2.5, 1e-12);
  // The heat sink held at half the temperature per cycle, over the unit volume.
  EXPECT_NEAR(total(f.sourceTerms[0][0]), -0.5 * 1000.0 / 2.0, 1e-9);
  for (std::size_t a = 1; a <= 3; ++a) EXPECT_EQ(total(f.sourceTerms[0][a]), 0.0);
}

// The Newton term of the velocity iterations (behind a switch no deck line sets) changes the path
// of the iterations, not where they end.
TEST_F(FluidStep, TheNewtonTermLeadsTheIterationsToTheSameVelocity) {
  std::vector<std::vector<double>> velocities;
  for (const bool newton : {false, true}) {
    SetUpRun(Join({BoxDeck(),
                   ComponentDeck({Component{}}),
                   FreeVelocityWalls(1),
                   {"Nonlinear Tolerance = 1e-13", "Nonlinear Iterations = 30"},
                   Schedule(1, "0.01")}),
             Box({2, 2, 2}), 1);
    ASSERT_FALSE(HasFatalFailure());
    sim.fluidSettings.fluidVelocityResolve = newton;
    femFluid& f = *sim.fluid;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) f.velocity[0][0][n] = 0.2 * sim.nodes[n][0];
    RunToEnd();
    // The Newton term comes in from the third iteration.
    EXPECT_EQ(log.Count("Component 1: Nonlinear Iteration: 4 Error: "), 1);
    velocities.push_back(f.velocity[0][0]);
  }
  sim.fluidSettings.fluidVelocityResolve = false;
  for (std::size_t n = 0; n < velocities[0].size(); ++n) {
    EXPECT_NEAR(velocities[1][n], velocities[0][n], 1e-10) << n;
  }
}

// A density "Null" wall with a fraction absorbs that share of the density at its nodes after each
// solve; nodes of other walls keep theirs.
TEST_F(FluidStep, ANullWallWithAFractionAbsorbsItsShare) {
  Component gas;
  gas.densityWalls[0] = "Null 0.25";
  gas.densityWalls[1] = "DFlux 0";
  SetUpRun(Join({BoxDeck(), ComponentDeck({gas}), Schedule(1, "1e-6")}), Box({2, 2, 2}), 1);
  ASSERT_FALSE(HasFatalFailure());
  RunToEnd();
  const femFluid& f = *sim.fluid;
  int absorbed = 0;
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    const double expected = sim.nodeConstraints.nodeBoundary[n] == 0 ? 0.75e-15 : 1e-15;
    absorbed += sim.nodeConstraints.nodeBoundary[n] == 0 ? 1 : 0;
    EXPECT_NEAR(f.massDensity[0][n], expected, 1e-9 * expected) << n;
  }
  EXPECT_GT(absorbed, 0);
}

// A small adiabatic pulse in argon at rest in a closed box (every wall holds its normal velocity
// at 0, lets the flow slide along it and holds no density or temperature), with the pressure force
// and every other setting at its default: the pulse parts into two halves that run apart as sound
// does. The linear wave from rest gives the centroid of the half beyond the pulse's centre x0 as
//   X(s) = sigma sqrt(2/pi) exp(-s^2 / (2 sigma^2)) + s erf(s / (sigma sqrt 2)),  s = c t,
// for a Gaussian of width sigma: the distance it covers between the ends of the two cycles gives c,
// which is sqrt(gamma k T / m) with gamma = 5/3 within 5 %. The kinetic energy never exceeds the
// pulse's acoustic energy E = (c^2 / (2 rho0)) sum V rho'^2, and at the end it is the wave's,
// E (1 - exp(-s^2 / sigma^2)) / 2 (the halves, 2 s apart, still overlap a little), within 5 %.
TEST_F(FluidStep, ASmallPulseSpreadsAtTheSoundSpeed) {
  const double mass = 6.6335e-26;                  // [kg] argon
  const double T0 = 300.0;                         // [K]
  const double rho0 = 1e-5;                        // [kg/m^3]
  const double L = 0.36, x0 = 0.18, sigma = 0.03;  // [m]
  const double gamma = 5.0 / 3.0;
  const double c = std::sqrt(gamma * 1.380649e-23 * T0 / mass);  // [m/s], 322.6
  // Two cycles of sigma / c: the pulse's front stays a sigma short of the walls.
  const double cycle = sigma / c;
  const auto pulse = [&](double x) {
    return 0.01 * std::exp(-0.5 * std::pow((x - x0) / sigma, 2));
  };
  const auto X = [&](double s) {
    return sigma * std::sqrt(2.0 / kPi) * std::exp(-0.5 * s * s / (sigma * sigma)) +
           s * std::erf(s / (sigma * std::sqrt(2.0)));
  };
  Component argon;
  argon.mass = mass;
  argon.temperature = T0;
  argon.density = rho0;
  const Lines walls = {"1 Velocity Boundary X 1 = 0", "1 Velocity Boundary X 2 = 0",
                       "1 Velocity Boundary Y 3 = 0", "1 Velocity Boundary Y 4 = 0",
                       "1 Velocity Boundary Z 5 = 0", "1 Velocity Boundary Z 6 = 0"};
  char step[32];
  std::snprintf(step, sizeof step, "%.15g", cycle);
  for (const BoxElementKind kind :
       {BoxElementKind::hexahedra, BoxElementKind::tetrahedra, BoxElementKind::prisms}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const BoxMeshSpec spec = Box({36, 1, 1}, kind, {L, 0.01, 0.01});
    // Adiabatic: T / T0 = (rho / rho0)^(gamma - 1), no entropy left behind.
    WriteInitialFile(
        spec, [&](const Point3& p) { return T0 * std::pow(1.0 + pulse(p[0]), gamma - 1.0); },
        [&](const Point3& p) { return rho0 * (1.0 + pulse(p[0])); });
    SetUpRun(
        Join(
            {BoxDeck(), ComponentDeck({argon}), walls, {"PressureGrad = True"}, Schedule(2, step)}),
        spec, 1);
    ASSERT_FALSE(HasFatalFailure());
    femFluid& f = *sim.fluid;
    const std::vector<double>& volume = f.lumpedMass;  // whole on every process
    // The centroid of the perturbation beyond x0 (the nodes at x0 count half in its mass).
    const auto centroid = [&] {
      double moment = 0.0, weight = 0.0;
      for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
        const double x = sim.nodes[n][0] - x0;
        if (x < -1e-12) continue;
        const double share = volume[n] * (f.massDensity[0][n] - rho0) * (x < 1e-12 ? 0.5 : 1.0);
        moment += share * x;
        weight += share;
      }
      return moment / weight;
    };
    const auto kinetic = [&] {
      double sum = 0.0;
      for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
        double v2 = 0.0;
        for (std::size_t a = 0; a < 3; ++a) v2 += f.velocity[0][a][n] * f.velocity[0][a][n];
        sum += 0.5 * volume[n] * f.massDensity[0][n] * v2;
      }
      return sum;
    };
    double acoustic = 0.0;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      const double d = f.massDensity[0][n] - rho0;
      acoustic += 0.5 * c * c * volume[n] * d * d / rho0;
    }
    std::vector<std::pair<double, double>> centroids;  // (time, centroid) at the end of each cycle
    double largest = 0.0;
    for (int k = 0; k < 2; ++k) {
      f.RunCycle();
      ASSERT_FALSE(f.solveFailed);
      centroids.emplace_back(f.fluidTime, centroid());
      largest = std::max(largest, kinetic());
    }
    // The speed at which the linear wave covers the same distance between the two times.
    const auto [t1, X1] = centroids[0];
    const auto [t2, X2] = centroids[1];
    double lo = 0.0, hi = 2.0 * c;
    for (int k = 0; k < 100; ++k) {
      const double v = 0.5 * (lo + hi);
      (X(v * t2) - X(v * t1) < X2 - X1 ? lo : hi) = v;
    }
    const double speed = 0.5 * (lo + hi);
    EXPECT_NEAR(speed, c, 0.05 * c) << "the pulse spread at " << speed << " m/s";
    EXPECT_LE(largest, acoustic);
    // The halves, apart by 2 s, overlap by exp(-s^2 / sigma^2) of the pulse's energy.
    const double s = c * t2;
    const double halves = 0.5 * (1.0 - std::exp(-s * s / (sigma * sigma))) * acoustic;
    EXPECT_NEAR(kinetic(), halves, 0.05 * halves);
  }
}

// An initial file thinner than a tenth of the bodies' density (1e-23 kg/m^3 in the deck, a
// background of 1e-25 with a fivefold pulse in the file) keeps its mass and its shape: the floors
// come from the file, which says so.
TEST_F(FluidStep, AnInitialFileKeepsItsMassAndShape) {
  const BoxMeshSpec spec = Box({12, 2, 2}, BoxElementKind::tetrahedra, {0.12, 0.02, 0.02});
  const auto density = [](double x) {
    return 1e-25 * (1.0 + 4.0 * std::max(0.0, 1.0 - std::abs(x - 0.06) / 0.03));
  };
  WriteInitialFile(
      spec, [](const Point3&) { return 300.0; }, [&](const Point3& p) { return density(p[0]); });
  Component argon;
  argon.mass = 6.6335e-26;
  argon.temperature = 300.0;
  argon.density = 1e-23;
  SetUpRun(Join({BoxDeck(), ComponentDeck({argon}), Schedule(1, "1e-6")}), spec, 1);
  ASSERT_FALSE(HasFatalFailure());
  femFluid& f = *sim.fluid;
  const auto inventory = [&] {
    double sum = 0.0;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) sum += f.lumpedMass[n] * f.massDensity[0][n];
    return sum;
  };
  const std::vector<double> before = f.massDensity[0];
  const double mass = inventory();
  RunToEnd();
  EXPECT_NEAR(inventory(), mass, 1e-9 * mass);
  for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
    EXPECT_NEAR(f.massDensity[0][n], before[n], 1e-3 * before[n]) << n;
  }
  EXPECT_TRUE(
      log.HasLine("fluid0_initial.dat holds values below a tenth of the bodies': the floors "
                  "of component 1 are 1e-26 kg/m^3 and 30 K"));
}

}  // namespace
