// Environment parameters in time, and the densities the zeta environments stand for, checked
// against the collected currents they invert: the Langmuir random thermal current of a Maxwellian,
// and the energy flux of Gaussian and power-law distributions integrated numerically.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/PlasmaEnvironment.h"

namespace {

constexpr double pi = std::numbers::pi;

struct ParameterCase {
  std::string name;
  bool fromFile;
  TimeTable table;
  double t;
  double expected;
};

TEST(ParameterAt, FollowsItsTableOrItsConstant) {
  const double constant = 7.0;
  const TimeTable ramp{{0.0, 1.0}, {10.0, 3.0}, {20.0, -1.0}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ParameterCase> cases = {
      {"flag clear", false, ramp, 5.0, constant},
      {"flag set, no rows", true, {}, 5.0, constant},
      {"one row, earlier", true, {{3.0, 4.0}}, -1.0, 4.0},
      {"one row, later", true, {{3.0, 4.0}}, 100.0, 4.0},
      {"before the first row", true, ramp, -5.0, 1.0},
      {"at the first row", true, ramp, 0.0, 1.0},
      {"inside the first pair", true, ramp, 5.0, 2.0},
      {"at an interior row", true, ramp, 10.0, 3.0},
      {"inside the second pair", true, ramp, 15.0, 1.0},
      {"at the last row", true, ramp, 20.0, -1.0},
      {"after the last row", true, ramp, 1e9, -1.0},
      {"a NaN time", true, ramp, nan, constant},
      // Times that run backwards overall: every time is at or before the first or at or after
      // the last.
      {"descending rows, between", true, {{10.0, 1.0}, {0.0, 2.0}}, 5.0, 1.0},
      {"descending rows, after", true, {{10.0, 1.0}, {0.0, 2.0}}, 20.0, 2.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ParameterAt(c.fromFile, constant, c.table, c.t), c.expected) << c.name;
  }
}

TEST(ParameterAt, EveryParameterReadsItsOwnTable) {
  PlasmaEnvironment e;
  using Member = double (PlasmaEnvironment::*)(double) const;
  struct Field {
    const char* name;
    Member at;
    double* constant;
    bool* fromFile;
    TimeTable* table;
  };
  const std::vector<Field> fields = {
      {"temperature", &PlasmaEnvironment::TemperatureAt, &e.temperature, &e.temperatureFromFile,
       &e.temperatureTable},
      {"kappa", &PlasmaEnvironment::KappaAt, &e.kappa, &e.kappaFromFile, &e.kappaTable},
      {"width", &PlasmaEnvironment::GaussWidthAt, &e.width, &e.widthFromFile, &e.widthTable},
      {"ezero", &PlasmaEnvironment::GaussCenterAt, &e.ezero, &e.ezeroFromFile, &e.ezeroTable},
      {"eupper", &PlasmaEnvironment::UpperEnergyAt, &e.eupper, &e.eupperFromFile, &e.eupperTable},
      {"elower", &PlasmaEnvironment::LowerEnergyAt, &e.elower, &e.elowerFromFile, &e.elowerTable},
      {"alpha", &PlasmaEnvironment::ExponentAt, &e.alpha, &e.alphaFromFile, &e.alphaTable},
  };
  for (std::size_t k = 0; k < fields.size(); ++k) {
    *fields[k].constant = 100.0 + static_cast<double>(k);
    *fields[k].table = {{0.0, static_cast<double>(k)}, {1.0, static_cast<double>(k) + 2.0}};
  }
  for (std::size_t k = 0; k < fields.size(); ++k) {
    EXPECT_EQ((e.*fields[k].at)(0.5), 100.0 + static_cast<double>(k)) << fields[k].name;
    *fields[k].fromFile = true;
    EXPECT_DOUBLE_EQ((e.*fields[k].at)(0.5), static_cast<double>(k) + 1.0) << fields[k].name;
  }
}

// Composite Simpson rule over [a, b] with n (even) intervals.
double Simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += f(a + i * h) * (i % 2 == 1 ? 4.0 : 2.0);
  return sum * h / 3.0;
}

PlasmaEnvironment Electrons() {
  PlasmaEnvironment e;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

// The random thermal current density of a Maxwellian population onto an uncharged surface
// (Langmuir probe theory): J = n e sqrt(kT / (2 pi m)).
TEST(ZetaDensities, ZetaMaxwellianInvertsTheThermalCurrent) {
  for (const double temperature : {0.5, 10.0, 2.0e4}) {
    for (const double zeta : {1e-9, 3.2e-6}) {
      PlasmaEnvironment e = Electrons();
      e.zetaMax = zeta;
      e.temperature = temperature;
      const double kT = temperature * elementaryCharge;
      const double expected = zeta / (elementaryCharge * std::sqrt(kT / (2.0 * pi * electronMass)));
      EXPECT_NEAR(e.ZetaMaxwellianDensityAt(0.0) / expected, 1.0, 1e-8)
          << "T " << temperature << " zeta " << zeta;
      EXPECT_EQ(e.DensityAt(0.0), e.ZetaMaxwellianDensityAt(0.0));
    }
  }
}

// Flux of f(E) ~ exp(-((E - E0)/W)^2): n e pi integral_0^inf E f(E) dE = zeta.
TEST(ZetaDensities, ZetaGaussInvertsTheEnergyFluxOfItsDistribution) {
  struct Case {
    double width;
    double centre;
  };
  for (const Case c :
       {Case{100.0, 0.0}, Case{100.0, 100.0}, Case{50.0, 1000.0}, Case{200.0, -150.0}}) {
    PlasmaEnvironment e = Electrons();
    e.zetaGauss = 2.0e-6;
    e.width = c.width;
    e.ezero = c.centre;
    const double upper = std::max(c.centre, 0.0) + 12.0 * c.width;
    const double moment = Simpson(
        [&](double energy) {
          const double x = (energy - c.centre) / c.width;
          return energy * std::exp(-x * x);
        },
        0.0, upper, 20000);
    const double n = e.ZetaGaussDensityAt(0.0);
    EXPECT_NEAR(n * elementaryCharge * pi * moment / e.zetaGauss, 1.0, 1e-7)
        << "W " << c.width << " E0 " << c.centre;
  }
}

// Flux of f(E) ~ E^-alpha between El and Eu: n e pi integral_El^Eu E^-alpha dE = zeta.
TEST(ZetaDensities, PowerLawInvertsTheEnergyFluxOfItsDistribution) {
  struct Case {
    double alpha;
    double lower;
    double upper;
  };
  for (const Case c : {Case{2.5, 10.0, 1.0e4}, Case{0.5, 1.0, 50.0}, Case{1.1, 0.5, 1.5}}) {
    PlasmaEnvironment e = Electrons();
    e.zetaPowerLaw = 3.0e-6;
    e.alpha = c.alpha;
    e.elower = c.lower;
    e.eupper = c.upper;
    // Integrated in ln E, where the integrand E^(1 - alpha) is smooth over decades.
    const double moment = Simpson([&](double u) { return std::exp(u * (1.0 - c.alpha)); },
                                  std::log(c.lower), std::log(c.upper), 20000);
    const double n = e.PowerLawDensityAt(0.0);
    EXPECT_NEAR(n * elementaryCharge * pi * moment / e.zetaPowerLaw, 1.0, 1e-7)
        << "alpha " << c.alpha;
  }
}

TEST(ZetaDensities, DensityTakesTheFirstZetaFormAboveTheThreshold) {
  PlasmaEnvironment e = Electrons();
  e.density = 5.0e6;
  e.densityFromFile = true;
  e.densityTable = {{0.0, 1.0e6}, {10.0, 3.0e6}};
  e.temperature = 10.0;
  e.width = 100.0;
  e.ezero = 500.0;
  e.alpha = 2.0;
  e.elower = 10.0;
  e.eupper = 1000.0;
  // No zeta: the density parameter, from its table.
  EXPECT_DOUBLE_EQ(e.DensityAt(5.0), 2.0e6);
  // A zeta below the cut-off gives no density.
  e.zetaMax = 1e-17;
  EXPECT_EQ(e.ZetaMaxwellianDensityAt(0.0), 0.0);
  EXPECT_DOUBLE_EQ(e.DensityAt(5.0), 2.0e6);
  // A negative zeta gives a negative density, which does not count either.
  e.zetaMax = -1e-6;
  EXPECT_DOUBLE_EQ(e.DensityAt(5.0), 2.0e6);
  e.zetaMax = 1e-6;
  EXPECT_EQ(e.DensityAt(5.0), e.ZetaMaxwellianDensityAt(5.0));
  e.zetaPowerLaw = 1e-6;
  EXPECT_EQ(e.DensityAt(5.0), e.PowerLawDensityAt(5.0));
  e.zetaGauss = 1e-6;
  EXPECT_EQ(e.DensityAt(5.0), e.ZetaGaussDensityAt(5.0));
}

// A zeta from a data file keeps every zeta constant at 0, and the one zeta table reaches all
// three forms; each environment must still come out as the kind its block declared.
TEST(ZetaDensities, AZetaFromADataFileKeepsToItsDeclaredKind) {
  const TimeTable zeta{{0.0, 1e-6}, {10.0, 2e-6}};

  PlasmaEnvironment maxwellian = Electrons();  // a "Zeta Max" block: zeta and temperature
  maxwellian.temperature = 10.0;
  maxwellian.zetaFromFile = true;
  maxwellian.zetaTable = zeta;
  EXPECT_EQ(maxwellian.ZetaGaussDensityAt(5.0), 0.0);
  EXPECT_EQ(maxwellian.PowerLawDensityAt(5.0), 0.0);
  PlasmaEnvironment numeric = maxwellian;
  numeric.zetaFromFile = false;
  numeric.zetaMax = 1.5e-6;
  EXPECT_DOUBLE_EQ(maxwellian.DensityAt(5.0), numeric.DensityAt(5.0));

  PlasmaEnvironment powerLaw = Electrons();  // a "Zeta Power Law" block
  powerLaw.alpha = 2.0;
  powerLaw.elower = 10.0;
  powerLaw.eupper = 1000.0;
  powerLaw.zetaFromFile = true;
  powerLaw.zetaTable = zeta;
  EXPECT_EQ(powerLaw.ZetaGaussDensityAt(5.0), 0.0);
  EXPECT_TRUE(std::isfinite(powerLaw.DensityAt(5.0)));
  EXPECT_EQ(powerLaw.DensityAt(5.0), powerLaw.PowerLawDensityAt(5.0));
  EXPECT_GT(powerLaw.DensityAt(5.0), 0.0);
}

}  // namespace
