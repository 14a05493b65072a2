#include "plasma/SurfaceYields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/PlasmaEnvironment.h"
#include "core/SurfaceMaterial.h"
#include "plasma/EnvironmentClock.h"

double BackscatterYield(const SurfaceMaterial& material, double E) {
  double f = 0.0;
  if (E > 0.05 && E < 1.0) f = std::log(E / 0.05) / std::log(20.0);
  if (E >= 1.0) f = 1.0;
  const double eta = f * (0.1 * std::exp(-E / 5.0) + 1.0 -
                          std::pow(2.0 / 2.71828, 0.0375 * material.atomicNumber));
  if (!(eta > 0.0)) return 0.0;
  const double logEta = std::log(eta);
  const double Y = 2.0 * (1.0 - eta * (1.0 - logEta)) / (logEta * logEta);
  return E >= 80.0 ? 2.0 * Y : Y;
}

double IonSecondaryYield(const SurfaceMaterial& material, double E) {
  const double P = material.protonYield;
  const double Ep = material.protonMax;  // [keV], as E
  if (P == 0.0 || E < 0.0) return 0.0;
  double k = 1.0;
  if (E < 0.476) {
    k = 0.25;
  } else if (E < 10.0) {
    k = std::pow(2.0, 1.0 / E - 0.1);
  }
  const double c = E < 40.0 ? 2.0 : 4.0;
  return c * P * (1.0 + 1.0 / Ep) / std::pow(2.0, 0.9) * std::sqrt(E) * k / (1.0 + E / Ep);
}

namespace {

// S(E) of the first form: the escape integral with 1/R' expanded to first order along the path.
double EscapeIntegral(const SurfaceMaterial& m, double E) {
  const double b1 = m.range1;
  const double q1 = m.exponent1;
  const double b2 = m.range2;
  const double q2 = m.exponent2;
  const double beta = m.seyRangeScale;
  const double R = b1 * std::pow(E, q1) + b2 * std::pow(E, q2);
  const double R1 = q1 * b1 * std::pow(E, q1 - 1.0) + q2 * b2 * std::pow(E, q2 - 1.0);
  const double R2 =
      (q1 - 1.0) * q1 * b1 * std::pow(E, q1 - 2.0) + (q2 - 1.0) * q2 * b2 * std::pow(E, q2 - 2.0);
  const double decay = std::exp(-beta * R);
  return R2 * (1.0 - decay * (beta * R + 1.0)) / (beta * beta * R1 * R1 * R1) +
         (1.0 - decay) / (beta * R1);
}

}  // namespace

double SEY_base_form1(const SurfaceMaterial& material, double E) {
  if (material.deltaMax == 0.0 || E <= 0.0) return 0.0;
  const double Y =
      material.deltaMax * EscapeIntegral(material, E) / EscapeIntegral(material, material.eMax);
  return E >= 1.4 ? 2.0 * Y : Y;
}

double SEY_base_form2(const SurfaceMaterial& material, double E) {
  if (E <= 0.0) return 0.0;
  const double emax = material.eMax;
  const double A = material.form2Coefficient1;
  const double B = material.form2Coefficient2;
  const double n = material.form2Exponent;
  const double m = material.form2ExponentOffset;
  const double x = E / emax;
  const double depth =
      B * std::pow(emax, n - m) * std::pow(x, n - m) + A * std::pow(emax, n) * std::pow(x, n);
  const double depthAtMax = B * std::pow(emax, n - m) + A * std::pow(emax, n);
  return material.deltaMax * (1.0 - std::exp(-depth)) / (1.0 - std::exp(-depthAtMax)) *
         std::pow(x, 1.0 - n);
}

double SEY_base_form3(const SurfaceMaterial&, double) {
  *logStream << "You are in SEY_base_form3" << '\n';
  return 0.0;
}

