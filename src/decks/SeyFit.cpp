/*
 * Tests or derives the range parameters of a material's secondary-electron yield, then searches
 * for the range scale that puts the yield maximum at eMax. Preparation must come before the fit,
 * since a derived range is stored in the material and read back from it. A rejected material has
 * its yield set to zero. The energy of the largest backscatter yield comes from a separate grid
 * scan that needs only the atomic number.
 */
#include "decks/SeyFit.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "core/Log.h"
#include "core/SurfaceMaterial.h"

namespace {

constexpr int fitPassLimit = 10000;
// The maximum search halves a bracket of 1e18 down to 1e-10: well under 200 halvings. A search
// that has not closed its bracket after this many steps is stuck (neither end moves).
constexpr int maximumSearchLimit = 5000;
constexpr double searchLow = 1e-18;
constexpr double searchHigh = 1e18;
constexpr double closeEnough = 1e-10;

// Numbers in the stream's default format (six significant digits), whatever format an earlier
// report left on the log.
template <typename T>
std::string Plain(T value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

struct YieldCurve {
  double b1, q1, b2, q2;
  double R(double e) const { return b1 * std::pow(e, q1) + b2 * std::pow(e, q2); }
  double R1(double e) const {
    return q1 * b1 * std::pow(e, q1 - 1) + q2 * b2 * std::pow(e, q2 - 1);
  }
  double R2(double e) const {
    return q1 * (q1 - 1) * b1 * std::pow(e, q1 - 2) + q2 * (q2 - 1) * b2 * std::pow(e, q2 - 2);
  }
  // d/dE of (1 - exp(-s R)) / R'.
  double Slope(double s, double e) const {
    // By the quotient rule the numerator is s R'^2 exp(-s R) - R'' (1 - exp(-s R)), over R'^2. Its
    // sign tells the search on which side of the maximum E lies.
    const double r1 = R1(e);
    const double decay = std::exp(-s * R(e));
    return (s * r1 * r1 * decay + R2(e) * (decay - 1)) / (r1 * r1);
  }
};

bool Reject(SurfaceMaterial& material, std::ostream& log, const std::string& what) {
  log << "ERROR - BAD PARAMETERS: " << what << '\n';
  material.deltaMax = 0.0;
  material.seyRangeScale = 0.0;
  return false;
}

}  // namespace

SeyFitResult FitSeyScale(double emax, double b1, double q1, double b2, double q2) {
  const YieldCurve curve{b1, q1, b2, q2};
  SeyFitResult result;
  double s = 1.0;
  double lower = searchLow;
  double upper = searchHigh;
  double peak = searchLow;
  double previous = curve.Slope(1.0, searchLow);
  while ((peak > emax + closeEnough || peak < emax - closeEnough) &&
         result.iterations < fitPassLimit) {
    ++result.iterations;
    // Kept before s moves on: this scale belongs to the peak that ends the loop, whereas s is by
    // then the next midpoint.
    result.peakScale = s;
    double a = searchLow;
    double b = searchHigh;
    double m = a;
    int steps = 0;
    do {
      if (++steps > maximumSearchLimit) {
        result.scale = s;
        return result;
      }
      m = (a + b) / 2;
      const double slope = curve.Slope(s, m);
      // A positive slope raises a and a negative one lowers b, but `previous` can hold a step
      // back. After -1, a slope of -3 moves nothing; the same midpoint gives -3 again, and b
      // moves. After 1, a slope of 3 moves nothing however often it repeats, which the step limit
      // catches.
      if (slope > 0 && (slope < previous || previous < 0)) {
        a = m;
      } else if (slope < 0 && (slope >= previous || previous > 0)) {
        b = m;
      }
      previous = slope;
    } while (!(b <= a + closeEnough));
    peak = m;
    // The search takes a larger scale to lower the peak energy. At s = 1, a peak above emax makes
    // the next s about 5e17, one below makes it about 0.5.
    if (peak > emax) lower = s;
    if (peak < emax) upper = s;
    s = (lower + upper) / 2;
  }
  result.found = result.iterations < fitPassLimit;
  result.scale = s;
  return result;
}

bool PrepareSeyParameters(SurfaceMaterial& m, std::ostream& log) {
  if (m.range1 == -1.0) {
    const double z = m.atomicNumber;
    // A zero first term drops out of the range and its derivatives. For Z = 10 and density 2000,
    // exponent2 is 1.2 / 0.71 = 1.69 and range2 about 402.
    m.range1 = 0.0;
    m.exponent1 = 0.0;
    m.exponent2 = 1.2 / (1 - 0.29 * std::log10(z));
    log << "Exponential argument: " << Plain(m.exponent2) << '\n';
    m.range2 = z * 2.25 * 250 / (std::pow(z, m.exponent2 / 2) * (m.density / 1000));
    log << "Range value: " << Plain(m.range2) << '\n';
    return true;
  }
  const double b1 = m.range1;
  const double q1 = m.exponent1;
  const double b2 = m.range2;
  const double q2 = m.exponent2;
  if (m.eMax <= 0) return Reject(m, log, "EMAX = " + Plain(m.eMax));
  if (m.deltaMax <= 0) return Reject(m, log, "DMAX = " + Plain(m.deltaMax));
  // For real numbers, these four tests pass only if at least one term has both coefficient and
  // exponent above 0. With b1 = 0, q1 = 1.5, b2 = 2 and q2 = 0 neither term does, and the fourth
  // test rejects.
  if (q1 <= 0 && q2 <= 0) return Reject(m, log, "q1 = " + Plain(q1) + " q2 = " + Plain(q2));
  if (q1 <= 0 && b2 <= 0) return Reject(m, log, "q1 = " + Plain(q1) + " b2 = " + Plain(b2));
  if (b1 <= 0 && b2 <= 0) return Reject(m, log, "b1 = " + Plain(b1) + " b2 = " + Plain(b2));
  if (b1 <= 0 && q2 <= 0) return Reject(m, log, "b1 = " + Plain(b1) + " q2 = " + Plain(q2));
  return true;
}

bool CheckSEYParameters(int seyFormNumber, SurfaceMaterial& m, std::ostream& log,
                        std::size_t nameLine) {
  if (seyFormNumber != 1) return true;
  // Copied first, because a rejection sets the material's deltaMax to 0 and the test for a yield
  // of 0 must see the value from before.
  const double eMax = m.eMax;
  const double deltaMax = m.deltaMax;
  if (!PrepareSeyParameters(m, log)) {
    if (deltaMax == 0.0) return true;  // no secondary emission asked for
    // The value at fault, in the order of the tests: EMAX (value 6), DMAX (value 5), else the
    // ranges and exponents (values 7 to 10).
    const int value = !(eMax > 0) ? 6 : !(deltaMax > 0) ? 5 : 7;
    const std::string where =
        nameLine == 0 ? std::string("materials_defined.dat")
                      : "materials_defined.dat line " + std::to_string(nameLine + value);
    const std::string what =
        value == 6   ? "the energy of the largest yield EMAX " + Plain(eMax) + " keV is not above 0"
        : value == 5 ? "the largest yield DMAX " + Plain(deltaMax) + " is below 0"
                     : "the ranges and exponents (values 7 to 10) give no range that grows with "
                       "the energy";
    WriteRefusal(log, where + ": the secondary-emission yield of material \"" + m.name +
                          "\" cannot be used: " + what +
                          "; give DMAX (value 5) 0 for a material without secondary emission");
    return false;
  }
  const SeyFitResult fit = FitSeyScale(m.eMax, m.range1, m.exponent1, m.range2, m.exponent2);
  m.seyRangeScale = fit.peakScale;
  if (!fit.found) {
    log << "Bad SEY Fit for Material " << m.name << '\n';
    NoteRefusalCause("materials_defined.dat: the secondary-emission yield of material \"" + m.name +
                     "\" cannot be fitted to its peak energy " + Plain(m.eMax) +
                     ": check its ranges and exponents (values 7 to 10)");
    return false;
  }
  return true;
}

double YieldPeakEnergy(double z) {
  const double a = std::pow(2 / 2.71828, 0.037 * z);
  double best = -1.0;
  double bestEnergy = 0.0;
  for (int k = 0; k < 10000; ++k) {
    const double e = 0.1 * k + 0.1;
    double ramp = 1.0;
    if (e < 1) ramp = e > 0.05 ? std::log(e / 0.05) / std::log(20.0) : 0.0;
    const double eta = ramp * (0.1 * std::exp(-e / 5) + 1 - a);
    double g = 0.0;
    if (eta > 0) {
      const double l = std::log(eta);
      g = 2 * (1 - (1 - l) * eta) / (l * l);
    }
    // Since best starts at -1, the first grid point counts even with a yield of 0, so the result
    // is at least 0.1.
    if (std::abs(g) > best) {
      best = std::abs(g);
      bestEnergy = e;
    }
  }
  return bestEnergy;
}

void FitYieldEnergy(SurfaceMaterial& material) {
  material.yieldPeakEnergy = YieldPeakEnergy(material.atomicNumber);
}
