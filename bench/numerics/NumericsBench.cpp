// Sparse matrix-vector product, distributed residual and node-vector synchronisation on 3-D
// Poisson systems. Grid edges come from PLEXA_POISSON_SIZES (comma-separated, default
// "22,46,100": about 10^4, 10^5 and 10^6 rows), and the set-up of the distributed layout and the
// row structures the solvers run on. Run alone or under mpiexec: with several processes the grid
// is cut into row blocks, every benchmark runs a fixed iteration count (so the collective calls
// stay in step) and only rank 0 reports.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PoissonBenchSystem.h"
#include "core/ProcessLayout.h"
#include "numerics/DistributedLayout.h"
#include "numerics/DistributedVector.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/SparseMatrix.h"
#include "platform/MpiRuntime.h"
#include "support/BenchSupport.h"

namespace {

// The system with a vector of every node's value.
struct System : PoissonSystem {
  explicit System(int n) : PoissonSystem(n) {
    full.assign(static_cast<std::size_t>(poisson::NodeCount(n)), 1.0);
    for (std::size_t i = 0; i < full.size(); ++i)
      full[i] = 1.0 + 1e-3 * static_cast<double>(i % 97);
  }
  std::vector<double> full;
};

SystemCache<System> systems;

void DistributedProduct(benchmark::State& state) {
  System& s = systems.Of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto y = s.problem.SparseTimesVector(s.A, s.full);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["rows"] = static_cast<double>(s.full.size());
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(s.A.values.size()));
}

// The layout (ownership, halo and exchange maps from the node-node pattern and the parts) and the
// row structures of the matrix, as a solve's set-up makes them; the pattern itself is made once.
void LayoutSetup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto rows = poisson::Pattern(n);
  const auto parts = poisson::RowBlockParts(n, worldSize);
  double layoutSeconds = 0.0, structureSeconds = 0.0;
  for (auto _ : state) {
    ParallelProblem problem;
    problem.problemComm = MPI_COMM_WORLD;
    problem.partCount = worldSize;
    const double t0 = MPI_Wtime();
    BuildDistributedLayout(problem, rows, parts);
    SetSparseLayout(problem);
    const double t1 = MPI_Wtime();
    SparseMatrix A;
    A.Init(0, false);
    poisson::FillDistributed(A, problem);
    const double t2 = MPI_Wtime();
    A.distributedRows = problem.BuildRowStructure(A);
    const double t3 = MPI_Wtime();
    benchmark::DoNotOptimize(A.distributedRows.values.data());
    layoutSeconds += t1 - t0;
    structureSeconds += t3 - t2;
    sparseLayout = nullptr;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["layout_ms"] = 1e3 * layoutSeconds / runs;
  state.counters["row_structures_ms"] = 1e3 * structureSeconds / runs;
}

void HashProduct(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const SparseMatrix A = poisson::HashMatrix(n);
  ParallelProblem problem;
  std::vector<double> v(A.size, 1.0);
  for (auto _ : state) {
    auto y = problem.SparseTimesVector(A, v);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["rows"] = static_cast<double>(A.size);
}

void Residual(benchmark::State& state) {
  System& s = systems.Of(static_cast<int>(state.range(0)));
  DistributedVector x(s.full, s.problem.localNodeIndex, s.problem.ghostSlotMaps);
  std::vector<double> b(x.owned.size(), 1.0), r(x.owned.size());
  for (auto _ : state) {
    s.problem.DistributedResidual(s.A, r, x, b);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["rows"] = static_cast<double>(s.full.size());
}

void Sync(benchmark::State& state) {
  System& s = systems.Of(static_cast<int>(state.range(0)));
  std::vector<double> v = s.full;
  for (auto _ : state) {
    s.problem.SyncNodeVector(v, static_cast<int>(state.range(1)));
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["nodes"] = static_cast<double>(v.size());
}

void Spread(benchmark::State& state) {
  System& s = systems.Of(static_cast<int>(state.range(0)));
  std::vector<double> v = s.full;
  for (auto _ : state) {
    s.problem.SpreadFromOwners(v);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["nodes"] = static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  SetEveryProcessComputing();
  benchmark::Initialize(&argc, argv);

  // Benchmarks of one size run together, so each system is built once.
  for (const int n : SizesFromEnvironment("PLEXA_POISSON_SIZES", "22,46,100")) {
    const long long rows = poisson::NodeCount(n);
    const long long fixed = std::max(3LL, 20'000'000LL / rows);
    auto configure = [&](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMicrosecond);
      if (worldSize > 1) b->Iterations(fixed);
    };
    configure(benchmark::RegisterBenchmark("DistributedProduct", DistributedProduct)->Arg(n));
    configure(benchmark::RegisterBenchmark("DistributedResidual", Residual)->Arg(n));
    configure(benchmark::RegisterBenchmark("SyncNodeVector", Sync)->Args({n, 0}));
    configure(benchmark::RegisterBenchmark("SyncNodeVectorHalo", Sync)->Args({n, 1}));
    configure(benchmark::RegisterBenchmark("SpreadFromOwners", Spread)->Arg(n));
    benchmark::RegisterBenchmark("LayoutSetup", LayoutSetup)
        ->Arg(n)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    if (rows <= 200'000)
      configure(benchmark::RegisterBenchmark("HashProduct", HashProduct)->Arg(n));
  }
  RunBenchmarksReportingOnRoot();
  systems.Reset();
  benchmark::Shutdown();
  plexa_platform::FinalizeMpi();
  return 0;
}
