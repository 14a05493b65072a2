// Collected currents against probe theory written independently here: the Langmuir currents of a
// Maxwellian (retarded on a plane, attracted in orbit motion about a sphere), the one-way flux of
// the Summers-Thorne kappa distribution and the flux integrals of Gaussian and power-law energy
// distributions, each with CODATA constants and numerical quadrature of the distribution itself.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/PlasmaEnvironment.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"
#include "plasma/CollectedCurrents.h"
#include "plasma/EnvironmentClock.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double charge = 1.602176634e-19;     // [C]
constexpr double boltzmann = 1.380649e-23;     // [J/K]
constexpr double electron = 9.1093837015e-31;  // [kg]
constexpr double proton = 1.67262192369e-27;   // [kg]

PlasmaEnvironment Maxwellian(int species, double density, double temperature, double mass) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = density;
  e.temperature = temperature;
  e.massMultiplier = mass;
  e.chargeMultiplier = 1.0;
  return e;
}

// The integral of f over [a, inf) by the midpoint rule in t, with x = a + scale t / (1 - t).
double TailIntegral(const std::function<double(double)>& f, double a, double scale) {
  constexpr int n = 200000;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    sum += f(a + scale * t / (1.0 - t)) * scale / ((1.0 - t) * (1.0 - t));
  }
  return sum / n;
}

// The integral of f over [a, b] by the midpoint rule.
double Integral(const std::function<double(double)>& f, double a, double b) {
  constexpr int n = 200000;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += f(a + (b - a) * (i + 0.5) / n);
  return sum * (b - a) / n;
}

TEST(CollectedCurrents, MaxwellianFollowsLangmuirProbeTheory) {
  struct Case {
    std::string name;
    int species;
    double mass;  // [kg]
    double massMultiplier;
  };
  const std::vector<Case> populations = {
      {"electrons", 1, electron, 1.0},
      {"protons", 2, proton, 1.0},
      {"oxygen ions", 2, 16.0 * proton, 16.0},
  };
  const double n = 3e10;  // [m^-3]
  const double T = 2.5;   // [eV]
  EnvironmentClock clock;
  for (const auto& p : populations) {
    const PlasmaEnvironment environment = Maxwellian(p.species, n, T, p.massMultiplier);
    const double kT = T * charge;  // [J]
    const double sign = p.species == 1 ? -1.0 : 1.0;
    const double thermal = sign * charge * n * std::sqrt(kT / (2.0 * pi * p.mass));
    for (const double V : {-40.0, -7.5, -1.0, 0.0, 1.0, 7.5, 40.0}) {
      SCOPED_TRACE(p.name + " at " + std::to_string(V) + " V");
      // The energy a particle of this population gains falling onto the surface.
      const double gain = p.species == 1 ? V : -V;
      const double expected = gain <= 0.0 ? thermal * std::exp(gain * charge / kT)
                                          : thermal * (1.0 + gain * charge / kT);
      EXPECT_NEAR(clock.MaxwellianCurrent(V, environment), expected, 1e-7 * std::abs(expected));
    }
  }
}

TEST(CollectedCurrents, ZetaEnvironmentsDeliverTheirZetaToAnUnchargedSurface) {
  EnvironmentClock clock;
  PlasmaEnvironment zetaMax = Maxwellian(1, 0.0, 5000.0, 1.0);
  zetaMax.zetaMax = 2e-6;
  PlasmaEnvironment gauss = Maxwellian(1, 1e9, 0.0, 1.0);
  gauss.zetaGauss = 3e-7;
  gauss.width = 2000.0;
  gauss.ezero = 10000.0;
  PlasmaEnvironment powerLaw = Maxwellian(1, 1e9, 0.0, 1.0);
  powerLaw.zetaPowerLaw = 4e-8;
  powerLaw.alpha = 2.5;
  powerLaw.elower = 1000.0;
  powerLaw.eupper = 100000.0;
  EXPECT_NEAR(clock.MaxwellianCurrent(0.0, zetaMax), -2e-6, 1e-15);
  EXPECT_NEAR(clock.GaussianCurrent(0.0, gauss), -3e-7, 1e-16);
  EXPECT_NEAR(clock.PowerLawCurrent(0.0, powerLaw), -4e-8, 1e-17);
  // Without a zeta the two zeta kinds carry no current, whatever their density says.
  gauss.zetaGauss = 0.0;
  powerLaw.zetaPowerLaw = 0.0;
  EXPECT_EQ(clock.GaussianCurrent(-100.0, gauss), 0.0);
  EXPECT_EQ(clock.PowerLawCurrent(100.0, powerLaw), 0.0);
}

