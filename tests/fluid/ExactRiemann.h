#pragma once
// The exact solution of the shock tube of an ideal gas, written from the textbook for the tests
// of the fluid step to compare with.

#include <algorithm>
#include <cmath>

// The exact solution of the Riemann problem of an ideal gas with the gas at rest on both sides
// (Toro, Riemann Solvers and Numerical Methods for Fluid Dynamics, ch. 4): the plateau's pressure
// and velocity, and for a shock to the right and a rarefaction to the left, the speeds of the
// shock and of the rarefaction's tail.
struct Riemann {
  double pressure = 0.0, velocity = 0.0, shockSpeed = 0.0, tailSpeed = 0.0, shockDensity = 0.0;
};

inline Riemann ExactRiemann(double rhoL, double pL, double rhoR, double pR, double gamma) {
  const double cL = std::sqrt(gamma * pL / rhoL), cR = std::sqrt(gamma * pR / rhoR);
  // The velocity change across a wave into the state (rho, p, c) that brings its pressure to ps.
  const auto f = [&](double ps, double rho, double p, double c) {
    if (ps > p) {
      const double A = 2.0 / ((gamma + 1.0) * rho), B = (gamma - 1.0) / (gamma + 1.0) * p;
      return (ps - p) * std::sqrt(A / (ps + B));
    }
    return 2.0 * c / (gamma - 1.0) * (std::pow(ps / p, (gamma - 1.0) / (2.0 * gamma)) - 1.0);
  };
  double lo = 1e-6 * std::min(pL, pR), hi = 10.0 * std::max(pL, pR);
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (f(mid, rhoL, pL, cL) + f(mid, rhoR, pR, cR) > 0.0 ? hi : lo) = mid;
  }
  Riemann r;
  r.pressure = 0.5 * (lo + hi);
  r.velocity = 0.5 * (f(r.pressure, rhoR, pR, cR) - f(r.pressure, rhoL, pL, cL));
  const double q = r.pressure / pR, g = (gamma - 1.0) / (gamma + 1.0);
  r.shockDensity = rhoR * (q + g) / (g * q + 1.0);
  r.shockSpeed = cR * std::sqrt((gamma + 1.0) / (2.0 * gamma) * q + (gamma - 1.0) / (2.0 * gamma));
  const double cStar = cL * std::pow(r.pressure / pL, (gamma - 1.0) / (2.0 * gamma));
  r.tailSpeed = r.velocity - cStar;
  return r;
}
