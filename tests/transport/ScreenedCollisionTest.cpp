// Screening functions, cross-section and mean-free-path tables and the classical scattering angle
// of the screened nuclear collisions, against the published universal screening function, the
// Rutherford angle, the classical scattering integral and the two-body energy transfer.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "transport/C2FunctionMembers.h"
#include "transport/InterpolatingFunctions.h"
#include "transport/ScreenedCrossSectionTables.h"
#include "transport/ScreenedScatteringAngle.h"
#include "transport/ScreeningFunctions.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double bohr = 0.529177e-7;  // Bohr radius [mm]

// The universal screening function as published (Ziegler, Biersack, Littmark 1985).
double UniversalZbl(double x) {
  return 0.1818 * std::exp(-3.2 * x) + 0.5099 * std::exp(-0.9423 * x) +
         0.2802 * std::exp(-0.4029 * x) + 0.02817 * std::exp(-0.2016 * x);
}
// The same sum with the program's coefficients.
double ProgramZbl(double x) {
  return 0.1818 * std::exp(-3.2 * x) + 0.5099 * std::exp(-0.9432 * x) +
         0.2802 * std::exp(-0.4028 * x) + 0.0281 * std::exp(-0.2016 * x);
}
double Moliere(double x) {
  return 0.35 * std::exp(-0.3 * x) + 0.55 * std::exp(-1.2 * x) + 0.1 * std::exp(-6.0 * x);
}
double LenzJensen(double x) {
  const double e = std::sqrt(9.67 * x);
  return std::exp(-e) * (1 + e + 0.3344 * e * e + 0.0485 * e * e * e + 0.002647 * std::pow(e, 4));
}

