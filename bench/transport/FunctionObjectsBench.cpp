// Evaluation of the function objects on the tracking path: a 200-point log-log spline (a cross
// section or mean free path against energy) at rising and at random energies, and inverse
// functions, each evaluation a root search.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "transport/C2FunctionMembers.h"
#include "transport/InterpolatingFunctions.h"

namespace {

constexpr int kPoints = 200;
constexpr int kArguments = 4096;
constexpr double kEmin = 1e-5, kEmax = 1e3;

// A smooth cross-section-like curve: rising, a peak, then a power-law fall.
c2_typed_ptr<log_log_interpolating_function_p> CrossSection() {
  std::vector<double> e, sigma;
  for (int i = 0; i < kPoints; ++i) {
    e.push_back(
        std::exp(std::log(kEmin) + i * (std::log(kEmax) - std::log(kEmin)) / (kPoints - 1)));
    sigma.push_back(1e-20 * std::sqrt(e.back()) / (1 + std::pow(e.back() / 0.01, 1.8)));
  }
  e.back() = kEmax;
  auto f = make_c2<log_log_interpolating_function_p>();
  f->init(e, sigma, true, 0, true, 0);
  return f;
}

// Log-uniform energies over the table: rising in steps of about one interval in ten, or shuffled.
std::vector<double> Energies(bool random) {
  std::vector<double> e(kArguments);
  std::mt19937_64 engine(12345);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < kArguments; ++i) {
    const double t = random ? unit(engine) : (i + 0.5) / kArguments;
    e[static_cast<std::size_t>(i)] = kEmin * std::pow(kEmax / kEmin, t);
  }
  return e;
}

void SplineEvaluation(benchmark::State& state, bool random, bool derivatives) {
  const auto sigma = CrossSection();
  const std::vector<double> energies = Energies(random);
  double d1 = 0, d2 = 0;
  for (auto _ : state) {
    double sum = 0;
    for (double e : energies) {
      sum += derivatives ? sigma->value_at(e, &d1, &d2) : sigma->value_at(e, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kArguments);
}

void LogLogSplineSequential(benchmark::State& state) { SplineEvaluation(state, false, false); }
void LogLogSplineRandom(benchmark::State& state) { SplineEvaluation(state, true, false); }
void LogLogSplineSequentialWithDerivatives(benchmark::State& state) {
  SplineEvaluation(state, false, true);
}
void LogLogSplineRandomWithDerivatives(benchmark::State& state) {
  SplineEvaluation(state, true, true);
}

// Counts the evaluations of the function it wraps.
class Counting : public c2_function {
public:
  explicit Counting(const c2_ptr& f) : inner(f) { assign_domain(f->xmin(), f->xmax()); }
  double value_at(double x, double* yprime, double* yprime2) const override {
    ++evaluations;
    return inner->value_at(x, yprime, yprime2);
  }
  mutable long evaluations = 0;

private:
  c2_ptr inner;
};

// Random targets inside the function's range (log-uniform); each search starts from the last
// root. The counter is the mean number of source evaluations per inverse, counted once outside
// the timing.
void InverseEvaluation(benchmark::State& state, const c2_ptr& source) {
  std::mt19937_64 engine(777);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> targets(kArguments);
  c2_inverse_function_p inverse(source);
  for (double& y : targets) {
    y = inverse.xmin() * std::pow(inverse.xmax() / inverse.xmin(), 0.02 + 0.96 * unit(engine));
  }
  for (auto _ : state) {
    double sum = 0;
    for (double y : targets) sum += inverse(y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kArguments);

  auto counting = make_c2<Counting>(source);
  c2_inverse_function_p counted(counting);
  counting->evaluations = 0;
  for (double y : targets) counted(y);
  state.counters["evaluations"] = static_cast<double>(counting->evaluations) / kArguments;
}

// x(sigma) of a falling power law tabulated on 200 log-log points.
void InverseOfLogLogSpline(benchmark::State& state) {
  std::vector<double> e, sigma;
  for (int i = 0; i < kPoints; ++i) {
    e.push_back(
        std::exp(std::log(kEmin) + i * (std::log(kEmax) - std::log(kEmin)) / (kPoints - 1)));
    sigma.push_back(1e-20 * std::pow(e.back(), -0.8) * (1.1 + std::sin(std::log(e.back())) / 3));
  }
  e.back() = kEmax;
  auto f = make_c2<log_log_interpolating_function_p>();
  f->init(e, sigma, true, 0, true, 0);
  InverseEvaluation(state, f);
}

// The closest-approach ratio of a screened collision: R(x) = phi(a x) / (eps x), phi a 200-point
// lin-log screening function.
void InverseOfScreeningRatio(benchmark::State& state) {
  const double rmax = 5e-6, a = 1e-8, eps = 0.3;
  std::vector<double> r, phi;
  for (int i = 0; i < kPoints; ++i) {
    const double t = static_cast<double>(i) / (kPoints - 1);
    r.push_back(rmax * t * t);
    const double u = r.back() / a;
    phi.push_back(0.1818 * std::exp(-3.2 * u) + 0.5099 * std::exp(-0.9423 * u) +
                  0.2802 * std::exp(-0.4029 * u) + 0.02817 * std::exp(-0.2016 * u));
  }
  auto screening = make_c2<lin_log_interpolating_function_p>();
  screening->init(r, phi, true, 0, true, 0);
  auto scaled = make_c2<c2_composed_function_p>(screening, make_c2<c2_linear_p>(0, 0, a));
  auto ratio = make_c2<c2_ratio_p>(scaled, make_c2<c2_linear_p>(0, 0, eps));
  ratio->assign_domain(1e-13 / a, 0.9999 * rmax / a);
  InverseEvaluation(state, ratio);
}

}  // namespace

BENCHMARK(LogLogSplineSequential);
BENCHMARK(LogLogSplineRandom);
BENCHMARK(LogLogSplineSequentialWithDerivatives);
BENCHMARK(LogLogSplineRandomWithDerivatives);
BENCHMARK(InverseOfLogLogSpline);
BENCHMARK(InverseOfScreeningRatio);

BENCHMARK_MAIN();
