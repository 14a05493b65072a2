// The implicit particle scheme's field step: without particles it is the electrostatic solve of
// the conduction step; with a plasma response W and a current J each node's field follows the
// time-centred Ampere law eps0 (E - E0) / dt = -J - W (E + E0) / 2.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "FemTestSupport.h"
#include "fem/ConductionStep.h"
#include "fem/ECSimStep.h"
#include "fem/femCharge.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;
constexpr double thickness = 0.01;  // [m] plate distance along z
constexpr double bias = 100.0;      // [V] at the upper plate

class ECSimStepTest : public ::testing::TestWithParam<BoxElementKind> {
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
      if (Plate(i)) dirichlet.push_back(i);
    }
    SetFieldSolverAtRest(fem, m, me, eps0);
    fem.ecsimMassMatrices.resize(m.elements.size());
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      const std::size_t count = m.elements[e].size() - 1;
      fem.ecsimMassMatrices[e].assign(count * count, 0.0);
    }
  }

  bool Plate(int i) const { return Z(i) < 1e-12 || Z(i) > thickness - 1e-12; }
  double Z(int i) const { return m.nodes[i][2]; }

  ECSimContext Context() {
    ECSimContext ctx(m, m, me, dirichlet, log);
    ctx.dirichletValue = [this](std::size_t, int i, double) {
      return Z(i) > thickness / 2 ? bias : 0.0;
    };
    return ctx;
  }

  // Every process adds an equal share of W = c I on every element, as the particle model's
  // processes each add their own particles.
  void SpreadDiagonalResponse(double c) {
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    for (auto& W : fem.ecsimMassMatrices) {
      const auto count = static_cast<std::size_t>(std::lround(std::sqrt(double(W.size()))));
      for (std::size_t a = 0; a < count; ++a) W[count * a + a] = c / size;
    }
  }

  ComputeLayoutScope layout;
  FemTestProblem m;
  femCharge fem;
  int me = 0;
  std::vector<int> dirichlet;
  std::ostringstream log;
};

TEST_P(ECSimStepTest, WithoutParticleTermsItIsTheConductionStep) {
  // A uniform charge between the plates, strong enough to lift the middle by some 70 V: the ECSim
  // potential solve takes the charge density, the conduction step the same charge as a source
  // over one step.
  const double rho = 5e-5;  // [C/m^3]
  const double dt = 1e-9;
  femCharge conduction = fem;
  ConductionContext cctx(m, m, me, dirichlet, log);
  cctx.dirichletValue = Context().dirichletValue;
  const std::vector<double> rate(m.elements.size(), rho / dt);
  cctx.sources.analytic = &rate;
  RunConductionStep(conduction, cctx, dt);

  const std::vector<double> density(m.nodeCount, rho);
  ECSimContext ctx = Context();
  ctx.nodeChargeDensity = &density;
  ctx.precondition = true;
  const ECSimStepReport report = RunECSimStep(fem, ctx, dt);
  ASSERT_TRUE(report.potentialSolve.Converged());
  EXPECT_DOUBLE_EQ(fem.currentTime, dt);
  for (int i = 0; i < m.nodeCount; ++i) {
    // Both solves stop on a residual that the held rows dominate: the interior agrees to a few
    // parts in 1e9 of the bias.
    EXPECT_NEAR(fem.potential[i], conduction.potential[i], 1e-7 * bias) << i;
    // The field update returned E0, the field of the new potential: at the interior nodes the
    // slope of the slab's parabola, -(bias/d) - rho (d - 2z) / (2 eps0).
    if (Plate(i)) continue;
    EXPECT_NEAR(fem.eField[2][i], fem.eFieldPrevious[2][i], 1e-9 * bias / thickness) << i;
    // On the hexahedra the lumped gradient of the parabola is its exact slope.
    if (GetParam() != BoxElementKind::hexahedra) continue;
    EXPECT_NEAR(fem.eField[0][i], 0.0, 1e-6 * bias / thickness) << i;
    const double exact = -bias / thickness + rho * (2 * Z(i) - thickness) / (2 * eps0);
    EXPECT_NEAR(fem.eField[2][i], exact, 1e-6 * bias / thickness) << i;
  }
}

TEST_P(ECSimStepTest, PlasmaResponseAndCurrentFollowTheCentredAmpereLaw) {
  struct Case {
    double c;  // W = c I on every element
    double j;  // J_z [A/m^2]
    bool precondition;
  };
  const double dt = 1e-10;
  const Case cases[] = {
      {0.0, 0.0, false}, {0.0, 400, true}, {1e-2, 0.0, false}, {1e-2, -300, true}};
  // The x and y components solve for a field of rounding noise: their residual is judged against
  // a right-hand side of that size, which a tolerance near machine precision cannot meet.
  m.Tolerance = 1e-12;
  const femCharge rest = fem;
  for (const Case& k : cases) {
    fem = rest;
    SpreadDiagonalResponse(k.c);
    const std::vector<double> current(m.nodeCount, k.j);
    ECSimContext ctx = Context();
    ctx.nodeCurrent[2] = &current;
    ctx.precondition = k.precondition;
    const ECSimStepReport report = RunECSimStep(fem, ctx, dt);
    for (const SolveResult& r : report.fieldSolves) EXPECT_TRUE(r.Converged());
    for (int i = 0; i < m.nodeCount; ++i) {
      if (Plate(i)) {
        // Held at the field of the potential.
        EXPECT_NEAR(fem.eField[2][i], fem.eFieldPrevious[2][i], 1e-9 * bias / thickness) << i;
        continue;
      }
      const double E0 = fem.eFieldPrevious[2][i];
      const double w = k.c * static_cast<double>(m.nodeElements[i].size());
      const double a = dt * w / (2 * eps0);
      const double expected = (E0 * (1 - a) - dt * k.j / eps0) / (1 + a);
      EXPECT_NEAR(fem.eField[2][i], expected, 1e-8 * std::abs(E0) + 1e-6) << i << " c " << k.c;
      EXPECT_NEAR(fem.eField[0][i], 0.0, 1e-5 * bias / thickness) << i;
    }
  }
}

TEST_P(ECSimStepTest, DiagnosticKeepsThePreviousFieldWithoutHeldRows) {
  fem.eField[0].assign(m.nodeCount, 5.0);
  fem.eField[2].assign(m.nodeCount, -7.0);
  ECSimContext ctx = Context();
  ctx.diagnostic = true;
  RunECSimStep(fem, ctx, 1e-9);
  for (int i = 0; i < m.nodeCount; ++i) {
    EXPECT_NEAR(fem.eField[0][i], 5.0, 1e-9) << i;
    EXPECT_NEAR(fem.eField[2][i], -7.0, 1e-9) << i;
    // The potential is still solved.
    EXPECT_NEAR(fem.potential[i], bias * Z(i) / thickness, 1e-7 * bias) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Elements, ECSimStepTest,
                         ::testing::Values(BoxElementKind::hexahedra, BoxElementKind::tetrahedra));

}  // namespace