namespace {

// The yield curves the averages integrate, with what depends only on the material taken once per
// average. Each gives the clock's memory of its Maxwellian energy sums (nullptr: none kept).
std::array<double, 14> YieldValues(const SurfaceMaterial& m) {
  return {m.atomicNumber,  m.deltaMax,           m.eMax,
          m.range1,        m.exponent1,          m.range2,
          m.exponent2,     m.seyRangeScale,      m.protonYield,
          m.protonMax,     m.form2Coefficient1,  m.form2Coefficient2,
          m.form2Exponent, m.form2ExponentOffset};
}

enum CurveKind { electronSecondaries = 1, backscatter = 2, ionSecondaries = 3 };

// BackscatterYield with the high-energy coefficient taken once.
struct BackscatterCurve {
  const SurfaceMaterial& material;
  // Impact energies [keV] where the curve jumps or bends.
  static constexpr std::array<double, 3> breaks{0.05, 1.0, 80.0};
  double highEnergy = 0.0;
  // The material's coefficient, taken only when a sum is taken: a sum found in the clock's
  // memory needs no curve.
  void Prepare() { highEnergy = std::pow(2.0 / 2.71828, 0.0375 * material.atomicNumber); }
  double operator()(double E) const {
    double f = 0.0;
    if (E > 0.05 && E < 1.0) f = std::log(E / 0.05) / std::log(20.0);
    if (E >= 1.0) f = 1.0;
    const double eta = f * (0.1 * std::exp(-E / 5.0) + 1.0 - highEnergy);
    if (!(eta > 0.0)) return 0.0;
    const double logEta = std::log(eta);
    const double Y = 2.0 * (1.0 - eta * (1.0 - logEta)) / (logEta * logEta);
    return E >= 80.0 ? 2.0 * Y : Y;
  }
  EnvironmentClock::YieldSums* Sums(EnvironmentClock& clock, double T) const {
    return clock.SumsOf(backscatter, nullptr, YieldValues(material), T);
  }
};

// IonSecondaryYield with its energy-free factor taken once (below and from 40 keV).
struct IonCurve {
  const SurfaceMaterial& material;
  double P = material.protonYield;
  double Ep = material.protonMax;
  static constexpr std::array<double, 3> breaks{0.476, 10.0, 40.0};
  double low = 2.0 * P * (1.0 + 1.0 / Ep) / std::pow(2.0, 0.9);
  double high = 4.0 * P * (1.0 + 1.0 / Ep) / std::pow(2.0, 0.9);
  void Prepare() {}
  double operator()(double E) const {
    if (P == 0.0 || E < 0.0) return 0.0;
    double k = 1.0;
    if (E < 0.476) {
      k = 0.25;
    } else if (E < 10.0) {
      k = std::pow(2.0, 1.0 / E - 0.1);
    }
    return (E < 40.0 ? low : high) * std::sqrt(E) * k / (1.0 + E / Ep);
  }
  EnvironmentClock::YieldSums* Sums(EnvironmentClock& clock, double T) const {
    return clock.SumsOf(ionSecondaries, nullptr, YieldValues(material), T);
  }
};

// The first form with the escape integral at eMax taken once and the powers of E in the range
// law's derivatives derived from its two powers.
struct Form1Curve {
  const SurfaceMaterial& material;
  double b1 = material.range1, q1 = material.exponent1;
  double b2 = material.range2, q2 = material.exponent2;
  double beta = material.seyRangeScale;
  static constexpr std::array<double, 1> breaks{1.4};
  double slope1 = q1 * b1, slope2 = q2 * b2;
  double bend1 = (q1 - 1.0) * q1 * b1, bend2 = (q2 - 1.0) * q2 * b2;
  double atMax = 1.0;
  void Prepare() {
    if (material.deltaMax != 0.0) atMax = EscapeIntegral(material, material.eMax);
  }
  double operator()(double E) const {
    if (material.deltaMax == 0.0 || E <= 0.0) return 0.0;
    const double p1 = std::pow(E, q1);
    const double p2 = std::pow(E, q2);
    const double R = b1 * p1 + b2 * p2;
    const double R1 = (slope1 * p1 + slope2 * p2) / E;
    const double R2 = (bend1 * p1 + bend2 * p2) / (E * E);
    const double decay = std::exp(-beta * R);
    const double S = R2 * (1.0 - decay * (beta * R + 1.0)) / (beta * beta * R1 * R1 * R1) +
                     (1.0 - decay) / (beta * R1);
    const double Y = material.deltaMax * S / atMax;
    return E >= 1.4 ? 2.0 * Y : Y;
  }
  EnvironmentClock::YieldSums* Sums(EnvironmentClock& clock, double T) const {
    return clock.SumsOf(electronSecondaries, SEY_base_form1, YieldValues(material), T);
  }
};

// Any other secondary-yield form, evaluated as it stands. The second form depends on the
// material's values alone, so its sums are kept; another form is not known to (the third logs).
struct FormCurve {
  const SurfaceMaterial& material;
  SeyBaseForm form;
  // The second form, the only one whose sums are kept, is smooth at every energy above 0.
  static constexpr std::array<double, 0> breaks{};
  void Prepare() {}
  double operator()(double E) const { return form(material, E); }
  EnvironmentClock::YieldSums* Sums(EnvironmentClock& clock, double T) const {
    if (form != SEY_base_form2) return nullptr;
    return clock.SumsOf(electronSecondaries, form, YieldValues(material), T);
  }
};

constexpr double gridUpper = 0.1;   // increment the stretched grid grows towards
constexpr double gridLower = 1e-9;  // first increment
constexpr double tanhWidth = 0.1;   // of the increments' tanh profile, in units of N/2 intervals
// [eV] Beyond this energy gain the sums are always taken directly.
constexpr double largestTabulatedGain = 1e7;

// The stretched grid G(L, s): N + 2 nodes whose increments grow from L towards U along a tanh
// profile, scaled so that the last node is s. The nodes crowd towards p = 0, which is the
// high-energy tail of every distribution below.
struct RawGrid {
  std::vector<double> nodes;  // before the scaling
  std::vector<double> steps;
};

RawGrid UnscaledGrid(double L) {
  constexpr int N = yieldGridSize;
  const double U = gridUpper;
  RawGrid g;
  auto& p = g.nodes;
  auto& w = g.steps;
  p.assign(N + 2, 0.0);
  w.assign(N + 2, 0.0);
  p[0] = L;
  for (int i = 0; i <= N; ++i) {
    const double d =
        L +
        (U - L) / 2.0 * (std::tanh((2.0 * i / N - 1.0) / tanhWidth) - std::tanh(-1.0 / tanhWidth));
    p[i + 1] = p[i] + d;
    w[i] = d;
  }
  w[N + 1] = p[N + 1] - p[N];
  return g;
}

// Every average lays its grid from the same first increment: its unscaled nodes once per run, and
// the grid scaled to 1 with the logarithms of its nodes, which the Maxwellian averages take.
struct SharedGrid {
  RawGrid raw = UnscaledGrid(gridLower);
  std::vector<double> unitNodes;
  std::vector<double> unitSteps;
  std::vector<double> unitLogs;
  SharedGrid() {
    const double scale = 1.0 / raw.nodes.back();
    for (std::size_t k = 0; k < raw.nodes.size(); ++k) {
      unitNodes.push_back(raw.nodes[k] * scale);
      unitSteps.push_back(raw.steps[k] * scale);
      unitLogs.push_back(std::log(unitNodes.back()));
    }
  }
};

const SharedGrid& Shared() {
  static const SharedGrid grid;
  return grid;
}

void BuildGrid(EnvironmentClock& clock, double L, double s) {
  clock.gridUpperBound = gridUpper;
  clock.gridLowerBound = L;
  clock.gridLowerCopy = L;
  auto& p = clock.gridNodes;
  auto& w = clock.gridSteps;
  if (L == gridLower && s == 1.0) {
    // Most averages lay this grid: it is copied only when another grid was laid since.
    if (!clock.unitGridLaid) {
      p = Shared().unitNodes;
      w = Shared().unitSteps;
      clock.unitGridLaid = true;
    }
    return;
  }
  clock.unitGridLaid = false;
  const RawGrid fresh = L == gridLower ? RawGrid{} : UnscaledGrid(L);
  const RawGrid& raw = L == gridLower ? Shared().raw : fresh;
  p = raw.nodes;
  w = raw.steps;
  const double scale = s / p.back();
  for (std::size_t k = 0; k < p.size(); ++k) {
    p[k] *= scale;
    w[k] *= scale;
  }
}

// Q[h]: the grid's nodes weighted by their increments, the two end nodes by half. A node of no
// weight adds nothing, even where h is not finite (a grid scaled to an end of 0 lies on p = 0).
template <class F>
double Quadrature(const EnvironmentClock& clock, F h) {
  const auto& p = clock.gridNodes;
  const auto& w = clock.gridSteps;
  const std::size_t last = p.size() - 1;
  double sum = 0.0;
  for (std::size_t k = 0; k <= last; ++k) {
    if (w[k] == 0.0) continue;
    const double weight = k == 0 || k == last ? 0.5 * w[k] : w[k];
    sum += h(p[k]) * weight;
  }
  return sum;
}

// numerator / D, or 0 when D vanishes: a population none of which reaches the surface (a Gaussian
// held back far beyond its width) brings no current and no yield.
double Average(double numerator, double D) { return D == 0.0 ? 0.0 : numerator / D; }

// Secondaries leave a surface above 0 V only over its attracting potential.
double EscapeFactor(double V) { return V > 0.0 ? std::exp(-V / 2.0) : 1.0; }

// The energy U_a [eV] the attracted species gains: electrons gain V, ions -V.
double AttractionEnergy(int species, double V) { return species == 1 ? V : -V; }

// Flux-weighted average over a Maxwellian striking the surface: with p = exp(-E/T) the flux
// E exp(-E/T) dE / T^2 becomes (E/T) dp, E the energy at impact. The energy sum depends on the
// yield curve, T and the energy gained on the way in, not on the element: a sum already taken
// for the same three is taken again from the clock (a repelled population gains nothing, so one
// sum serves every element that repels it).
template <class Yield>
double MaxwellianAverage(EnvironmentClock& clock, const PlasmaEnvironment& environment, double V,
                         int species, Yield yield) {
  if (environment.species != species) return 0.0;
  const double T = environment.TemperatureAt(clock.time);
  const double Ua = AttractionEnergy(species, V);
  const bool attracted = Ua > 0.0;
  const double gain = attracted ? Ua : 0.0;
  BuildGrid(clock, gridLower, 1.0);
  EnvironmentClock::YieldSums* sums = yield.Sums(clock, T);
  const auto& logs = Shared().unitLogs;
  bool prepared = false;
  const auto direct = [&](double g) {
    if (!prepared) {
      yield.Prepare();
      prepared = true;
    }
    const auto& w = Shared().unitSteps;
    const std::size_t last = w.size() - 1;
    double sum = 0.0;
    for (std::size_t k = 0; k <= last; ++k) {
      if (w[k] == 0.0) continue;
      const double weight = k == 0 || k == last ? 0.5 * w[k] : w[k];
      const double E = g - T * logs[k];
      sum += yield(E / 1000.0) * E * weight;
    }
    return sum;
  };
  double numerator = 0.0;
  if (sums == nullptr) {
    numerator = direct(gain);
  } else if (gain == 0.0) {
    if (!sums->repelledTaken) {
      sums->repelled = direct(0.0);
      sums->repelledTaken = true;
    }
    numerator = sums->repelled;
  } else {
    // Every attracting element has a gain of its own: the sums over gains are interpolated between
    // the gains at which a node of the grid meets an impact energy where the curve jumps or bends.
    if (!sums->attracted.Laid()) {
      std::vector<double> breaks;
      for (const double keV : yield.breaks) {
        for (const double l : logs) breaks.push_back(1000.0 * keV + T * l);
      }
      sums->attracted.Reset(std::move(breaks), largestTabulatedGain);
    }
    numerator = sums->attracted.Value(gain, direct);
  }
  const double D = attracted ? T + Ua : T;
  return EscapeFactor(V) * Average(numerator, D);
}

// Over a kappa population: the flux (E + Ua) (1 + E/(kappa T))^-(kappa+1) splits into the two
// power laws (1 + x)^-kappa and (1 + x)^-(kappa+1), each integrated over its own probability
// variable p = (1 + x)^-(kappa-1) and p = (1 + x)^-kappa.
template <class Yield>
double KappaAverage(EnvironmentClock& clock, const PlasmaEnvironment& environment, double V,
                    int species, Yield yield) {
  if (environment.species != species) return 0.0;
  yield.Prepare();
  const double T = environment.TemperatureAt(clock.time);
  const double kappa = environment.KappaAt(clock.time);
  const double Ua = AttractionEnergy(species, V);
  const double kT = kappa * T;
  const double a = kT / (1.0 - kappa);
  const double b = (kT - Ua) / kappa;
  double f = 1.0;
  double g = 1.0;
  if (Ua <= 0.0) {
    f = std::pow(1.0 - Ua / kT, 1.0 - kappa);
    g = std::pow(1.0 - Ua / kT, -kappa);
  }
  const double esc = EscapeFactor(V);
  BuildGrid(clock, gridLower, f);
  const double partA = Quadrature(clock, [&](double p) {
    return yield((kT * (std::pow(p, -1.0 / (kappa - 1.0)) - 1.0) + Ua) / 1000.0);
  });
  BuildGrid(clock, gridLower, g);
  const double partB = Quadrature(clock, [&](double p) {
    return yield((kT * (std::pow(p, -1.0 / kappa) - 1.0) + Ua) / 1000.0);
  });
  return Average(esc * a * partA + esc * b * partB, a * f + b * g);
}

// The flux-weighted yield over the band u <= y <= top of a Gaussian population, where its grid
// variable p = exp(-y^2) does not reach (p is not monotonic across y = 0): composite Simpson in y
// over the flux W (centre + W y) exp(-y^2) dy, on as many intervals as the grid has, within
// |y| <= 6 (exp(-36) of the peak beyond). The yield varies across the band (from the impact
// energy 0 at y = u up), so it is integrated, not taken at the centre.
template <class Yield>
double GaussianBand(double W, double centre, double u, double top, const Yield& yield) {
  constexpr int intervals = yieldGridSize;  // even
  static_assert(intervals % 2 == 0);
  constexpr double reach = 6.0;
  u = std::max(u, -reach);
  top = std::min(top, reach);
  if (!(top > u)) return 0.0;
  const double h = (top - u) / intervals;
  double sum = 0.0;
  for (int k = 0; k <= intervals; ++k) {
    const double y = u + h * k;
    const double impact = centre + W * y;
    const double f = yield(impact / 1000.0) * W * impact * std::exp(-y * y);
    sum += (k == 0 || k == intervals ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0)) * f;
  }
  return sum * h / 3.0;
}

