// Maxwellian rate coefficients against closed forms, the lookups in the precomputed grid and the
// Coulomb coefficients against the Debye length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "RateFixtures.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double electronVolt = 1.602176634e-19;  // [J]
constexpr double protonMass = 1.67262192e-27;     // [kg]
const std::string zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// Rows "E sigma" for energies spaced by a factor of 1.01 from 1e-5 eV to 5000 eV.
std::vector<std::string> Rows(double (*sigma)(double)) {
  std::vector<std::string> rows;
  for (double e = 1e-5; e < 5000.0; e *= 1.01) {
    std::ostringstream row;
    row.precision(17);
    row << e << " " << sigma(e);
    rows.push_back(row.str());
  }
  return rows;
}

constexpr double sigma0 = 1e-19;     // [m^2]
constexpr double stepEnergy = 10.0;  // [eV]
double Constant(double) { return sigma0; }
double Step(double e) { return e >= stepEnergy ? sigma0 : 0.0; }

class RateCoefficientsTest : public ::testing::Test {
protected:
  // Ions (one proton mass) with three rates on background gas 1: constant cross-section, a step
  // at 10 eV and electron-ion Coulomb collisions; the fluid component has the constant one.
  void SetUp() override {
    models.environments = {Species(2, 1.0)};
    models.SizeFluid(1, 1);
    models.Bind(tables, true);
    std::istringstream in(RateFile({"1e20"}, {
                                                 {"1 0 1", zeros, Rows(Constant)},
                                                 {"1 0 1", zeros, Rows(Step)},
                                                 {"1 0 1", zeros, {"0 -1"}},
                                                 {"-1 0 1", zeros, Rows(Constant)},
                                             }));
    tables.ReadScatteringRates(&in, discarded);
    ASSERT_TRUE(tables.scatteringOn) << discarded.str();
    tables.inputs.ratePreprocessPoints = 11;  // 0.01, 10.009, 20.008, ... 100 eV
    tables.ProcessRateCoefficients(log);
  }
  RateModels models;
  CollisionRateTables tables;
  std::ostringstream discarded, log;
};

// <sigma v> of a Maxwellian at T [eV] for reduced mass mu, by closed form.
double ConstantRate(double T, double mu) {
  return sigma0 * std::sqrt(8.0 * T * electronVolt / (kPi * mu));
}
double StepRate(double T, double mu) {
  return ConstantRate(T, mu) * (1.0 + stepEnergy / T) * std::exp(-stepEnergy / T);
}

TEST_F(RateCoefficientsTest, MaxwellianAveragesMatchTheirClosedForms) {
  // A background partner has no mass: the reduced mass is the ion's.
  const double mu = protonMass;
  ASSERT_EQ(tables.particleTemperatureGrid.size(), 11u);
  for (const double T : tables.particleTemperatureGrid) {
    const double constant = tables.InterpolateRate(0, 0, T) / std::sqrt(mu);
    EXPECT_NEAR(constant / ConstantRate(T, mu), 1.0, 1e-3) << "T = " << T;
    const double direct = tables.MaxwellianRateCoefficient(0, 0, T * 11604.525) / std::sqrt(mu);
    EXPECT_NEAR(direct / constant, 1.0, 1e-12);
    if (T > 1.0) {
      const double step = tables.InterpolateRate(0, 1, T) / std::sqrt(mu);
      EXPECT_NEAR(step / StepRate(T, mu), 1.0, 1e-3) << "T = " << T;
    }
    const double fluid = tables.InterpolateFluidRate(0, 0, T) / std::sqrt(mu);
    EXPECT_NEAR(fluid / ConstantRate(T, mu), 1.0, 1e-3) << "T = " << T;
  }
  // The step rate at 1 eV is e^-10 of the constant one's scale: far below, yet positive.
  EXPECT_GT(tables.MaxwellianRateCoefficient(0, 1, 11604.525), 0.0);
  // Rates that do not exist have no coefficient.
  EXPECT_EQ(tables.MaxwellianRateCoefficient(0, 7, 11604.525), 0.0);
  EXPECT_EQ(tables.MaxwellianRateCoefficient(3, 0, 11604.525), 0.0);
}

