// Secondary-electron and backscatter yields against published data and curves: measured
// backscatter coefficients, the escape integral of secondary production along the primary's path,
// the universal yield curve of Lin and Joy (2005) with its crossover energies; and the averages
// over each environment kind against the flux-weighted energy distributions integrated here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/PlasmaEnvironment.h"
#include "core/SurfaceMaterial.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceYields.h"
#include "support/LogCapture.h"
#include "support/YieldMaterials.h"

namespace {

double Midpoint(const std::function<double(double)>& f, double a, double b, int n = 100000) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += f(a + (b - a) * (i + 0.5) / n);
  return sum * (b - a) / n;
}

// The energy in [lower, upper) where f is largest, on a geometric grid of ratio `ratio`.
double PeakEnergy(const std::function<double(double)>& f, double lower, double upper,
                  double ratio) {
  double peak = lower;
  double best = f(lower);
  for (double E = lower; E < upper; E *= ratio) {
    if (f(E) > best) {
      best = f(E);
      peak = E;
    }
  }
  return peak;
}

// The energy E in [lower, upper] where f(E) = 1, f - 1 changing sign there (bisection in log E).
double Crossover(const std::function<double(double)>& f, double lower, double upper) {
  const double sign = f(lower) - 1.0;
  for (int i = 0; i < 200; ++i) {
    const double middle = std::sqrt(lower * upper);
    ((f(middle) - 1.0) * sign > 0.0 ? lower : upper) = middle;
  }
  return std::sqrt(lower * upper);
}

TEST(BackscatterYield, AveragesMeasuredCoefficientsOverIsotropicIncidence) {
  // Normal-incidence backscatter coefficients near 20 keV (Heinrich; Reimer, Scanning Electron
  // Microscopy, 2nd ed., fig. 3.15), and the coefficient at incidence angle theta taken as
  // eta^cos(theta) (Darlington): isotropic incidence weighs cos(theta) = mu by 2 mu d mu.
  struct Element {
    std::string name;
    double Z;
    double eta;
  };
  const std::vector<Element> elements = {
      {"carbon", 6, 0.06}, {"aluminium", 13, 0.15}, {"copper", 29, 0.30}, {"silver", 47, 0.40}};
  for (const auto& e : elements) {
    SurfaceMaterial material;
    material.atomicNumber = e.Z;
    const double isotropic =
        Midpoint([&](double mu) { return 2.0 * mu * std::pow(e.eta, mu); }, 0.0, 1.0);
    EXPECT_NEAR(BackscatterYield(material, 20.0), isotropic, 0.08 * isotropic) << e.name;
  }
  SurfaceMaterial aluminium;
  aluminium.atomicNumber = 13;
  EXPECT_EQ(BackscatterYield(aluminium, 0.05), 0.0);
  EXPECT_EQ(BackscatterYield(aluminium, -1.0), 0.0);
  EXPECT_GT(BackscatterYield(aluminium, 0.06), 0.0);
  // At 1 keV the coefficient is at its full value; from 80 keV on the yield counts twice.
  EXPECT_NEAR(BackscatterYield(aluminium, 79.999), BackscatterYield(aluminium, 80.0) / 2.0, 1e-6);
  EXPECT_LT(BackscatterYield(aluminium, 0.5), BackscatterYield(aluminium, 1.0));
}

TEST(IonSecondaryYield, ScalesWithTheProtonYield) {
  SurfaceMaterial material;
  material.protonYield = 0.45;
  material.protonMax = 80.0;  // [keV]
  // Normalised so that a 1 keV proton releases twice the proton yield.
  EXPECT_NEAR(IonSecondaryYield(material, 1.0), 0.9, 1e-12);
  EXPECT_NEAR(IonSecondaryYield(material, 10.0 - 1e-9), IonSecondaryYield(material, 10.0), 1e-8);
  // From 40 keV on the yield counts twice.
  const double below = IonSecondaryYield(material, 40.0 - 1e-9);
  EXPECT_NEAR(IonSecondaryYield(material, 40.0), 2.0 * below, 1e-8);
  EXPECT_EQ(IonSecondaryYield(material, -0.1), 0.0);
  material.protonYield = 0.0;
  EXPECT_EQ(IonSecondaryYield(material, 5.0), 0.0);
}

