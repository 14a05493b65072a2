// The walks a conduction step makes over its rows besides the solves, on a generated box of
// tetrahedra, one process: the right-hand side's volume terms (an Analytic source and the previous
// potential's stiffness term) and the gradient right-hand sides with the lumped Laplacian. The
// argument is the number of cells per axis (6 tetrahedra per cell).
//
//   fem_conduction_walks_bench --benchmark_filter=/55     (about 1e6 tetrahedra)

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "fem/ConductionStep.h"
#include "mesh/BoxMeshGenerator.h"
#include "support/BenchSupport.h"

namespace {

struct BenchProblem : ParallelProblem, MeshArrays {
  // Smooth node and element values, none of them zero.
  std::vector<double> phi, columnScale, nodeMass, permittivity, analytic;
};

BenchProblem& Box(int cells) {
  return CachedProblem<BenchProblem>(cells, [&](BenchProblem& m) {
    BoxMeshSpec spec;
    spec.cells = {cells, cells, cells};
    spec.size = {0.02, 0.02, 0.01};
    spec.kind = BoxElementKind::tetrahedra;
    const BoxMesh box = GenerateBoxMesh(spec);
    m.partCount = 1;
    BuildBoxProblem(m, m, box, std::vector<int>(box.nodes.size(), 0));
    const auto n = static_cast<std::size_t>(m.nodeCount);
    for (std::size_t i = 0; i < n; ++i) {
      m.phi.push_back(100.0 * std::sin(0.001 * static_cast<double>(i)));
      m.columnScale.push_back(1.0 + 1e-3 * static_cast<double>(i % 7));
      m.nodeMass.push_back(1e-9 * (1.0 + 1e-2 * static_cast<double>(i % 5)));
    }
    m.permittivity.assign(m.elements.size(), 2.66e-11);
    m.analytic.assign(m.elements.size(), 1e-3);
  });
}

void Counters(benchmark::State& state, const BenchProblem& m) {
  state.counters["elements"] = static_cast<double>(m.elements.size());
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(m.coefficients.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void VolumeTerms(benchmark::State& state) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)));
  ConductionSources sources;
  sources.analytic = &m.analytic;
  std::vector<double> rhs;
  for (auto _ : state) {
    rhs.assign(m.phi.size(), 0.0);
    benchmark::DoNotOptimize(
        AddVolumeTerms(m, m, 0, m.columnScale, m.permittivity, m.phi, sources, 1.0, 1.0, rhs));
    benchmark::DoNotOptimize(rhs.data());
  }
  Counters(state, m);
}

void GradientRows(benchmark::State& state) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)));
  std::vector<std::vector<double>> g;
  std::vector<double> L;
  for (auto _ : state) {
    g.assign(3, std::vector<double>(m.phi.size(), 0.0));
    L.assign(m.phi.size(), 0.0);
    AddGradientRows(m, m, 0, m.phi, m.columnScale, m.nodeMass, g, L);
    benchmark::DoNotOptimize(L.data());
  }
  Counters(state, m);
}

}  // namespace

BENCHMARK(VolumeTerms)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);
BENCHMARK(GradientRows)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
