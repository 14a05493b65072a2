// The full-wave conduction step on a generated box between two plates (z = 0 at 0 V, z = top at
// 100 V): the vector potential against cases worked out by hand, the conductivity clamp and the
// held vector-boundary components.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FemTestSupport.h"
#include "fem/ConductionStep.h"
#include "fem/FemAssembly.h"
#include "fem/VectorPotential.h"
#include "fem/femCharge.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;
constexpr double height = 0.008;  // [m] plate distance along z
constexpr double permittivity = 3.0 * eps0;

class FullWaveStep : public ::testing::Test {
protected:
  void SetUp() override {
    BoxMeshSpec spec;
    spec.cells = {2, 2, 4};
    spec.size = {0.004, 0.004, height};
    spec.kind = BoxElementKind::tetrahedra;
    BuildPartitionedBox(m, spec);
    me = ParallelProblem::Me();
    m.Tolerance = 1e-14;
    m.MaxIter = 1000;
    for (const int i : m.ownedNodes[me]) {
      if (Bottom(i) || Top(i)) dirichlet.push_back(i);
    }
    ResetFem();
  }

  // A field solver at rest on the mesh, as its set-up leaves it.
  void ResetFem() {
    fem = femCharge{};
    SetFieldSolverAtRest(fem, m, me, permittivity);
  }

  bool Bottom(int i) const { return m.nodes[i][2] < 1e-12; }
  bool Top(int i) const { return m.nodes[i][2] > height - 1e-12; }

  // One conduction step between the plates; in full-wave mode the vector potential follows.
  ConductionStepReport Step(double dt, bool fullWave = true) {
    ConductionContext ctx(m, m, me, dirichlet, log);
    ctx.fullWave = fullWave;
    ctx.dirichletValue = [&](std::size_t, int i, double) { return Top(i) ? 100.0 : 0.0; };
    ctx.fullWaveFields = [&](double step, bool changed) {
      VectorPotentialContext vp(m, m, me, log);
      vp.axes = axes;
      vectorReport = RunVectorPotentialStep(fem, vp, step, changed);
    };
    return RunConductionStep(fem, ctx, dt);
  }

  double MaxAbs(const std::vector<double>& v) const {
    double x = 0.0;
    for (const double a : v) x = std::max(x, std::abs(a));
    return x;
  }

  ComputeLayoutScope layout;
  FemTestProblem m;
  femCharge fem;
  int me = 0;
  std::vector<int> dirichlet;
  std::ostringstream log;
  VectorBoundaryAxes axes{nullptr, nullptr, nullptr};
  VectorPotentialReport vectorReport;
};

TEST_F(FullWaveStep, AnUnchangedPotentialWithoutSourcesKeepsAZeroAndEIsTheGradientField) {
  Step(1e-9, false);  // the quasi-static field between the plates
  fem.rebuildMatrices = true;
  Step(1e-9);
  ASSERT_TRUE(vectorReport.assembled);
  for (const auto& solve : vectorReport.solves) EXPECT_TRUE(solve.Converged());
  const double field = 100.0 / height;
  for (int c = 0; c < 3; ++c) {
    // A moves only by the rounding of the repeated potential solve (its natural size is E dt).
    EXPECT_LT(MaxAbs(fem.vectorPotential[c]), 1e-12 * field * 1e-9) << c;
    for (int i = 0; i < m.nodeCount; ++i) {
      EXPECT_NEAR(fem.eField[c][i], fem.fieldBlock[c][i], 1e-9 * field) << c << " " << i;
      EXPECT_NEAR(fem.bField[c][i], 0.0, 1e-15) << c << " " << i;
    }
  }
  EXPECT_NEAR(fem.eField[2][0], -field, 1e-6 * field);
  EXPECT_FALSE(fem.rebuildMatrices);
  EXPECT_EQ(fem.conductivityClampRatio, 1.0);
  const std::string text = log.str();
  const auto a1 = text.find("\nStarting ASolver: 1\n");
  const auto a2 = text.find("\nStarting ASolver: 2\n");
  const auto a3 = text.find("\nStarting ASolver: 3\n");
  ASSERT_NE(a3, std::string::npos);
  EXPECT_LT(text.rfind("Starting Grad Solver 3"), a1);
  EXPECT_LT(a1, a2);
  EXPECT_LT(a2, a3);
}

