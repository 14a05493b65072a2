/*
 * Turns the state of the plasma at a node into a charge density and its slope in the potential,
 * and fills the node arrays with them. Each Update function shifts its histories first, then
 * visits the nodes: PlasmaAt bundles the environments with that node's wake factors, and the point
 * model returns density and slope from the same potential. Both models sum over the environments,
 * reading temperature and density at one common time. The later functions keep no state: they
 * derive slopes from a current function, split a layer list and compute a screening factor.
 */
#include "fem/PlasmaSources.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"

namespace {

constexpr double eps0 = vacuumPermittivity;
constexpr double pi = piValue;

// An unset function counts as 1, which makes ln w = 0 and puts the Boltzmann reference potential
// at 0 V.
double Wake(const NodePlasma& plasma, std::size_t k) {
  return plasma.wake ? plasma.wake(static_cast<int>(k)) : 1.0;
}

bool IsElectron(const PlasmaEnvironment& environment) { return environment.species == 1; }

// The terms of one environment of the sheath fit that do not depend on the sign of phi.
struct SheathTerm {
  double coefficient;  // F eps0 w / lambda^2 / (sqrt(4 pi) X^1.5 + 1)
  double derivative;   // the derivative of coefficient x phi with F held fixed
};

SheathTerm SheathFitTerm(const PlasmaEnvironment& environment, double w, double phi, double E,
                         double t) {
  const double T = environment.TemperatureAt(t) + 1e-12;
  // The factor 1e-6 turns a density per m^3 into one per cm^3: T = 1 and density 1e12 give lambda
  // = 7.43 / 1000 = 0.00743 m. The 1e-12 offsets keep the divisions finite at zero temperature or
  // density.
  const double lambda = 7.43 * std::sqrt(T) / std::sqrt((environment.DensityAt(t) + 1e-12) * 1e-6);
  const double X = std::abs(phi / T);
  const double X15 = std::pow(X, 1.5);
  // (At phi = 0 the power of |T/phi| is 0 and F takes its floor of 1.) A field that is not finite
  // leaves the fit at that floor too.
  double fitted = 2.29 * std::pow(std::abs(T / phi), -0.509) * std::pow(lambda * E / T, 1.262);
  if (!std::isfinite(fitted)) fitted = 1.0;
  // The cap grows like the denominator of m, so the coefficient levels off near eps0 w / lambda^2
  // at large X however strong the field is. At small X the floor wins: X = 0.25 gives a cap of
  // 3.545 x 0.125 = 0.44, hence F = 1.
  const double F = std::max(1.0, std::min(3.545 * X15, fitted));
  const double root4pi = std::sqrt(4.0 * pi);
  const double m = F * eps0 * w / (lambda * lambda) / (root4pi * X15 + 1.0);
  // Quotient rule: the bracket is 1 at phi = 0, passes 0 where sqrt(4 pi) X^1.5 = 2 (X about 0.68)
  // and tends to -0.5 at large X.
  const double d = (1.0 - 1.5 * root4pi * X15 / (root4pi * X15 + 1.0)) * m;
  return {m, d};
}

// Species plays no part here: ions and electrons both enter the fit.
bool InSheathFit(const PlasmaEnvironment& environment) {
  return !(environment.zetaGauss > 0.0) && !(environment.zetaPowerLaw > 0.0);
}

}  // namespace

double BoltzmannElectronSlope(const NodePlasma& plasma, double phi, double ionDensity) {
  double sum = 0.0;
  for (std::size_t k = 0; k < plasma.environments.size(); ++k) {
    const PlasmaEnvironment& environment = plasma.environments[k];
    if (!IsElectron(environment)) continue;
    const double T = environment.TemperatureAt(plasma.time) + 1e-12;
    // A wake factor below 1 lowers the reference: T = 2 and w = 0.5 give -1.39 V. The factor must
    // be positive for the logarithm to be finite.
    const double reference = T * std::log(Wake(plasma, k));
    // Holding g at 1 matches the tangent BarometricCharge follows above the reference, and the
    // exponential never gets a positive argument.
    const double g = phi >= reference ? 1.0 : std::exp((phi - reference) / T);
    sum += g / T * ionDensity;
  }
  return -sum;
}