// Over a Gaussian electron population. With y = (E - E0)/W the flux is W (E0 + V + W y) exp(-y^2)
// dy for y > u; the grid variable p = exp(-y^2) covers y >= |u'| and the band u <= y < |u'| that
// it cannot reach (present when u <= 0) is integrated in y.
template <class Yield>
double GaussianAverage(EnvironmentClock& clock, const PlasmaEnvironment& environment, double V,
                       Yield yield) {
  if (environment.species != 1) return 0.0;
  yield.Prepare();
  const double W = environment.GaussWidthAt(clock.time);
  const double E0 = environment.GaussCenterAt(clock.time);
  const double centre = E0 + V;
  const double u = std::max((-V - E0) / W, -E0 / W);
  const double uPrime = u > 0.0 ? u : u + 0.001;
  BuildGrid(clock, gridLower, std::exp(-uPrime * uPrime));
  double numerator = Quadrature(clock, [&](double p) {
    const double y = std::sqrt(-std::log(p));
    return yield((W * y + centre) / 1000.0) * (W / 2.0) * (centre / y + W);
  });
  if (u <= 0.0) numerator += GaussianBand(W, centre, u, std::abs(uPrime), yield);
  const double D =
      std::erfc(u) * std::sqrt(piValue) * (W / 2.0) * centre + (W * W / 2.0) * std::exp(-u * u);
  return EscapeFactor(V) * Average(numerator, D);
}