TEST_F(RateCoefficientsTest, LookupsInThePrecomputedGrid) {
  const auto& g = tables.particleTemperatureGrid;
  const auto& t = tables.particleRateCoefficient[0][0];
  ASSERT_EQ(t.size(), g.size());
  struct Case {
    const char* name;
    double T;
    double expected;
  };
  const Case cases[] = {
      {"below the first point, linear toward zero", 0.005, t[0] * 0.5},
      {"above the last point", 150.0, t.back()},
      {"on a grid point", g[3], t[3]},
      {"between two points", 0.25 * g[4] + 0.75 * g[5], 0.25 * t[4] + 0.75 * t[5]},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(tables.InterpolateRate(0, 0, c.T) / c.expected, 1.0, 1e-12) << c.name;
    EXPECT_NEAR(tables.InterpolateFluidRate(0, 0, c.T) / c.expected, 1.0, 1e-12) << c.name;
  }
  // The Coulomb rate keeps its marker, which the callers recognise.
  EXPECT_EQ(tables.particleRateCoefficient[0][2], (std::vector<double>{-1.0}));
  EXPECT_EQ(tables.InterpolateRate(0, 2, 37.0), -1.0);
  EXPECT_EQ(tables.particleCoulombCoefficient[0].at(2).size(), g.size());
  const auto onGrid = tables.InterpolateCoulombCoefficients(0, 2, g[2]);
  const auto direct = tables.MaxwellianCoulombCoefficients(0, 2, g[2]);
  EXPECT_DOUBLE_EQ(onGrid.first, direct.first);
  EXPECT_DOUBLE_EQ(onGrid.second, direct.second);
}

TEST_F(RateCoefficientsTest, EveryProcessedRateIsLogged) {
  const std::string frame = "*************************************";
  const std::vector<std::string> second = {frame, "Processed rate coefficients for",
                                           "PIC species 1 Rate 2", frame, ""};
  const auto lines = LogLines(log.str());
  EXPECT_NE(std::search(lines.begin(), lines.end(), second.begin(), second.end()), lines.end())
      << log.str();
  EXPECT_TRUE(HasLogLine(log.str(), "PIC species 1 Rate 3"));
  EXPECT_TRUE(HasLogLine(log.str(), "Fluid species 1 Rate 1"));
  int blocks = 0;
  for (const auto& line : lines) blocks += line == "Processed rate coefficients for";
  EXPECT_EQ(blocks, 4);
}

TEST_F(RateCoefficientsTest, CoulombLogarithmIsTheDebyeLengthOverTheImpactParameter) {
  // sigma(n) = a0 + a1 ln(sqrt(n)) = (8 b^2 / pi) (ln(lambda_D / b90) + 1/8) with the classical
  // 90-degree impact parameter b90 = e^2 / (8 pi eps0 E) and the Debye length of the NRL plasma
  // formulary, 7.43e2 T^1/2 n^-1/2 cm (T in eV, n in cm^-3), at T = E.
  const auto& grid = tables.coulombEnergyGrid;
  const auto& table = tables.particleCoulombTable[0].at(2);
  ASSERT_EQ(table.size(), grid.size());
  const double eps0 = 8.8541878128e-12;
  for (const std::size_t i : {std::size_t{9}, grid.size() / 10, grid.size() - 1}) {
    const double T = grid[i];
    for (const double n : {1e12, 1e16, 1e20}) {
      const double sigma = table[i].first + table[i].second * std::log(std::sqrt(n));
      const double lnLambda = sigma / -table[i].second - 1.0 / 8.0;
      const double debye = 7.43e2 * std::sqrt(T) / std::sqrt(n * 1e-6) * 1e-2;  // [m]
      const double b90 = electronVolt * electronVolt / (8.0 * kPi * eps0 * T * electronVolt);
      EXPECT_NEAR(lnLambda, std::log(debye / b90), 2e-3) << "T = " << T << " n = " << n;
    }
  }
}

TEST_F(RateCoefficientsTest, MaxwellianCoulombAverageOfConstantCoefficients) {
  // Constant pairs average to pair * sqrt(8 kT / pi), kT being T / samplerMean in eV.
  auto& table = tables.particleCoulombTable[0][2];
  table.assign(tables.coulombEnergyGrid.size(), {2e-19, -1e-20});
  for (const double sampler : {1.0, 2.0}) {
    models.samplerMean = sampler;
    const double T = 2.0;
    const double scale = std::sqrt(8.0 * T / sampler * electronVolt / kPi);
    const auto pair = tables.MaxwellianCoulombCoefficients(0, 2, T);
    EXPECT_NEAR(pair.first / (2e-19 * scale), 1.0, 1e-3) << sampler;
    EXPECT_NEAR(pair.second / (-1e-20 * scale), 1.0, 1e-3) << sampler;
  }
  // A rate without a Coulomb table has no coefficients.
  const auto none = tables.MaxwellianCoulombCoefficients(0, 0, 2.0);
  EXPECT_EQ(none.first, 0.0);
  EXPECT_EQ(none.second, 0.0);
}

