#pragma once
// Secondary-electron and backscatter yields of a surface material for one impact energy E [keV].
// The averages of these yields over the energy distribution of each environment kind are members
// of EnvironmentClock (plasma/EnvironmentClock.h).

struct SurfaceMaterial;

// Intervals of the stretched probability grid of the yield averages: each average costs
// yieldGridSize + 2 yield evaluations (twice that for kappa populations; a Gaussian population
// reaching the surface with energies on both sides of its centre adds yieldGridSize + 1 more for
// the band its grid does not cover). A Maxwellian average of a kept curve costs that once per
// temperature for a repelling surface, and for attracting ones until the sums over their energy
// gains are interpolated (EnvironmentClock::YieldSums).
inline constexpr int yieldGridSize = 250;

// Electrons backscattered per incident electron, averaged over isotropic incidence: with eta the
// normal-incidence coefficient (0 below 50 eV, rising logarithmically to its full value at 1 keV,
// 1 - (2/e)^(0.0375 Z) at high energy), 2 (1 - eta (1 - ln eta)) / (ln eta)^2 is the average of
// eta^cos(theta) over the cosine-weighted incidence angles. Doubled from 80 keV on.
double BackscatterYield(const SurfaceMaterial& material, double E);

// Secondary electrons per incident proton, from the material's proton yield and the proton energy
// of its maximum (SurfaceMaterial::protonMax), both energies in keV.
double IonSecondaryYield(const SurfaceMaterial& material, double E);

// Secondary electrons per incident electron, normalised to deltaMax at eMax.
// Form 1: the escape integral over the primary's path, integral_0^R exp(-s x) / R'(E(x)) dx to
// first order in the slowing down, with the range law R(E) = range1 E^exponent1 + range2
// E^exponent2 and the fitted escape coefficient s; doubled from 1.4 keV on.
double SEY_base_form1(const SurfaceMaterial& material, double E);
// Form 2: x^(1-n) (1 - exp(-(B Emax^(n-m) x^(n-m) + A Emax^n x^n))) with x = E/eMax, A and B the
// form's coefficients; with B = 0 the universal yield curve of Lin and Joy.
double SEY_base_form2(const SurfaceMaterial& material, double E);
// Form 3 is not modelled: it says so on the log at every evaluation and returns 0.
double SEY_base_form3(const SurfaceMaterial& material, double E);
