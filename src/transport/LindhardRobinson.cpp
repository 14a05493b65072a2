/*
 * Evaluates the fraction from a table of z^(2/3) passed in by the caller, so the powers of both
 * charges are index lookups.
 */
#include "transport/LindhardRobinson.h"

#include <algorithm>
#include <cmath>

LindhardPowers LindhardTwoThirdsPowers() {
  LindhardPowers z23{};
  for (int z = 1; z < lindhardMaxZ; ++z) z23[z] = std::pow(z, 0.6666666666666666);
  return z23;
}

double LindhardRobinsonFraction(const LindhardPowers& z23, int z1, double a1, int z2, double a2,
                                double energy) {
  // The clamp also keeps both numbers off entry 0, where zeta could be 0 and the divisions would
  // fail.
  z1 = std::clamp(z1, 1, lindhardMaxZ - 1);
  z2 = std::clamp(z2, 1, lindhardMaxZ - 1);
  const double zeta = z23[z1] + z23[z2];
  // Reduced energy (energy in eV) and k, both after Lindhard with Robinson's constants.
  const double eps = (energy / 1e-6) * a2 / (30.724 * z1 * z2 * std::sqrt(zeta) * (a1 + a2));
  const double k = 0.0793 * z23[z1] *
                   std::sqrt(z2 * std::pow(a1 + a2, 3) / (std::pow(a1, 3) * a2)) /
                   std::pow(zeta, 0.75);
  // At energy 0, g is 0 and the fraction exactly 1; it falls as eps grows.
  const double g = 3.4008 * std::pow(eps, 0.16667) + 0.40244 * std::pow(eps, 0.75) + eps;
  return 1.0 / (1.0 + k * g);
}
