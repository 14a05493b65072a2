#pragma once
// Small pieces of the fluid component step as plain functions of plain values, so that tests and
// benchmarks reach them without the global object: the source limits and the Lorentz force of the
// sources, the backward-differentiation weights of the nonlinear step, the wall normal and the
// tangential target velocity of the normal-velocity walls, and the relaxation of temperatures and
// velocities between the components of one node.

#include <array>
#include <span>
#include <vector>

using Vector3 = std::array<double, 3>;

// A source rate as a sub-step may apply it: a negative rate is limited so that one cycle of length
// cycleTime removes at most half of `value`; a positive rate is never limited.
double LimitedSourceRate(double rate, double value, double cycleTime);

// The acceleration of a particle of charge-to-mass ratio qm [C/kg] moving with velocity v in the
// fields E [V/m] and B [T]: qm (E + v x B).
Vector3 LorentzAcceleration(double qm, const Vector3& E, const Vector3& v, const Vector3& B);

// The backward-differentiation step of order 1, 2 or 3 (any order above 3 is 3) for
// y' = f(y): (y(n+1) - sum_k weights[k] y(n-k)) = beta dt f(y(n+1)).
struct BdfWeights {
  double beta = 1.0;
  std::array<double, 3> weights{1.0, 0.0, 0.0};  // of y(n), y(n-1), y(n-2)
};
BdfWeights BdfStep(int order);

// The heat capacity ratio of the fluid components: ideal gases of particles with three degrees of
// freedom (atoms, ions, electrons).
inline constexpr double heatCapacityRatio = 5.0 / 3.0;

// The adiabatic sound speed [m/s] of an ideal gas of particles of `mass` [kg] at `temperature` [K]:
// sqrt(gamma k T / m), with the Boltzmann constant of the pressure force (1.38e-23 J/K); 0 for a
// temperature at or below 0 K.
double SoundSpeed(double temperature, double mass);

// The unit normal of the plane through P, Q and R: (Q - P) x (R - P) over its length.
Vector3 PlaneNormal(const Vector3& P, const Vector3& Q, const Vector3& R);

// The velocity a wall of unit normal n lets a flow of mean velocity u keep: u without its normal
// part, scaled back to the speed |u|. Zero when |u| or the tangential part is below 1e-12 m/s (a
// flow at rest, or one straight into the wall).
Vector3 TangentialTarget(const Vector3& u, const Vector3& n);

// The corners of the element faces in local vertex order (8 nodes: hexahedron, 6: prism, 4:
// tetrahedron); empty for any other count.
const std::vector<std::vector<int>>& ElementFaces(int nodeCount);

// The fraction by which the components of a node relax towards their common value in a step dt:
// with N the total number density [m^-3], a = N^-0.333 the mean particle distance and
// L2 = (3 a / (4 pi))^2, the rate dt c / L2 for the diffusivity c [m^2/s], at most 0.1. Zero when N
// is 0 (no particles to relax with); negative (an invalid density) when N is below 0 or not finite.
double MixingFraction(double numberDensity, double dt, double diffusivity);

// The outcome of relaxing one quantity of a node.
enum class MixOutcome { mixed, unchanged, undefined };

// Relaxes the temperatures T of the components towards their weighted mean Tm by the fraction q
// (without overshooting it) and rescales them so that the weighted mean stays Tm. The weights are
// the mass fractions of the positive densities (each at least 1e-16; 1 / K each when the positive
// densities sum below 1e-20), written to `weights`. `undefined` (temperatures unchanged) when every
// relaxed temperature is 0 and the rescaling has no reference.
MixOutcome MixTemperatures(std::span<const double> density, std::span<double> T, double q,
                           std::span<double> weights);

// Relaxes one velocity component v of the components towards the weighted mean of `weights` by
// the fraction q (without overshooting it) and rescales them so that the momentum density
// sum(rho v) stays as it was. `unchanged` when the momentum density or the weighted mean is below
// 1e-16 in magnitude; `undefined` (velocities unchanged) when the relaxed velocities carry no
// momentum while the node does.
MixOutcome MixVelocities(std::span<const double> density, std::span<double> v, double q,
                         std::span<const double> weights);
