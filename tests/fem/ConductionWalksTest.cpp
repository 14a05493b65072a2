// The conduction step's row walks against their definition: every term a pass over the walk
// (owned node i, element e of i, node j of e) with the single coefficient reads, added to its row
// in walk order. The walks read each row's coefficients at once (and on tetrahedra the element
// nodes from the coefficient lists), which must give the same sums bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "FemTestSupport.h"
#include "fem/ConductionStep.h"
#include "fem/OwnedWalk.h"

namespace {

class ConductionWalksTest : public ::testing::TestWithParam<BoxElementKind> {
protected:
  void SetUp() override {
    BuildPartitionedBox(m, {.cells = {4, 3, 3}, .size = {0.004, 0.003, 0.002}, .kind = GetParam()});
    me = ParallelProblem::Me();
    const auto n = static_cast<std::size_t>(m.nodeCount);
    // Values that vary from node to node and element to element, so that a term taken from the
    // wrong node, element or coefficient changes the sums.
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i);
      phi.push_back(100.0 * std::sin(0.37 * x) + 3.0);
      scale.push_back(1.0 + 0.01 * std::cos(1.3 * x));
      nodeMass.push_back(1e-10 * (2.0 + std::sin(0.71 * x)));
      nodeCharge.push_back(1e-6 * std::cos(0.21 * x));
    }
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      const double x = static_cast<double>(e);
      permittivity.push_back(2.66e-11 * (1.0 + 0.5 * std::sin(x)));
      analytic.push_back(1e-3 * (1.0 + std::cos(0.3 * x)));
      coupled.push_back(e % 3 == 0 ? 1.0 : 0.0);
      deposit.push_back(1e-4 * (2.0 + std::sin(0.9 * x)));
      pic.push_back(e % 2 == 0 ? 1.0 : 0.0);
    }
  }

  ComputeLayoutScope layout;
  FemTestProblem m;
  int me = 0;
  std::vector<double> phi, scale, nodeMass, nodeCharge, previousCharge;
  std::vector<double> permittivity, analytic, coupled, deposit, pic;
};

TEST_P(ConductionWalksTest, VolumeTermsAreEachPassOfTheWalkInOrder) {
  const auto n = static_cast<std::size_t>(m.nodeCount);
  previousCharge.assign(n, 0.0);
  ConductionSources sources;
  sources.analytic = &analytic;
  sources.coupledSource = &coupled;
  sources.elementChargeDensity = &deposit;
  sources.picSource = &pic;
  sources.nodeChargeDensity = &nodeCharge;
  sources.nodeChargeDensityPrevious = &previousCharge;
  const double dt = 0.25, beta = 0.8;
  std::vector<double> rhs(n, 0.0);
  const double injected =
      AddVolumeTerms(m, m, me, scale, permittivity, phi, sources, dt, beta, rhs);

  const ElementCoefficients& C = m.coefficients;
  std::vector<double> expected(n, 0.0);
  double expectedInjected = 0.0;
  const auto pass = [&](auto&& term) {
    WalkOwnedEntries(m, m, me, [&](int i, int e, int j, std::size_t k) {
      expected[static_cast<std::size_t>(i)] += scale[i] * term(e, j, k);
    });
  };
  pass([&](int e, int, std::size_t k) { return beta * dt * C.Mass(k) * analytic[e]; });
  WalkOwnedEntries(m, m, me, [&](int, int e, int, std::size_t k) {
    expectedInjected += beta * dt * C.Mass(k) * analytic[e];
  });
  pass([&](int e, int j, std::size_t k) { return permittivity[e] * C.Stiffness(k) * phi[j]; });
  pass([&](int e, int j, std::size_t k) {
    return beta * C.Mass(k) * pic[e] * 1.0 * (nodeCharge[j] - previousCharge[j]);
  });
  pass([&](int e, int, std::size_t k) { return beta * dt * C.Mass(k) * coupled[e] * deposit[e]; });

  EXPECT_EQ(injected, expectedInjected);
  for (const int i : m.ownedNodes[me]) EXPECT_EQ(rhs[i], expected[i]) << "node " << i;
}

TEST_P(ConductionWalksTest, GradientRowsAreTheWalksTermsInOrder) {
  const auto n = static_cast<std::size_t>(m.nodeCount);
  // Start values as a caller might leave them: the terms are subtracted from what is there.
  std::vector<std::vector<double>> g(3, std::vector<double>(n, 0.5));
  std::vector<double> L(n, -0.25);
  auto expectedG = g;
  auto expectedL = L;
  AddGradientRows(m, m, me, phi, scale, nodeMass, g, L);

  const ElementCoefficients& C = m.coefficients;
  WalkOwnedEntries(m, m, me, [&](int i, int, int j, std::size_t k) {
    for (int d = 0; d < 3; ++d) expectedG[d][i] -= C.ShapeGrad(d, k) * scale[i] * phi[j];
    expectedL[i] -= C.Stiffness(k) * phi[j] / nodeMass[i];
  });
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t d = 0; d < 3; ++d) EXPECT_EQ(g[d][i], expectedG[d][i]) << d << " " << i;
    EXPECT_EQ(L[i], expectedL[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConductionWalksTest,
                         ::testing::Values(BoxElementKind::tetrahedra, BoxElementKind::mixed,
                                           BoxElementKind::hexahedra),
                         [](const auto& info) {
                           switch (info.param) {
                             case BoxElementKind::tetrahedra:
                               return "Tetrahedra";
                             case BoxElementKind::mixed:
                               return "Mixed";
                             default:
                               return "Hexahedra";
                           }
                         });

}  // namespace