TEST_F(FullWaveStep, ASuddenlyAppliedFieldIsCancelledByInductionInTheFirstStep) {
  // From rest, eps (A - 0) = eps dt (E_phi - 0) for a uniform E_phi (the stiffness of a uniform A
  // is zero), so A = dt E_phi and E = E_phi - A / dt = 0; B = curl A = 0.
  const double dt = 1e-12;
  Step(dt);
  const double field = 100.0 / height;
  for (int i = 0; i < m.nodeCount; ++i) {
    EXPECT_NEAR(fem.vectorPotential[2][i], -field * dt, 1e-6 * field * dt) << i;
    EXPECT_NEAR(fem.eField[2][i], 0.0, 1e-5 * field) << i;
    EXPECT_NEAR(fem.fieldBlock[2][i], -field, 1e-6 * field) << i;
  }
  for (int c = 0; c < 3; ++c) EXPECT_LT(MaxAbs(fem.bField[c]), 1e-6 * field * dt / height) << c;
  // The next step of the same size reuses the matrices and shifts the history of A.
  const std::vector<double> first = fem.vectorPotential[2];
  Step(dt);
  EXPECT_FALSE(vectorReport.assembled);
  EXPECT_EQ(fem.vectorPotentialPrevious[2], first);
}

// The top plate's nodes carry an entry of "Vector Boundary X"; the clamp cases run with a Regular
// one.
class FullWaveWithVectorBoundary : public FullWaveStep {
protected:
  void SetUp() override {
    FullWaveStep::SetUp();
    nodeEntry.assign(static_cast<std::size_t>(m.nodeCount), -1);
    for (int i = 0; i < m.nodeCount; ++i) {
      if (Top(i)) nodeEntry[i] = 0;
    }
    axes[0] = &axisX;
  }

  std::vector<DeckCondition> conditions{{"Regular", 1e-9}};
  std::vector<TimeTable> tables{TimeTable{}};
  std::vector<int> nodeEntry;
  VectorBoundaryAxis axisX{conditions, tables, nodeEntry};
};

struct ClampCase {
  const char* name;
  std::vector<double> sigmaOverLimit;  // element 0's conductivity in units of dt / eps, per step
  std::vector<double> ratio;           // the clamp ratio after each step
};

