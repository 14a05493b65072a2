#include "plasma/CollectedCurrents.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"
#include "core/PlasmaEnvironment.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"
#include "plasma/EnvironmentClock.h"

namespace {

// Gamma(kappa - 1) / Gamma(kappa - 1/2), the speed moment of a kappa distribution relative to its
// Maxwellian limit (times sqrt(kappa) it tends to 1). Gamma overflows a double above 171, where the
// ratio is still finite: there it is taken through the logarithms.
double KappaMomentRatio(double kappa) {
  if (kappa - 0.5 < 170.0) return std::tgamma(kappa - 1.0) / std::tgamma(kappa - 0.5);
  return std::exp(std::lgamma(kappa - 1.0) - std::lgamma(kappa - 0.5));
}

}  // namespace

// Langmuir probe theory: the random thermal current n q e sqrt(q e T / (2 pi m)) (T in eV), times
// exp(-|qV|/T) for a retarding potential (a plane) and (1 + |qV|/T) for an attracting one (orbit
// motion about a sphere).
double EnvironmentClock::MaxwellianCurrent(double V, const PlasmaEnvironment& environment) const {
  const double T = environment.TemperatureAt(time);
  const double n = environment.DensityAt(time);
  const double q = environment.chargeMultiplier;
  const double M = environment.massMultiplier;
  if (environment.species == 1) {
    const double zetaDensity = environment.ZetaMaxwellianDensityAt(time);
    const double density = zetaDensity > zetaDensityThreshold ? zetaDensity : n;
    const double P = -q * elementaryCharge * density *
                     std::sqrt(q * elementaryCharge / (2.0 * piValue * T * M * electronMass));
    if (V <= 0.0) return P * T * std::exp(-std::abs(q * V) / T);
    return P * (T + q * V);
  }
  const double P = q * elementaryCharge * n *
                   std::sqrt(q * elementaryCharge / (2.0 * piValue * T * M * protonMass));
  if (V >= 0.0) return P * T * std::exp(-std::abs(q * V) / T);
  return P * (T - q * V);
}

// The same two limits for a kappa distribution f ~ (1 + E/(kappa T))^-(kappa + 1): retarded by the
// factor (1 + |qV|/(kappa T))^(1 - kappa), attracted by 1 + |qV| (kappa - 1)/(kappa T).
double EnvironmentClock::KappaCurrent(double V, const PlasmaEnvironment& environment) const {
  const double T = environment.TemperatureAt(time);
  const double n = environment.DensityAt(time);
  const double kappa = environment.KappaAt(time);
  const double q = environment.chargeMultiplier;
  const double M = environment.massMultiplier;
  const double G = KappaMomentRatio(kappa);
  double A = 0.0;
  double g = 1.0;
  if (environment.species == 1) {
    A = -q * elementaryCharge * n *
        std::sqrt(q * kappa * elementaryCharge * T / (2.0 * piValue * M * electronMass));
    g = V <= 0.0 ? std::pow(1.0 - q * V / (kappa * T), 1.0 - kappa)
                 : 1.0 + q * V * (kappa - 1.0) / (kappa * T);
  } else {
    A = q * elementaryCharge * n *
        std::sqrt(q * kappa * elementaryCharge * T / (2.0 * piValue * M * protonMass));
    g = V >= 0.0 ? std::pow(1.0 + q * V / (kappa * T), 1.0 - kappa)
                 : 1.0 - q * V * (kappa - 1.0) / (kappa * T);
  }
  return G * A * g;
}

// Electrons of a Gaussian energy distribution exp(-((E - E0)/W)^2): the flux integral of (E + V)
// over the energies that reach the surface, E > max(0, -V).
double EnvironmentClock::GaussianCurrent(double V, const PlasmaEnvironment& environment) const {
  const double n = environment.ZetaGaussDensityAt(time);
  const double W = environment.GaussWidthAt(time);
  const double E0 = environment.GaussCenterAt(time);
  const double q = environment.chargeMultiplier;
  const double u = std::max((-V - E0) / W, -E0 / W);
  return -q * elementaryCharge * piValue * n *
         (W * W / 2.0 * std::exp(-u * u) + std::sqrt(piValue) * W / 2.0 * (E0 + V) * std::erfc(u));
}

