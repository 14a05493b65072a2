// Maxwellian rate coefficients of the cross-section tables, the Coulomb coefficient tables, their
// precomputation on a uniform temperature grid and the lookups in it.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>

#include "core/Constants.h"
#include "core/Log.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr double boltzmannRate = 1.380649e-23;  // [J/K] as the rate integrals take it
constexpr double gridStart = 0.01;              // [eV] first temperature of every grid
constexpr double gridSpan = 99.99;              // [eV] last minus first
// The grid needs two points for its spacing; more than this many would only spend memory (each
// rate keeps one coefficient per point) and, for Coulomb rates, time quadratic in the count.
constexpr int fewestGridPoints = 2;
constexpr int mostGridPoints = 1000000;

int GridPoints(int asked) { return std::clamp(asked, fewestGridPoints, mostGridPoints); }

// T_i = 0.01 + i 99.99 / (N - 1) [eV], i = 0 .. N - 1.
std::vector<double> TemperatureGrid(int points) {
  const int n = GridPoints(points);
  std::vector<double> grid(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    grid[static_cast<std::size_t>(i)] = gridStart + i * (gridSpan / (n - 1));
  return grid;
}

constexpr double joulesPerTableEv = 1.6022e-19;  // [J/eV] of the tables' energies and thresholds

// P_k(d) = the integral of t^k e^-t over [0, d], k = 0, 1, 2. Below d = 1 by the series, whose
// terms do not cancel, as the closed forms do for a short interval.
std::array<double, 3> LowerMoments(double d) {
  if (std::isinf(d)) return {1.0, 1.0, 2.0};
  if (!(d < 1.0)) {
    const double e = std::exp(-d);
    return {1.0 - e, 1.0 - e * (1.0 + d), 2.0 - e * (d * d + 2.0 * d + 2.0)};
  }
  std::array<double, 3> p{};
  for (std::size_t k = 0; k < 3; ++k) {
    double term = std::pow(d, static_cast<double>(k + 1));  // d^(k+1+j) (-1)^j / j!
    for (int j = 0; j < 40 && term != 0.0; ++j) {
      p[k] += term / static_cast<double>(k + 1 + static_cast<std::size_t>(j));
      term *= -d / (j + 1);
    }
  }
  return p;
}

// The integral of sigma(E) (E / kT) e^(-E/kT) d(E/kT) over [a, a + d] (in units of kT) for sigma
// running linearly from s0 at a to s1 at a + d; with d infinite, sigma stays s0. Exact, as the sum
// of e^-a times the moments of the interval, every term of which is positive for positive sigma.
double IntervalIntegral(double a, double d, double s0, double s1) {
  if (!(d > 0.0)) return 0.0;
  const double ea = std::exp(-a);
  if (ea == 0.0) return 0.0;
  const std::array<double, 3> P = LowerMoments(d);
  const double whole = a * P[0] + P[1];  // (a + t) e^-t over [0, d]
  if (std::isinf(d)) return ea * s0 * whole;
  const double rising = (a * P[1] + P[2]) / d;  // (t / d) (a + t) e^-t over [0, d]
  return ea * (s0 * (whole - rising) + s1 * rising);
}

// <sigma v> sqrt(mu) of a Maxwellian at kT: sqrt(8/pi) (kT)^-1.5 times the integral of
// sigma(E) E exp(-E/kT) dE, for the cross-section the particle collisions take from the table:
// linear between its rows, its end values beyond them, and nothing below the threshold `lowest`
// [J] (a one-row table is a constant cross-section). Integrated exactly interval by interval, so
// that a table of few rows over a wide range of energies (a constant cross-section given by two)
// counts as much as one of many. Dividing by sqrt(reduced mass) gives <sigma v> [m^3/s].
double MaxwellianTable(const std::vector<double>& sigma, const std::vector<double>& energy,
                       double lowest, double kelvin) {
  const double kT = kelvin * boltzmannRate;
  const std::size_t m = std::min(sigma.size(), energy.size());
  if (m == 0 || !(kT > 0.0) || !std::isfinite(kT)) return 0.0;
  const double floor = std::max(0.0, lowest);
  double sum = 0.0;
  // Below the first row, its cross-section from the threshold up.
  if (energy[0] > floor) {
    sum += IntervalIntegral(floor / kT, (energy[0] - floor) / kT, sigma[0], sigma[0]);
  }
  for (std::size_t i = 1; i < m; ++i) {
    double from = energy[i - 1], to = energy[i];
    if (!(to > from) || to <= floor) continue;
    double s0 = sigma[i - 1];
    const double s1 = sigma[i];
    if (from < floor) {
      s0 += (s1 - s0) * (floor - from) / (to - from);
      from = floor;
    }
    sum += IntervalIntegral(from / kT, (to - from) / kT, s0, s1);
  }
  // Beyond the last row, its cross-section.
  sum += IntervalIntegral(std::max(floor, energy[m - 1]) / kT,
                          std::numeric_limits<double>::infinity(), sigma[m - 1], sigma[m - 1]);
  return std::sqrt(8.0 / piValue) * std::sqrt(kT) * sum;
}

// The lowest energy [J] at which rate r of a table list collides: its threshold, 0 for none.
double LowestEnergy(const std::vector<std::vector<double>>& thresholds, int s, int r) {
  if (s < 0 || r < 0 || static_cast<std::size_t>(s) >= thresholds.size()) return 0.0;
  const auto& row = thresholds[static_cast<std::size_t>(s)];
  return static_cast<std::size_t>(r) < row.size()
             ? std::max(0.0, row[static_cast<std::size_t>(r)]) * joulesPerTableEv
             : 0.0;
}

// The value of table t at T on the uniform grid g: a one-entry table is its entry; below the
// first point linear toward zero; above the last point the last entry; else linear between the
// floor and ceiling of the position (T - 0.01) / spacing. `lerp` blends two entries.
template <typename Value, typename Lerp>
Value OnUniformGrid(const std::vector<Value>& t, const std::vector<double>& g, double T,
                    const Lerp& lerp) {
  if (t.size() == 1) return t.front();
  const std::size_t n = std::min(t.size(), g.size());
  if (n == 0) return Value{};
  if (n == 1 || T <= g[0]) return lerp(Value{}, t[0], g[0] > 0.0 ? T / g[0] : 1.0);
  if (T >= g[n - 1]) return t[n - 1];
  const double position = (T - gridStart) / (g[1] - g[0]);
  const auto i0 = std::min(n - 1, static_cast<std::size_t>(std::floor(position)));
  const auto i1 = std::min(n - 1, static_cast<std::size_t>(std::ceil(position)));
  if (i0 == i1) return t[i0];
  return lerp(t[i0], t[i1], (T - g[i0]) / (g[i1] - g[i0]));
}

double LerpValue(double a, double b, double f) { return a + (b - a) * f; }

CollisionRateTables::CoefficientPair LerpPair(const CollisionRateTables::CoefficientPair& a,
                                              const CollisionRateTables::CoefficientPair& b,
                                              double f) {
  return {LerpValue(a.first, b.first, f), LerpValue(a.second, b.second, f)};
}

template <typename T>
const T* Entry(const std::vector<std::vector<T>>& table, int s, int r) {
  if (s < 0 || r < 0 || static_cast<std::size_t>(s) >= table.size()) return nullptr;
  const auto& row = table[static_cast<std::size_t>(s)];
  return static_cast<std::size_t>(r) < row.size() ? &row[static_cast<std::size_t>(r)] : nullptr;
}

void LogProcessed(std::ostream& log, const char* kind, std::size_t species, std::size_t rate) {
  log << logFrame << '\n'
      << "Processed rate coefficients for" << '\n'
      << kind << species + 1 << " Rate " << rate + 1 << '\n'
      << logFrame << '\n'
      << '\n';
}

}  // namespace

