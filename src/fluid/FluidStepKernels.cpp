/*
 * Small numerical kernels for advancing the fluid: source limiting, acceleration, time-stepping
 * weights, sound speed, wall geometry and the mixing of components. They work on the values passed
 * in and keep no changing state between calls. The mixing functions relax each component towards a
 * common mean and then rescale, so that a weighted sum survives the step. MixTemperatures also
 * fills the weights, in the form that MixVelocities reads.
 */
#include "fluid/FluidStepKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Constants.h"

// A loss may remove at most half of the value within cycleTime; gains pass unchanged. With value
// 10, cycleTime 2 and rate -4 the change of -8 exceeds the limit of -5, so the rate becomes -2.5.
// A zero cycleTime gives no change and returns before the division.
double LimitedSourceRate(double rate, double value, double cycleTime) {
  const double change = rate * cycleTime;
  if (change < 0.0 && change < -0.5 * value) return -0.5 * value / cycleTime;
  return rate;
}

Vector3 LorentzAcceleration(double qm, const Vector3& E, const Vector3& v, const Vector3& B) {
  return {qm * (E[0] + v[1] * B[2] - v[2] * B[1]), qm * (E[1] + v[2] * B[0] - v[0] * B[2]),
          qm * (E[2] + v[0] * B[1] - v[1] * B[0])};
}

// The first number multiplies dt times the new right-hand side, the others the past values, newest
// first. The past weights sum to 1, as in (18 - 9 + 2) / 11, so a steady state stays steady. Any
// order other than 1 or 2 gets the third-order set.
BdfWeights BdfStep(int order) {
  if (order == 1) return {1.0, {1.0, 0.0, 0.0}};
  if (order == 2) return {2.0 / 3.0, {4.0 / 3.0, -1.0 / 3.0, 0.0}};
  return {6.0 / 11.0, {18.0 / 11.0, -9.0 / 11.0, 2.0 / 11.0}};
}

double SoundSpeed(double temperature, double mass) {
  // Written as negated comparisons so that NaN also ends here.
  if (!(temperature > 0.0) || !(mass > 0.0)) return 0.0;
  return std::sqrt(heatCapacityRatio * 1.38e-23 * temperature / mass);
}

