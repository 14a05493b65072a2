#include "core/PlasmaEnvironment.h"

#include <cmath>
#include <cstddef>

#include "core/Constants.h"

double ParameterAt(bool fromFile, double constant, const TimeTable& table, double t) {
  if (!fromFile || table.empty()) return constant;
  if (table.size() == 1 || t <= table.front().time) return table.front().value;
  if (t >= table.back().time) return table.back().value;
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    const TimeRow& a = table[i];
    const TimeRow& b = table[i + 1];
    if (a.time <= t && t < b.time)
      return a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time);
  }
  return constant;
}

double PlasmaEnvironment::TemperatureAt(double t) const {
  return ParameterAt(temperatureFromFile, temperature, temperatureTable, t);
}
double PlasmaEnvironment::KappaAt(double t) const {
  return ParameterAt(kappaFromFile, kappa, kappaTable, t);
}
double PlasmaEnvironment::GaussWidthAt(double t) const {
  return ParameterAt(widthFromFile, width, widthTable, t);
}
double PlasmaEnvironment::GaussCenterAt(double t) const {
  return ParameterAt(ezeroFromFile, ezero, ezeroTable, t);
}
double PlasmaEnvironment::UpperEnergyAt(double t) const {
  return ParameterAt(eupperFromFile, eupper, eupperTable, t);
}
double PlasmaEnvironment::LowerEnergyAt(double t) const {
  return ParameterAt(elowerFromFile, elower, elowerTable, t);
}
double PlasmaEnvironment::ExponentAt(double t) const {
  return ParameterAt(alphaFromFile, alpha, alphaTable, t);
}

namespace {
// z / denominator, or 0 when the zeta is negligible or the quotient is not a finite number.
double ZetaDensity(double z, double denominator) {
  if (std::abs(z) < zetaCutoff) return 0.0;
  const double n = z / denominator;
  return std::isfinite(n) ? n : 0.0;
}
}  // namespace

// Inverse of the current of a Gaussian energy distribution f(E) ~ exp(-((E - E0)/W)^2) collected
// at zero potential: the flux weights the distribution by E, and
//   integral_0^inf E exp(-((E - E0)/W)^2) dE = (W^2/2) exp(-(E0/W)^2) + (sqrt(pi) W/2) E0
//   erfc(-E0/W).
double PlasmaEnvironment::ZetaGaussDensityAt(double t) const {
  const double z = ParameterAt(zetaFromFile, zetaGauss, zetaTable, t);
  // Most environments are of another kind: their moment is not worth its erfc.
  if (std::abs(z) < zetaCutoff) return 0.0;
  const double w = GaussWidthAt(t);
  const double e0 = GaussCenterAt(t);
  const double moment = w * w / 2.0 * std::exp(-(e0 / w) * (e0 / w)) +
                        std::sqrt(piValue) * w / 2.0 * e0 * std::erfc(-e0 / w);
  return ZetaDensity(z, elementaryCharge * chargeMultiplier * piValue * moment);
}

// Inverse of the random thermal current of a Maxwellian, J = n q e sqrt(q e T / (2 pi m)) with T
// in eV, written as n sqrt(e q / (2 pi T m)) e q T. Zeta environments are electrons, so the mass
// is massMultiplier electron masses whatever the species.
double PlasmaEnvironment::ZetaMaxwellianDensityAt(double t) const {
  const double z = ParameterAt(zetaFromFile, zetaMax, zetaTable, t);
  if (std::abs(z) < zetaCutoff) return 0.0;
  const double temperatureEv = TemperatureAt(t);
  const double q = chargeMultiplier;
  const double speedFactor = std::sqrt(
      elementaryCharge * q / (2.0 * piValue * temperatureEv * massMultiplier * electronMass));
  return ZetaDensity(z, speedFactor * elementaryCharge * q * temperatureEv);
}

// Inverse of the current of a power-law distribution E^-alpha between El and Eu:
//   integral_El^Eu E^-alpha dE = (Eu^(1-alpha) - El^(1-alpha)) / (1 - alpha).
double PlasmaEnvironment::PowerLawDensityAt(double t) const {
  const double z = ParameterAt(zetaFromFile, zetaPowerLaw, zetaTable, t);
  if (std::abs(z) < zetaCutoff) return 0.0;
  const double a = ExponentAt(t);
  const double upper = UpperEnergyAt(t);
  const double lower = LowerEnergyAt(t);
  const double moment = (std::pow(upper, 1.0 - a) - std::pow(lower, 1.0 - a)) / (1.0 - a);
  return ZetaDensity(z, elementaryCharge * chargeMultiplier * piValue * moment);
}

double PlasmaEnvironment::DensityAt(double t) const {
  const double gauss = ZetaGaussDensityAt(t);
  const double powerLaw = PowerLawDensityAt(t);
  const double maxwellian = ZetaMaxwellianDensityAt(t);
  for (const double n : {gauss, powerLaw, maxwellian}) {
    if (n > zetaDensityThreshold) return n;
  }
  return ParameterAt(densityFromFile, density, densityTable, t);
}

double PlasmaEnvironment::ParticleMass() const {
  return massMultiplier * (species == 1 ? electronMass : protonMass);
}

double PlasmaEnvironment::ParticleCharge() const {
  return (species == 1 ? -chargeMultiplier : chargeMultiplier) * elementaryCharge;
}

const char* PlasmaEnvironment::SummaryKind() const {
  if (kappa > 0.0) return "Kappa";
  if (zetaMax > 0.0) return "Zeta Maxwellian";
  if (zetaGauss > 0.0) return "Gaussian";
  if (zetaPowerLaw > 0.0) return "Power Law";
  return "Maxwellian";
}