// Summers-Thorne: f(v) = n (pi kappa theta^2)^-3/2 Gamma(kappa+1)/Gamma(kappa-1/2)
// (1 + v^2/(kappa theta^2))^-(kappa+1) with theta^2 = 2kT/m. The one-way flux on a plane is
// pi integral v^3 f dv; a retarding potential keeps the part of the energy flux above e|V|, an
// attracting one adds e V to every energy (orbit motion).
TEST(CollectedCurrents, KappaFollowsTheKappaDistribution) {
  const double n = 1e6;
  const double T = 1000.0;  // [eV]
  EnvironmentClock clock;
  for (const int species : {1, 2}) {
    const double mass = species == 1 ? electron : proton;
    const double sign = species == 1 ? -1.0 : 1.0;
    for (const double kappa : {2.0, 3.0, 5.5}) {
      PlasmaEnvironment environment = Maxwellian(species, n, T, 1.0);
      environment.kappa = kappa;
      const double theta2 = 2.0 * T * charge / mass;
      const double norm = n * std::pow(pi * kappa * theta2, -1.5) * std::tgamma(kappa + 1.0) /
                          std::tgamma(kappa - 0.5);
      const double flux = pi * TailIntegral(
                                   [&](double v) {
                                     return v * v * v * norm *
                                            std::pow(1.0 + v * v / (kappa * theta2), -kappa - 1.0);
                                   },
                                   0.0, std::sqrt(theta2));
      const double J0 = sign * charge * flux;
      // Energy distribution of the flux: E (1 + E/(kappa T))^-(kappa+1), E in eV.
      const auto energyFlux = [&](double lower, double shift) {
        return TailIntegral(
            [&](double E) { return (E + shift) * std::pow(1.0 + E / (kappa * T), -kappa - 1.0); },
            lower, kappa * T);
      };
      const double unshifted = energyFlux(0.0, 0.0);
      for (const double V : {-3000.0, -500.0, 0.0, 500.0, 3000.0}) {
        SCOPED_TRACE("species " + std::to_string(species) + ", kappa " + std::to_string(kappa) +
                     ", V " + std::to_string(V));
        const double gain = species == 1 ? V : -V;
        const double lower = gain < 0.0 ? -gain : 0.0;
        const double expected = J0 * energyFlux(lower, gain) / unshifted;
        EXPECT_NEAR(clock.KappaCurrent(V, environment), expected, 1e-5 * std::abs(expected));
      }
    }
  }
}

TEST(CollectedCurrents, KappaTendsToTheMaxwellianForLargeIndices) {
  EnvironmentClock clock;
  for (const int species : {1, 2}) {
    PlasmaEnvironment environment = Maxwellian(species, 1e8, 20.0, 1.0);
    const double maxwellian = clock.MaxwellianCurrent(-30.0, environment);
    // Gamma alone overflows beyond an index of about 171.
    for (const double kappa : {400.0, 2000.0}) {
      environment.kappa = kappa;
      const double current = clock.KappaCurrent(-30.0, environment);
      ASSERT_TRUE(std::isfinite(current)) << kappa;
      EXPECT_NEAR(current / maxwellian, 1.0, 20.0 / kappa) << kappa;
    }
  }
}

// Electrons of an isotropic energy distribution f(E) reach a plane at potential V < 0 with the
// energy flux integral over E > -V of (E + V) f(E); at V > 0 every electron arrives, with E + V.
TEST(CollectedCurrents, GaussianAndPowerLawAreTheirEnergyFluxIntegrals) {
  EnvironmentClock clock;
  PlasmaEnvironment gauss = Maxwellian(1, 0.0, 0.0, 1.0);
  gauss.zetaGauss = 1e-6;
  gauss.width = 3000.0;
  gauss.ezero = 8000.0;
  const auto gaussFlux = [&](double V) {
    return Integral(
        [&](double E) {
          const double x = (E - gauss.ezero) / gauss.width;
          return E + V > 0.0 ? (E + V) * std::exp(-x * x) : 0.0;
        },
        std::max(0.0, -V), 60000.0);
  };
  // -12000 V holds back more than the centre energy: the flux comes from the upper tail alone.
  for (const double V : {-12000.0, -5000.0, -100.0, 0.0, 2000.0}) {
    const double expected = -1e-6 * gaussFlux(V) / gaussFlux(0.0);
    EXPECT_NEAR(clock.GaussianCurrent(V, gauss), expected, 1e-6 * std::abs(expected)) << V;
  }

  PlasmaEnvironment powerLaw = Maxwellian(1, 0.0, 0.0, 1.0);
  powerLaw.zetaPowerLaw = 1e-6;
  powerLaw.alpha = 2.2;
  powerLaw.elower = 500.0;
  powerLaw.eupper = 50000.0;
  // The flux distribution E^-alpha: number density E^-(alpha+1).
  const auto powerFlux = [&](double V) {
    return Integral([&](double E) { return (E + V) * std::pow(E, -powerLaw.alpha - 1.0); },
                    std::max(powerLaw.elower, -V), powerLaw.eupper);
  };
  for (const double V : {0.0, 300.0, 5000.0}) {
    const double expected = -1e-6 * powerFlux(V) / powerFlux(0.0);
    EXPECT_NEAR(clock.PowerLawCurrent(V, powerLaw), expected, 1e-6 * std::abs(expected)) << V;
  }
}