namespace {

double Dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The normal follows the right-hand rule for P, Q, R. The points must not lie on one line, since
// the cross product then has no length to divide by.
Vector3 PlaneNormal(const Vector3& P, const Vector3& Q, const Vector3& R) {
  const Vector3 a{Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
  const Vector3 b{R[0] - P[0], R[1] - P[1], R[2] - P[2]};
  const Vector3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double length = std::sqrt(Dot(n, n));
  return {n[0] / length, n[1] / length, n[2] / length};
}

// Removes the part of u along the wall normal, which must have unit length, and stretches the rest
// to the full speed. For u = (3, 4, 0) and normal (0, 1, 0) the remainder (3, 0, 0) is scaled by
// 5/3 to (5, 0, 0).
Vector3 TangentialTarget(const Vector3& u, const Vector3& wallNormal) {
  const double speed = std::sqrt(Dot(u, u));
  if (speed < 1e-12) return {0.0, 0.0, 0.0};
  // The normal's sign is immaterial: it is turned to face the flow.
  Vector3 n = wallNormal;
  if (Dot(u, n) < 0.0) n = {-n[0], -n[1], -n[2]};
  const double normal = Dot(u, n);
  const Vector3 t{u[0] - normal * n[0], u[1] - normal * n[1], u[2] - normal * n[2]};
  const double tangential = std::sqrt(Dot(t, t));
  // Flow straight at the wall has no tangential direction to keep, so the target is rest.
  if (tangential < 1e-12) return {0.0, 0.0, 0.0};
  const double scale = speed / tangential;
  return {t[0] * scale, t[1] * scale, t[2] * scale};
}

// Local vertex numbers of each face, with those of a quadrilateral in order around its edge. The
// winding does not tell inside from outside: the hexahedron's opposite faces 0-1-2-3 and 4-5-6-7
// turn the same way.
const std::vector<std::vector<int>>& ElementFaces(int nodeCount) {
  static const std::vector<std::vector<int>> hexahedron{{0, 1, 2, 3}, {1, 2, 6, 5}, {0, 3, 7, 4},
                                                        {2, 3, 7, 6}, {0, 1, 5, 4}, {4, 5, 6, 7}};
  static const std::vector<std::vector<int>> prism{
      {0, 1, 2}, {3, 4, 5}, {1, 2, 5, 4}, {0, 2, 5, 3}, {0, 1, 4, 3}};
  static const std::vector<std::vector<int>> tetrahedron{
      {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  static const std::vector<std::vector<int>> none;
  if (nodeCount == 8) return hexahedron;
  if (nodeCount == 6) return prism;
  if (nodeCount == 4) return tetrahedron;
  return none;
}

double MixingFraction(double numberDensity, double dt, double diffusivity) {
  // The result -1 marks a density that is negative, infinite or NaN; an empty node gets 0 below,
  // before 1 / numberDensity is formed.
  if (!(numberDensity >= 0.0) || !std::isfinite(numberDensity)) return -1.0;
  if (numberDensity == 0.0) return 0.0;
  const double a = std::pow(1.0 / numberDensity, 0.333);
  const double L = 3.0 * a / (4.0 * piValue);
  // The cap keeps one step from moving a component more than a tenth of the way to the mean. At
  // density 1e24, L is about 2.4e-9, so even dt * diffusivity = 1e-14 would give some 1700 without
  // it.
  return std::min(0.1, dt * diffusivity / (L * L));
}

namespace {

// x relaxed by q towards the mean m, never beyond it.
double Relaxed(double x, double m, double q) {
  const double y = x + (m - x) * q;
  if ((x < m && y > m) || (x > m && y < m)) return m;
  return y;
}

}  // namespace

MixOutcome MixTemperatures(std::span<const double> density, std::span<double> T, double q,
                           std::span<double> weights) {
  const std::size_t K = T.size();
  double P = 0.0;
  for (const double rho : density) {
    if (rho > 0.0) P += rho;
  }
  for (std::size_t k = 0; k < K; ++k) {
    // A nearly empty node weighs all components equally; otherwise the floor keeps an absent
    // component's weight above zero.
    weights[k] = P < 1e-20 ? 1.0 / static_cast<double>(K) : std::max(density[k] / P, 1e-16);
  }
  double Tm = 0.0;
  for (std::size_t k = 0; k < K; ++k) Tm += weights[k] * T[k];
  std::vector<double> relaxed(K);
  double s = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    relaxed[k] = Relaxed(T[k], Tm, q);
    s += weights[k] * relaxed[k];
  }
  if (s == 0.0 || !std::isfinite(s)) return MixOutcome::undefined;
  // The factor Tm / s restores the weighted sum of the temperatures. Densities 3 and 1 at 400 and
  // 800 with q = 0.1 give Tm = 500, relaxed values 410 and 770 and s = 500, so the factor is 1; it
  // departs from 1 when floored weights no longer sum to 1.
  for (std::size_t k = 0; k < K; ++k) T[k] = Tm * relaxed[k] / s;
  return MixOutcome::mixed;
}

MixOutcome MixVelocities(std::span<const double> density, std::span<double> v, double q,
                         std::span<const double> weights) {
  const std::size_t K = v.size();
  double Vm = 0.0;
  double G = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    Vm += weights[k] * v[k];
    G += density[k] * v[k];
  }
  // The rescaling below keeps the momentum sum G, so a vanishing G would wipe out every velocity.
  // Densities 3 and 1 at 10 and -30 give G = 0 and are left as they are.
  if (std::abs(G) < 1e-16 || std::abs(Vm) < 1e-16) return MixOutcome::unchanged;
  std::vector<double> relaxed(K);
  double s = 0.0;
  for (std::size_t k = 0; k < K; ++k) {
    relaxed[k] = Relaxed(v[k], Vm, q);
    s += density[k] * relaxed[k];
  }
  // Returning here leaves v as it was, because the relaxed values are held apart until the sum is
  // known to be usable.
  if (s == 0.0 || !std::isfinite(s)) return MixOutcome::undefined;
  for (std::size_t k = 0; k < K; ++k) v[k] = G * relaxed[k] / s;
  return MixOutcome::mixed;
}
