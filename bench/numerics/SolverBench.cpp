// The linear solvers on their workloads:
// - BiCGstab and BiCGstab(2) (distributed) on the 3-D 7-point Poisson matrix with n^3 rows in
//   contiguous row blocks over the job's processes, right-hand side 1, zero start, relative
//   tolerance 1e-10 (the reference problem other solvers are timed on); grid edges from
//   PLEXA_POISSON_SIZES (default "22,46,100": about 10^4, 10^5 and 10^6 unknowns), one solve per
//   benchmark iteration. Counters: iterations, time per iteration, and ns_per_nnz_it, the solve
//   time in ns per stored nonzero and iteration (an iteration of BiCGstab(2) is one cycle).
// - three systems of the same Poisson matrix (right-hand sides 1, 1 + x/n and 1 + y/n) by
//   BiCGstab(2), one after another or together (one pass over the matrix per product for the
//   three); one set of three solves per benchmark iteration, counter ms_per_solve.
// - the dense approximate inverse over the matrix-inversion processes (all processes of the
//   job), sizes from PLEXA_INVERSE_SIZES (default "500,1000,2000").
// Run alone or under mpiexec -n K; every benchmark runs a fixed iteration count so the collective
// calls stay in step, and only rank 0 reports. bench/numerics/solver_reference.sh runs it
// interleaved with a reference solver.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PoissonBenchSystem.h"
#include "core/HugePages.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "numerics/DistributedLayout.h"
#include "numerics/PoissonGenerator.h"
#include "numerics/SolveTogether.h"
#include "numerics/SparseMatrix.h"
#include "platform/MpiRuntime.h"
#include "support/BenchSupport.h"

namespace {

// The system with its solver settings and right-hand side.
struct System : PoissonSystem {
  explicit System(int n) : PoissonSystem(n) {
    problem.Tolerance = 1e-10;
    problem.MaxIter = 100000;
    b = poisson::RightHandSide(n);
  }
  std::vector<double> b;
};

SystemCache<System> systems;

// range(1): l of BiCGstab(l), 0 for plain BiCGstab.
void Solve(benchmark::State& state) {
  System& s = systems.Of(static_cast<int>(state.range(0)));
  const int l = static_cast<int>(state.range(1));
  SolveResult result;
  double seconds = 0.0;
  for (auto _ : state) {
    std::vector<double> x(s.b.size(), 0.0);
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    result = l == 0 ? s.problem.BiCGstabDistributed(s.A, x, s.b)
                    : s.problem.BiCGstabLDistributed(s.A, x, s.b, l);
    const double elapsed = MPI_Wtime() - start;
    double slowest = 0.0;
    MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    state.SetIterationTime(slowest);
    seconds += slowest;
  }
  state.counters["unknowns"] = static_cast<double>(s.b.size());
  state.counters["iterations"] = result.iterations;
  state.counters["error"] = result.error;
  const double perIteration =
      seconds / static_cast<double>(state.iterations()) / std::max(1, result.iterations);
  state.counters["ms_per_iteration"] = 1e3 * perIteration;
  state.counters["ns_per_nnz_it"] = 1e9 * perIteration / poisson::NonzeroCount(s.edge);
  state.counters["processes"] = worldSize;
}

// range(1): 1 solves the three systems together, 0 one after another.
void SolveThree(benchmark::State& state) {
  System& s = systems.Of(static_cast<int>(state.range(0)));
  const bool together = state.range(1) != 0;
  std::vector<std::vector<double>> b(3, s.b);
  for (std::size_t i = 0; i < s.b.size(); ++i) {
    const auto n = static_cast<std::size_t>(s.edge);
    b[1][i] += static_cast<double>(i % n) / static_cast<double>(n);
    b[2][i] += static_cast<double>(i / n % n) / static_cast<double>(n);
  }
  int iterations = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    std::vector<std::vector<double>> x(3, std::vector<double>(s.b.size(), 0.0));
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    std::vector<SolveResult> results;
    if (together) {
      results = BiCGstabLTogether(s.problem, s.A, {&x[0], &x[1], &x[2]}, {&b[0], &b[1], &b[2]}, 2,
                                  nullptr);
    } else {
      for (std::size_t d = 0; d < 3; ++d)
        results.push_back(s.problem.BiCGstabLDistributed(s.A, x[d], b[d], 2));
    }
    const double elapsed = MPI_Wtime() - start;
    double slowest = 0.0;
    MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    state.SetIterationTime(slowest);
    seconds += slowest;
    iterations = 0;
    for (const SolveResult& r : results) iterations += r.iterations;
  }
  state.counters["iterations"] = iterations;
  state.counters["ms_per_solve"] = 1e3 * seconds / static_cast<double>(state.iterations()) / 3.0;
  state.counters["processes"] = worldSize;
}

void DenseInverse(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  ParallelProblem problem;
  problem.distributedItemCount = static_cast<int>(n);
  problem.AssignSolveOwners();
  DenseMatrix M(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) M[i][j] = 1.0 / (1.0 + static_cast<double>(i + j));
    M[i][i] += 4.0;
  }
  for (auto _ : state) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    DenseMatrix X = problem.DenseInvertApproximate(M);
    benchmark::DoNotOptimize(X.data());
    const double elapsed = MPI_Wtime() - start;
    double slowest = 0.0;
    MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    state.SetIterationTime(slowest);
  }
  state.counters["processes"] = matrixInversionCount;
}

}  // namespace

int main(int argc, char** argv) {
  // The solvers get the heap the program gives them: on huge pages, as plexa's own start sets up.
  StartWithHugePages(argv);
  KeepFreedMemory();
  plexa_platform::InitMpi(&argc, &argv);
  SetEveryProcessComputing();
  computeCount = worldSize;
  matrixInversionCount = worldSize;
  matrixInversionComm = MPI_COMM_WORLD;
  // The solvers' progress lines would drown the report.
  std::ostringstream quietLog;
  logStream = &quietLog;
  benchmark::Initialize(&argc, argv);

  for (const int n : SizesFromEnvironment("PLEXA_POISSON_SIZES", "22,46,100")) {
    for (const int l : {0, 2}) {
      benchmark::RegisterBenchmark(l == 0 ? "BiCGstab" : "BiCGstab(2)", Solve)
          ->Args({n, l})
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const int n : SizesFromEnvironment("PLEXA_POISSON_SIZES", "22,46,100")) {
    for (const int together : {0, 1}) {
      benchmark::RegisterBenchmark(together ? "BiCGstab(2) three systems together"
                                            : "BiCGstab(2) three systems one after another",
                                   SolveThree)
          ->Args({n, together})
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const int n : SizesFromEnvironment("PLEXA_INVERSE_SIZES", "500,1000,2000")) {
    benchmark::RegisterBenchmark("DenseInvertApproximate", DenseInverse)
        ->Arg(n)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  RunBenchmarksReportingOnRoot();
  systems.Reset();
  logStream = &std::cout;
  benchmark::Shutdown();
  plexa_platform::FinalizeMpi();
  return 0;
}
