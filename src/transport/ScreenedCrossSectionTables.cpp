/*
 * Builds a cross-section table by solving the scattering problem backwards: for a projectile
 * energy it finds the angle at which the struck nucleus receives the cut-off energy, then the
 * impact parameter that gives this angle, and takes the area of that circle. The tables of a
 * material's elements are then summed, weighted by atom density, and inverted into a mean free
 * path. Both results are log-log splines, so energies, cross sections and paths must stay
 * positive.
 */
#include "transport/ScreenedCrossSectionTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "transport/C2FunctionMembers.h"
#include "transport/InterpolatingFunctions.h"

namespace {
// Entry 0 pads the table so that the index is the charge number: 6 gives 12.0107.
constexpr std::array<double, 117> standardMassTable = {
    0,       1.00794,   4.002602, 6.941,     9.012182,  10.811,    12.0107, 14.0067,
    15.9994, 18.998403, 20.1797,  22.98977,  24.305,    26.981538, 28.0855, 30.973761,
    32.065,  35.453,    39.948,   39.0983,   40.078,    44.95591,  47.867,  50.9415,
    51.9961, 54.938049, 55.845,   58.9332,   58.6934,   63.546,    65.409,  69.723,
    72.64,   74.9216,   78.96,    79.904,    83.798,    85.4678,   87.62,   88.90585,
    91.224,  92.90638,  95.94,    98,        101.07,    102.9055,  106.42,  107.8682,
    112.411, 114.818,   118.71,   121.76,    127.6,     126.90447, 131.293, 132.90545,
    137.327, 138.9055,  140.116,  140.90765, 144.24,    145,       150.36,  151.964,
    157.25,  158.92534, 162.5,    164.93032, 167.259,   168.93421, 173.04,  174.967,
    178.49,  180.9479,  183.84,   186.207,   190.23,    192.217,   195.078, 196.96655,
    200.59,  204.3833,  207.2,    208.98038, 209,       210,       222,     223,
    226,     227,       232.0381, 231.03588, 238.02891, 237,       244,     243,
    247,     247,       251,      252,       257,       258,       259,     262,
    261,     262,       266,      264,       277,       268,       281,     272,
    285,     282.5,     289,      287.5,     292};
}  // namespace

double StandardProjectileMass(int z1) {
  if (z1 >= 0 && z1 < static_cast<int>(standardMassTable.size())) return standardMassTable[z1];
  return 2.5 * z1;
}

c2_ptr TabulateScreenedCrossSection(const ScreeningRecord& record) {
  const double m1 = record.m1, m2 = record.m2, au = record.au, ec = record.emin;
  const double m1c2 = amuEnergy * m1, m2c2 = amuEnergy * m2, mc2 = m1c2 + m2c2;
  const double eps0 = record.z1 * record.z2 * coulombEnergyLength / au;  // Coulomb energy at au
  // Centre-of-mass kinetic energy, in the form that keeps its digits at low energy.
  const auto ecm = [&](double e) {
    return (2.0 * m2c2 * e / mc2) / (std::sqrt(1.0 + 2.0 * m2c2 * e / (mc2 * mc2)) + 1.0);
  };
  // Largest share of its energy the projectile can hand over, less a margin of 1e-4 that holds s
  // below 1 at the lowest grid energy. For equal masses and a small cut-off k is 2, emin is about
  // 2.0002 ec and s starts at 0.9999.
  const double q = 0.9999 * 4.0 * m1 * m2 / ((m1 + m2) * (m1 + m2));
  const double k = ec / ecm(ec);
  const double emin = ec * k / q, emax = m1c2;

  // x0 solves phi(au x) / (eps x) = y: R(x) = psi(x) / L(x), psi(x) = phi(au x), L(x) = eps x.
  auto line = make_c2<c2_linear_p>(0.0, 0.0, 1.0);
  const c2_ptr psi =
      make_c2<c2_composed_function_p>(record.screening, make_c2<c2_linear_p>(0.0, 0.0, au));
  auto ratio = make_c2<c2_ratio_p>(psi, line);
  // The ratio divides by eps x, so x = 0 is left out; the upper end stays just inside the range of
  // the screening function.
  ratio->assign_domain(1e-13 / au, 0.9999 * record.screening->xmax() / au);
  const auto inverse = make_c2<c2_inverse_function_p>(ratio);

  std::vector<double> energies(screenedTablePoints), sigma(screenedTablePoints);
  const double lmin = std::log(emin), lmax = std::log(emax);
  for (int i = 0; i < screenedTablePoints; ++i) {
    // The grid stops one step short of emax.
    const double e = std::exp(lmin + i * (lmax - lmin) / screenedTablePoints);
    const double g = m1 * (e / m1c2 + 1.0);
    // sin^2(theta/2) for a recoil of the cut-off energy. Equal masses at a low energy e = 4 ec
    // give s = 0.5, so theta is 90 degrees and t below is 0.5.
    const double s = (g + m2) * (g + m2) / (4.0 * g * m2) * k * ec / e;
    const double theta = 2.0 * std::asin(std::sqrt(s));
    const double eps = ecm(e) / eps0;
    // ratio and inverse hold this same line object, so the slope must be set before inverting;
    // otherwise x0 would belong to the eps of the previous energy.
    line->reset_line(0.0, 0.0, eps);
    const double t = theta / std::numbers::pi;
    const double x0 = (*inverse)(2.0 * t - t * t);
    energies[i] = e;
    // Since psi(x0) / (eps x0) equals 2t - t^2, the bracket is x0^2 (1 - t)^2, the squared reduced
    // impact parameter: 0.25 x0^2 at t = 0.5.
    sigma[i] = std::numbers::pi * au * au * (x0 * x0 - x0 * psi(x0) / eps);
  }
  auto table = make_c2<log_log_interpolating_function_p>();
  table->init(energies, sigma, true, 0.0, true, 0.0);
  return table;
}

c2_ptr TabulateMeanFreePath(const std::vector<c2_ptr>& crossSections,
                            const std::vector<double>& atomsPerVolume) {
  if (crossSections.empty() || crossSections.size() != atomsPerVolume.size()) {
    throw c2_exception("mean free path of a material without cross sections");
  }
  // Narrows to the shared range: domains [1, 100] and [2, 50] leave [2, 50].
  double emin = crossSections.front()->xmin(), emax = crossSections.front()->xmax();
  for (const c2_ptr& sigma : crossSections) {
    emin = std::max(emin, sigma->xmin());
    emax = std::min(emax, sigma->xmax());
  }
  // Written as a negation so that a NaN bound is refused too.
  if (!(emin < emax)) throw c2_exception("cross sections of a material share no energies");
  const int n = screenedTablePoints;
  std::vector<double> energies(n), paths(n);
  for (int l = 0; l < n; ++l) {
    // Both ends are taken as they are, because rounding in exp and log could put them just outside
    // a cross section's domain.
    energies[l] = l == 0       ? emin
                  : l == n - 1 ? emax
                               : emin * std::exp(l * std::log(emax / emin) / (n - 1));
    double sum = 0.0;
    for (std::size_t j = 0; j < crossSections.size(); ++j) {
      sum += crossSections[j](energies[l]) * atomsPerVolume[j];
    }
    paths[l] = 1.0 / sum;
  }
  auto table = make_c2<log_log_interpolating_function_p>();
  table->init(energies, paths, true, 0.0, true, 0.0);
  return table;
}