// The range law of polyimide (Kapton) used by spacecraft-charging codes: R = 71.3 E^0.6 + 312
// E^1.77 (angstrom, E in keV), with an escape coefficient that puts the yield peak near 150 eV.
SurfaceMaterial Polyimide() { return KaptonYields(); }

// Secondaries made along the path, each escaping from depth x with probability exp(-s x), in
// proportion to the stopping power 1/R'(E) at the residual energy: integral_0^R exp(-s x) /
// R'(E(R - x)) dx. The first form expands 1/R' to first order; where the escape depth is short
// against the range (E well above the yield peak) the expansion must agree with the integral.
TEST(SecondaryYieldForm1, FollowsTheEscapeIntegralAlongThePath) {
  const SurfaceMaterial m = Polyimide();
  const auto range = [&](double E) {
    return m.range1 * std::pow(E, m.exponent1) + m.range2 * std::pow(E, m.exponent2);
  };
  const auto slope = [&](double E) {
    return m.exponent1 * m.range1 * std::pow(E, m.exponent1 - 1.0) +
           m.exponent2 * m.range2 * std::pow(E, m.exponent2 - 1.0);
  };
  const auto energyOfRange = [&](double r) {
    double lower = 0.0;
    double upper = 1e4;
    for (int i = 0; i < 100; ++i)
      ((range(0.5 * (lower + upper)) < r) ? lower : upper) = 0.5 * (lower + upper);
    return 0.5 * (lower + upper);
  };
  // Depths beyond 60 escape lengths add nothing.
  const auto escapeIntegral = [&](double E) {
    const double R = range(E);
    return Midpoint(
        [&](double x) { return std::exp(-m.seyRangeScale * x) / slope(energyOfRange(R - x)); }, 0.0,
        std::min(R, 60.0 / m.seyRangeScale), 20000);
  };
  const double reference = escapeIntegral(1.0);
  const double yieldAtReference = SEY_base_form1(m, 1.0);
  for (const double E : {1.3, 3.0, 10.0}) {
    // From 1.4 keV on the yield counts twice.
    const double expected = (E >= 1.4 ? 2.0 : 1.0) * escapeIntegral(E) / reference;
    EXPECT_NEAR(SEY_base_form1(m, E) / yieldAtReference, expected, 0.005 * expected) << E;
  }
  EXPECT_DOUBLE_EQ(SEY_base_form1(m, m.eMax), m.deltaMax);
  // The peak lies near eMax.
  const double peak = PeakEnergy([&](double E) { return SEY_base_form1(m, E); }, 0.01, 1.3, 1.001);
  EXPECT_NEAR(peak, m.eMax, 0.1 * m.eMax);
  EXPECT_EQ(SEY_base_form1(m, 0.0), 0.0);
  SurfaceMaterial failed = m;
  failed.deltaMax = 0.0;
  EXPECT_EQ(SEY_base_form1(failed, 0.3), 0.0);
}

// Lin and Joy, Surf. Interface Anal. 37 (2005) 895: delta/delta_max = 1.28 x^-0.67
// (1 - exp(-1.614 x^1.67)), x = E/E_max. The second form with only its first term is this curve.
SurfaceMaterial UniversalYieldCurve(double deltaMax, double eMax) {
  SurfaceMaterial m;
  m.deltaMax = deltaMax;
  m.eMax = eMax;
  m.form2Exponent = 1.67;
  m.form2Coefficient1 = 1.614 / std::pow(eMax, 1.67);
  m.form2ExponentOffset = 0.3;  // no part without its coefficient
  return m;
}

TEST(SecondaryYieldForm2, IsTheUniversalYieldCurve) {
  struct Case {
    double deltaMax;
    double eMax;  // [keV]
  };
  for (const Case c : {Case{2.1, 0.15}, Case{3.0, 0.4}, Case{1.5, 0.25}}) {
    const SurfaceMaterial m = UniversalYieldCurve(c.deltaMax, c.eMax);
    const auto published = [&](double E) {
      const double x = E / c.eMax;
      return 1.28 * c.deltaMax * std::pow(x, -0.67) * (1.0 - std::exp(-1.614 * std::pow(x, 1.67)));
    };
    const auto form2 = [&](double E) { return SEY_base_form2(m, E); };
    SCOPED_TRACE(std::to_string(c.deltaMax) + " at " + std::to_string(c.eMax) + " keV");
    EXPECT_DOUBLE_EQ(form2(c.eMax), c.deltaMax);
    // The curve peaks at eMax.
    EXPECT_LT(form2(0.99 * c.eMax), c.deltaMax);
    EXPECT_LT(form2(1.01 * c.eMax), c.deltaMax);
    // First and second crossover: within the rounding of the published 1.28.
    const double first = Crossover(form2, 1e-4, c.eMax);
    const double second = Crossover(form2, c.eMax, 1e3);
    EXPECT_NEAR(first, Crossover(published, 1e-4, c.eMax), 0.05 * first);
    EXPECT_NEAR(second, Crossover(published, c.eMax, 1e3), 0.05 * second);
  }
}

