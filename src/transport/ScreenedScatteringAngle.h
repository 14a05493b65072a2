#pragma once
// The classical scattering angle of two nuclei in a screened Coulomb potential, free of the
// toolkit. In reduced units (distances in screening lengths au, energies in the Coulomb energy at
// au) the potential is phi(x) / x; for a reduced centre-of-mass energy eps and impact parameter
// beta the distance of closest approach x1 solves 1 - phi(x1) / (eps x1) - beta^2 / x1^2 = 0, and
// the angle pi - theta = (2 beta / x1) integral_0^1 du / sqrt(1 - phi(x1/u) / (eps x1/u) -
// beta^2 u^2 / x1^2), taken here by a four-point quadrature that treats the end point exactly.

#include <functional>

#include "transport/C2Function.h"
#include "transport/C2FunctionMembers.h"

struct ScatteringSolution {
  enum class Outcome {
    solved,            // psi and the values below are set
    nuclearCollision,  // the nuclei would touch: no screened collision
    rootNotFound,      // no distance of closest approach in the bracket; diagnostics set
  };
  Outcome outcome = Outcome::solved;
  double sinPsi = 0.0, cosPsi = 1.0;  // the struck nucleus' direction to the incident one
  double alpha = 0.0;                 // pi minus the centre-of-mass scattering angle
  double x1 = 0.0;                    // reduced distance of closest approach
  // The root search: bracket [xmin, xmax] and start [mm], phi at the ends, target [mm2].
  double xmin = 0.0, xmax = 0.0, fxmin = 0.0, fxmax = 0.0, xstart = 0.0, target = 0.0;
};

class ScreenedCoulombAngle {
public:
  ScreenedCoulombAngle();

  // phi(r) with r in mm, screening length au [mm]; `insideNuclei(distance [mm])` says whether
  // the nuclei touch at that distance (asked only for eps >= 5, where the estimate is good).
  ScatteringSolution Solve(const c2_ptr& phi, double au, double eps, double beta,
                           const std::function<bool(double)>& insideNuclei);

private:
  // D(r) = r^2 - (au/eps) r phi(r), the function whose root at beta^2 au^2 is the distance of
  // closest approach; the plug-in holds phi for one collision.
  c2_typed_ptr<c2_const_plugin_function_p> screeningHolder;
  c2_typed_ptr<c2_linear_p> slopeLine;
  c2_ptr rootFunction;
};

// The energy [MeV] a projectile of kinetic energy `energy`, rest energy `restEnergy` [MeV] and
// mass number a1 gives a nucleus of mass number a2 struck at angle psi: the classical two-body
// transfer with the projectile's mass weighted by its Lorentz factor (a1 gamma, returned too).
// Head-on at low energy this is 4 a1 a2 E / (a1 + a2)^2; at 10 MeV per nucleon it stays within
// 1 % of the exact relativistic maximum, and it overshoots that at higher energies.
struct RecoilTransfer {
  double weightedMass;  // a1 gamma
  double energy;        // [MeV]
};
RecoilTransfer RecoilEnergy(double energy, double restEnergy, double a1, double a2, double cosPsi);