TEST(ScreeningFunctions, TablesFollowTheirScreeningFunctions) {
  struct Case {
    const char* name;
    ScreeningBuilder builder;
    std::function<double(double)> exact;  // of the reduced distance
    double publishedLength;               // [mm] for z1 = z2 = 14
    double tolerance;
  };
  const double zbl = 0.8854 * bohr / (2.0 * std::pow(14.0, 0.23));
  const double firsov = 0.8853 * bohr / std::sqrt(2.0 * std::pow(14.0, 2.0 / 3.0));
  const Case cases[] = {
      // Within 0.2 % of the published function, the coefficients' own difference included.
      {"zbl", ScreeningFunctionZ023, UniversalZbl, zbl, 2e-3},
      {"zbl (program's coefficients)", ScreeningFunctionZ023, ProgramZbl, zbl, 2e-4},
      {"mol", ScreeningFunctionMoliere, Moliere, firsov, 2e-4},
      {"lj", ScreeningFunctionZ23, LenzJensen, firsov, 2e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreeningFunction f = c.builder(14, 14, 200, 5e-6);
    EXPECT_NEAR(f.au / c.publishedLength, 1.0, 5e-4);
    EXPECT_EQ(f.phi->xmin(), 0.0);
    EXPECT_EQ(f.phi->xmax(), 5e-6);
    EXPECT_NEAR(f.phi(0.0), 1.0, 1e-12);
    for (double x = 0.01; x <= 20.0; x += 0.01) {
      ASSERT_NEAR(f.phi(x * f.au) / c.exact(x), 1.0, c.tolerance) << "x = " << x;
    }
  }
  // phi(1) with the program's coefficients against the published function's.
  const ScreeningFunction f = ScreeningFunctionZ023(14, 14, 200, 5e-6);
  EXPECT_NEAR(f.phi(f.au), 0.416223, 2e-6);
  EXPECT_NEAR(UniversalZbl(1.0), 0.416441, 1e-6);
}

TEST(ScreeningFunctions, ConnectedScreeningJoinsLenzJensenToZblSmoothly) {
  const ScreeningFunction zbl = ScreeningFunctionZ023(6, 29, 200, 5e-6);
  const ScreeningFunction lj = ScreeningFunctionZ23(6, 29, 200, 5e-6);
  const ScreeningFunction joined = ConnectedScreeningFunction(6, 29, 200, 5e-6);
  const double d = 0.5 * (zbl.au + lj.au);
  EXPECT_DOUBLE_EQ(joined.au, d);
  EXPECT_EQ(joined.phi(0.1 * d), lj.phi(0.1 * d));
  EXPECT_EQ(joined.phi(2.0 * d), zbl.phi(2.0 * d));
  for (const auto& [r, side] : {std::pair{0.25 * d, &lj}, std::pair{1.5 * d, &zbl}}) {
    double y1 = 0, y2 = 0, j1 = 0, j2 = 0;
    const double y = side->phi->value_at(r, &y1, &y2);
    const double nudge = r == 0.25 * d ? 1.0 + 1e-15 : 1.0;  // the joint belongs to the connector
    const double j = joined.phi->value_at(r * nudge, &j1, &j2);
    EXPECT_NEAR(j, y, 1e-12);
    EXPECT_NEAR(j1 / y1, 1.0, 1e-9);
    EXPECT_NEAR(j2 / y2, 1.0, 1e-6);
  }
}

TEST(ScreenedCrossSections, TableSpansCutOffToJustBelowRestEnergy) {
  const ScreeningFunction f = ScreeningFunctionZ023(1, 14, 200, 5e-6);
  ScreeningRecord record{1, 14, StandardProjectileMass(1), 28.0855, f.au, 1e-5, f.phi};
  const c2_ptr sigma = TabulateScreenedCrossSection(record);
  const double m1c2 = amuEnergy * 1.00794, m2c2 = amuEnergy * 28.0855;
  const double ecm = (2 * m2c2 * 1e-5 / (m1c2 + m2c2)) /
                     (std::sqrt(1 + 2 * m2c2 * 1e-5 / std::pow(m1c2 + m2c2, 2)) + 1);
  const double q = 0.9999 * 4 * 1.00794 * 28.0855 / std::pow(1.00794 + 28.0855, 2);
  const double emin = 1e-5 * (1e-5 / ecm) / q;
  EXPECT_NEAR(sigma->xmin() / emin, 1.0, 1e-14);
  EXPECT_NEAR(sigma->xmax(), std::exp(std::log(emin) + 199.0 / 200.0 * std::log(m1c2 / emin)),
              1e-9 * m1c2);
  EXPECT_LT(sigma->xmax(), m1c2);
  // Above the threshold region the cross section falls with energy.
  double previous = sigma(1e-3);
  for (double e = 2e-3; e < 100.0; e *= 2.0) {
    EXPECT_LT(sigma(e), previous) << e;
    previous = sigma(e);
  }
  EXPECT_EQ(StandardProjectileMass(113), 282.5);
  EXPECT_EQ(StandardProjectileMass(116), 292.0);
  EXPECT_EQ(StandardProjectileMass(117), 2.5 * 117);
}

TEST(ScreenedCrossSections, MeanFreePathCoversTheOverlapOfItsCrossSections) {
  // sigma = 1/E on [1, 100] and 2/E on [10, 1000]: lambda = E / (n1 + 2 n2) on [10, 100].
  const auto power = [](double c, double lo, double hi) {
    auto f = make_c2<log_log_interpolating_function_p>();
    f->init({lo, hi}, {c / lo, c / hi}, true, 0, true, 0);
    return c2_ptr(f);
  };
  const c2_ptr path = TabulateMeanFreePath({power(1, 1, 100), power(2, 10, 1000)}, {3.0, 0.5});
  EXPECT_EQ(path->xmin(), 10.0);
  EXPECT_EQ(path->xmax(), 100.0);
  for (double e : {10.0, 17.0, 55.5, 100.0}) EXPECT_NEAR(path(e), e / 4.0, 1e-9 * e);
  EXPECT_THROW(TabulateMeanFreePath({power(1, 1, 2), power(1, 3, 4)}, {1, 1}), c2_exception);
  EXPECT_THROW(TabulateMeanFreePath({}, {}), c2_exception);
}

// pi - theta by the classical integral: (2 beta / x1) integral_0^1 du / sqrt(g(x1/u)),
// g(x) = 1 - phi(x)/(eps x) - beta^2/x^2, with u = 1 - t^2 to lift the end-point singularity and
// Gauss-Legendre panels.
double ClassicalAlpha(const std::function<double(double)>& phi, double eps, double beta) {
  const auto g = [&](double x) { return 1.0 - phi(x) / (eps * x) - beta * beta / (x * x); };
  double lo = 1e-9, hi = 1e3 + beta;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (g(mid) < 0 ? lo : hi) = mid;
  }
  const double x1 = hi;
  static const double gx[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                               0.9061798459386640};
  static const double gw[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                               0.2369268850561891, 0.2369268850561891};
  const int panels = 4000;
  double sum = 0.0;
  for (int p = 0; p < panels; ++p) {
    const double a = double(p) / panels, b = double(p + 1) / panels;
    for (int k = 0; k < 5; ++k) {
      const double t = 0.5 * (a + b) + 0.5 * (b - a) * gx[k];
      const double u = 1.0 - t * t;
      if (u <= 0.0) continue;
      sum += 0.5 * (b - a) * gw[k] * 2.0 * t / std::sqrt(g(x1 / u));
    }
  }
  return 2.0 * beta / x1 * sum;
}

const auto never = [](double) { return false; };

