// The per-collision work of the screened nuclear recoil process: the classical scattering angle
// (a root search and a four-point quadrature on a tabulated screening function) and the
// Lindhard-Robinson split of a deposit.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "transport/LindhardRobinson.h"
#include "transport/ScreenedScatteringAngle.h"
#include "transport/ScreeningFunctions.h"

namespace {

constexpr int kCollisions = 1024;

struct Collision {
  double eps, beta;
};

// Reduced energies log-uniform over 1e-3 ... 10, impact parameters uniform in area out to 4 au.
std::vector<Collision> Collisions() {
  std::mt19937_64 engine(2024);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Collision> c(kCollisions);
  for (Collision& k : c) {
    k.eps = std::exp(std::log(1e-3) + unit(engine) * std::log(1e4));
    k.beta = 4.0 * std::sqrt(unit(engine)) + 1e-3;
  }
  return c;
}

void BM_ScatteringAngle(benchmark::State& state) {
  const ScreeningFunction zbl = ScreeningFunctionZ023(14, 14, 200, 5e-6);
  const std::vector<Collision> collisions = Collisions();
  ScreenedCoulombAngle solver;
  const auto never = [](double) { return false; };
  std::size_t i = 0;
  for (auto _ : state) {
    const Collision& c = collisions[i++ % collisions.size()];
    benchmark::DoNotOptimize(solver.Solve(zbl.phi, zbl.au, c.eps, c.beta, never));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScatteringAngle);

void BM_LindhardRobinsonFraction(benchmark::State& state) {
  const LindhardPowers z23 = LindhardTwoThirdsPowers();
  double energy = 1e-3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LindhardRobinsonFraction(z23, 14, 28.0855, 14, 28.0855, energy));
    energy = energy < 1.0 ? energy * 1.01 : 1e-3;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LindhardRobinsonFraction);

}  // namespace

BENCHMARK_MAIN();