// Over a power-law electron population, on the limits of its current: the flux (E + V) E^(-alpha-1)
// dE over [Eb, Ea] is (E + V) dp / |alpha| with p = E^-alpha, and an electron of energy E far away
// strikes with E + V.
template <class Yield>
double PowerLawAverage(EnvironmentClock& clock, const PlasmaEnvironment& environment, double V,
                       Yield yield) {
  yield.Prepare();
  const double alpha = environment.ExponentAt(clock.time);
  const double Eu = environment.UpperEnergyAt(clock.time);
  const double El = environment.LowerEnergyAt(clock.time);
  const double Ea = std::max(Eu, Eu - V);
  const double Eb = std::max(El, -V);
  const double pa = std::pow(Ea, -alpha);
  const double pb = std::pow(Eb, -alpha);
  const double start = std::min(pa, pb);
  BuildGrid(clock, gridLower, std::abs(pb - pa));
  for (double& p : clock.gridNodes) p += start;
  clock.unitGridLaid = false;
  const double numerator = Quadrature(clock, [&](double p) {
    const double impact = std::pow(p, -1.0 / alpha) + V;
    return yield(impact / 1000.0) * impact / std::abs(alpha);
  });
  const double S = (std::pow(Ea, 1.0 - alpha) - std::pow(Eb, 1.0 - alpha)) / (1.0 - alpha) -
                   V / alpha * (std::pow(Ea, -alpha) - std::pow(Eb, -alpha));
  return Average(numerator, S);
}