// Tables of few rows over a wide range of energies: the average is the integral over the
// cross-section the rows describe (linear between them, their end values beyond), not a sum of
// interval midpoints, which a two-row table spanning 0.01 to 1000 eV takes at 500 eV alone.
TEST(CoarseRateTablesTest, MaxwellianAveragesOfFewRowsMatchTheirClosedForms) {
  constexpr double threshold = 15.8;  // [eV]
  constexpr double slope = 1e-21;     // [m^2/eV] of the cross-section above the threshold
  constexpr double top = 1e4;         // [eV] the linear table's last row
  std::ostringstream risingRow;
  risingRow << top << " " << slope * (top - threshold);
  RateModels models;
  models.environments = {Species(1, 1.0)};
  models.SizeFluid(1, 1);
  CollisionRateTables tables;
  models.Bind(tables, true);
  std::istringstream in(RateFile({"1e20"}, {
                                               {"1 0 1", zeros, {"0.01 1e-19", "1000 1e-19"}},
                                               {"1 0 1", zeros, {"0.01 1e-19"}},
                                               {"1 15.8 1", zeros, {"15.8 0", risingRow.str()}},
                                               {"-1 0 1", zeros, {"0.01 1e-19", "1000 1e-19"}},
                                           }));
  std::ostringstream log;
  tables.ReadScatteringRates(&in, log);
  ASSERT_TRUE(tables.scatteringOn) << log.str();
  // sqrt(8 / pi) sqrt(kT) times the integral of sigma(E) E e^(-E/kT) dE / (kT)^2; for
  // sigma = slope (E - Q) above Q it is slope e^(-Q/kT) (Q + 2 kT).
  const auto rising = [](double T) {
    return std::sqrt(8.0 / kPi) * std::sqrt(T * electronVolt) * slope * std::exp(-threshold / T) *
           (threshold + 2.0 * T);
  };
  for (const double T : {0.05, 1.0, 2.0, 10.0, 100.0}) {
    const double kelvin = T * 11604.525;
    const double constant = sigma0 * std::sqrt(8.0 * T * electronVolt / kPi);
    EXPECT_NEAR(tables.MaxwellianRateCoefficient(0, 0, kelvin) / constant, 1.0, 1e-3) << T;
    EXPECT_NEAR(tables.FluidMaxwellianRateCoefficient(0, 0, kelvin) / constant, 1.0, 1e-3) << T;
    // One row: a constant cross-section, as the particles' own collisions take it.
    EXPECT_NEAR(tables.MaxwellianRateCoefficient(0, 1, kelvin) / constant, 1.0, 1e-3) << T;
    // A threshold process, exponentially small at low temperatures (e^-32 at 0.5 eV): the same
    // relative accuracy. (Far below, at e^-300, the fifth digit of the electronvolt the tables
    // are read with already moves it by 0.4 %.)
    if (T >= 0.5) {
      EXPECT_NEAR(tables.MaxwellianRateCoefficient(0, 2, kelvin) / rising(T), 1.0, 1e-3) << T;
    }
  }
}

TEST(RateCoefficientGridTest, TooFewOrTooManyPointsAreBoundedAndSaidSo) {
  struct Case {
    int asked;
    std::size_t used;
  };
  for (const Case c : {Case{1, 2}, Case{-5, 2}, Case{2000000000, 1000000}}) {
    CollisionRateTables tables;
    tables.inputs.ratePreprocessPoints = c.asked;
    std::ostringstream log;
    tables.ProcessRateCoefficients(log);
    ASSERT_EQ(tables.particleTemperatureGrid.size(), c.used) << c.asked;
    EXPECT_DOUBLE_EQ(tables.particleTemperatureGrid.front(), 0.01);
    EXPECT_DOUBLE_EQ(tables.particleTemperatureGrid.back(), 100.0);
    EXPECT_TRUE(HasLogLine(log.str(), "Rate Preprocess: " + std::to_string(c.asked) +
                                          " temperature points asked, " + std::to_string(c.used) +
                                          " used (2 to 1000000)"))
        << log.str();
  }
}

}  // namespace
