#pragma once
// Secondary-electron-yield (SEY) parameters of a material: the test of the first yield form's
// parameters, the fit of its range scale and the energy of the largest backscatter yield.
//
// The first form's yield shape for a scale s is g_s(E) = (1 - exp(-s R(E))) / R'(E) with the range
// R(E) = b1 E^q1 + b2 E^q2 (E in keV). The scale is chosen so that g_s peaks at EMAX.

#include <cstddef>
#include <iosfwd>

struct SurfaceMaterial;

// The scale search: an outer bisection on s in [1e-18, 1e18], each pass locating the maximum of
// g_s by bisecting its slope over E in [1e-18, 1e18], until that maximum lies within 1e-10 of
// emax. The slope left by each bisection step carries over to the next one, also across passes.
struct SeyFitResult {
  bool found = false;      // the maximum reached emax within the pass limit
  double scale = 0.0;      // the outer bracket's midpoint after the last pass
  double peakScale = 1.0;  // the scale of the last pass's maximum search (1 when none ran)
  int iterations = 0;      // passes made
};
// Not found when 10000 passes do not bring the maximum to emax, and when a maximum search stops
// narrowing its bracket (a slope that is zero, not a number, or rising while positive moves
// neither end): the search is bounded instead of repeating one midpoint for ever.
SeyFitResult FitSeyScale(double emax, double b1, double q1, double b2, double q2);

// The first form's parameters before a fit. A range1 of exactly -1 asks for a single-term range
// derived from Z and the density: range1 = exponent1 = 0,
//   exponent2 = 1.2 / (1 - 0.29 log10 Z),  range2 = 562.5 Z / (Z^(exponent2/2) density/1000),
// each logged ("Exponential argument: ", "Range value: "). Otherwise the parameters are tested and
// the first failing test is logged as "ERROR - BAD PARAMETERS: ..."; deltaMax and seyRangeScale
// then become 0 and the result is false.
bool PrepareSeyParameters(SurfaceMaterial& material, std::ostream& log);

// The surface reader's check of one material under SEY form `seyFormNumber`: only form 1 is
// checked and fitted (other forms leave the material unchanged). Rejected parameters of a material
// whose yield DMAX is not 0 refuse the run (the material would silently emit no secondary
// electrons), named with the line of the value at fault: `nameLine` is the line of the material's
// name line in materials_defined.dat, value k on the line `nameLine` + k (0: no line known). A
// DMAX of 0 asks for no secondary emission and is not a failure. The result is false, too, when
// the fit did not converge ("Bad SEY Fit for Material <name>" logged). seyRangeScale becomes the
// scale whose maximum search ended the fit.
bool CheckSEYParameters(int seyFormNumber, SurfaceMaterial& material, std::ostream& log,
                        std::size_t nameLine = 0);

// Energy [keV] of the largest isotropic backscatter yield for atomic number Z, on the grid
// 0.1, 0.2, ..., 1000 keV (the first of equal maxima). With a = (2/e)^(0.037 Z) the backscatter
// coefficient is eta(E) = ramp(E) (0.1 exp(-E/5) + 1 - a), ramp rising as ln(E/0.05)/ln 20 up to
// 1 keV, and the isotropic yield |2 (1 - (1 - ln eta) eta) / (ln eta)^2| (0 where eta <= 0).
double YieldPeakEnergy(double atomicNumber);

// Sets the material's yieldPeakEnergy from its atomic number.
void FitYieldEnergy(SurfaceMaterial& material);