ChargeAndSlope BarometricCharge(const NodePlasma& plasma, double phi, double extraIonDensity) {
  double ions = 0.0;
  for (std::size_t k = 0; k < plasma.environments.size(); ++k) {
    const PlasmaEnvironment& environment = plasma.environments[k];
    if (!IsElectron(environment)) ions += Wake(plasma, k) * environment.DensityAt(plasma.time);
  }
  ions += extraIonDensity;
  // The ion sum must be complete, extra ions included, because it scales each electron term; the
  // electron environments' own densities are not read. For one electron environment with T = 2 and
  // w = 1, phi = 2 gives x = 1 and electrons = 2 ions, a net density of -e ions.
  double electrons = 0.0;
  for (std::size_t k = 0; k < plasma.environments.size(); ++k) {
    const PlasmaEnvironment& environment = plasma.environments[k];
    if (!IsElectron(environment)) continue;
    const double T = environment.TemperatureAt(plasma.time) + 1e-12;
    const double reference = T * std::log(Wake(plasma, k));
    const double x = (phi - reference) / T;
    // Above the reference the exponential goes on along its tangent.
    electrons += (phi > reference ? 1.0 + x : std::exp(x)) * ions;
  }
  return {elementaryCharge * (ions - electrons),
          -elementaryCharge * BoltzmannElectronSlope(plasma, phi, ions)};
}

double EmpiricalSheathFitSum(const NodePlasma& plasma, double phi, double fieldMagnitude) {
  double sum = 0.0;
  for (std::size_t k = 0; k < plasma.environments.size(); ++k) {
    const PlasmaEnvironment& environment = plasma.environments[k];
    if (!InSheathFit(environment)) continue;
    const SheathTerm term =
        SheathFitTerm(environment, Wake(plasma, k), phi, fieldMagnitude, plasma.time);
    // Beyond X of about 0.68 the derivative is negative. The coefficient magnitude takes over, so
    // the slope handed to the matrix cannot turn negative.
    sum += std::max(term.derivative, std::abs(term.coefficient));
  }
  return -sum;
}

ChargeAndSlope EmpiricalSheathCharge(const NodePlasma& plasma, double phi, double fieldMagnitude) {
  double rho = 0.0;
  for (std::size_t k = 0; k < plasma.environments.size(); ++k) {
    const PlasmaEnvironment& environment = plasma.environments[k];
    if (!InSheathFit(environment)) continue;
    rho -=
        SheathFitTerm(environment, Wake(plasma, k), phi, fieldMagnitude, plasma.time).coefficient *
        phi;
  }
  return {rho, -EmpiricalSheathFitSum(plasma, phi, fieldMagnitude)};
}

namespace {

// The result refers to the caller's environments and wake rows without copying them, so it must
// not outlive either.
NodePlasma PlasmaAt(const std::vector<PlasmaEnvironment>& environments,
                    const std::vector<std::vector<double>>& wake, double time, std::size_t node) {
  return {environments,
          [&wake, node](int k) {
            const auto row = static_cast<std::size_t>(k);
            return row < wake.size() && node < wake[row].size() ? wake[row][node] : 1.0;
          },
          time};
}

void Shift(std::vector<double>& to, const std::vector<double>& from) { to = from; }

}  // namespace

void UpdateBarometricNodes(const std::vector<PlasmaEnvironment>& environments,
                           const std::vector<std::vector<double>>& wake, double time,
                           const std::vector<double>& potential,
                           const std::function<double(int node)>& extraIons,
                           PlasmaSourceArrays& arrays) {
  const std::size_t n = potential.size();
  for (auto& v : arrays.barometricChargeDensity) v.resize(n, 0.0);
  for (auto& v : arrays.barometricSlope) v.resize(n, 0.0);
  // Older entries are filled first; copying 0 to 1 before 1 to 2 would put the newest density into
  // both. On the first call the histories are zeros from the resize.
  Shift(arrays.barometricSlope[1], arrays.barometricSlope[0]);
  Shift(arrays.barometricChargeDensity[2], arrays.barometricChargeDensity[1]);
  Shift(arrays.barometricChargeDensity[1], arrays.barometricChargeDensity[0]);
  for (std::size_t i = 0; i < n; ++i) {
    arrays.scratchPotential = potential[i];
    const double extra = extraIons ? extraIons(static_cast<int>(i)) : 0.0;
    const ChargeAndSlope c =
        BarometricCharge(PlasmaAt(environments, wake, time, i), potential[i], extra);
    arrays.barometricChargeDensity[0][i] = c.density;
    arrays.barometricSlope[0][i] = c.slope;
  }
  arrays.sourcePotential = potential;
}

