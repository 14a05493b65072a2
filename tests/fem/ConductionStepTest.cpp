// The conduction step against physics worked out by hand: a plate capacitor, a uniformly charged
// slab between grounded plates and the relaxation of charge in a conducting dielectric.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "FemTestSupport.h"
#include "fem/ConductionStep.h"
#include "fem/FemAssembly.h"
#include "fem/femCharge.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;
constexpr double thickness = 0.01;  // [m] plate distance along z

class ConductionStepTest : public ::testing::TestWithParam<BoxElementKind> {
protected:
  void SetUp() override {
    BoxMeshSpec spec;
    spec.cells = {2, 2, 6};
    spec.size = {0.004, 0.004, thickness};
    spec.kind = GetParam();
    BuildPartitionedBox(m, spec);
    me = ParallelProblem::Me();
    m.Tolerance = 1e-15;
    m.MaxIter = 1000;
    for (const int i : m.ownedNodes[me]) {
      const double z = m.nodes[i][2];
      if (z < 1e-12 || z > thickness - 1e-12) dirichlet.push_back(i);
    }
    SetFieldSolverAtRest(fem, m, me, permittivity);
  }

  ConductionContext Context() { return ConductionContext(m, m, me, dirichlet, log); }

  double Z(int i) const { return m.nodes[i][2]; }

  ComputeLayoutScope layout;
  FemTestProblem m;
  femCharge fem;
  int me = 0;
  std::vector<int> dirichlet;
  std::ostringstream log;
  const double permittivity = 3.0 * eps0;
};

TEST_P(ConductionStepTest, PlateCapacitorPotentialIsLinearAndFieldUniform) {
  ConductionContext ctx = Context();
  ctx.dirichletValue = [&](std::size_t, int i, double) {
    return Z(i) > thickness / 2 ? 100.0 : 0.0;
  };
  // The second step keeps the field: it starts its sums from zero again in the storage the first
  // step left.
  for (unsigned step = 1; step <= 2; ++step) {
    const ConductionStepReport report = RunConductionStep(fem, ctx, 1e-3);
    EXPECT_TRUE(report.potentialSolve.Converged());
    for (int i = 0; i < m.nodeCount; ++i) {
      EXPECT_NEAR(fem.potential[i], 100.0 * Z(i) / thickness, 1e-6) << i;
      EXPECT_NEAR(fem.eField[2][i], -100.0 / thickness, 1e-2) << i;
      EXPECT_NEAR(fem.eField[0][i], 0.0, 1e-2) << i;
    }
    // No source: nothing injected; the clock moved by the step.
    EXPECT_EQ(fem.injectedCharge, 0.0);
    EXPECT_DOUBLE_EQ(fem.currentTime, step * 1e-3);
    EXPECT_EQ(fem.stepCounter, step);
  }
}

TEST_P(ConductionStepTest, UniformlyChargedSlabFollowsTheParabola) {
  ConductionContext ctx = Context();
  const std::vector<double> rate(m.elements.size(), 2e-3);  // [C/(m^3 s)]
  ctx.sources.analytic = &rate;
  const double dt = 0.5;
  RunConductionStep(fem, ctx, dt);
  const double rho = 2e-3 * dt;
  double peak = 0.0;
  for (int i = 0; i < m.nodeCount; ++i) {
    const double exact = rho / (2.0 * permittivity) * Z(i) * (thickness - Z(i));
    peak = std::max(peak, exact);
    // Linear elements on a uniform layering are exact at the nodes for this one-dimensional
    // solution.
    EXPECT_NEAR(fem.potential[i], exact, 1e-6) << i;
  }
  EXPECT_GT(peak, 400.0);
  const double volume = 0.004 * 0.004 * thickness;
  EXPECT_NEAR(fem.injectedCharge, rho * volume, 1e-12 * rho * volume);
}

// Each step adds a little charge between plates held 100 V apart: the held potential dominates
// every step's right-hand side, yet every step's charge must reach the field, at a practical
// tolerance and at the default one (which asks for more digits than double precision holds, and
// must still end each solve converged); steps that add nothing keep the field without a solve.
TEST_P(ConductionStepTest, ChargeAddedStepByStepBesideAHeldPotentialReachesTheField) {
  for (const double tolerance : {1e-10, 1e-18}) {
    SCOPED_TRACE(tolerance);
    SetFieldSolverAtRest(fem, m, me, permittivity);
    m.Tolerance = tolerance;
    ConductionContext ctx = Context();
    ctx.dirichletValue = [&](std::size_t, int i, double) {
      return Z(i) > thickness / 2 ? 100.0 : 0.0;
    };
    RunConductionStep(fem, ctx, 1e-3);
    // Each step's charge raises the middle by 1 mV.
    const double dt = 1e-3;
    const double rate = 1e-3 * 8.0 * permittivity / (thickness * thickness) / dt;
    const std::vector<double> rates(m.elements.size(), rate);
    ctx.sources.analytic = &rates;
    for (int step = 1; step <= 10; ++step) {
      const ConductionStepReport report = RunConductionStep(fem, ctx, dt);
      EXPECT_TRUE(report.potentialSolve.Converged()) << step;
      for (const SolveResult& gradient : report.gradientSolves) {
        EXPECT_TRUE(gradient.Converged()) << step;
      }
      const double rho = rate * dt * step;
      for (int i = 0; i < m.nodeCount; ++i) {
        const double exact =
            100.0 * Z(i) / thickness + rho / (2.0 * permittivity) * Z(i) * (thickness - Z(i));
        ASSERT_NEAR(fem.potential[i], exact, 1e-3 * 1e-3 * step) << step << ' ' << i;
      }
    }
    // Then steps that add nothing. The potential holds to rounding once the first of them has
    // taken in what the last charge step left above it, so the later ones have nothing to solve
    // and keep it as it is (solved against its rounding, each would run near a whole solve).
    ctx.sources.analytic = nullptr;
    const std::vector<double> charged = fem.potential;
    for (int step = 1; step <= 4; ++step) {
      const ConductionStepReport report = RunConductionStep(fem, ctx, dt);
      EXPECT_TRUE(report.potentialSolve.Converged()) << step;
      if (step >= 2) {
        EXPECT_EQ(report.potentialSolve.iterations, 0) << step;
      }
      for (int i = 0; i < m.nodeCount; ++i) {
        ASSERT_NEAR(fem.potential[i], charged[i], 1e-3 * 1e-3) << step << ' ' << i;
      }
    }
  }
  m.Tolerance = 1e-15;
}