class ConductivityClamp : public FullWaveWithVectorBoundary,
                          public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ConductivityClamp, TheRatioFollowsTheLargestClampedConductivityAndNeverFalls) {
  const double dt = 1e-12;
  const double limit = dt / permittivity;
  const ClampCase& c = GetParam();
  for (std::size_t s = 0; s < c.sigmaOverLimit.size(); ++s) {
    fem.elementConductivity[0] = c.sigmaOverLimit[s] * limit;
    fem.conductivityChanged = true;
    Step(dt);
    // The same on every process, whichever holds element 0's rows.
    EXPECT_NEAR(fem.conductivityClampRatio, c.ratio[s], 1e-12 * c.ratio[s]) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConductivityClamp,
    ::testing::Values(ClampCase{"AllBelowTheLimit", {0.5, 0.9}, {1.0, 1.0}},
                      ClampCase{"OneElementAbove", {3.0}, {3.0}},
                      ClampCase{"RisesWithTheConductivity", {2.0, 5.0}, {2.0, 5.0}},
                      ClampCase{"KeptWhenTheConductivityFalls", {4.0, 0.0, 2.0}, {4.0, 4.0, 4.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FullWaveStep, BIsScaledByTheClampRatioWhileAIsThatOfTheClampedConductivity) {
  // A static history A = alpha z x (B_y = alpha) carries over a short step: the matrix and the
  // right-hand side share (eps + sigma' dt) M, and the stiffness of the linear field is zero in
  // the interior and small at the faces for dt^2 / mu0 << eps h^2.
  const double dt = 1e-14;
  const double limit = dt / permittivity;
  const double alpha = 1e-3;  // [T]
  auto run = [&](double sigma) {
    ResetFem();
    for (int i = 0; i < m.nodeCount; ++i) fem.vectorPotential[0][i] = alpha * m.nodes[i][2];
    fem.vectorPotentialPrevious = fem.vectorPotential;
    fem.elementConductivity.assign(m.elements.size(), sigma);
    Step(dt);
    return std::make_pair(fem.vectorPotential, fem.bField);
  };
  // Conductivities of 2 and 4 times the limit both enter as the limit: A is the same, B differs
  // by the ratio.
  const auto [a2, b2] = run(2.0 * limit);
  EXPECT_DOUBLE_EQ(fem.conductivityClampRatio, 2.0);
  const auto [a4, b4] = run(4.0 * limit);
  EXPECT_DOUBLE_EQ(fem.conductivityClampRatio, 4.0);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < m.nodeCount; ++i) {
      EXPECT_NEAR(a4[c][i], a2[c][i], 1e-9 * alpha * height) << c << " " << i;
      EXPECT_NEAR(b4[c][i], 2.0 * b2[c][i], 1e-9 * alpha) << c << " " << i;
    }
  }
  // All conductivities below the limit: B is the lumped curl of A itself.
  run(0.5 * limit);
  EXPECT_EQ(fem.conductivityClampRatio, 1.0);
  for (int i = 0; i < m.nodeCount; ++i) {
    EXPECT_NEAR(fem.bField[1][i], alpha, 1e-3 * alpha) << i;
    EXPECT_NEAR(fem.bField[0][i], 0.0, 1e-3 * alpha) << i;
    EXPECT_NEAR(fem.bField[2][i], 0.0, 1e-3 * alpha) << i;
  }
}

struct HeldCase {
  const char* name;
  DeckCondition condition;
  TimeTable table;
  bool held;
  double value;  // the held x component
};

class HeldComponent : public FullWaveWithVectorBoundary,
                      public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldComponent, ARegularOrBoundFileEntryHoldsItsComponentAndANullEntryKeepsItsRow) {
  const HeldCase& c = GetParam();
  conditions = {c.condition};
  tables = {c.table};
  const double dt = 1e-12;
  Step(dt);
  for (const auto& solve : vectorReport.solves) EXPECT_TRUE(solve.Converged());
  int topNodes = 0;
  for (const int i : m.ownedNodes[me]) {
    if (!Top(i)) continue;
    ++topNodes;
    const int neighbour =
        m.nodeNeighbours[i].front() == i ? m.nodeNeighbours[i].back() : m.nodeNeighbours[i].front();
    if (c.held) {
      EXPECT_NEAR(fem.vectorPotential[0][i], c.value, 1e-9 * c.value) << i;
      EXPECT_EQ(fem.vectorPotentialMatrices[0].Get(i, i), 1.0) << i;
      EXPECT_EQ(fem.vectorPotentialMatrices[0].Get(i, neighbour), 0.0) << i;
    } else {
      EXPECT_NE(fem.vectorPotentialMatrices[0].Get(i, neighbour), 0.0) << i;
    }
    // Only the x component is held.
    EXPECT_NE(fem.vectorPotentialMatrices[1].Get(i, neighbour), 0.0) << i;
    EXPECT_NE(fem.vectorPotentialMatrices[2].Get(i, neighbour), 0.0) << i;
  }
  EXPECT_GT(SumOverProcesses(topNodes), 0.0);
  // Without a held value nothing drives A_x: it stays negligible against A_z (about E dt).
  if (!c.held) {
    EXPECT_LT(MaxAbs(fem.vectorPotential[0]), 1e-6 * 100.0 / height * dt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldComponent,
    ::testing::Values(HeldCase{"Regular", {"Regular", 2.5e-9}, {}, true, 2.5e-9},
                      // The step ends at t = 1e-12: half way along the table's first interval.
                      HeldCase{
                          "BoundFile", {"BoundFile", 0.0}, {{0.0, 0.0}, {2e-12, 4e-9}}, true, 2e-9},
                      HeldCase{"Null", {"Null", 0.0}, {}, false, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatricesOutOfDate, AChangedStepSizeOrConductivityOrAnUnknownStepSize) {
  EXPECT_FALSE(MatricesOutOfDate(1e-3, 1e-3, false));
  EXPECT_TRUE(MatricesOutOfDate(2e-3, 1e-3, false));
  EXPECT_TRUE(MatricesOutOfDate(1e-3, 1e-3, true));
  EXPECT_TRUE(MatricesOutOfDate(1e-3, std::nan(""), false));
}

}  // namespace
