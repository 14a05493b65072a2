// Environment parameters in time: surface charging evaluates them for every environment and
// element at every surface step, the particle model for every injected particle. Costs of one
// density evaluation per environment kind, and of a table lookup against the table's length (the
// lookup scans for the first bracketing row pair, so it grows with the rows before t).

#include <benchmark/benchmark.h>

#include <cstddef>

#include "core/PlasmaEnvironment.h"

namespace {

PlasmaEnvironment Electrons() {
  PlasmaEnvironment e;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = 1e6;
  e.temperature = 10.0;
  return e;
}

void DensityAt(benchmark::State& state) {
  PlasmaEnvironment e = Electrons();
  switch (state.range(0)) {
    case 0:
      state.SetLabel("Maxwellian");
      break;
    case 1:
      state.SetLabel("Zeta Max");
      e.zetaMax = 1e-6;
      break;
    case 2:
      state.SetLabel("Zeta Gauss");
      e.zetaGauss = 1e-6;
      e.width = 100.0;
      e.ezero = 1000.0;
      break;
    default:
      state.SetLabel("Zeta Power Law");
      e.zetaPowerLaw = 1e-6;
      e.alpha = 2.5;
      e.elower = 10.0;
      e.eupper = 1e4;
      break;
  }
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.DensityAt(t));
    t += 1e-9;
  }
}
BENCHMARK(DensityAt)->DenseRange(0, 3);

// A lookup at the middle of a table of n rows.
void ParameterAtTable(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  TimeTable table(rows);
  for (std::size_t i = 0; i < rows; ++i) table[i] = {static_cast<double>(i), 0.5 * i};
  const double t = 0.5 * static_cast<double>(rows) + 0.25;
  for (auto _ : state) benchmark::DoNotOptimize(ParameterAt(true, 0.0, table, t));
}
BENCHMARK(ParameterAtTable)->RangeMultiplier(10)->Range(10, 100000);

}  // namespace

BENCHMARK_MAIN();
