// Time of one field-solver record against the node count, for each layout: node table,
// ElmerPost, shared HDF5 file and per-process HDF5 file, at deflate levels 0 and 6.
// PLEXA_BENCH_MAX_NODES caps the node count (default 1000000); files go to a scratch directory
// under the system's temporary directory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>

#include "output/FemResults.h"
#include "output/H5Datasets.h"
#include "output/NodeTable.h"
#include "output/PreResults.h"

namespace {

// With no put area set, each character written reaches overflow, and returning it unchanged
// reports success, so a stream on this buffer drops its text without going into a failed state.
class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
};

struct Problem {
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::vector<int>> elements;
  std::vector<int> processElements;
  std::vector<double> potential, e0, e1, e2, zero, sigma;
  std::vector<std::vector<double>> integrals = std::vector<std::vector<double>>(11, {0.0, 0.0});

  explicit Problem(std::size_t n)
      : nodes(n), potential(n), e0(n), e1(n), e2(n), zero(n, 0.0), sigma(n, 1e-12) {
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i);
      nodes[i] = {x * 1e-3, 0.5 * x, -x};
      potential[i] = 1e3 * std::sin(x);
      e0[i] = std::cos(x);
      e1[i] = -std::sin(0.5 * x);
      e2[i] = 1e-4 * x;
    }
    // Elements are chains of four nodes that share one node with the next: i = 0 takes nodes 0 to
    // 3, i = 3 takes 3 to 6. The bound is written as i + 4 < n because n - 4 would wrap for small
    // unsigned n. With n = 10 it stops after i = 3, leaving nodes 7 to 9 in no element.
    for (std::size_t i = 0; i + 4 < n; i += 3) {
      elements.push_back({static_cast<int>(i), static_cast<int>(i + 1), static_cast<int>(i + 2),
                          static_cast<int>(i + 3), 0});
      // Every element is listed, so this one process holds the whole mesh.
      processElements.push_back(static_cast<int>(elements.size() - 1));
    }
  }
  MeshView Mesh() const {
    MeshView m;
    m.nodes = nodes;
    m.elements = elements;
    m.processElements = processElements;
    return m;
  }
  FemRecordView Record() const {
    FemRecordView r;
    r.recordTime = 1e-6;
    r.potential = potential;
    r.eField = {e0, e1, e2};
    r.bField = {zero, zero, zero};
    r.nodeConductivity = sigma;
    r.arcNode = zero;
    r.divergence = zero;
    r.nodePermittivity = zero;
    r.boundaryIntegrals = integrals;
    return r;
  }
};

// Unscoped, so the values pass directly into Args as integers and are cast back from range(0).
enum Layout { table = 0, elmer = 1, shared = 2, perProcess = 3 };

void BM_FemRecord(benchmark::State& state) {
  const auto layout = static_cast<Layout>(state.range(0));
  const int deflate = static_cast<int>(state.range(1));
  const auto n = static_cast<std::size_t>(state.range(2));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plexa_output_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  // The writers below are given no directory, so relative file names resolve inside the scratch
  // directory, whose process id keeps concurrent runs apart.
  std::filesystem::current_path(dir);

  const Problem problem(n);
  const MeshView mesh = problem.Mesh();
  const FemRecordView record = problem.Record();
  NullBuffer nullBuffer;
  std::ostream nullLog(&nullBuffer);
  OutputSettings settings;
  // At most one of the three flags is set; the plain table sets none.
  settings.elmerOutput = layout == elmer;
  settings.hdf5Output = layout == shared;
  settings.hdf5Parallel = layout == perProcess;
  settings.hdf5Deflate = deflate;

  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration starts from a fresh file so that the disk use stays one record's size.
    OutputState output;
    ResultStreams streams;
    OpenResultStreams(streams, settings);
    // The targets point into streams and nullLog, so both have to outlive every write of the
    // iteration.
    FemOutputTargets targets{&streams.fem, &streams.rad, &streams.integrals, &nullLog, nullptr};
    if (layout == shared) WritePreResultsH5(mesh, {}, settings, nullLog);
    if (layout == perProcess) {
      // The numbering goes into output first, because the per-process writers receive it through
      // that same object.
      BuildLocalNodeNumbering(mesh.elements, mesh.processElements, static_cast<int>(n),
                              output.processLocalToGlobal, output.processGlobalToLocal);
      WritePreResultsProcessH5(mesh, {}, settings, output, nullLog);
    }
    // The first record creates the datasets; the timed one appends, as most records do.
    if (layout == shared) WriteFemResultsH5(mesh, record, settings, output, targets);
    if (layout == perProcess) WriteFemResultsProcessH5(mesh, record, settings, output, targets);
    state.ResumeTiming();
    switch (layout) {
      // Both text layouts use one writer and differ only in elmerOutput; neither has an untimed
      // record before this one.
      case table:
      case elmer:
        WriteFemResults(mesh, record, settings, output, targets);
        break;
      case shared:
        WriteFemResultsH5(mesh, record, settings, output, targets);
        break;
      case perProcess:
        WriteFemResultsProcessH5(mesh, record, settings, output, targets);
        break;
    }
    // Closing falls inside the timed span, so its cost counts towards the record.
    streams.fem.Close();
  }
  // The rate is n times the iterations over the measured time: 10000 nodes at 2 ms per record give
  // 5e6 nodes/s.
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  // Leave the directory before deleting it; otherwise the next run would start in a removed
  // working directory and current_path() would fail.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

void Sizes(benchmark::internal::Benchmark* b) {
  long maxNodes = 1000000;
  if (const char* cap = std::getenv("PLEXA_BENCH_MAX_NODES")) maxNodes = std::atol(cap);
  // Sizes grow by decades up to the cap, so a cap of 50000 keeps only 10000.
  for (long n = 10000; n <= maxNodes; n *= 10) {
    b->Args({table, 0, n});
    b->Args({elmer, 0, n});
    for (int level : {0, 6}) {
      b->Args({shared, level, n});
      b->Args({perProcess, level, n});
    }
  }
  b->ArgNames({"layout", "deflate", "nodes"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FemRecord)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