void UpdateNonlinearNodes(const std::vector<PlasmaEnvironment>& environments,
                          const std::vector<std::vector<double>>& wake, double time,
                          const std::vector<double>& potential,
                          const std::vector<std::vector<double>>& eField,
                          PlasmaSourceArrays& arrays) {
  const std::size_t n = potential.size();
  for (auto& v : arrays.nonlinearChargeDensity) v.resize(n, 0.0);
  arrays.nonlinearSlope.resize(n, 0.0);
  // Only the densities keep a history here; the single slope array is overwritten in the loop.
  Shift(arrays.nonlinearChargeDensity[2], arrays.nonlinearChargeDensity[1]);
  Shift(arrays.nonlinearChargeDensity[1], arrays.nonlinearChargeDensity[0]);
  for (std::size_t i = 0; i < n; ++i) {
    double E2 = 0.0;
    // A missing or short field component counts as 0.
    for (std::size_t d = 0; d < 3 && d < eField.size(); ++d) {
      if (i < eField[d].size()) E2 += eField[d][i] * eField[d][i];
    }
    arrays.scratchPotential = potential[i];
    arrays.scratchField = std::sqrt(E2);
    const ChargeAndSlope c = EmpiricalSheathCharge(PlasmaAt(environments, wake, time, i),
                                                   potential[i], arrays.scratchField);
    arrays.nonlinearSlope[i] = c.slope;
    arrays.nonlinearChargeDensity[0][i] = c.density;
  }
  arrays.sourcePotential = potential;
}

double BoundaryCurrentSlopeStep(double V) {
  // V = -5 returns 0, the mark for the secant; V = -0.005 and V = 0 give a step of 0.01, and V =
  // 200 gives 2.
  if (V > -10.0 && V < 0.0 && std::abs(V) >= 0.01) return 0.0;
  return std::max(0.01, 0.01 * std::abs(V));
}

double BoundaryCurrentSlope(const std::function<double(double)>& current, double V) {
  const double h = BoundaryCurrentSlopeStep(V);
  // The exact comparison works because a real step is at least 0.01. V is at least 0.01 in
  // magnitude here, so the division is not by zero.
  if (h == 0.0) return (current(V) - current(0.0)) / V;
  return (current(V + h) - current(V - h)) / (2.0 * h);
}

double FloatingSecantSlope(const std::function<double(double)>& current, double V, double reach) {
  const double I = current(V);
  if (I == 0.0 || !std::isfinite(I)) return 0.0;
  const double direction = I > 0.0 ? 1.0 : -1.0;
  // A current of exactly zero or NaN also counts as turned, which ends the search there.
  const auto turned = [&](double distance) {
    const double J = current(V + direction * distance);
    return !(J * direction > 0.0);
  };
  double near = 0.0, far = 1.0;
  // Doubling leaves near at the last distance that had not turned. With reach = 100 the distances
  // tried are 1, 2, 4 up to 64, then the result is 0.
  while (!turned(far)) {
    near = far;
    far *= 2.0;
    if (far > reach) return 0.0;
  }
  // The sign change lies between near and far: halve down to a thousandth of the bracket. The
  // near end is kept, so the secant errs on the steep (damped) side.
  for (int k = 0; k < 10; ++k) {
    const double middle = 0.5 * (near + far);
    if (turned(middle)) {
      far = middle;
    } else {
      near = middle;
    }
  }
  // For a sign change 3 V away the bracket starts as 2 to 4 and near ends at about 2.998. If the
  // change lies within the first thousandth of a volt, near is still 0 and far avoids the division
  // by zero.
  const double distance = near > 0.0 ? near : far;
  return -std::abs(I) / distance;
}

// A list {7, 12, 13} gives elements {12, 13} and divisor 2; {7} gives {7} and divisor 1. An empty
// list gives no elements, still with divisor 1.
LayerShare LayerElementsTakingCurrent(const std::vector<int>& layerList) {
  LayerShare share;
  if (layerList.size() >= 2) {
    share.elements.assign(layerList.begin() + 1, layerList.end());
    share.divisor = static_cast<double>(layerList.size() - 1);
  } else {
    share.elements = layerList;
  }
  return share;
}

double DebyeScreening(double elementVolume, double multiplier, double debyeLength) {
  if (multiplier <= 0.0) return 1.0;
  // The length is close to the radius of a sphere of the element's volume. If r, multiplier and
  // debyeLength are all 1, then x = 1 and the factor is 2 / e = 0.74. A positive multiplier needs
  // a non-zero Debye length, since x divides by it.
  const double r = std::pow(3.0 * elementVolume / (4.0 * pi), 0.33);
  const double x = r * multiplier / debyeLength;
  return (1.0 + x) * std::exp(-x);
}
