/*
 * Builds screening tables in one pattern: a builder computes the pair's screening length, writes
 * phi as a function of r, works out its slope at the first radius and hands both to a shared
 * tabulation step. The joined variant instead builds two complete tables, cuts their domains back
 * and bridges the gap between them. The length is returned with the function because callers need
 * both to work in reduced units.
 */
#include "transport/ScreeningFunctions.h"

#include <array>
#include <cmath>
#include <vector>

#include "transport/C2FunctionMembers.h"
#include "transport/InterpolatingFunctions.h"

namespace {

// The tabulation radii r_i = rmax t_i^2; t_i is formed in single precision, as the tables have
// always been built.
std::vector<double> Radii(std::size_t npoints, double rmax) {
  std::vector<double> r(npoints);
  for (std::size_t i = 0; i < npoints; ++i) {
    // Needs at least two points, as one would give 0/0. With npoints = 5 and rmax = 16 the radii
    // are 0, 1, 4, 9 and 16.
    const float t = static_cast<float>(i) / static_cast<float>(npoints - 1);
    r[i] = rmax * static_cast<double>(t) * static_cast<double>(t);
  }
  return r;
}

// phi must be positive at all radii, since the spline works on its logarithm.
template <class Phi>
c2_ptr Tabulate(std::size_t npoints, double rmax, Phi phi, double lowerSlope) {
  const std::vector<double> r = Radii(npoints, rmax);
  std::vector<double> y(npoints);
  for (std::size_t i = 0; i < npoints; ++i) y[i] = phi(r[i]);
  auto spline = make_c2<lin_log_interpolating_function_p>();
  spline->init(r, y, false, lowerSlope, true, 0.0);
  return spline;
}

// phi(r) = sum c_k exp(d_k r / au).
template <std::size_t N>
ScreeningFunction ExponentialSum(const std::array<double, N>& c, const std::array<double, N>& d,
                                 double au, std::size_t npoints, double rmax) {
  const auto phi = [&](double r) {
    double sum = 0.0;
    for (std::size_t k = 0; k < N; ++k) sum += c[k] * std::exp(d[k] * r / au);
    return sum;
  };
  const double r0 = Radii(npoints, rmax).front();
  double slope = 0.0;
  // Derivative of the sum at the first radius, which is 0, so the exponentials are 1. Moliere's
  // coefficients give (-0.6 - 0.66 - 0.105) / au = -1.365 / au.
  for (std::size_t k = 0; k < N; ++k) slope += c[k] * d[k] * std::exp(d[k] * r0 / au) / au;
  return {Tabulate(npoints, rmax, phi, slope), au};
}

// Firsov's screening length [mm]; the exponent is 0.6667 rather than 2/3.
double FirsovLength(int z1, int z2) {
  return 4.683237e-8 / std::sqrt(std::pow(z1, 0.6667) + std::pow(z2, 0.6667));
}

}  // namespace

ScreeningFunction ScreeningFunctionZ023(int z1, int z2, std::size_t npoints, double rmax) {
  // The coefficients and length as the program has always used them; the published universal
  // function has 0.9423, 0.4029, 0.02817 and 0.46850 angstrom, within about 5e-4 of these.
  const double au = 4.683766e-8 / (std::pow(z1, 0.23) + std::pow(z2, 0.23));
  return ExponentialSum<4>({0.1818, 0.5099, 0.2802, 0.0281}, {-3.2, -0.9432, -0.4028, -0.2016}, au,
                           npoints, rmax);
}

ScreeningFunction ScreeningFunctionMoliere(int z1, int z2, std::size_t npoints, double rmax) {
  return ExponentialSum<3>({0.1, 0.55, 0.35}, {-6.0, -1.2, -0.3}, FirsovLength(z1, z2), npoints,
                           rmax);
}

ScreeningFunction ScreeningFunctionZ23(int z1, int z2, std::size_t npoints, double rmax) {
  const double au = FirsovLength(z1, z2);
  const auto phi = [au](double r) {
    const double e = std::sqrt(9.67 * r / au);
    return std::exp(-e) *
           (1.0 + e + 0.3344 * e * e + 0.0485 * e * e * e + 0.002647 * e * e * e * e);
  };
  const double r0 = Radii(npoints, rmax).front();
  // The square root makes e infinitely steep at r = 0, so the slope is the analytic limit: the
  // terms linear in e cancel, leaving phi near 1 - (0.5 - 0.3344) e^2, and 0.1656 * 9.67 =
  // 1.601352.
  return {Tabulate(npoints, rmax, phi, -1.601352 * phi(r0) / au), au};
}

ScreeningFunction ConnectedScreeningFunction(int z1, int z2, std::size_t npoints, double rmax) {
  const ScreeningFunction zbl = ScreeningFunctionZ023(z1, z2, npoints, rmax);
  const ScreeningFunction lj = ScreeningFunctionZ23(z1, z2, npoints, rmax);
  const double d = 0.5 * (lj.au + zbl.au);
  // The cuts leave a gap for the connector. Lengths of 2 and 4 give d = 3, so one table ends at
  // 0.75 and the other starts at 4.5; rmax must therefore lie beyond 1.5 d.
  lj.phi->assign_domain(lj.phi->xmin(), 0.25 * d);
  zbl.phi->assign_domain(1.5 * d, zbl.phi->xmax());
  auto joined = make_c2<c2_piecewise_function_p>();
  joined->append_piece(lj.phi);
  // Pieces go in by ascending r, and the connector's ends repeat the two cuts exactly so that the
  // domains meet.
  joined->append_piece(
      make_c2<c2_connector_function_p>(0.25 * d, lj.phi, 1.5 * d, zbl.phi, true, 0.0));
  joined->append_piece(zbl.phi);
  return {joined, d};
}
