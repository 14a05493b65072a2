// The per-step rate fields: the particle model adds every element's rates at every particle
// step. Cost of one element (two species, four rates each on a background gas) with the
// precomputed coefficients against the on-demand Maxwellian integral over tables of growing
// length.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "core/MeshArrays.h"
#include "plasma/CollisionRateTables.h"

namespace {

constexpr int elementCount = 1000;
constexpr int ratesPerSpecies = 4;

// The tables keep raw pointers into the other members once Build has run, so a Problem must stay
// where it was built, neither copied nor moved.
struct Problem {
  std::vector<PlasmaEnvironment> environments;
  RateInputs::Rows density, temperature, momentumX, momentumY, momentumZ;
  MeshArrays mesh;
  CollisionRateTables tables;
};

// Two species, each with elastic and ionizing rates on one background gas; tables of `rows` rows.
void Build(Problem& p, int rows, bool preprocess) {
  for (const int kind : {1, 2}) {
    PlasmaEnvironment e;
    e.species = kind;
    e.massMultiplier = 1.0;
    p.environments.push_back(e);
  }
  for (auto* table : {&p.density, &p.temperature, &p.momentumX, &p.momentumY, &p.momentumZ}) {
    // Three rows for two species: row 0 stays zero, and rows 1 and 2 are filled below.
    table->assign(3, std::vector<double>(elementCount, 0.0));
  }
  for (int e = 0; e < elementCount; ++e) {
    for (std::size_t row = 1; row < 3; ++row) {
      p.density[row][static_cast<std::size_t>(e)] = 1e12;
      // The factor runs from 1 to 7 and repeats, so neighbouring elements differ in temperature:
      // element 9 gets 3 * 1.6e-19.
      p.temperature[row][static_cast<std::size_t>(e)] = (1.0 + e % 7) * 1.6e-19;
      p.momentumX[row][static_cast<std::size_t>(e)] = 1e-12;
    }
  }
  p.mesh.nodes.assign(static_cast<std::size_t>(4 * elementCount), {0.0, 0.0, 0.0});
  p.mesh.nodeElements.assign(p.mesh.nodes.size(), {});
  for (int e = 0; e < elementCount; ++e) {
    // Elements share no nodes: element 2 takes nodes 8 to 11. The trailing 0 is not a node, and
    // nodeElements gets the matching element and corner pairs.
    p.mesh.elements.push_back({4 * e, 4 * e + 1, 4 * e + 2, 4 * e + 3, 0});
    for (int v = 0; v < 4; ++v)
      p.mesh.nodeElements[static_cast<std::size_t>(4 * e + v)].push_back({e, v});
  }

  std::ostringstream file;
  file << "Number of Rates " << 2 * ratesPerSpecies
       << "\n--\nBackground Gases 1\n1e20\n--\n--\n--\n";
  for (int s = 1; s <= 2; ++s) {
    for (int r = 0; r < ratesPerSpecies; ++r) {
      // Even r gives the elastic form and odd r the ionizing one, two of each per species.
      const bool elastic = r % 2 == 0;
      file << s << (elastic ? " 0 1" : " 12 1") << "\n--\n--\n"
           << (elastic ? "2 0 0 0 2 0" : "1 1 0 0 2 1") << "\n--\n--\n";
      // The first column steps by 0.1, so more rows also widen the range: 10 rows end at 1.0, 1000
      // rows at 100. The -99 pair closes the table.
      for (int i = 0; i < rows; ++i) file << 0.1 * (i + 1) << " " << 1e-19 << "\n";
      file << "-99 -99\nRate\n--\n";
    }
  }
  // The inputs are bound before the rates are read, and the optional preprocessing works on the
  // rates just read.
  RateInputs& in = p.tables.inputs;
  in.environments = &p.environments;
  in.elementDensity = &p.density;
  in.elementTemperature = &p.temperature;
  in.elementMomentumX = &p.momentumX;
  in.elementMomentumY = &p.momentumY;
  in.elementMomentumZ = &p.momentumZ;
  in.mesh = &p.mesh;
  in.ratePreprocess = preprocess;
  in.ratePreprocessPoints = 1000;
  std::istringstream text(file.str());
  std::ostringstream log;
  p.tables.ReadScatteringRates(&text, log);
  if (preprocess) p.tables.ProcessRateCoefficients(log);
  p.tables.AllocateRateFields();
}

void ElementCollisionFrequencies(benchmark::State& state) {
  Problem p;
  const bool preprocess = state.range(1) != 0;
  Build(p, static_cast<int>(state.range(0)), preprocess);
  state.SetLabel(preprocess ? "precomputed" : "integrated");
  unsigned e = 0;
  for (auto _ : state) {
    p.tables.ElementCollisionFrequencies(e, 2);
    // Wraps from 999 to 0, so any iteration count stays within the mesh.
    e = (e + 1) % elementCount;
  }
  benchmark::DoNotOptimize(p.tables.particleProductionRate[0][0]);
  state.SetItemsProcessed(state.iterations());
}
// Six runs, each table length with and without preprocessing; Build stays outside the timed loop.
BENCHMARK(ElementCollisionFrequencies)
    ->ArgsProduct({{10, 100, 1000}, {1, 0}})
    ->ArgNames({"rows", "preprocessed"});

}  // namespace

BENCHMARK_MAIN();