// Electrons of a power-law distribution: S = integral over [b, a] of (E + V) E^(-alpha - 1) dE.
double EnvironmentClock::PowerLawCurrent(double V, const PlasmaEnvironment& environment) const {
  const double n = environment.PowerLawDensityAt(time);
  const double alpha = environment.ExponentAt(time);
  const double Eu = environment.UpperEnergyAt(time);
  const double El = environment.LowerEnergyAt(time);
  const double q = environment.chargeMultiplier;
  const double a = std::max(Eu, Eu - V);
  const double b = std::max(El, -V);
  const double S = (std::pow(a, 1.0 - alpha) - std::pow(b, 1.0 - alpha)) / (1.0 - alpha) -
                   V / alpha * (std::pow(a, -alpha) - std::pow(b, -alpha));
  return -piValue * q * elementaryCharge * n * S;
}

double PhotoelectronEscapeFraction(double B) {
  if (B <= 0.0) return 1.0;
  return (53.0 * 1.6 * std::exp(-B / 1.6) + 21.0 * 3.0 * std::exp(-B / 3.0) +
          4.0 * 8.9 * std::exp(-B / 8.9)) /
         183.4;
}

double SolveCubic(double a, double b, double c, double d, double x0) {
  constexpr int stepLimit = 1000;
  constexpr double tolerance = 1e-8;
  double x = x0;
  for (int step = 0; step < stepLimit; ++step) {
    const double f = ((a * x + b) * x + c) * x + d;
    if (std::abs(f) <= tolerance) return x;
    x -= f / ((3.0 * a * x + 2.0 * b) * x + c);
  }
  return x;
}

// The barrier is the potential minimum of the photoelectron cloud in front of the surface, from
// empirical fits in the emitted current J0, the ambient density and the element's scaling factor;
// a surface charged above the barrier holds its photoelectrons back itself.
double EnvironmentClock::PhotoelectronCurrent(const SurfaceMaterial& material,
                                              double illuminationCosine, double V,
                                              PhotoState& state, int barrierOff) const {
  const double escape = V >= 0.0 ? std::exp(-V / 2.0) : 1.0;
  const double c = illuminationCosine;
  const auto period = static_cast<std::size_t>(currentPeriod);
  // A period past the schedule (or before any is set) is dark.
  const double I =
      currentPeriod >= 0 && period < periodIntensity.size() ? periodIntensity[period] : 0.0;
  if (c > 0.0 || I < 1e-6) {
    state[0] = 1.0;
    return 0.0;
  }
  const double photoYield = material.photoemission;
  const double J0 = I * -c * photoYield;
  if (barrierOff > 0) {
    state[0] = 1.0;
    return J0 * escape;
  }

  const double n = state[1];
  const double s = state[2];
  const double f = 0.02 * n > J0 * 7e6 / 7.8e-5
                       ? 0.0
                       : (13.755 * s + 24.772 - 7.6419 * s * s) * std::pow(J0, 0.4291 - 0.1542 * s);
  const double h = 1.436e-5 * J0 / (n * elementaryCharge);
  const double l = 37.64 * (61.3 - h);
  constexpr double edge = 39.7;
  double m = 0.0;
  if (l <= edge * edge) {
    const double o = std::sqrt(edge * edge - l);
    const double x1 = SolveCubic(0.378, 2.04, 0.199, 9.71 - h, (edge - o) / 18.82);
    const double x2 = SolveCubic(0.378, 2.04, 0.199, 9.71 - h, std::max(0.0, (o + edge) / 18.82));
    m = x1 > 0.0 && x2 > 0.0 ? std::min(x1, x2) : x2;
  }
  double B = std::min(m, f);

  if (V > 0.0 && V > B && B > 0.0) {
    const double F = PhotoelectronEscapeFraction(V);
    state[0] = F;
    state[4] = V;
    return F * -c * I * escape * photoYield;
  }
  // Space-charge limited current of the ambient electrons over a barrier B above the surface.
  const auto limited = [&](double barrier) {
    return barrier > V ? n * elementaryCharge *
                             std::sqrt(2.0 * elementaryCharge * (barrier - V) / electronMass)
                       : 0.0;
  };
  if (limited(B) >= PhotoelectronEscapeFraction(B) * J0) {
    constexpr double barrierStep = 0.02;  // [V]
    while (B >= 0.0) {
      B -= barrierStep;
      if (limited(B) < PhotoelectronEscapeFraction(B) * J0) break;
    }
  }
  const double F = PhotoelectronEscapeFraction(B);
  state[0] = F;
  state[4] = B;
  return F * -c * I * escape * photoYield;
}

double EnvironmentClock::PhotoelectronCurrent(const SurfaceMaterial& material,
                                              const SurfaceElement& element, double V,
                                              PhotoState& state, int barrierOff) const {
  return PhotoelectronCurrent(material, element.illumination, V, state, barrierOff);
}
