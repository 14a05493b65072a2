// The plain pieces of the component step: the backward-differentiation weights, the wall normal
// and the tangential target of a Normal wall, the source limit, the relaxation of the components
// of a node, and the collective verdict on unscaled diagonals.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <vector>

#include "core/MeshArrays.h"
#include "fluid/FluidAssembly.h"
#include "fluid/FluidDebye.h"
#include "fluid/FluidStepKernels.h"
#include "support/MpiTestSupport.h"

namespace {

double Dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A BDF step of order k is exact for polynomials of degree k: y(n+1) - sum w_j y(n-j) equals
// beta dt y'(n+1) for y = t^k.
TEST(BdfStep, IsExactForPolynomialsOfItsOrder) {
  const double dt = 0.3;
  for (int order = 1; order <= 4; ++order) {
    const int degree = std::min(order, 3);
    const BdfWeights bdf = BdfStep(order);
    const auto y = [&](double t) { return std::pow(t, degree); };
    const double t1 = 2.0;  // the new time level
    double lhs = y(t1);
    for (int j = 0; j < 3; ++j) lhs -= bdf.weights[j] * y(t1 - (j + 1) * dt);
    const double slope = degree * std::pow(t1, degree - 1);
    EXPECT_NEAR(lhs, bdf.beta * dt * slope, 1e-12) << "order " << order;
  }
}

TEST(NormalWall, TheTargetKeepsTheSpeedAlongTheWall) {
  const Vector3 n{0.0, 0.0, 1.0};
  struct Case {
    const char* name;
    Vector3 u, expected;
  };
  const Case cases[] = {{"into the wall", {0.0, 0.0, -2.0}, {0.0, 0.0, 0.0}},
                        {"at rest", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
                        {"along the wall", {1.0, -2.0, 0.0}, {1.0, -2.0, 0.0}},
                        {"at 45 degrees", {3.0, 0.0, 3.0}, {3.0 * std::sqrt(2.0), 0.0, 0.0}},
                        {"away from it", {0.0, 1.0, 1.0}, {0.0, std::sqrt(2.0), 0.0}}};
  for (const Case& c : cases) {
    for (const double sign : {1.0, -1.0}) {
      const Vector3 t = TangentialTarget(c.u, {sign * n[0], sign * n[1], sign * n[2]});
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(t[a], c.expected[a], 1e-12) << c.name << " " << a;
    }
  }
  // Any direction: the target lies in the wall and has the flow's speed.
  const Vector3 wall = PlaneNormal({0, 0, 0}, {1, 2, 0}, {0, 1, 3});
  const Vector3 u{0.3, -1.2, 2.5};
  const Vector3 t = TangentialTarget(u, wall);
  EXPECT_NEAR(Dot(t, wall), 0.0, 1e-12);
  EXPECT_NEAR(Dot(t, t), Dot(u, u), 1e-12);
}

// The wall normal of a quadrilateral face from any three of its corners.
TEST(NormalWall, AnyThreeCornersOfAFaceGiveItsNormal) {
  const Vector3 corners[] = {{0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 1}};
  for (int skip = 0; skip < 4; ++skip) {
    std::vector<Vector3> three;
    for (int k = 0; k < 4; ++k) {
      if (k != skip) three.push_back(corners[k]);
    }
    const Vector3 n = PlaneNormal(three[0], three[1], three[2]);
    EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-15);
    EXPECT_NEAR(n[0], 0.0, 1e-15);
    EXPECT_NEAR(n[1], 0.0, 1e-15);
  }
}

TEST(SourceLimit, ANegativeSourceTakesAtMostHalfInACycle) {
  const double T = 400.0;
  const double cycle = 2.0;
  EXPECT_DOUBLE_EQ(LimitedSourceRate(-T / cycle, T, cycle), -0.5 * T / cycle);
  EXPECT_DOUBLE_EQ(LimitedSourceRate(-0.1 * T / cycle, T, cycle), -0.1 * T / cycle);
  EXPECT_DOUBLE_EQ(LimitedSourceRate(50.0 * T / cycle, T, cycle), 50.0 * T / cycle);
}

TEST(Mixing, TheFractionGrowsWithTheStepUpToATenth) {
  EXPECT_EQ(MixingFraction(0.0, 1.0, 1e-4), 0.0);  // no particles: nothing relaxes
  EXPECT_LT(MixingFraction(-1e10, 1.0, 1e-4), 0.0);
  EXPECT_LT(MixingFraction(std::nan(""), 1.0, 1e-4), 0.0);
  EXPECT_EQ(MixingFraction(1e20, 1e6, 1e-4), 0.1);
  const double small = MixingFraction(1e12, 1e-9, 1e-4);
  EXPECT_GT(small, 0.0);
  EXPECT_NEAR(MixingFraction(1e12, 2e-9, 1e-4), 2.0 * small, 1e-12 * small);
}

// Temperatures relax without overshooting their mass-weighted mean, which stays.
TEST(Mixing, TemperaturesKeepTheirMassWeightedMean) {
  struct Case {
    const char* name;
    std::vector<double> density, T;
    double q;
    std::vector<double> expected;  // empty: only the mean is checked
  };
  const Case cases[] = {
      {"one component", {1e-12}, {500.0}, 0.1, {500.0}},
      {"equal temperatures", {1e-12, 3e-12}, {700.0, 700.0}, 0.1, {700.0, 700.0}},
      {"a tenth of the way", {2e-12, 2e-12}, {100.0, 300.0}, 0.1, {110.0, 290.0}},
      {"no positive density: the plain mean", {0.0, -1e-12}, {100.0, 300.0}, 0.1, {110.0, 290.0}},
      {"three unequal", {1e-12, 5e-12, 2.5e-13}, {3000.0, 300.0, 12000.0}, 0.07, {}}};
  for (const Case& c : cases) {
    std::vector<double> T = c.T;
    std::vector<double> w(T.size());
    ASSERT_EQ(MixTemperatures(c.density, T, c.q, w), MixOutcome::mixed) << c.name;
    double before = 0.0, after = 0.0;
    for (std::size_t k = 0; k < T.size(); ++k) {
      before += w[k] * c.T[k];
      after += w[k] * T[k];
    }
    EXPECT_NEAR(after, before, 1e-12 * before) << c.name;
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_NEAR(T[k], c.expected[k], 1e-9) << c.name << " " << k;
    }
    for (std::size_t k = 0; k < T.size(); ++k) {
      EXPECT_LE(std::abs(T[k] - before), std::abs(c.T[k] - before) + 1e-9) << c.name << " " << k;
    }
  }
  // Nothing to scale by: the temperatures stay as they were.
  std::vector<double> zero{0.0, 0.0};
  std::vector<double> w(2);
  EXPECT_EQ(MixTemperatures(std::vector<double>{1e-12, 1e-12}, zero, 0.1, w),
            MixOutcome::undefined);
  EXPECT_EQ(zero, (std::vector<double>{0.0, 0.0}));
}

