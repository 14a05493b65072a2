// The space-charge step against plasma physics: Boltzmann electrons over a uniform ion background
// screen a biased plate over the Debye length lambda_D = sqrt(eps0 kT / (n e^2)); the surface
// potential limiter; and the plasma-source formulas at the points where their branches meet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "FemTestSupport.h"
#include "fem/PlasmaSources.h"
#include "fem/SpaceChargeStep.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;
constexpr double e = 1.60217662e-19;

PlasmaEnvironment Environment(int species, double density, double temperature) {
  PlasmaEnvironment p;
  p.species = species;
  p.density = density;
  p.temperature = temperature;
  p.massMultiplier = 1.0;
  p.chargeMultiplier = 1.0;
  return p;
}

// A column of `Cells()` hexahedra (or tetrahedra) along z, the plate at z = 0 held at `bias` and
// the far end, `Debyes()` Debye lengths away, at 0 V; the sides carry no flux. Ions and electrons
// of density n, electrons of temperature T. The barometric source of the deck is evaluated through
// the volume-source path the run uses, bound to the arrays as the run binds them.
class BoltzmannScreening : public ::testing::TestWithParam<BoxElementKind> {
protected:
  static constexpr double n = 1e12;  // [m^-3]
  static constexpr double T = 1.0;   // [eV]

  virtual int Cells() const { return 48; }
  virtual double Debyes() const { return 6.0; }
  double Lambda() const { return std::sqrt(eps0 * T / (n * e)); }
  double Length() const { return Debyes() * Lambda(); }

  void SetUp() override {
    BoxMeshSpec spec;
    const int cells = Cells();
    spec.cells = {1, 1, cells};
    const double h = Length() / cells;
    spec.size = {h, h, Length()};
    spec.kind = GetParam();
    BuildPartitionedBox(m, spec);
    me = ParallelProblem::Me();
    m.Tolerance = 1e-14;
    m.MaxIter = 4000;
    for (int i = 0; i < m.nodeCount; ++i) {
      if (End(i)) m.boundaryNodeSet.insert(i);
    }
    SetFieldSolverAtRest(fem, m, me, eps0);
    environments = {Environment(2, n, 0.1), Environment(1, n, T)};
    deck.volumeSources = {{"PIC_Barometric", 1.0}};
    deck.volumeSourceTables.resize(1);
    deck.bodies = {{1, 1}};
    deck.barometricHistoryWeights = {1.0, 0.0, 0.0};
    state.surfaceChargingOn = true;
    state.scheduledTimeStep = 1.0;
  }

  bool End(int i) const {
    const double z = m.nodes[i][2];
    return z < 1e-12 || z > Length() * (1 - 1e-9);
  }

  SpaceChargeContext Context(double bias) {
    SpaceChargeContext ctx(m, m, me, log);
    // The diagonal scaling of a run's default "Precondition": without it the held rows' unit
    // entries swamp the interior rows, whose entries are of order eps0 h.
    ctx.precondition = true;
    ctx.slope = &arrays.barometricSlope[0];
    ctx.updatePlasmaSources = [this] {
      UpdateBarometricNodes(environments, {}, 0.0, fem.potential, {}, arrays);
      BindSpaceChargeArrays(state, arrays);
    };
    ctx.sourceValue = [this](int node, int element, double t) {
      return VolumeSourceValue(deck, m, state, node, element, t);
    };
    ctx.fixedRow = [this](int i) { return End(i); };
    ctx.boundaryPotential = [this, bias](int i, double) {
      return m.nodes[i][2] < 1e-12 ? bias : 0.0;
    };
    return ctx;
  }

  // The linear screening between a plate at phi0 and a grounded wall at L.
  double Screened(double phi0, double z) const {
    return phi0 * std::sinh((Length() - z) / Lambda()) / std::sinh(Length() / Lambda());
  }