TEST(ScreenedScatteringAngle, UnscreenedCoulombGivesRutherfordsAngle) {
  ScreenedCoulombAngle solver;
  const c2_ptr one = make_c2<c2_linear_p>(0.0, 1.0, 0.0);
  one->assign_domain(0.0, 5e-6);
  const double au = 1e-8;
  // (Much below eps = 0.1 the unscreened turning point lies beyond the bracket that the estimate,
  // fitted to screened potentials, gives the search.)
  for (double eps : {0.1, 0.3, 2.0, 7.0, 40.0}) {
    for (double beta : {0.05, 0.5, 3.0, 8.0}) {
      const ScatteringSolution s = solver.Solve(one, au, eps, beta, never);
      EXPECT_EQ(s.outcome, ScatteringSolution::Outcome::solved) << eps << " " << beta;
      const double theta = pi - s.alpha;
      EXPECT_NEAR(std::tan(theta / 2) * 2 * eps * beta, 1.0, 1e-5) << eps << " " << beta;
      // The struck nucleus leaves at (pi - theta) / 2 to the incident direction.
      EXPECT_NEAR(std::atan2(s.sinPsi, s.cosPsi), 0.5 * s.alpha, 1e-12);
    }
  }
}

TEST(ScreenedScatteringAngle, ZblAngleFollowsTheClassicalIntegral) {
  ScreenedCoulombAngle solver;
  const ScreeningFunction f = ScreeningFunctionZ023(14, 14, 200, 5e-6);
  for (double eps : {1e-3, 1e-2, 0.1, 1.0, 10.0}) {
    for (double beta : {0.1, 0.5, 1.0, 2.0, 4.0, 8.0}) {
      const ScatteringSolution s = solver.Solve(f.phi, f.au, eps, beta, never);
      ASSERT_EQ(s.outcome, ScatteringSolution::Outcome::solved);
      const double theta = pi - s.alpha, exact = pi - ClassicalAlpha(ProgramZbl, eps, beta);
      EXPECT_NEAR(theta / exact, 1.0, 1e-3) << "eps " << eps << " beta " << beta;
    }
  }
}

// The cross section of collisions that give the struck nucleus at least the cut-off recoil energy,
// against the classical one: the impact parameter b whose centre-of-mass angle, by the scattering
// integral above, is the cut-off angle, and sigma = pi b^2. The cut-off recoil energy is Ec scaled
// by (m1 + m2) / m2, the laboratory energy whose centre-of-mass share is Ec; a recoil of the
// largest transfer 4 m1 m2 / (m1 + m2)^2 E takes T at the angle with sin^2(theta / 2) = T / that.
// The table finds b from the turning point of an approximate relation between the turning point
// and the angle; near the cut-off it stays within about 30 % of the classical value (the ratio is
// 1.13 to 1.16 for p on Si and 0.73 to 0.76 for Si on Si here). Without the potential term of
// b^2 = x0^2 - x0 psi(x0) / eps the table is 5 to 40 times too large there, without the scaling
// of the cut-off 1.3 to 6.5 times. The energies are the table's second, third and fifth, where it
// holds the values it computed.
TEST(ScreenedCrossSections, NearTheCutOffTheCrossSectionFollowsTheClassicalIntegral) {
  struct Pair {
    const char* what;
    int z1, z2;
    double m2;
  };
  const Pair pairs[] = {{"p on Si", 1, 14, 28.0855}, {"Si on Si", 14, 14, 28.0855}};
  const double cutOff = 1e-4;  // Ec [MeV]
  for (const Pair& pair : pairs) {
    const ScreeningFunction f = ScreeningFunctionZ023(pair.z1, pair.z2, 200, 5e-6);
    const double m1 = StandardProjectileMass(pair.z1), m2 = pair.m2;
    const c2_ptr sigma = TabulateScreenedCrossSection(
        ScreeningRecord{double(pair.z1), double(pair.z2), m1, m2, f.au, cutOff, f.phi});
    const double coulombAtAu = pair.z1 * pair.z2 * 1.4399645470586227e-12 / f.au;  // [MeV]
    const double ratioStep = std::pow(amuEnergy * m1 / sigma->xmin(), 1.0 / 200);
    for (const int node : {1, 2, 4}) {
      const double E = sigma->xmin() * std::pow(ratioStep, node);
      SCOPED_TRACE(std::string(pair.what) + ", E = " + std::to_string(E) + " MeV");
      const double largestRecoil = 4 * m1 * m2 / ((m1 + m2) * (m1 + m2)) * E;
      const double recoilCutOff = cutOff * (m1 + m2) / m2;
      const double thetaC = 2 * std::asin(std::sqrt(recoilCutOff / largestRecoil));
      const double eps = E * m2 / (m1 + m2) / coulombAtAu;
      // The angle falls as the impact parameter grows.
      double lo = 1e-6, hi = 50.0;
      for (int i = 0; i < 40; ++i) {
        const double beta = std::sqrt(lo * hi);
        (pi - ClassicalAlpha(ProgramZbl, eps, beta) > thetaC ? lo : hi) = beta;
      }
      const double ratio = sigma(E) / (pi * f.au * f.au * lo * hi);
      EXPECT_GT(ratio, 0.7);
      EXPECT_LT(ratio, 1.2);
    }
  }
}