double CoulombCrossSection(double energy, double a, double b) {
  const double qa = a * elementaryCharge, qb = b * elementaryCharge;
  return qa * qa * qb * qb /
         (vacuumPermittivity * vacuumPermittivity * piValue * 64.0 * energy * energy);
}

double RelativisticSpeed(double mass, double energy) {
  const double rest = mass * speedOfLight * speedOfLight;
  const double total = rest + energy;
  if (!(total > 0.0) || !(energy > 0.0)) return 0.0;
  return speedOfLight * std::sqrt(energy * (2.0 * rest + energy)) / total;
}

bool CollisionRateTables::IsCoulombRate(int s, int r) const {
  const auto* sigma = Entry(particleCrossSection, s, r);
  return sigma != nullptr && sigma->size() == 1 && sigma->front() < 0.0;
}

bool CollisionRateTables::IsFluidCoulombRate(int k, int r) const {
  const auto* sigma = Entry(fluidCrossSection, k, r);
  return sigma != nullptr && sigma->size() == 1 && sigma->front() < 0.0;
}

double CollisionRateTables::MaxwellianRateCoefficient(int s, int r, double kelvin) const {
  const auto* sigma = Entry(particleCrossSection, s, r);
  const auto* energy = Entry(particleEnergy, s, r);
  return sigma != nullptr && energy != nullptr
             ? MaxwellianTable(*sigma, *energy, LowestEnergy(particleThreshold, s, r), kelvin)
             : 0.0;
}