TEST(SecondaryYieldForm2, EachTermKeepsItsOwnPowerLaws) {
  // Below the peak a term B x^(n-m) makes the yield grow as x^(1-m), the term A x^n as x^1;
  // above it both fall as x^(1-n).
  const auto logSlope = [](const SurfaceMaterial& m, double E) {
    return std::log(SEY_base_form2(m, 1.01 * E) / SEY_base_form2(m, E)) / std::log(1.01);
  };
  SurfaceMaterial m;
  m.deltaMax = 2.0;
  m.eMax = 0.3;
  m.form2Exponent = 1.8;
  m.form2ExponentOffset = 0.5;
  m.form2Coefficient1 = 1.5 / std::pow(m.eMax, 1.8);
  EXPECT_NEAR(logSlope(m, 1e-4), 1.0, 1e-3);
  EXPECT_NEAR(logSlope(m, 300.0), 1.0 - 1.8, 1e-3);
  m.form2Coefficient1 = 0.0;
  m.form2Coefficient2 = 1.5 / std::pow(m.eMax, 1.3);
  EXPECT_NEAR(logSlope(m, 1e-4), 1.0 - 0.5, 1e-3);
  EXPECT_NEAR(logSlope(m, 1e4), 1.0 - 1.8, 1e-3);
  EXPECT_DOUBLE_EQ(SEY_base_form2(m, m.eMax), m.deltaMax);
  EXPECT_EQ(SEY_base_form2(m, 0.0), 0.0);
}

TEST(SecondaryYieldForm3, SaysOnTheLogAtEveryEvaluation) {
  LogCapture log;
  const SurfaceMaterial m = Polyimide();
  EXPECT_EQ(SEY_base_form3(m, 1.0), 0.0);
  EXPECT_EQ(log.Count("You are in SEY_base_form3\n"), 1);
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.temperature = 10.0;
  EnvironmentClock clock;
  EXPECT_EQ(clock.MaxwellianSecondaryYield(electrons, m, 0.0, SEY_base_form3), 0.0);
  EXPECT_EQ(log.Count("You are in SEY_base_form3\n"), 1 + yieldGridSize + 2);
}

// -- averages over the environments --

PlasmaEnvironment Population(int species, double temperature) {
  return MaxwellianPopulation(species, temperature);
}

// Yield curves the averages are given: the material's deltaMax whatever the energy, and the
// impact energy itself [keV] (whose average is the mean impact energy).
double ConstantYield(const SurfaceMaterial& m, double) { return m.deltaMax; }
double ImpactEnergy(const SurfaceMaterial&, double E) { return E; }

struct AverageCase {
  std::string name;
  PlasmaEnvironment environment;
  double (EnvironmentClock::*average)(const PlasmaEnvironment&, const SurfaceMaterial&, double,
                                      SeyBaseForm);
  bool escapes;  // emission from a positive surface is held back by exp(-V/2)
};

std::vector<AverageCase> AverageCases() {
  PlasmaEnvironment maxwellian = Population(1, 800.0);
  PlasmaEnvironment kappa = Population(1, 800.0);
  kappa.kappa = 4.0;
  PlasmaEnvironment gaussNarrow = Population(1, 0.0);
  gaussNarrow.width = 100.0;
  gaussNarrow.ezero = 10000.0;
  PlasmaEnvironment gaussBroad = Population(1, 0.0);
  gaussBroad.width = 2000.0;
  gaussBroad.ezero = 3000.0;
  PlasmaEnvironment powerLaw = Population(1, 0.0);
  powerLaw.alpha = 2.5;
  powerLaw.elower = 500.0;
  powerLaw.eupper = 50000.0;
  return {
      {"Maxwellian", maxwellian, &EnvironmentClock::MaxwellianSecondaryYield, true},
      {"kappa", kappa, &EnvironmentClock::KappaSecondaryYield, true},
      {"narrow Gaussian", gaussNarrow, &EnvironmentClock::GaussianSecondaryYield, true},
      {"broad Gaussian", gaussBroad, &EnvironmentClock::GaussianSecondaryYield, true},
      {"power law", powerLaw, &EnvironmentClock::PowerLawSecondaryYield, false},
  };
}