  // The decay length fitted to ln|phi| - ln(the far wall's factor) between one and three Debye
  // lengths from the plate, where the profile is exp(-z / lambda) to 0.03 %.
  double FittedDecayLength() const {
    double sxx = 0, sxy = 0, sx = 0, sy = 0;
    int count = 0;
    for (int i = 0; i < m.nodeCount; ++i) {
      const double z = m.nodes[i][2];
      if (z < Lambda() || z > 3 * Lambda()) continue;
      const double y = std::log(std::abs(fem.potential[i]));
      sxx += z * z;
      sxy += z * y;
      sx += z;
      sy += y;
      ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -1.0 / slope;
  }

  void ExpectScreenedProfile(double bias, const char* when) {
    EXPECT_NEAR(FittedDecayLength(), Lambda(), 0.05 * Lambda()) << when;
    for (int i = 0; i < m.nodeCount; ++i) {
      const double z = m.nodes[i][2];
      EXPECT_NEAR(fem.potential[i], Screened(bias, z), 0.02 * std::abs(bias)) << when << i;
      // E = -dphi/dz, pointing into the plate's negative potential near it.
      if (z > 0.5 * Lambda() && z < 2 * Lambda()) {
        const double E =
            bias / Lambda() * std::cosh((Length() - z) / Lambda()) / std::sinh(Length() / Lambda());
        EXPECT_NEAR(fem.eField[2][i], E, 0.05 * std::abs(E)) << when << i;
      }
    }
  }

  ComputeLayoutScope layout;
  FemTestProblem m;
  femCharge fem;
  int me = 0;
  std::ostringstream log;
  std::vector<PlasmaEnvironment> environments;
  PlasmaSourceArrays arrays;
  FemSettings deck;
  VolumeSourceState state;
};

TEST_P(BoltzmannScreening, BiasedPlateIsScreenedOverTheDebyeLength) {
  // A small bias keeps the Boltzmann factor linear. The first step linearises about the rest
  // state and is the Debye problem itself; the later ones take the densities a step behind and
  // settle back on the same profile (with the linearisation's sign wrong they would settle on a
  // decay length shorter by sqrt(3)).
  const double bias = -0.02;
  SpaceChargeContext ctx = Context(bias);
  ASSERT_TRUE(RunSpaceChargeStep(fem, ctx, 1e-6).Converged());
  ExpectScreenedProfile(bias, "first step ");
  for (int step = 1; step < 60; ++step) ASSERT_TRUE(RunSpaceChargeStep(fem, ctx, 1e-6).Converged());
  ExpectScreenedProfile(bias, "settled ");
  EXPECT_EQ(fem.stepCounter, 60u);
  EXPECT_NEAR(fem.currentTime, 60 * 1e-6, 1e-18);
}

TEST_P(BoltzmannScreening, StrongBiasSettlesOnTheBoltzmannSheath) {
  // -3 T: each step linearises about the potential before it. The settled profile satisfies the
  // nonlinear Poisson-Boltzmann equation, whose first integral gives the plate field:
  // E(0)^2 = 2 n T / eps0 (exp(phi0/T) - 1 - phi0/T) [T in volts].
  const double bias = -3.0;
  SpaceChargeContext ctx = Context(bias);
  // The source takes the densities a step behind the matrix's slope, so the steps spiral in on
  // the sheath rather than jump to it.
  for (int step = 0; step < 200; ++step) {
    ASSERT_TRUE(RunSpaceChargeStep(fem, ctx, 1e-6).Converged());
  }
  const std::vector<double> settled = fem.potential;
  RunSpaceChargeStep(fem, ctx, 1e-6);
  double change = 0.0;
  for (int i = 0; i < m.nodeCount; ++i) {
    change = std::max(change, std::abs(fem.potential[i] - settled[i]));
  }
  EXPECT_LT(change, 1e-3 * std::abs(bias));
  // The potential one grid step from the plate gives the plate field to second order with the
  // known curvature phi'' = (n e / eps0) (exp(phi/T) - 1) at the plate.
  const double h = Length() / Cells();
  double phi1 = 0.0;
  for (int i = 0; i < m.nodeCount; ++i) {
    if (std::abs(m.nodes[i][2] - h) < 1e-9 * h) phi1 = fem.potential[i];
  }
  const double curvature = n * e / eps0 * (std::exp(bias / T) - 1.0);
  const double slope = (phi1 - bias - 0.5 * curvature * h * h) / h;
  const double exact = std::sqrt(2 * n * e * T / eps0 * (std::exp(bias / T) - 1 - bias / T));
  EXPECT_NEAR(slope, exact, 0.03 * exact);
}

INSTANTIATE_TEST_SUITE_P(Elements, BoltzmannScreening,
                         ::testing::Values(BoxElementKind::hexahedra, BoxElementKind::tetrahedra));

// Ten Debye lengths in 40 cells: the far wall is e^-10 away, so the profile is the exponential
// bias exp(-z / lambda) itself.
class LongBoxScreening : public BoltzmannScreening {
protected:
  int Cells() const override { return 40; }
  double Debyes() const override { return 10.0; }
};

TEST_P(LongBoxScreening, EveryStepKeepsTheDebyeProfile) {
  // The first step solves the Debye problem (the densities start empty). Each later step takes
  // the densities of the potential before the last one and linearises about that same potential:
  // in the linear regime rho* + kappa phi* is zero whatever phi* is, so every step lands on the
  // profile again. (Linearising densities of one potential about another makes the steps swing
  // between decay lengths of about half and twice lambda.)
  const double bias = -0.02;
  SpaceChargeContext ctx = Context(bias);
  for (int step = 1; step <= 20; ++step) {
    ASSERT_TRUE(RunSpaceChargeStep(fem, ctx, 1e-6).Converged());
    double worst = 0.0;
    for (int i = 0; i < m.nodeCount; ++i) {
      const double z = m.nodes[i][2];
      worst = std::max(worst, std::abs(fem.potential[i] - bias * std::exp(-z / Lambda())));
    }
    // Four cells per Debye length: the discrete profile is within 1 % of the bias.
    EXPECT_LT(worst, 0.01 * std::abs(bias)) << "step " << step;
    EXPECT_NEAR(FittedDecayLength(), Lambda(), 0.02 * Lambda()) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Elements, LongBoxScreening,
                         ::testing::Values(BoxElementKind::hexahedra, BoxElementKind::tetrahedra));

TEST(BoundaryCurrentSlope, StepsFollowThePotential) {
  // I = V^2 + 3V: a central difference is exact (2V + 3), the secant through 0 gives V + 3.
  const auto current = [](double V) { return V * V + 3 * V; };
  struct Case {
    double V, step, slope;
  };
  const Case cases[] = {
      {-5, 0, -2},           // secant between 0 and -5 V
      {-9.99, 0, -6.99},     //
      {-10, 0.1, -17},       // central from -10 V on
      {-20, 0.2, -37},       //
      {5, 0.05, 13},         // positive: central with 1 % steps
      {0.001, 0.01, 3.002},  // small: at least 0.01 V
      {-0.005, 0.01, 2.99},  // small negative: no secant
      {0, 0.01, 3},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(BoundaryCurrentSlopeStep(c.V), c.step) << c.V;
    EXPECT_NEAR(BoundaryCurrentSlope(current, c.V), c.slope, 1e-9) << c.V;
  }
}

TEST(FloatingSecantSlope, ReachesWhereTheCurrentTurns) {
  // A sunlit surface: photoemission 1e-5 A/m^2 that returns above 0 V on a scale of 2 V, and
  // 1e-6 A/m^2 of electrons. Its current turns at V0 = 2 ln 10 V. From below, the slope at V sees
  // none of the fall (a step linearised with it overshoots by all its charge); the secant to V0
  // does, and a linearised current with it vanishes there.
  const auto current = [](double V) { return 1e-5 * (V < 0.0 ? 1.0 : std::exp(-V / 2.0)) - 1e-6; };
  const double V0 = 2.0 * std::log(10.0);
  for (const double V : {-1000.0, -100.0, -5.0, 0.5, 3.0, 50.0, 4000.0}) {
    const double expected = -current(V) / (V0 - V);
    const double secant = FloatingSecantSlope(current, V);
    EXPECT_NEAR(secant, expected, 0.01 * std::abs(expected)) << V;
    EXPECT_LT(secant, 0.0) << V;
  }
  EXPECT_NEAR(BoundaryCurrentSlope(current, -100.0), 0.0, 1e-12);
  // A current that keeps its sign within the reach, or none at all: no secant.
  EXPECT_EQ(FloatingSecantSlope([](double) { return 1e-6; }, -100.0), 0.0);
  EXPECT_EQ(FloatingSecantSlope([](double) { return 0.0; }, -100.0), 0.0);
}

TEST(PlasmaSourceFormulas, BranchesMeetAndLimitsHold) {
  const std::vector<PlasmaEnvironment> env{Environment(2, 3e10, 0.2), Environment(1, 3e10, 2.0)};
  const double w = 0.25;
  const NodePlasma plasma{env, [w](int) { return w; }, 0.0};
  const double reference = 2.0 * std::log(w);
  // At the reference the Boltzmann factor is 1 from both sides and the slope is e n_i / T.
  const double ions = w * 3e10;
  for (const double phi :
       {reference, std::nextafter(reference, 0.0), std::nextafter(reference, -1.0)}) {
    const ChargeAndSlope c = BarometricCharge(plasma, phi, 0.0);
    EXPECT_NEAR(c.density, 0.0, 1e-12 * e * ions);
    EXPECT_NEAR(c.slope, e * ions / (2.0 + 1e-12), 1e-9 * e * ions);
  }
  // Far below: no electrons, the ions' charge; the slope vanishes with the electrons.
  EXPECT_NEAR(BarometricCharge(plasma, -100.0, 0.0).density, e * ions, 1e-9 * e * ions);
  EXPECT_LT(BarometricCharge(plasma, -100.0, 0.0).slope, 1e-20);
  // Hybrid particle ions add to the background.
  EXPECT_NEAR(BarometricCharge(plasma, -100.0, 1e10).density, e * (ions + 1e10), 1e-9 * e * ions);

  // The sheath fit: no charge at 0 V, each environment's coefficient eps0 w / lambda^2 in the
  // slope (lambda in m from the density in cm^-3); an environment with a zeta is left out.
  double expected = 0.0;
  for (const auto& p : env) {
    const double lambda =
        7.43 * std::sqrt(p.temperature + 1e-12) / std::sqrt((3e10 + 1e-12) * 1e-6);
    expected += eps0 * w / (lambda * lambda);
  }
  const ChargeAndSlope atZero = EmpiricalSheathCharge(plasma, 0.0, 50.0);
  EXPECT_EQ(atZero.density, 0.0);
  EXPECT_NEAR(atZero.slope, expected, 1e-12 * expected);
  std::vector<PlasmaEnvironment> withZeta = env;
  withZeta[0].zetaGauss = 1e-6;
  const NodePlasma zeta{withZeta, [w](int) { return w; }, 0.0};
  EXPECT_LT(EmpiricalSheathCharge(zeta, 0.0, 50.0).slope, expected);
  // Away from 0 V the charge opposes the potential and the slope stays positive.
  for (const double phi : {-40.0, -1.0, 1.0, 40.0}) {
    const ChargeAndSlope c = EmpiricalSheathCharge(plasma, phi, 100.0);
    EXPECT_LT(c.density * phi, 0.0) << phi;
    EXPECT_GT(c.slope, 0.0) << phi;
  }
}

TEST(PlasmaSourceFormulas, LayerElementsAndScreening) {
  EXPECT_EQ(LayerElementsTakingCurrent({7}).elements, std::vector<int>{7});
  EXPECT_EQ(LayerElementsTakingCurrent({7}).divisor, 1.0);
  EXPECT_EQ(LayerElementsTakingCurrent({4, 5, 6}).elements, (std::vector<int>{5, 6}));
  EXPECT_EQ(LayerElementsTakingCurrent({4, 5, 6}).divisor, 2.0);
  EXPECT_TRUE(LayerElementsTakingCurrent({}).elements.empty());
  // Screening: r = (3V/4pi)^0.33, x = r s / lambda, (1 + x) e^-x.
  const double r = std::pow(3.0 / (4.0 * 3.14159265), 0.33);
  EXPECT_NEAR(DebyeScreening(1.0, 2.0, 0.5), (1 + 4 * r) * std::exp(-4 * r), 1e-12);
  EXPECT_EQ(DebyeScreening(1.0, 0.0, 0.5), 1.0);
  EXPECT_NEAR(DebyeScreening(1e-6, 1.0, 1e6), 1.0, 1e-15);
}

}  // namespace
