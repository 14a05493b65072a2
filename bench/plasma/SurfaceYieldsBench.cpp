// Yield averages: surface charging calls one per environment, element and yield kind at every
// current evaluation, each costing yieldGridSize + 2 yield evaluations (twice that for kappa).
// Cost of one secondary-yield average with the first yield form, per environment kind.

#include <benchmark/benchmark.h>

#include "core/PlasmaEnvironment.h"
#include "core/SurfaceMaterial.h"
#include "plasma/EnvironmentClock.h"
#include "plasma/SurfaceYields.h"
#include "support/YieldMaterials.h"

namespace {

void SecondaryYieldAverage(benchmark::State& state) {
  const SurfaceMaterial m = KaptonYields();
  PlasmaEnvironment e;
  e.species = 1;
  e.temperature = 5000.0;
  e.kappa = 3.0;
  e.width = 2000.0;
  e.ezero = 8000.0;
  e.alpha = 2.5;
  e.elower = 500.0;
  e.eupper = 50000.0;
  EnvironmentClock clock;
  using Member = double (EnvironmentClock::*)(const PlasmaEnvironment&, const SurfaceMaterial&,
                                              double, SeyBaseForm);
  const Member members[] = {
      &EnvironmentClock::MaxwellianSecondaryYield, &EnvironmentClock::KappaSecondaryYield,
      &EnvironmentClock::GaussianSecondaryYield, &EnvironmentClock::PowerLawSecondaryYield};
  const char* labels[] = {"Maxwellian", "kappa", "Gaussian", "power law"};
  const auto k = static_cast<std::size_t>(state.range(0));
  state.SetLabel(labels[k]);
  double V = -100.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize((clock.*members[k])(e, m, V, SEY_base_form1));
    V = -V;
  }
}
BENCHMARK(SecondaryYieldAverage)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