double CollisionRateTables::FluidMaxwellianRateCoefficient(int k, int r, double kelvin) const {
  const auto* sigma = Entry(fluidCrossSection, k, r);
  const auto* energy = Entry(fluidEnergy, k, r);
  return sigma != nullptr && energy != nullptr
             ? MaxwellianTable(*sigma, *energy, LowestEnergy(fluidThreshold, k, r), kelvin)
             : 0.0;
}

void CollisionRateTables::BuildCoulombRateTable(int s, int r) {
  if (s < 0 || static_cast<std::size_t>(s) >= particleCoulombTable.size()) return;
  if (coulombEnergyGrid.empty()) coulombEnergyGrid = TemperatureGrid(inputs.ratePreprocessPoints);
  const double sampler = inputs.samplerMean != nullptr ? *inputs.samplerMean : 1.0;
  const double e = elementaryCharge, eps0 = vacuumPermittivity;
  std::vector<CoefficientPair> pairs;
  pairs.reserve(coulombEnergyGrid.size());
  for (const double T : coulombEnergyGrid) {
    const double energy = e * T;  // [J]
    // Coulomb logarithm and the impact parameter of a 90-degree deflection at this energy.
    const double lambda =
        8.0 * piValue *
        std::sqrt(std::pow(energy / sampler, 3) * std::pow(eps0, 3) / std::pow(e, 6));
    const double b = e * e / (8.0 * eps0 * energy);
    pairs.emplace_back(b * b * (8.0 * std::log(lambda) + 1.0) / piValue, -8.0 * b * b / piValue);
  }
  particleCoulombTable[static_cast<std::size_t>(s)][r] = std::move(pairs);
}

CollisionRateTables::CoefficientPair CollisionRateTables::MaxwellianCoulombCoefficients(
    int s, int r, double electronVolts) const {
  if (s < 0 || static_cast<std::size_t>(s) >= particleCoulombTable.size()) return {0.0, 0.0};
  const auto& tables = particleCoulombTable[static_cast<std::size_t>(s)];
  const auto found = tables.find(r);
  if (found == tables.end()) return {0.0, 0.0};
  const auto& table = found->second;
  const double sampler = inputs.samplerMean != nullptr ? *inputs.samplerMean : 1.0;
  const double kT = electronVolts * kelvinPerEv / sampler * boltzmannRate;
  if (!(kT > 0.0)) return {0.0, 0.0};
  const double scale = std::sqrt(8.0 / piValue) * std::pow(1.0 / kT, 1.5);
  // The grid temperatures serve as the collision energies.
  const std::size_t n = std::min(table.size(), coulombEnergyGrid.size());
  double s0 = 0.0, s1 = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    const double e1 = elementaryCharge * coulombEnergyGrid[i];
    const double e0 = elementaryCharge * coulombEnergyGrid[i - 1];
    const double mid = 0.5 * (e0 + e1);
    const double weight = mid * (e1 - e0) * std::exp(-mid / kT);
    s0 += 0.5 * (table[i - 1].first + table[i].first) * weight;
    s1 += 0.5 * (table[i - 1].second + table[i].second) * weight;
  }
  return {scale * s0, scale * s1};
}

double CollisionRateTables::InterpolateRate(int s, int r, double electronVolts) const {
  const auto* table = Entry(particleRateCoefficient, s, r);
  if (table == nullptr) return 0.0;
  return OnUniformGrid(*table, particleTemperatureGrid, electronVolts, LerpValue);
}

