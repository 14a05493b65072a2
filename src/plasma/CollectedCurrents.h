#pragma once
// Primary currents that plasma environments deliver to a charged surface, and the photoelectron
// current of a lit surface with its space-charge barrier. The per-environment evaluators are
// members of EnvironmentClock (plasma/EnvironmentClock.h); these are the free helpers.

// Fraction of the photoelectron current that passes a barrier of B volts: 1 for B <= 0, otherwise
// the flux-weighted sum of three Maxwellian photoelectron populations of 1.6, 3 and 8.9 eV (weights
// 53, 21 and 4).
double PhotoelectronEscapeFraction(double B);

// Newton's method on a x^3 + b x^2 + c x + d from x0: returns as soon as |f(x)| <= 1e-8, or after
// 1000 steps with the last iterate.
double SolveCubic(double a, double b, double c, double d, double x0);
