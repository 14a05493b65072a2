#pragma once
// Potential-dependent plasma sources of the field equation: the space-charge density of Boltzmann
// electrons over the ion density ("PIC_Barometric") and of an empirical sheath fit in the Debye
// length ("PIC_Nonlinear"), each with its linearisation coefficient kappa = -d(rho)/d(phi) >= 0;
// the slope of a surface current in the potential; the split of a surface element's current over
// its stack-up layer elements; and the Debye screening of particle and fluid volume sources.
//
// Plain functions of their inputs so that tests run them without the global object; the node
// arrays they fill live in PlasmaSourceArrays, mixed into the field solver.

#include <array>
#include <functional>
#include <vector>

#include "core/PlasmaEnvironment.h"

// The node arrays of the two space-charge models and the screening factors. Index 0 of each
// density is the current value, 1 and 2 the values of the two evaluations before.
struct PlasmaSourceArrays {
  std::array<std::vector<double>, 3> barometricChargeDensity;  // [C/m^3] per node
  std::array<std::vector<double>, 2> barometricSlope;          // [C/(m^3 V)] per node
  std::array<std::vector<double>, 3> nonlinearChargeDensity;
  std::vector<double> nonlinearSlope;
  // [V] per node: the potential at which the densities and slopes of index 0 were evaluated. The
  // linearised source rho* + kappa phi* must take phi* from here, not from a newer potential: a
  // mismatch turns the step's fixed point into an oscillation about it.
  std::vector<double> sourcePotential;
  double scratchPotential = 0.0;              // [V] potential of the node evaluated last
  double scratchField = 0.0;                  // [V/m] |E| there
  std::vector<double> debyeScreeningFactors;  // per element, in (0, 1]
  double groundPotential = 0.0;               // [V] FEMSOLVER mode: mean over the ground volume
};

// A density and its linearisation coefficient at one node.
struct ChargeAndSlope {
  double density = 0.0;  // [C/m^3]
  double slope = 0.0;    // kappa = -d(density)/d(phi) [C/(m^3 V)]
};

// The environments and the wake factor of each (w >= 0.001) at the node.
struct NodePlasma {
  const std::vector<PlasmaEnvironment>& environments;
  std::function<double(int environment)> wake;  // unset: 1
  double time = 0.0;                            // [s] environment parameters are taken here
};

// -sum over electron environments of g / T x ionDensity, g = 1 at or above the reference
// potential T ln w, exp((phi - T ln w) / T) below it. T in eV (plus 1e-12 to stay finite).
double BoltzmannElectronSlope(const NodePlasma& plasma, double phi, double ionDensity);

// The barometric model at one node of potential phi: ions are the non-electron environments
// (weighted by their wake factor) plus `extraIonDensity` (the particle species of a hybrid run);
// each electron environment follows Boltzmann below its reference potential and the tangent of
// the exponential above it. Density e (n_i - n_e), slope -e x BoltzmannElectronSlope.
ChargeAndSlope BarometricCharge(const NodePlasma& plasma, double phi, double extraIonDensity);

// The empirical sheath fit at one node of potential phi and field magnitude |E|, over every
// environment without a zeta: rho = -sum F eps0 phi w / lambda^2 / (sqrt(4 pi) X^1.5 + 1), and a
// slope no smaller than each environment's coefficient magnitude (F held fixed).
ChargeAndSlope EmpiricalSheathCharge(const NodePlasma& plasma, double phi, double fieldMagnitude);
// Minus the slope above (the fit sum).
double EmpiricalSheathFitSum(const NodePlasma& plasma, double phi, double fieldMagnitude);

// Every node of `potential`: the histories shift and the barometric density and slope at the
// node's potential are stored. `wake` holds a row of node factors per environment (a missing row
// or entry counts 1); `extraIons` gives a node's hybrid particle density (unset: none).
void UpdateBarometricNodes(const std::vector<PlasmaEnvironment>& environments,
                           const std::vector<std::vector<double>>& wake, double time,
                           const std::vector<double>& potential,
                           const std::function<double(int node)>& extraIons,
                           PlasmaSourceArrays& arrays);
// The same for the sheath fit, with |E| from the three field vectors.
void UpdateNonlinearNodes(const std::vector<PlasmaEnvironment>& environments,
                          const std::vector<std::vector<double>>& wake, double time,
                          const std::vector<double>& potential,
                          const std::vector<std::vector<double>>& eField,
                          PlasmaSourceArrays& arrays);

// dI/dV of a surface current I at V: for -10 < V < 0 with |V| >= 0.01 the secant through 0;
// otherwise the central difference of step max(0.01, 0.01 |V|).
double BoundaryCurrentSlope(const std::function<double(double)>& current, double V);
// The step of that central difference, 0 where the secant is taken.
double BoundaryCurrentSlopeStep(double V);
// The secant of a surface current I from V to the potential where I changes sign in the
// direction I drives the surface (its floating potential from V on): -I(V) / (V0 - V), found by
// doubling the distance from 1 V and then halving the bracket. 0 when I(V) is 0 or not finite, or
// no sign change lies within `reach` volts. A step linearised with a slope no shallower than this
// cannot carry the surface past V0 on its own current: the photo- and secondary-electron currents
// that fall off within a few volts above 0 are invisible to a slope taken at V < 0, and a step
// taken with it overshoots by the step's whole charge.
double FloatingSecantSlope(const std::function<double(double)>& current, double V,
                           double reach = 1e6);

// The layer elements of a face's stack-up list that take its current and the divisor: the
// entries after the first when there are two or more, else the single entry.
struct LayerShare {
  std::vector<int> elements;
  double divisor = 1.0;
};
LayerShare LayerElementsTakingCurrent(const std::vector<int>& layerList);

// (1 + x) exp(-x) with x = r s / lambda, r = (3 V / (4 pi))^0.33: the screening of a source over
// an element of volume V by a plasma of Debye length lambda; 1 when s <= 0.
double DebyeScreening(double elementVolume, double multiplier, double debyeLength);