TEST(YieldAverages, AConstantYieldAveragesToItself) {
  SurfaceMaterial m;
  m.deltaMax = 1.7;
  EnvironmentClock clock;
  for (const auto& c : AverageCases()) {
    // At -5000 V the broad Gaussian is held back beyond its centre energy.
    for (const double V : {-5000.0, -600.0, 0.0, 5.0, 600.0}) {
      SCOPED_TRACE(c.name + " at " + std::to_string(V) + " V");
      const double escape = c.escapes && V > 0.0 ? std::exp(-V / 2.0) : 1.0;
      const double average = (clock.*c.average)(c.environment, m, V, ConstantYield);
      ASSERT_TRUE(std::isfinite(average));
      EXPECT_NEAR(average, 1.7 * escape, 0.03 * 1.7 * escape);
    }
  }
  // A beam held back far beyond its width brings no electrons and no yield.
  const AverageCase narrow = AverageCases()[2];
  EXPECT_EQ((clock.*narrow.average)(narrow.environment, m, -20000.0, ConstantYield), 0.0);
  // The grid left on the clock ends at the Maxwellian's probability 1.
  clock.MaxwellianSecondaryYield(Population(1, 10.0), m, 0.0, ConstantYield);
  ASSERT_EQ(clock.gridNodes.size(), static_cast<std::size_t>(yieldGridSize + 2));
  EXPECT_DOUBLE_EQ(clock.gridNodes.back(), 1.0);
}

// The mean energy [eV] at which a population strikes the surface: the flux-weighted average of
// the impact energy E + V over the energies E far away that reach it.
double MeanImpactEnergy(const std::function<double(double)>& distribution, double V, double upper) {
  const double lower = std::max(0.0, -V);
  const auto flux = [&](double E) { return (E + V) * distribution(E); };
  const double n = Midpoint(flux, lower, upper, 400000);
  return Midpoint([&](double E) { return (E + V) * flux(E); }, lower, upper, 400000) / n;
}

TEST(YieldAverages, TheImpactEnergyAveragesToTheMeanImpactEnergy) {
  SurfaceMaterial m;
  EnvironmentClock clock;
  const auto cases = AverageCases();
  const std::vector<std::function<double(double)>> distributions = {
      [](double E) { return std::exp(-E / 800.0); },
      [](double E) { return std::pow(1.0 + E / 3200.0, -5.0); },
      [](double E) { return std::exp(-std::pow((E - 10000.0) / 100.0, 2)); },
      [](double E) { return std::exp(-std::pow((E - 3000.0) / 2000.0, 2)); },
      [](double E) { return E >= 500.0 && E <= 50000.0 ? std::pow(E, -3.5) : 0.0; },
  };
  // Every average integrates the yield over the whole distribution, to the accuracy of its
  // 250-interval grid.
  const std::vector<double> tolerances = {0.03, 0.03, 0.01, 0.01, 0.07};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    for (const double V : {-600.0, 0.0, 600.0}) {
      SCOPED_TRACE(cases[k].name + " at " + std::to_string(V) + " V");
      const double escape = cases[k].escapes && V > 0.0 ? std::exp(-V / 2.0) : 1.0;
      const double expected = MeanImpactEnergy(distributions[k], V, 200000.0) / 1000.0;
      const double average = (clock.*cases[k].average)(cases[k].environment, m, V, ImpactEnergy);
      EXPECT_NEAR(average / escape, expected, tolerances[k] * expected);
    }
  }
  // A Maxwellian strikes an uncharged surface with a mean energy of 2T.
  EXPECT_NEAR(clock.MaxwellianSecondaryYield(Population(1, 5.0), m, 0.0, ImpactEnergy), 0.010,
              0.0003);
}