TEST_P(ConductionStepTest, ChargeInAConductingDielectricDecaysWithTimeConstantEpsOverSigma) {
  ConductionContext ctx = Context();
  const std::vector<double> rate(m.elements.size(), 1e-3);
  ctx.sources.analytic = &rate;
  RunConductionStep(fem, ctx, 1.0);
  const std::vector<double> charged = fem.potential;

  const double sigma = 1e-12;
  const double tau = permittivity / sigma;
  fem.elementConductivity.assign(m.elements.size(), sigma);
  fem.conductivityChanged = true;
  ctx.sources.analytic = nullptr;
  const int steps = 40;
  const double dt = tau / steps;
  for (int s = 0; s < steps; ++s) RunConductionStep(fem, ctx, dt);
  // Each implicit step divides the potential by 1 + dt / tau exactly; after one time constant
  // that is close to 1/e.
  const double implicitFactor = std::pow(1.0 + dt / tau, -steps);
  for (int i = 0; i < m.nodeCount; ++i) {
    if (charged[i] < 1.0) continue;
    EXPECT_NEAR(fem.potential[i] / charged[i], implicitFactor, 1e-6) << i;
    EXPECT_NEAR(fem.potential[i] / charged[i], std::exp(-1.0), 0.01) << i;
  }
}

TEST_P(ConductionStepTest, MatrixIsReassembledOnlyWhenTheStepOrConductivityChanges) {
  ConductionContext ctx = Context();
  std::vector<bool> assembled;
  for (const double dt : {1e-3, 1e-3, 2e-3, 2e-3}) {
    assembled.push_back(RunConductionStep(fem, ctx, dt).assembled);
  }
  fem.conductivityChanged = true;
  assembled.push_back(RunConductionStep(fem, ctx, 2e-3).assembled);
  fem.assembledTimeStep = std::nan("");
  assembled.push_back(RunConductionStep(fem, ctx, 2e-3).assembled);
  EXPECT_EQ(assembled, (std::vector<bool>{true, false, true, false, true, true}));
  EXPECT_FALSE(fem.conductivityChanged);
}

// Without permittivity or conductivity a node's row of the step's matrix is empty: the step names
// every such node (here all but the held plates) so that the run can stop instead of solving it.
TEST_P(ConductionStepTest, MaterialWithoutPermittivityLeavesZeroDiagonals) {
  fem.elementPermittivity.assign(m.elements.size(), 0.0);
  ConductionContext ctx = Context();
  const ConductionStepReport report = RunConductionStep(fem, ctx, 1e-3);
  ASSERT_TRUE(report.assembled);
  for (const int i : report.zeroDiagonal) EXPECT_GT(Z(i), 1e-12) << i;
  const double owned = SumOverProcesses(static_cast<double>(dirichlet.size()));
  EXPECT_EQ(SumOverProcesses(static_cast<double>(report.zeroDiagonal.size())), m.nodeCount - owned);
}

TEST_P(ConductionStepTest, FieldsOffOnlyMovesTheClock) {
  ConductionContext ctx = Context();
  ctx.fieldsOff = true;
  ctx.dirichletValue = [](std::size_t, int, double) { return 5.0; };
  RunConductionStep(fem, ctx, 2e-6);
  EXPECT_DOUBLE_EQ(fem.currentTime, 2e-6);
  EXPECT_DOUBLE_EQ(fem.timeStep, 2e-6);
  EXPECT_DOUBLE_EQ(fem.assembledTimeStep, 2e-6);
  EXPECT_EQ(fem.stepCounter, 1u);
  EXPECT_EQ(fem.potential, std::vector<double>(static_cast<std::size_t>(m.nodeCount), 1e-100));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConductionStepTest,
                         ::testing::Values(BoxElementKind::hexahedra, BoxElementKind::tetrahedra),
                         [](const auto& info) {
                           return info.param == BoxElementKind::hexahedra ? "Hexahedra"
                                                                          : "Tetrahedra";
                         });

TEST(ConductionSourceFactor, SubStepsShareTheScheduledStep) {
  EXPECT_DOUBLE_EQ(ConductionSourceFactor(true, 1e-3, 10, 1e-6), 100.0);
  EXPECT_EQ(ConductionSourceFactor(false, 1e-3, 10, 1e-6), 1.0);
  EXPECT_EQ(ConductionSourceFactor(true, 1e-3, 0, 1e-6), 1.0);
}

}  // namespace
