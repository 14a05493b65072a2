// Assembly of the field solver's matrices on a generated box, one process: the consistent mass
// matrix with its scaling and the lumped mass, and the conduction matrix with Dirichlet rows and
// scaling. The argument is the number of cells per axis (hexahedra: 1 element per cell,
// tetrahedra: 6).
//
//   fem_assembly_bench --benchmark_filter=Tet/55     (about 1e6 tetrahedra)

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <map>
#include <memory>
#include <vector>

#include "fem/FemAssembly.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "support/BenchSupport.h"

namespace {

// Times the assembly calls alone, on a box that is fetched before the timed loop starts. One
// object is both the problem and the mesh, which is why the calls pass m twice. Box hands it out
// by cell count and element kind, each benchmark runs its sequence on it once per iteration, and
// Counters then reports its sizes. All nodes are put in part 0, the index that the assembly and
// scaling calls receive.
struct BenchProblem : ParallelProblem, MeshArrays {};

// One prepared box per (cells, kind), kept for the repetitions.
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
  state.counters["elements/s"] = benchmark::Counter(static_cast<double>(m.elements.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// The matrix is constructed and initialised inside the loop, so its set-up counts towards the
// time, unlike in PotentialAssembly.
void MassAssembly(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const auto n = static_cast<unsigned>(m.nodeCount);
  std::vector<double> root, column, row, nodeMass;
  for (auto _ : state) {
    SparseMatrix mass;
    mass.Init(n, false);
    mass.ResetDistributed();
    AssembleMassRows(m, m, 0, mass);
    benchmark::DoNotOptimize(ScaleSymmetricDiagonal(mass, m, 0, root, column, row));
    // Zeroed each time so that no sums carry over; the vector keeps its capacity between
    // iterations.
    nodeMass.assign(n, 0.0);
    AccumulateLumpedMass(m, m, 0, nodeMass);
    benchmark::DoNotOptimize(nodeMass.data());
  }
  Counters(state, m);
}

void PotentialAssembly(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const auto n = static_cast<unsigned>(m.nodeCount);
  const std::vector<double> sigma(m.elements.size(), 1e-6), eps(m.elements.size(), 1e-11);
  const std::vector<double> nodeSigma(n, 0.0), arc(n, 0.0);
  const PotentialMaterials materials{sigma, nodeSigma, arc, eps, true, 1e3};
  std::vector<int> dirichlet;
  // Nodes 0, 17, 34 and so on are held: 2197 nodes would give 130 Dirichlet rows.
  for (int i = 0; i < m.nodeCount; i += 17) dirichlet.push_back(i);
  std::vector<double> root(n), column(n), row(n);
  SparseMatrix a;
  a.Init(n, false);
  for (auto _ : state) {
    // Init ran once before the loop, so this reset prepares the reused matrix for the next
    // assembly.
    a.ResetDistributed();
    AssemblePotentialRows(m, m, 0, materials, 1e-3, a);
    // Set between assembly and scaling, so that the scaling sees the held rows.
    SetDirichletRows(a, dirichlet);
    benchmark::DoNotOptimize(ScaleSymmetricDiagonal(a, m, 0, root, column, row));
  }
  Counters(state, m);
}

}  // namespace

// The sizes match across kinds: 22 cells per axis give 10648 hexahedra, 12 give 6 * 12^3 = 10368
// tetrahedra.
BENCHMARK_CAPTURE(MassAssembly, Hex, BoxElementKind::hexahedra)
    ->Arg(22)
    ->Arg(46)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MassAssembly, Tet, BoxElementKind::tetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PotentialAssembly, Hex, BoxElementKind::hexahedra)
    ->Arg(22)
    ->Arg(46)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PotentialAssembly, Tet, BoxElementKind::tetrahedra)
    ->Arg(12)
    ->Arg(26)
    ->Arg(55)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
