// Reading charge.pts / charge.elmt / charge.bnd of a generated box and building its node
// topology (families, volumes, neighbours, owned-node lists and coefficient lists), for
// hexahedra and tetrahedra. The argument is the number of cells per axis; a tetrahedron mesh has
// six elements per cell. Peak resident memory of the process is reported as a counter (MiB).
//
//   mesh_read_topology_bench --benchmark_filter=Hex/46     (about 1e5 hexahedra)
//   mesh_read_topology_bench --benchmark_filter=Tet/55     (about 1e6 tetrahedra)
//   mesh_read_topology_bench --benchmark_filter=RowPattern (the node-node pattern alone)

#include <benchmark/benchmark.h>
#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mesh/BoxMeshGenerator.h"
#include "mesh/MeshFiles.h"
#include "mesh/NodeTopology.h"
#include "mesh/PartitionMaps.h"
#include "support/BenchSupport.h"

namespace {

struct BenchProblem : ParallelProblem, MeshArrays {};

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

std::filesystem::path WriteBox(int cells, BoxElementKind kind) {
  BoxMeshSpec spec;
  spec.cells = {cells, cells, cells};
  spec.kind = kind;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("plexa-mesh-bench-" + std::to_string(::getpid()) + "-" + std::to_string(cells) +
                    (kind == BoxElementKind::hexahedra ? "h" : "t"));
  std::filesystem::create_directories(dir);
  WriteBoxMeshFiles(dir.string(), GenerateBoxMesh(spec));
  return dir;
}

void ReadMesh(BenchProblem& m, const std::filesystem::path& dir, std::ostream& log) {
  std::ifstream pts(dir / "charge.pts");
  ReadNodeLines(pts, nullptr, m.nodes, log);
  m.nodeCount = static_cast<int>(m.nodes.size());
  m.nodeSpacing.assign(m.nodeCount, 0.0);
  m.nodeIndexSet.reserve(m.nodeCount);
  for (int i = 0; i < m.nodeCount; ++i) m.nodeIndexSet.insert(i);
  std::ifstream elmt(dir / "charge.elmt");
  ReadElementLines(elmt, nullptr, m, ElementReadOptions{}, log);
  RebuildNodeVolumeIds(m);
  std::ifstream bnd(dir / "charge.bnd");
  ReadBoundaryLines(bnd, m, log);
}

void ReadAndBuild(benchmark::State& state, BoxElementKind kind) {
  const int cells = static_cast<int>(state.range(0));
  const auto dir = WriteBox(cells, kind);
  std::ostringstream log;
  double readSeconds = 0.0, topologySeconds = 0.0;
  std::size_t elements = 0;
  for (auto _ : state) {
    BenchProblem m;
    const double t0 = MPI_Wtime();
    ReadMesh(m, dir, log);
    const double t1 = MPI_Wtime();
    RunNodeNeighbors(m, m, 0, 1, log);
    const double t2 = MPI_Wtime();
    readSeconds += t1 - t0;
    topologySeconds += t2 - t1;
    elements = m.elements.size();
    benchmark::DoNotOptimize(m.coefficients.size());
    log.str("");
  }
  std::filesystem::remove_all(dir);
  const double n = static_cast<double>(state.iterations());
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["read_s"] = readSeconds / n;
  state.counters["topology_s"] = topologySeconds / n;
  state.counters["peak_MiB"] = PeakMiB();
}

void Hex(benchmark::State& state) { ReadAndBuild(state, BoxElementKind::hexahedra); }
void Tet(benchmark::State& state) { ReadAndBuild(state, BoxElementKind::tetrahedra); }

// Cells per axis: 46^3 ~ 1e5 and 100^3 = 1e6 hexahedra; 26^3 x 6 ~ 1e5 and 55^3 x 6 ~ 1e6
// tetrahedra.
BENCHMARK(Hex)->Arg(46)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Tet)->Arg(26)->Arg(55)->Iterations(1)->Unit(benchmark::kSecond);

// The node-node sparsity pattern of a tetrahedron box from its element node lists, the part of
// the partition maps that grows with the element count; counters: nonzeros and ns per nonzero.
void RowPatternOfTets(benchmark::State& state) {
  BoxMeshSpec spec;
  const int cells = static_cast<int>(state.range(0));
  spec.cells = {cells, cells, cells};
  spec.kind = BoxElementKind::tetrahedra;
  const BoxMesh box = GenerateBoxMesh(spec);
  const IndexLists elements = IndexLists::From(box.elements, 1);
  const int nodeCount = static_cast<int>(box.nodes.size());
  std::size_t nonzeros = 0;
  for (auto _ : state) {
    const IndexLists rows = RowPattern(nodeCount, elements);
    nonzeros = rows.items.size();
    benchmark::DoNotOptimize(rows.items.data());
  }
  state.counters["nonzeros"] = static_cast<double>(nonzeros);
  state.counters["ns_per_nonzero"] = benchmark::Counter(
      static_cast<double>(nonzeros),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(RowPatternOfTets)->Arg(26)->Arg(55)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
