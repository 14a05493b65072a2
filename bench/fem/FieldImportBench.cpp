// Imported fields: matching mesh nodes to the file's points, and the field at every node as the
// source assembly asks for it each step.
//
// The nodes are an n x n x n grid of the unit cube, the file's points the same positions in
// reverse order (so the match cannot profit from the order). The grid sizes come from
// PLEXA_FIELDIMPORT_CELLS (comma-separated, default "20,50,100": 8e3, 1.25e5 and 1e6 nodes) and
// the section counts of the lookup from PLEXA_FIELDIMPORT_SECTIONS (default "1,4").

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "decks/FieldImportReader.h"
#include "support/BenchSupport.h"

namespace {

NodeList Grid(int n) {
  NodeList nodes;
  nodes.reserve(static_cast<std::size_t>(n) * n * n);
  const double h = 1.0 / (n - 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) nodes.push_back({i * h, j * h, k * h});
    }
  }
  return nodes;
}

FieldImport Record(const NodeList& nodes, int sections) {
  FieldImport r;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    r.pointX.push_back((*it)[0]);
    r.pointY.push_back((*it)[1]);
    r.pointZ.push_back((*it)[2]);
  }
  r.frequencyCount = sections;
  r.frequencies.assign(static_cast<std::size_t>(sections), 1e9);
  for (auto* table : {&r.electricSinX, &r.electricCosX, &r.electricSinY, &r.electricCosY,
                      &r.electricSinZ, &r.electricCosZ, &r.magneticSinX, &r.magneticCosX,
                      &r.magneticSinY, &r.magneticCosY, &r.magneticSinZ, &r.magneticCosZ}) {
    table->assign(static_cast<std::size_t>(sections), std::vector<double>(nodes.size(), 1.0));
  }
  return r;
}

void BM_AttachNodes(benchmark::State& state) {
  const NodeList nodes = Grid(static_cast<int>(state.range(0)));
  FieldImport r = Record(nodes, 1);
  const double tolerance = FieldImportMatchTolerance(nodes);
  for (auto _ : state) benchmark::DoNotOptimize(AttachFieldImportNodes(r, nodes, tolerance));
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(nodes.size()));
}

void BM_FieldAtEveryNode(benchmark::State& state) {
  const NodeList nodes = Grid(static_cast<int>(state.range(0)));
  FieldImport r = Record(nodes, static_cast<int>(state.range(1)));
  AttachFieldImportNodes(r, nodes, FieldImportMatchTolerance(nodes));
  const int count = static_cast<int>(nodes.size());
  double t = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(r.ElectricField(t, i));
      benchmark::DoNotOptimize(r.MagneticField(t, i));
    }
    t += 1e-12;
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : SizesFromEnvironment("PLEXA_FIELDIMPORT_CELLS", "20,50,100")) b->Args({n});
}

void SizesAndSections(benchmark::internal::Benchmark* b) {
  for (int n : SizesFromEnvironment("PLEXA_FIELDIMPORT_CELLS", "20,50,100")) {
    for (int s : SizesFromEnvironment("PLEXA_FIELDIMPORT_SECTIONS", "1,4")) b->Args({n, s});
  }
}

BENCHMARK(BM_AttachNodes)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldAtEveryNode)->Apply(SizesAndSections)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
