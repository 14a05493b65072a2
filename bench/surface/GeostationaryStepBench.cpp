// One surface step of a vehicle in a worst-case geostationary plasma (electrons 1.12e6 m^-3 at
// 12 keV, ions 2.36e5 m^-3 at 29.5 keV, in sunlight), with every environment current: collected
// electrons and ions, secondaries under electron and ion impact, backscatter and photoelectrons.
// The surface is synthetic: Kapton dielectrics over a tenth as many aluminium conductors, half of
// the dielectrics lit, their potentials spread from -8 kV up to a few volts above the plasma as
// on a charged vehicle. Runs on however many processes the job has (mpiexec -n N).
//
// Three cases: full matrices with the full solve and with the analytic update
// (PLEXA_GEO_STEP_FULL dielectric counts, default 909: 10^3 panels) and nearest-neighbour storage
// with the analytic update (PLEXA_GEO_STEP_NEAR, default 9091: 10^4 panels). Counters: the panels,
// the processes, and the element currents alone (the loop over this process's elements that the
// step runs, yields included), in milliseconds and as a share of the step. Each case times the
// steps after a first one that is not timed.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BandedVehicle.h"
#include "core/Constants.h"
#include "core/ProcessLayout.h"
#include "plasma/EnvironmentClock.h"
#include "support/BenchSupport.h"
#include "support/YieldMaterials.h"
#include "surface/SurfaceSolutionFixture.h"

