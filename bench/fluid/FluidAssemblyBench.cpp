// The per-sub-step matrix work of the fluid solves on a generated box, one process: the biased
// transport matrix (convection and diffusion), the diffusion matrix, the diagonal scaling, and
// the per-cycle Debye term. The argument is the number of cells per axis (hexahedra: 1 element
// per cell, tetrahedra: 6).
//
//   fluid_assembly_bench --benchmark_filter=Tet/55     (about 1e6 tetrahedra)

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <utility>
#include <vector>

#include "fluid/FluidAssembly.h"
#include "fluid/FluidDebye.h"
#include "mesh/BoxMeshGenerator.h"
#include "support/BenchSupport.h"

namespace {

// Each benchmark fetches its box, fills constant or smooth input fields and initialises its matrix
// before the loop, so the time covers the kernel alone. The box is problem and mesh in one object,
// hence m twice in the assembly calls, while the Debye term needs it once and no matrix. Every
// node lies in part 0, the index passed to the matrix calls. Counters runs after the loop and
// relates the time to nodes, not elements.
struct BenchProblem : ParallelProblem, MeshArrays {};

BenchProblem& Box(int cells, BoxElementKind kind) {
  return CachedProblem<BenchProblem>(
      std::pair{cells, static_cast<int>(kind)}, [&](BenchProblem& m) {
        BoxMeshSpec spec;
        spec.cells = {cells, cells, cells};
        spec.kind = kind;
        const BoxMesh box = GenerateBoxMesh(spec);
        m.partCount = 1;
        BuildBoxProblem(m, m, box, std::vector<int>(box.nodes.size(), 0));
      });
}

void Counters(benchmark::State& state, const BenchProblem& m) {
  state.counters["elements"] = static_cast<double>(m.elements.size());
  state.counters["nodes"] = static_cast<double>(m.nodeCount);
  // The flag multiplies the count by the iterations and divides by the measured time: 1e5 nodes at
  // 10 ms per iteration read as 1e7 nodes/s.
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(m.nodeCount),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

AxisVectors Flow(const BenchProblem& m) {
  const auto n = static_cast<std::size_t>(m.nodeCount);
  AxisVectors u{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t k = 0; k < n; ++k) {
    u[0][k] = 1.0 + m.nodes[k][1];
    u[1][k] = -m.nodes[k][0];
    u[2][k] = 0.1;
  }
  return u;
}

void TransportAssembly(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const AxisVectors u = Flow(m);
  const std::vector<double> diffusion(m.elements.size(), 1e-2);
  TransportForm form;
  // The form holds only the address, so the vector must stay alive and in place throughout the
  // loop.
  form.elementDiffusion = &diffusion;
  SparseMatrix T;
  // Initialised once; every iteration assembles into this same matrix.
  T.Init(static_cast<unsigned>(m.nodeCount), false);
  for (auto _ : state) {
    AssembleTransportRows(m, m, 0, u, form, T);
    benchmark::DoNotOptimize(T.values.data());
  }
  Counters(state, m);
}

void DiffusionAssembly(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const std::vector<double> diffusion(m.elements.size(), 1e-6);
  SparseMatrix K;
  K.Init(static_cast<unsigned>(m.nodeCount), false);
  for (auto _ : state) {
    AssembleDiffusionRows(m, m, 0, diffusion, K);
    benchmark::DoNotOptimize(K.values.data());
  }
  Counters(state, m);
}

void DiagonalScaling(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const std::vector<double> diffusion(m.elements.size(), 1e-6);
  const auto n = static_cast<std::size_t>(m.nodeCount);
  SparseMatrix K;
  K.Init(static_cast<unsigned>(n), false);
  // Assembled once, outside the timing. K, x and b are not refreshed between iterations, so each
  // call starts from what the previous one left.
  AssembleDiffusionRows(m, m, 0, diffusion, K);
  std::vector<double> x(n, 1.0), b(n, 1.0), s, c, r;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScaleByDiagonalRows(K, m, 0, x, b, false, s, c, r));
  }
  Counters(state, m);
}

void DebyeTerm(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const auto n = static_cast<std::size_t>(m.nodeCount);
  // Uniform inputs for three components: 11604.5 K corresponds to 1 eV, and 1.67e-15 / 1.67e-27 is
  // a number density of 1e12 each. The charges cover a positive, a negative and a neutral
  // component.
  const std::vector<std::vector<double>> T(3, std::vector<double>(n, 11604.5));
  const std::vector<std::vector<double>> rho(3, std::vector<double>(n, 1.67e-15));
  const std::vector<double> mass(3, 1.67e-27), charge{1.0, -1.0, 0.0};
  std::vector<double> term;
  for (auto _ : state) {
    ElementDebyeTerms(m, T, rho, mass, charge, term);
    benchmark::DoNotOptimize(term.data());
  }
  Counters(state, m);
}

}  // namespace

BENCHMARK_CAPTURE(TransportAssembly, Hex, BoxElementKind::hexahedra)
    ->Arg(22)
    ->Arg(46)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TransportAssembly, Tet, BoxElementKind::tetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond);
// From here on the tetrahedral boxes stop at 26 cells per axis, which is 6 * 26^3 = 105456
// elements; only the transport matrix also runs at 55, with 998250.
BENCHMARK_CAPTURE(DiffusionAssembly, Tet, BoxElementKind::tetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DiagonalScaling, Tet, BoxElementKind::tetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DebyeTerm, Tet, BoxElementKind::tetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