TEST(PhotoelectronCurrent, LitElementsEmitTheirYieldTimesTheIntensity) {
  EnvironmentClock clock;
  clock.periodIntensity = {0.0, 0.8};
  clock.currentPeriod = 1;
  SurfaceMaterial material;
  material.photoemission = 2e-5;
  struct Case {
    std::string name;
    double cosine;
    double V;
    double intensity;
    double expected;
  };
  const double J0 = 0.8 * 0.5 * 2e-5;
  const std::vector<Case> cases = {
      {"half-lit, uncharged", -0.5, 0.0, 0.8, J0},
      {"grazing light counts as lit", 0.0, 0.0, 0.8, 0.0},
      {"facing away", 1e-9, 0.0, 0.8, 0.0},
      {"a dim period", -0.5, 0.0, 1e-7, 0.0},
      {"charged negative: every electron leaves", -0.5, -50.0, 0.8, J0},
      {"charged to 10 V: exp(-5) escape", -0.5, 10.0, 0.8, J0 * std::exp(-5.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.periodIntensity[1] = c.intensity;
    PhotoState state{-1.0, 1e6, 1.0, 0.0, 0.0};
    EXPECT_NEAR(clock.PhotoelectronCurrent(material, c.cosine, c.V, state, 1), c.expected,
                1e-12 * J0);
    EXPECT_EQ(state[0], 1.0);
  }
  // An element lit at 60 degrees, and one in the shade.
  clock.periodIntensity[1] = 0.8;
  SurfaceElement element;
  element.illumination = -0.5;
  PhotoState state{0.0, 1e6, 1.0, 0.0, 0.0};
  EXPECT_NEAR(clock.PhotoelectronCurrent(material, element, 0.0, state, 1), J0, 1e-12 * J0);
  element.illumination = 1e-6;
  EXPECT_EQ(clock.PhotoelectronCurrent(material, element, 0.0, state, 1), 0.0);
  // A period past the schedule is dark.
  clock.currentPeriod = 2;
  state = {};
  EXPECT_EQ(clock.PhotoelectronCurrent(material, -1.0, 0.0, state, 1), 0.0);
}

TEST(PhotoelectronCurrent, SpaceChargeBarrier) {
  // Three Maxwellian photoelectron populations: a barrier B passes exp(-B/T) of each one's flux.
  const double weights[] = {53.0 * 1.6, 21.0 * 3.0, 4.0 * 8.9};
  const double temperatures[] = {1.6, 3.0, 8.9};
  for (const double B : {-3.0, 0.0, 0.5, 2.0, 12.0}) {
    double passed = 0.0;
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
      passed += weights[k] * std::exp(-std::max(B, 0.0) / temperatures[k]);
      total += weights[k];
    }
    EXPECT_NEAR(PhotoelectronEscapeFraction(B), passed / total, 1e-12) << B;
  }
  // (x - 2)(x^2 + 1) has the one real root 2.
  EXPECT_NEAR(SolveCubic(1.0, -2.0, 1.0, -2.0, 5.0), 2.0, 1e-8);

  EnvironmentClock clock;
  clock.periodIntensity = {1.0};
  SurfaceMaterial material;
  material.photoemission = 2e-5;
  // A tenuous plasma (1e6 m^-3) in front of full sunlight: the cloud raises a barrier of a volt
  // or two. Below it the barrier holds the emission back; a surface charged above it holds the
  // photoelectrons back itself.
  PhotoState state{0.0, 1e6, 1.0, 0.0, 0.0};
  const double below = clock.PhotoelectronCurrent(material, -1.0, 0.0, state, 0);
  const double barrier = state[4];
  EXPECT_GT(barrier, 0.5);
  EXPECT_LT(barrier, 5.0);
  EXPECT_NEAR(state[0], PhotoelectronEscapeFraction(barrier), 1e-15);
  EXPECT_NEAR(below, PhotoelectronEscapeFraction(barrier) * 2e-5, 1e-18);
  state = {0.0, 1e6, 1.0, 0.0, 0.0};
  const double V = barrier + 3.0;
  const double above = clock.PhotoelectronCurrent(material, -1.0, V, state, 0);
  EXPECT_EQ(state[4], V);
  EXPECT_NEAR(above, PhotoelectronEscapeFraction(V) * 2e-5 * std::exp(-V / 2.0), 1e-18);

  // A dense plasma supplies more current over any barrier than the surface emits: the barrier
  // drops through 0 in 0.02 V steps and everything escapes.
  state = {0.0, 1e12, 1.0, 0.0, 0.0};
  EXPECT_NEAR(clock.PhotoelectronCurrent(material, -1.0, -5.0, state, 0), 2e-5, 1e-18);
  EXPECT_GE(state[4], -0.02);
  EXPECT_LT(state[4], 0.0);
  EXPECT_EQ(state[0], 1.0);
}

}  // namespace