namespace {

PlasmaEnvironment Geostationary(int species) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = species == 1 ? 1.12e6 : 2.36e5;
  e.temperature = species == 1 ? 12000.0 : 29500.0;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

// A 127 um Kapton film, leaking to the structure through its bulk.
std::shared_ptr<SurfaceMaterial> Kapton() {
  auto m = std::make_shared<SurfaceMaterial>(KaptonYields());
  m->name = "kapton";
  m->surfaceResistivity = 1e16;
  m->dielectricConstant = 3.5;
  m->thickness = 1.27e-4;
  m->bulkConductivity = 1e-16;
  return m;
}

std::shared_ptr<SurfaceMaterial> Aluminium() {
  auto m = std::make_shared<SurfaceMaterial>(AluminiumYields());
  m->name = "aluminium";
  m->surfaceResistivity = 1e13;
  m->dielectricConstant = 3.0;
  m->thickness = 1e-4;
  return m;
}

bool Lit(int p) { return ((static_cast<unsigned>(p) * 2654435761u) >> 16) % 2 == 0; }

struct Geo {
  SurfaceSettingsScope settings;
  std::unique_ptr<BoundSolution> bound;
};

std::unique_ptr<BoundSolution> Vehicle(int n, bool near, bool analytic) {
  const int k = std::max(1, n / 10);
  const int w = n + k;
  TestMesh mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.triangles.assign(static_cast<std::size_t>(w), {1, 2, 3});
  const auto layer = Kapton();
  const auto metal = Aluminium();
  auto b = std::make_unique<BoundSolution>(mesh, n, layer, metal, MPI_COMM_WORLD);
  ReadNew::SurfacePotentials& s = b->solution;
  sim.nearestNeighborOn = near;
  s.analyticFormalism = analytic;
  s.environments = {Geostationary(1), Geostationary(2)};
  EnvironmentClock& clock = *sim.environmentClock;
  clock.time = 0.0;
  clock.periodIntensity = {1.0};
  clock.periodSteps = {0};
  clock.periodStart = {0.0};
  clock.sunDirectionX = {1.0};
  clock.sunDirectionY = {0.0};
  clock.sunDirectionZ = {0.0};
  clock.currentPeriod = 0;
  const auto W = static_cast<std::size_t>(w);
  const auto N = static_cast<std::size_t>(n);
  for (int p = 0; p < w; ++p) {
    SurfaceElement& e = s.ElementRecord(p);
    e.elementArea = 1e-2;
    // About half of the elements face the sun at 45 degrees, the rest lie in shadow, mixed over
    // the list as on a vehicle (not in step with the processes' round-robin shares).
    e.illumination = Lit(p) ? -std::sqrt(0.5) : 1.0;
    b->elements[static_cast<std::size_t>(p)].illumination = e.illumination;
  }
  s.totalArea = 1e-2 * w;
  s.sphereRadius = std::sqrt(s.totalArea / (4.0 * piValue));
  s.dielectricMaterials.assign(N, layer);
  s.conductorMaterials.assign(W - N, metal);
  FillBandedVehicle(s, N, W, k, vacuumPermittivity * 3.5 / 1.27e-4, near, false);
  s.limitLength.assign(W, 0.5);
  s.fieldDistance.assign(W, 0.5);
  for (auto* v : {&s.potentials, &s.previousPotentials, &s.secondPreviousPotentials,
                  &s.thirdPreviousPotentials, &s.currents, &s.previousCurrents,
                  &s.secondPreviousCurrents, &s.jacobianDiagonal}) {
    v->assign(N + 1, 0.0);
  }
  // A charged vehicle: shadowed film down to -8 kV, lit film a few volts either side of the
  // plasma, the structure at -2 kV.
  for (std::size_t i = 0; i < N; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(N);
    s.potentials[i] = Lit(static_cast<int>(i)) ? -2.0 + 8.0 * f : -8000.0 * f - 50.0;
  }
  s.potentials[N] = -2000.0;
  s.groundPotential = -2000.0;
  s.previousPotentials = s.secondPreviousPotentials = s.thirdPreviousPotentials = s.potentials;
  s.elementPotential.assign(W, -2000.0);
  for (std::size_t i = 0; i < N; ++i) s.elementPotential[i] = s.potentials[i];
  // Outward fields on the lit film, inward elsewhere.
  s.normalFieldLevels.assign(2, std::vector<double>(W, -50.0));
  for (auto& level : s.normalFieldLevels) {
    for (std::size_t p = 0; p < N; ++p) {
      if (Lit(static_cast<int>(p))) level[p] = 20.0;
    }
  }
  s.allFieldsNegative = 0;
  s.minimumPotential = -8050.0;
  s.maximumPotential = 6.0;
  s.distributedItemCount = w;
  s.AssignElementOwners(0);
  s.firstItemCount = n;
  s.secondItemCount = k;
  s.AssignElementOwners(1);
  s.timeStepList.assign(1000000, 1e-3);
  return b;
}

// The element currents of the step alone: this process's dielectric and conductor elements, with
// the active values the step sets before each.
void ElementCurrents(ReadNew::SurfacePotentials& s) {
  const int n = s.dielectricCount;
  const int k = s.conductorCount;
  auto owned = [&](const std::vector<int>& own, int count) {
    if (s.partCount > 1) return own;
    std::vector<int> all(static_cast<std::size_t>(count));
    for (int a = 0; a < count; ++a) all[static_cast<std::size_t>(a)] = a;
    return all;
  };
  auto field = [&](int p) { return s.normalFieldLevels[0][static_cast<std::size_t>(p)]; };
  double dIdV = 0.0, dIdE = 0.0, sink = 0.0;
  for (const int i : owned(s.ownFirstItems, n)) {
    const auto u = static_cast<std::size_t>(i);
    s.activeLimitLength = s.limitLength[u];
    s.activeFieldDistance = s.fieldDistance[u];
    s.activeNormalField = field(i);
    s.activePreviousNormalField = field(i);
    sink += s.DielectricElementCurrent(i, *s.dielectricMaterials[u], s.dielectricElements[u], dIdV,
                                       dIdE, s.groundPotential);
  }
  std::vector<ReadNew::SurfacePotentials::ConductorInput> conductors;
  for (const int c : owned(s.ownSecondItems, k)) {
    ReadNew::SurfacePotentials::ConductorInput input;
    input.conductorIndex = c;
    input.ground = s.groundPotential;
    input.limitLength = s.limitLength[static_cast<std::size_t>(n + c)];
    input.fieldDistance = s.fieldDistance[static_cast<std::size_t>(n + c)];
    input.normalField = field(n + c);
    input.previousNormalField = field(n + c);
    input.material = s.conductorMaterials[static_cast<std::size_t>(c)].get();
    input.element = &s.conductorElements[static_cast<std::size_t>(c)];
    conductors.push_back(input);
  }
  std::vector<double> F(static_cast<std::size_t>(k), 0.0);
  double S = 0.0;
  sink += s.ConductorElementCurrents(conductors, S, F);
  benchmark::DoNotOptimize(sink);
}

void OneStep(benchmark::State& state, bool near, bool analytic) {
  const int n = static_cast<int>(state.range(0));
  Geo geo;
  geo.bound = Vehicle(n, near, analytic);
  ReadNew::SurfacePotentials& s = geo.bound->solution;
  int index = 0;
  // The first step takes the memory and starts the threads every later one reuses: the steps of
  // a long run are those that follow it.
  ElementCurrents(s);
  s.Step(index);
  ++index;
  double currents = 0.0, steps = 0.0;
  for (auto _ : state) {
    // The currents at the state the step starts from, then the step.
    state.PauseTiming();
    const double t = SlowestWallTime([&] { ElementCurrents(s); });
    state.ResumeTiming();
    const double step = SlowestWallTime([&] {
      int i = index++;
      s.Step(i);
    });
    currents += t;
    steps += step;
    state.SetIterationTime(step);
  }
  state.counters["panels"] = n + std::max(1, n / 10);
  state.counters["processes"] = worldSize;
  state.counters["currents_ms"] = 1e3 * currents / static_cast<double>(state.iterations());
  state.counters["currents_share"] = steps > 0.0 ? currents / steps : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunQuietBenchmarksOnEveryProcess(argc, argv, [] {
    for (const int n : SizesFromEnvironment("PLEXA_GEO_STEP_FULL", "909")) {
      for (const bool analytic : {false, true}) {
        benchmark::RegisterBenchmark(
            analytic ? "GeoStep/AnalyticFullMatrices" : "GeoStep/FullMatrices",
            [analytic](benchmark::State& state) { OneStep(state, false, analytic); })
            ->Arg(n)
            ->Iterations(10)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
    for (const int n : SizesFromEnvironment("PLEXA_GEO_STEP_NEAR", "9091")) {
      benchmark::RegisterBenchmark("GeoStep/Nearest",
                                   [](benchmark::State& state) { OneStep(state, true, true); })
          ->Arg(n)
          ->Iterations(2)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  });
}