// A broad Gaussian reaches the surface with energies from 0 to far above its centre: the yield of
// the part within |E - E0| < E0 + V of its centre changes across it, from the rising side of the
// yield curve through its peak. The flux-weighted average of the universal yield curve (peak 2.1
// at 400 eV) and of the backscatter yield, against the integrals over the distribution.
TEST(YieldAverages, ABroadGaussianIntegratesTheYieldAcrossItsCentre) {
  SurfaceMaterial m = UniversalYieldCurve(2.1, 0.4);
  m.atomicNumber = 13;
  PlasmaEnvironment gauss = Population(1, 0.0);
  gauss.width = 2000.0;
  gauss.ezero = 3000.0;
  const auto distribution = [](double E) { return std::exp(-std::pow((E - 3000.0) / 2000.0, 2)); };
  EnvironmentClock clock;
  for (const double V : {-1000.0, -600.0, 0.0}) {
    const double lower = std::max(0.0, -V);
    const auto flux = [&](double E) { return (E + V) * distribution(E); };
    const double n = Midpoint(flux, lower, 40000.0, 400000);
    const auto average = [&](const std::function<double(double)>& yield) {
      return Midpoint([&](double E) { return yield((E + V) / 1000.0) * flux(E); }, lower, 40000.0,
                      400000) /
             n;
    };
    SCOPED_TRACE(std::to_string(V) + " V");
    const double secondary = average([&](double E) { return SEY_base_form2(m, E); });
    EXPECT_NEAR(clock.GaussianSecondaryYield(gauss, m, V, SEY_base_form2), secondary,
                0.01 * secondary);
    const double backscatter = average([&](double E) { return BackscatterYield(m, E); });
    EXPECT_NEAR(clock.GaussianBackscatter(gauss, m, V), backscatter, 0.01 * backscatter);
  }
}

// The proton energy of the largest ion yield is in keV, as the impact energy: a material's ion
// yield peaks at it (above 40 keV, where the yield's factors are constant).
TEST(IonSecondaryYield, PeaksAtTheProtonMaximumInKiloElectronVolts) {
  SurfaceMaterial material;
  material.protonYield = 0.45;
  for (const double peak : {80.0, 140.0, 230.0}) {
    material.protonMax = peak;  // [keV]
    const double at =
        PeakEnergy([&](double E) { return IonSecondaryYield(material, E); }, 41.0, 2000.0, 1.0005);
    EXPECT_NEAR(at, peak, 0.001 * peak);
  }
}

TEST(YieldAverages, EachMemberServesItsOwnSpecies) {
  SurfaceMaterial m;
  m.atomicNumber = 13;
  m.protonYield = 0.45;
  m.protonMax = 80.0;
  EnvironmentClock clock;
  const PlasmaEnvironment electrons = Population(1, 2000.0);
  PlasmaEnvironment ions = Population(2, 2000.0);
  PlasmaEnvironment kappaElectrons = electrons;
  kappaElectrons.kappa = 3.0;
  PlasmaEnvironment kappaIons = ions;
  kappaIons.kappa = 3.0;
  EXPECT_EQ(clock.MaxwellianBackscatter(ions, m, 0.0), 0.0);
  EXPECT_EQ(clock.KappaBackscatter(kappaIons, m, 0.0), 0.0);
  EXPECT_EQ(clock.MaxwellianSecondaryYield(ions, m, 0.0, ConstantYield), 0.0);
  EXPECT_EQ(clock.KappaSecondaryYield(kappaIons, m, 0.0, ConstantYield), 0.0);
  EXPECT_EQ(clock.MaxwellianIonYield(electrons, m, 0.0), 0.0);
  EXPECT_EQ(clock.KappaIonYield(kappaElectrons, m, 0.0), 0.0);
  EXPECT_GT(clock.MaxwellianBackscatter(electrons, m, 0.0), 0.0);
  EXPECT_GT(clock.KappaBackscatter(kappaElectrons, m, 0.0), 0.0);
  // Ion yields come back negated, so that every yield enters as minus yield times current; a
  // negative surface accelerates the ions onto it.
  const double ionYield = clock.MaxwellianIonYield(ions, m, -3000.0);
  EXPECT_LT(ionYield, 0.0);
  EXPECT_LT(clock.KappaIonYield(kappaIons, m, -3000.0), 0.0);
  EXPECT_LT(-clock.MaxwellianIonYield(ions, m, 0.0), -ionYield);
  // Backscatter of a hot Maxwellian is the backscatter yield near its mean energy of 2T.
  const double backscatter = clock.MaxwellianBackscatter(Population(1, 10000.0), m, 0.0);
  EXPECT_NEAR(backscatter, BackscatterYield(m, 20.0), 0.05 * backscatter);
}

}  // namespace