// The secondary-yield average over the form's curve: the first form's prepared, any other as it
// stands.
template <class Average>
double SecondaryAverage(SeyBaseForm form, const SurfaceMaterial& material, Average average) {
  if (form == SEY_base_form1) return average(Form1Curve{material});
  return average(FormCurve{material, form});
}

}  // namespace

double EnvironmentClock::MaxwellianBackscatter(const PlasmaEnvironment& environment,
                                               const SurfaceMaterial& material, double V) {
  return MaxwellianAverage(*this, environment, V, 1, BackscatterCurve{material});
}

double EnvironmentClock::KappaBackscatter(const PlasmaEnvironment& environment,
                                          const SurfaceMaterial& material, double V) {
  return KappaAverage(*this, environment, V, 1, BackscatterCurve{material});
}

double EnvironmentClock::GaussianBackscatter(const PlasmaEnvironment& environment,
                                             const SurfaceMaterial& material, double V) {
  return GaussianAverage(*this, environment, V, BackscatterCurve{material});
}

double EnvironmentClock::PowerLawBackscatter(const PlasmaEnvironment& environment,
                                             const SurfaceMaterial& material, double V) {
  return PowerLawAverage(*this, environment, V, BackscatterCurve{material});
}

double EnvironmentClock::MaxwellianSecondaryYield(const PlasmaEnvironment& environment,
                                                  const SurfaceMaterial& material, double V,
                                                  SeyBaseForm form) {
  return SecondaryAverage(form, material, [&](const auto& curve) {
    return MaxwellianAverage(*this, environment, V, 1, curve);
  });
}

