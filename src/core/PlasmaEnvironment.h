#pragma once
// One plasma population and its parameters in time.
//
// A `PlasmaEnvironment` is a plain value: copies own their tables. Nine parameters may each come
// from a (time, value) data file instead of their constant; every consumer (the particle model, the
// sheath models, surface charging's currents and yields, the wake reduction) takes parameters only
// through the evaluators below, at the time of its own clock: the particle model at the master
// clock, surface charging at `EnvironmentClock::time`.
//
// A zeta is given in place of a density: the current density [A/m^2] that the population delivers
// to an uncharged surface. The zeta-derived densities invert the collected current of their kind
// at zero potential.

#include "core/DeckConditions.h"

// The value of a parameter at time t [s]: the constant when `fromFile` is clear or the table is
// empty; the first value for a one-row table or t at or before the first time; the last value at
// or after the last time; otherwise linear interpolation in the first row pair with
// t_i <= t < t_(i+1). Rows are expected in ascending time and are not checked. A time that falls
// in no such pair (a NaN time) gives the constant.
double ParameterAt(bool fromFile, double constant, const TimeTable& table, double t);

// Zeta-derived densities below this [m^-3] do not count: the next form, or the density itself,
// is taken instead.
inline constexpr double zetaDensityThreshold = 1e-12;
// A zeta [A/m^2] smaller than this in magnitude gives no density.
inline constexpr double zetaCutoff = 1e-16;

struct PlasmaEnvironment {
  double density = 0.0;         // [m^-3]
  double temperature = 0.0;     // [eV]
  int species = 0;              // 1 electrons, 2 ions; other values are kept as read
  double kappa = 0.0;           // > 0 a kappa distribution of that index, 0 Maxwellian
  double massMultiplier = 0.0;  // particle mass in electron masses (species 1), else proton masses
  double chargeMultiplier = 0.0;  // particle charge in elementary charges
  double zetaMax = 0.0;           // [A/m^2] zeta of a "Zeta Max" environment, else 0
  double zetaGauss = 0.0;         // [A/m^2] zeta of a "Zeta Gauss" environment, else 0
  double zetaPowerLaw = 0.0;      // [A/m^2] zeta of a "Zeta Power Law" environment, else 0
  double ezero = 0.0;             // [eV] centre of the Gaussian energy distribution
  double width = 0.0;             // [eV] width of the Gaussian energy distribution
  double alpha = 0.0;             // exponent of the power-law energy distribution
  double eupper = 0.0;            // [eV] upper energy of the power law
  double elower = 0.0;            // [eV] lower energy of the power law

  // Set when the parameter comes from its table. A flag set over an empty table (a data file that
  // opened but held no rows) still gives the constant.
  bool zetaFromFile = false;
  bool widthFromFile = false;
  bool ezeroFromFile = false;
  bool eupperFromFile = false;
  bool elowerFromFile = false;
  bool alphaFromFile = false;
  bool kappaFromFile = false;
  bool temperatureFromFile = false;
  bool densityFromFile = false;

  // (time [s], value) rows in data-file order. One zeta table serves the three zeta constants: it
  // holds the zeta of whichever kind the environment's block declared.
  TimeTable zetaTable;
  TimeTable widthTable;
  TimeTable ezeroTable;
  TimeTable eupperTable;
  TimeTable elowerTable;
  TimeTable alphaTable;
  TimeTable densityTable;
  TimeTable temperatureTable;
  TimeTable kappaTable;

  // Parameters at time t [s].
  double TemperatureAt(double t) const;  // [eV]
  double KappaAt(double t) const;
  double GaussWidthAt(double t) const;   // [eV]
  double GaussCenterAt(double t) const;  // [eV]
  double UpperEnergyAt(double t) const;  // [eV]
  double LowerEnergyAt(double t) const;  // [eV]
  double ExponentAt(double t) const;

  // Densities [m^-3] equivalent to the zeta of each zeta kind at time t: 0 when the zeta is below
  // `zetaCutoff` in magnitude, and 0 when the kind's parameters leave the formula without a finite
  // value (a zero width, equal power-law bounds, alpha = 1, a zero temperature). The latter is what
  // keeps an environment whose zeta comes from a data file to its own kind: the shared zeta table
  // reaches all three forms, but only the declared kind has the parameters that make its form
  // finite.
  double ZetaGaussDensityAt(double t) const;
  double ZetaMaxwellianDensityAt(double t) const;
  double PowerLawDensityAt(double t) const;

  // The number density [m^-3] at time t: the first zeta-derived density above
  // `zetaDensityThreshold`, in the order Gauss, power law, Zeta Max; else the density parameter.
  double DensityAt(double t) const;

  // Mass [kg] and charge [C] of one particle of the population: electrons (species 1) weigh
  // massMultiplier electron masses and carry -chargeMultiplier e; every other species weighs
  // massMultiplier proton masses and carries +chargeMultiplier e.
  double ParticleMass() const;
  double ParticleCharge() const;

  // The kind the environment summary prints, decided on the constants alone (in this order):
  // "Kappa", "Zeta Maxwellian", "Gaussian", "Power Law", "Maxwellian". An environment whose zeta
  // or kappa comes from a data file keeps a constant of 0 and is listed as "Maxwellian".
  const char* SummaryKind() const;
};
