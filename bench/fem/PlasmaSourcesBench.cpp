// The per-node space-charge models of the field solver's plasma sources: every node visits every
// environment each step. The argument is the node count; three environments (one ion, two
// electron populations), wake factors below 1 at every node and potentials on both sides of the
// Boltzmann reference.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <tuple>
#include <vector>

#include "fem/PlasmaSources.h"
#include "support/BenchSupport.h"

namespace {

struct Inputs {
  std::vector<PlasmaEnvironment> environments;
  std::vector<std::vector<double>> wake;
  std::vector<double> potential;
  std::vector<std::vector<double>> field;

  explicit Inputs(std::size_t n) {
    for (const auto& [species, density, temperature] :
         {std::tuple{2, 1e11, 1.0}, std::tuple{1, 8e10, 2.0}, std::tuple{1, 2e10, 20.0}}) {
      PlasmaEnvironment p;
      p.species = species;
      p.density = density;
      p.temperature = temperature;
      environments.push_back(p);
    }
    wake.assign(3, std::vector<double>(n));
    potential.resize(n);
    field.assign(3, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
      for (auto& row : wake) row[i] = 0.001 + 0.998 * static_cast<double>(i % 97) / 97.0;
      potential[i] = -50.0 + 60.0 * static_cast<double>(i % 101) / 101.0;
      field[2][i] = 1e3 * static_cast<double>(i % 13);
    }
  }
};

void Barometric(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Inputs in(n);
  PlasmaSourceArrays arrays;
  for (auto _ : state) {
    UpdateBarometricNodes(in.environments, in.wake, 0.0, in.potential, {}, arrays);
    benchmark::DoNotOptimize(arrays.barometricChargeDensity[0].data());
  }
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void SheathFit(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Inputs in(n);
  PlasmaSourceArrays arrays;
  for (auto _ : state) {
    UpdateNonlinearNodes(in.environments, in.wake, 0.0, in.potential, in.field, arrays);
    benchmark::DoNotOptimize(arrays.nonlinearChargeDensity[0].data());
  }
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(Barometric)->Arg(1 << 14)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(SheathFit)->Arg(1 << 14)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