double EnvironmentClock::KappaSecondaryYield(const PlasmaEnvironment& environment,
                                             const SurfaceMaterial& material, double V,
                                             SeyBaseForm form) {
  return SecondaryAverage(form, material, [&](const auto& curve) {
    return KappaAverage(*this, environment, V, 1, curve);
  });
}

double EnvironmentClock::GaussianSecondaryYield(const PlasmaEnvironment& environment,
                                                const SurfaceMaterial& material, double V,
                                                SeyBaseForm form) {
  return SecondaryAverage(form, material, [&](const auto& curve) {
    return GaussianAverage(*this, environment, V, curve);
  });
}

double EnvironmentClock::PowerLawSecondaryYield(const PlasmaEnvironment& environment,
                                                const SurfaceMaterial& material, double V,
                                                SeyBaseForm form) {
  return SecondaryAverage(form, material, [&](const auto& curve) {
    return PowerLawAverage(*this, environment, V, curve);
  });
}

double EnvironmentClock::MaxwellianIonYield(const PlasmaEnvironment& environment,
                                            const SurfaceMaterial& material, double V) {
  return -MaxwellianAverage(*this, environment, V, 2, IonCurve{material});
}

double EnvironmentClock::KappaIonYield(const PlasmaEnvironment& environment,
                                       const SurfaceMaterial& material, double V) {
  return -KappaAverage(*this, environment, V, 2, IonCurve{material});
}

EnvironmentClock::YieldSums* EnvironmentClock::SumsOf(int kind, SeyBaseForm form,
                                                      const std::array<double, 14>& material,
                                                      double T) {
  if (std::isnan(T)) return nullptr;
  for (const double x : material) {
    if (std::isnan(x)) return nullptr;
  }
  for (YieldSums& s : yieldSums) {
    if (s.kind == kind && s.form == form && s.temperature == T && s.material == material) {
      return &s;
    }
  }
  // A temperature that changes with time leaves the sums of its past values behind.
  constexpr std::size_t kept = 64;
  if (yieldSums.size() >= kept) yieldSums.erase(yieldSums.begin());
  YieldSums& fresh = yieldSums.emplace_back();
  fresh.kind = kind;
  fresh.form = form;
  fresh.material = material;
  fresh.temperature = T;
  return &fresh;
}
