#pragma once
// Surface-charging time, illumination schedule and current-integration workspace.
//
// Surface charging takes every environment parameter at `time`, through the evaluators of
// `PlasmaEnvironment` (core/PlasmaEnvironment.h): environment.DensityAt(clock.time) and the like.
//
// The illumination periods are parallel lists, one entry per period in input order; each surface
// solution appends its periods at its initialisation. The grid fields hold the stretched energy
// grid the yield evaluator last integrated over.
//
// The current and yield evaluators of the plasma environments are members (defined in
// plasma/CollectedCurrents.cpp and plasma/SurfaceYields.cpp). Currents are densities [A m^-2],
// positive when positive charge arrives at the surface; potentials V in volts.

#include <array>
#include <vector>

#include "plasma/PiecewiseChebyshev.h"

struct PlasmaEnvironment;
struct SurfaceElement;
struct SurfaceMaterial;

// The photoelectron current's exchange with its caller: [0] out, the escape fraction used; [1] in,
// the ambient electron density [m^-3] (at least 1); [2] in, the element's scaling factor; [3]
// unused; [4] out, the potential [V] at which the escape fraction was taken.
using PhotoState = std::array<double, 5>;
// A secondary-yield curve under electron impact: (material, impact energy [keV]) -> yield.
using SeyBaseForm = double (*)(const SurfaceMaterial&, double);

class EnvironmentClock {
public:
  double time = 0.0;  // [s] the surface-charging clock

  // Energy-integration grid of the yield evaluators.
  double gridUpperBound = 0.0;
  double gridLowerBound = 0.0;
  std::vector<double> gridSteps;  // quadrature weight of each node
  std::vector<double> gridNodes;  // nodes in ascending order
  double gridLowerCopy = 0.0;
  bool unitGridLaid = false;  // the grid fields hold the unit grid, as the evaluators left it

  // Illumination periods.
  std::vector<double> periodIntensity;  // 0 = dark
  std::vector<int> periodSteps;         // time steps of the period; 0 when not given
  std::vector<double> periodStart;      // [s]; the first period starts at 0
  std::vector<double> sunDirectionX;    // unit direction in which the sunlight travels
  std::vector<double> sunDirectionY;
  std::vector<double> sunDirectionZ;
  int currentPeriod = 0;  // 0-based index of the period in force

  // Primary current collected from one environment at surface potential V, parameters taken at
  // `time`. Maxwellian and kappa populations follow their species' sign; Gaussian and power-law
  // populations are electrons whatever their species.
  double MaxwellianCurrent(double V, const PlasmaEnvironment& environment) const;
  double KappaCurrent(double V, const PlasmaEnvironment& environment) const;
  double GaussianCurrent(double V, const PlasmaEnvironment& environment) const;
  double PowerLawCurrent(double V, const PlasmaEnvironment& environment) const;
  // Photoelectrons leaving an element whose illumination cosine is `illuminationCosine` (lit at or
  // below 0; -1 is normal incidence) in the current period, with the space-charge barrier unless
  // `barrierOff` is nonzero. Positive (electrons leave).
  double PhotoelectronCurrent(const SurfaceMaterial& material, double illuminationCosine, double V,
                              PhotoState& state, int barrierOff) const;
  // The same for a surface element, lit by its illumination factor of the current period.
  double PhotoelectronCurrent(const SurfaceMaterial& material, const SurfaceElement& element,
                              double V, PhotoState& state, int barrierOff) const;

  // Yields averaged over the energies at which a population strikes a surface at potential V.
  // Electron members return 0 for a population that is not electrons, ion members 0 for one that
  // is; the ion members return the average negated, so that every yield enters the element's
  // current as minus yield times the primary current. Each call leaves its grid in the grid
  // fields.
  double MaxwellianBackscatter(const PlasmaEnvironment& environment,
                               const SurfaceMaterial& material, double V);
  double KappaBackscatter(const PlasmaEnvironment& environment, const SurfaceMaterial& material,
                          double V);
  double GaussianBackscatter(const PlasmaEnvironment& environment, const SurfaceMaterial& material,
                             double V);
  double PowerLawBackscatter(const PlasmaEnvironment& environment, const SurfaceMaterial& material,
                             double V);
  double MaxwellianSecondaryYield(const PlasmaEnvironment& environment,
                                  const SurfaceMaterial& material, double V, SeyBaseForm form);
  double KappaSecondaryYield(const PlasmaEnvironment& environment, const SurfaceMaterial& material,
                             double V, SeyBaseForm form);
  double GaussianSecondaryYield(const PlasmaEnvironment& environment,
                                const SurfaceMaterial& material, double V, SeyBaseForm form);
  double PowerLawSecondaryYield(const PlasmaEnvironment& environment,
                                const SurfaceMaterial& material, double V, SeyBaseForm form);
  double MaxwellianIonYield(const PlasmaEnvironment& environment, const SurfaceMaterial& material,
                            double V);
  double KappaIonYield(const PlasmaEnvironment& environment, const SurfaceMaterial& material,
                       double V);

  // The energy sums of the Maxwellian yield averages of one yield curve (its kind, form and
  // material values) at one temperature, over the energy gained on the way in: every element of a
  // material evaluates the same curves, and an element that repels the population gains nothing,
  // so the sum at no gain serves every such element; the sums over gains are interpolated where
  // that pays (at many attracting elements).
  struct YieldSums {
    int kind = 0;
    SeyBaseForm form = nullptr;
    std::array<double, 14> material{};
    double temperature = 0.0;
    bool repelledTaken = false;
    double repelled = 0.0;
    PiecewiseChebyshev attracted;
  };
  // The sums of that curve at T, made empty when new; nullptr when T or a value is not a number.
  YieldSums* SumsOf(int kind, SeyBaseForm form, const std::array<double, 14>& material, double T);
  std::vector<YieldSums> yieldSums;

  // Set-up hook the run calls at start-up; the record is filled by the surface solutions.
  void Setup() {}
};
