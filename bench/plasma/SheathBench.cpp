// The sheath models advance once per particle step for every sheath face a process owns, so their
// step is on the particle model's hot path. Costs of one kinetic particle step (Poisson solve,
// rescale, push, injection, population control and moments) against the grid size and the
// particles per cell, per live particle; of the Poisson solve alone; and of a Boltzmann step.

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include "plasma/SheathModel.h"

namespace {

PlasmaEnvironment Population(int species, double temperature) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = 1e12;
  e.temperature = temperature;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

struct Engine {
  std::mt19937_64 rng{5489};
  std::uniform_real_distribution<double> uniform01{0.0, 1.0};
  std::uniform_real_distribution<double> uniformSigned{-1.0, 1.0};
};

SheathModel Sheath(Engine& engine, unsigned cells, unsigned perCell) {
  SheathModel model;
  model.probeDistance = 1e-2;
  model.surfaceArea = 1e-4;
  model.surfaceNormal = {0.0, 0.0, 1.0};
  model.particleCount = 2 * cells * perCell;
  model.environments = {Population(1, 1.0), Population(2, 0.1)};
  model.lastCell = cells - 1;
  model.cellSize = model.probeDistance / cells;
  model.kinetic = perCell > 0;
  std::ostringstream log;
  model.Setup({&engine.rng, &engine.uniform01, &engine.uniformSigned}, 2e-9, log);
  return model;
}

void Step(SheathModel& model) {
  model.outerStep = 2e-9;
  model.surfacePotential = -3.0;
  model.bulkPotential = 0.0;
  model.electronDensity = model.ionDensity = 1e12;
  model.electronTemperature = model.electronReferenceTemperature;
  model.ionTemperature = model.ionReferenceTemperature;
  model.Advance();
  model.escapedPosition.clear();
  model.escapedSpeed.clear();
  model.escapedCharge.clear();
  model.escapedMass.clear();
  model.escapedWeight.clear();
  model.escapedTimeFactor.clear();
  model.escapedEnvironment.clear();
}

// Arguments: cells, particles per cell and environment.
void KineticStep(benchmark::State& state) {
  Engine engine;
  SheathModel model = Sheath(engine, static_cast<unsigned>(state.range(0)),
                             static_cast<unsigned>(state.range(1)));
  for (int warm = 0; warm < 20; ++warm) Step(model);
  std::size_t particles = 0;
  for (auto _ : state) {
    Step(model);
    particles += model.particleCount;
  }
  state.SetItemsProcessed(static_cast<int64_t>(particles));
  state.counters["particles"] = static_cast<double>(particles) / state.iterations();
}
BENCHMARK(KineticStep)->Args({20, 10})->Args({20, 100})->Args({100, 50})->Args({1000, 20});

void PoissonSolve(benchmark::State& state) {
  Engine engine;
  SheathModel model = Sheath(engine, static_cast<unsigned>(state.range(0)), 1);
  model.surfacePotential = -3.0;
  model.innerStep = 2e-9;
  for (auto _ : state) {
    model.SolvePotential();
    benchmark::DoNotOptimize(model.nodePotential);
  }
}
BENCHMARK(PoissonSolve)->Arg(20)->Arg(1000);

void BoltzmannStep(benchmark::State& state) {
  Engine engine;
  SheathModel model = Sheath(engine, 20, 0);
  double wall = -3.0;
  for (auto _ : state) {
    model.outerStep = 2e-9;
    model.surfacePotential = wall;
    model.electronTemperature = model.ionTemperature = 1.6e-19;
    model.electronDensity = model.ionDensity = 1e12;
    model.Advance();
    wall = -wall;
    benchmark::DoNotOptimize(model.nodePotential);
  }
}
BENCHMARK(BoltzmannStep);

}  // namespace

BENCHMARK_MAIN();