TEST(Mixing, VelocitiesKeepTheMomentumDensity) {
  const std::vector<double> density{1e-12, 4e-12, 2e-13};
  std::vector<double> w(3);
  std::vector<double> T{1.0, 1.0, 1.0};
  ASSERT_EQ(MixTemperatures(density, T, 0.1, w), MixOutcome::mixed);
  std::vector<double> v{30.0, -2.0, 400.0};
  double before = 0.0;
  for (std::size_t k = 0; k < 3; ++k) before += density[k] * v[k];
  ASSERT_EQ(MixVelocities(density, v, 0.1, w), MixOutcome::mixed);
  double after = 0.0;
  for (std::size_t k = 0; k < 3; ++k) after += density[k] * v[k];
  EXPECT_NEAR(after, before, 1e-14 * std::abs(before));
  EXPECT_LT(v[2], 400.0);
  // No momentum on the axis: nothing to share.
  std::vector<double> still{1.0, -0.25, 0.0};
  EXPECT_EQ(MixVelocities(std::vector<double>{1e-12, 4e-12, 0.0}, still, 0.1, w),
            MixOutcome::unchanged);
  EXPECT_EQ(still, (std::vector<double>{1.0, -0.25, 0.0}));
}

// Every process learns the smallest node any process could not scale.
TEST(DiagonalScaling, TheUnscaledNodeIsKnownEverywhere) {
  ParallelProblem problem;
  problem.problemComm = MPI_COMM_WORLD;
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  EXPECT_EQ(FirstUnscaledNode(problem, {}), -1);
  // The last process holds two such rows.
  const std::vector<int> rows = rank == size - 1 ? std::vector<int>{40, 7} : std::vector<int>{};
  EXPECT_EQ(FirstUnscaledNode(problem, rows), 7);
}

// The screening term of a species of charge Z e is n Z^2 e^2 / (eps0 k T) (CODATA values), for
// ions of every charge number and for electrons.
TEST(DebyeTerm, CarriesTheSquareOfTheChargeNumber) {
  MeshArrays mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.elements = {{0, 1, 2, 3, 0}};
  const double eps0 = 8.8541878128e-12, e = 1.602176634e-19, k = 1.380649e-23;
  const double T = 23209.0;  // [K] 2 eV
  const double n = 3e13;     // [m^-3]
  const double mass = 1.6726e-27;
  for (const double Z : {1.0, -1.0, 2.0, 3.0}) {
    std::vector<double> term;
    ElementDebyeTerms(mesh, {std::vector<double>(4, T)}, {std::vector<double>(4, n * mass)}, {mass},
                      {Z}, term);
    const double expected = n * Z * Z * e * e / (eps0 * k * T);
    ASSERT_EQ(term.size(), 1u);
    // The model's lambda_D rounds the formulary's 743.4 cm to 743 cm.
    EXPECT_NEAR(term[0], expected, 2e-3 * expected) << "Z = " << Z;
  }
}

}  // namespace