TEST(ScreenedScatteringAngle, HeadOnNuclearAndFailedCollisions) {
  ScreenedCoulombAngle solver;
  const ScreeningFunction f = ScreeningFunctionZ023(1, 14, 200, 5e-6);
  // Head-on: straight back in the centre of mass, the struck nucleus straight ahead.
  for (double eps : {1e-3, 1.0, 100.0}) {
    const ScatteringSolution s = solver.Solve(f.phi, f.au, eps, 0.0, never);
    EXPECT_EQ(s.outcome, ScatteringSolution::Outcome::solved);
    EXPECT_EQ(s.cosPsi, 1.0);
  }
  // At eps >= 5 the nuclei are asked about at the estimate; head-on it is au/eps.
  double asked = -1;
  const auto touching = [&](double distance) {
    asked = distance;
    return true;
  };
  EXPECT_EQ(solver.Solve(f.phi, f.au, 50.0, 0.0, touching).outcome,
            ScatteringSolution::Outcome::nuclearCollision);
  EXPECT_NEAR(asked, f.au / 50.0, 1e-15 * f.au);
  asked = -1;
  EXPECT_EQ(solver.Solve(f.phi, f.au, 4.9, 0.0, touching).outcome,
            ScatteringSolution::Outcome::solved);
  EXPECT_EQ(asked, -1);
  // A screening function too short to reach the turning point: no root, the search reported.
  const c2_ptr shortPhi = make_c2<c2_linear_p>(0.0, 1.0, 0.0);
  shortPhi->assign_domain(0.0, 1e-10);
  const ScatteringSolution s = solver.Solve(shortPhi, f.au, 1.0, 2.0, never);
  EXPECT_EQ(s.outcome, ScatteringSolution::Outcome::rootNotFound);
  EXPECT_EQ(s.xmax, 1e-10);
  EXPECT_NEAR(s.target, 4.0 * f.au * f.au, 1e-30);
  // The solver is ready for the next collision.
  EXPECT_EQ(solver.Solve(f.phi, f.au, 1.0, 2.0, never).outcome,
            ScatteringSolution::Outcome::solved);
}

}  // namespace

namespace {

// The largest energy a projectile of rest energy m and kinetic energy e gives a nucleus of rest
// energy M at rest, exactly: 2 M p^2 / (m^2 + M^2 + 2 M (e + m)).
double ExactMaximumTransfer(double e, double m, double bigM) {
  const double p2 = e * e + 2 * e * m;
  return 2 * bigM * p2 / (m * m + bigM * bigM + 2 * bigM * (e + m));
}

TEST(ScreenedCollisionEnergy, HeadOnTransferMatchesTwoBodyKinematics) {
  const double proton = 938.27208816, a1 = proton / amuEnergy, a2 = 28.0;
  // Non-relativistic maximum 4 m M E / (m + M)^2, up to 1 MeV per nucleon.
  for (double e : {1e-4, 1e-2, 0.1, 1.0}) {
    const RecoilTransfer t = RecoilEnergy(e, proton, a1, a2, 1.0);
    EXPECT_NEAR(t.energy / (4 * a1 * a2 * e / std::pow(a1 + a2, 2)), 1.0, 2e-3) << e;
  }
  // 10 MeV protons on silicon: within 1 % of the exact relativistic maximum.
  EXPECT_NEAR(RecoilEnergy(10.0, proton, a1, a2, 1.0).energy /
                  ExactMaximumTransfer(10.0, proton, a2 * amuEnergy),
              1.0, 0.01);
  // At 500 MeV the weighted mass overshoots the exact maximum by about a fifth.
  const double ratio = RecoilEnergy(500.0, proton, a1, a2, 1.0).energy /
                       ExactMaximumTransfer(500.0, proton, a2 * amuEnergy);
  EXPECT_GT(ratio, 1.18);
  EXPECT_LT(ratio, 1.23);
  // Glancing: nothing transferred.
  EXPECT_EQ(RecoilEnergy(1.0, proton, a1, a2, 0.0).energy, 0.0);
}

}  // namespace