CollisionRateTables::CoefficientPair CollisionRateTables::InterpolateCoulombCoefficients(
    int s, int r, double electronVolts) const {
  if (s < 0 || static_cast<std::size_t>(s) >= particleCoulombCoefficient.size()) return {};
  const auto& tables = particleCoulombCoefficient[static_cast<std::size_t>(s)];
  const auto found = tables.find(r);
  if (found == tables.end()) return {};
  return OnUniformGrid(found->second, particleTemperatureGrid, electronVolts, LerpPair);
}

double CollisionRateTables::InterpolateFluidRate(int k, int r, double electronVolts) const {
  const auto* table = Entry(fluidRateCoefficient, k, r);
  if (table == nullptr || table->empty()) return 0.0;
  const auto& t = *table;
  const auto& g = fluidTemperatureGrid;
  if (t.size() == 1) return t.front();
  const std::size_t n = std::min(t.size(), g.size());
  if (n == 0) return 0.0;
  const double T = electronVolts;
  if (T <= g[0]) return t[0] / g[0] * T;
  if (T >= g[n - 1]) return t[n - 1];
  // The first k with G[k] <= T <= G[k+1].
  const auto above = std::upper_bound(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n), T);
  const auto k1 = static_cast<std::size_t>(above - g.begin());
  if (k1 == 0 || k1 >= n) return 0.0;
  const std::size_t k0 = k1 - 1;
  return t[k0] + (t[k1] - t[k0]) / (g[k1] - g[k0]) * (T - g[k0]);
}

void CollisionRateTables::ProcessRateCoefficients(std::ostream& log) {
  if (inputs.ratePreprocessPoints != GridPoints(inputs.ratePreprocessPoints)) {
    log << "Rate Preprocess: " << inputs.ratePreprocessPoints << " temperature points asked, "
        << GridPoints(inputs.ratePreprocessPoints) << " used (" << fewestGridPoints << " to "
        << mostGridPoints << ")" << '\n';
  }
  const std::vector<double> grid = TemperatureGrid(inputs.ratePreprocessPoints);
  const auto particles = static_cast<std::size_t>(ParticleSpeciesCount());
  particleRateCoefficient.resize(particles);
  particleCoulombCoefficient.resize(particles);
  particleTemperatureGrid.insert(particleTemperatureGrid.end(), grid.begin(), grid.end());

  if (scatteringOn) {
    for (std::size_t s = 0; s < particles && s < particleCrossSection.size(); ++s) {
      const int si = static_cast<int>(s);
      for (std::size_t r = 0; r < particleCrossSection[s].size(); ++r) {
        const int ri = static_cast<int>(r);
        if (IsCoulombRate(si, ri)) {
          particleRateCoefficient[s].push_back({particleCrossSection[s][r].front()});
          std::vector<CoefficientPair> pairs;
          pairs.reserve(particleTemperatureGrid.size());
          for (const double T : particleTemperatureGrid) {
            pairs.push_back(MaxwellianCoulombCoefficients(si, ri, T));
          }
          particleCoulombCoefficient[s][ri] = std::move(pairs);
        } else {
          std::vector<double> k;
          k.reserve(particleTemperatureGrid.size());
          for (const double T : particleTemperatureGrid) {
            k.push_back(MaxwellianRateCoefficient(si, ri, T * kelvinPerEv));
          }
          particleRateCoefficient[s].push_back(std::move(k));
        }
        LogProcessed(log, "PIC species ", s, r);
      }
    }
  }

  if (fluidScattering) {
    const auto fluids = static_cast<std::size_t>(FluidSpeciesCount());
    fluidRateCoefficient.resize(fluids);
    fluidTemperatureGrid.insert(fluidTemperatureGrid.end(), grid.begin(), grid.end());
    for (std::size_t k = 0; k < fluids && k < fluidCrossSection.size(); ++k) {
      const int ki = static_cast<int>(k);
      for (std::size_t r = 0; r < fluidCrossSection[k].size(); ++r) {
        const int ri = static_cast<int>(r);
        if (IsFluidCoulombRate(ki, ri)) {
          fluidRateCoefficient[k].push_back({fluidCrossSection[k][r].front()});
        } else {
          std::vector<double> values;
          values.reserve(fluidTemperatureGrid.size());
          for (const double T : fluidTemperatureGrid) {
            values.push_back(FluidMaxwellianRateCoefficient(ki, ri, T * kelvinPerEv));
          }
          fluidRateCoefficient[k].push_back(std::move(values));
        }
        LogProcessed(log, "Fluid species ", k, r);
      }
    }
  }
}
