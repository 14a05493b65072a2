#pragma once
// Pieces every benchmark program shares: benchmark sizes from the environment, and running the
// benchmarks inside MPI with only rank 0 reporting. The mains here make the run's models first
// (InstallModels), as plexa's own main does, so a benchmark may read any model of `sim`.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "platform/MpiRuntime.h"
#include "run/ReadNewModels.h"

// Every process of the job a compute process, numbered by its world rank.
inline void SetEveryProcessComputing() {
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  computeIndexOfRank.resize(static_cast<std::size_t>(worldSize));
  for (int r = 0; r < worldSize; ++r) computeIndexOfRank[static_cast<std::size_t>(r)] = r;
}

// The comma-separated integers of the environment variable `name`, or of `fallback` when it is
// not set.
inline std::vector<int> SizesFromEnvironment(const char* name, const char* fallback) {
  const char* text = std::getenv(name);
  std::istringstream in(text ? text : fallback);
  std::vector<int> values;
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) values.push_back(std::stoi(item));
  }
  return values;
}

// One prepared problem per key, kept for the repetitions of a benchmark; a new key frees the
// previous problem before `build` fills the new one (one large mesh in memory at a time).
template <typename Problem, typename Key, typename Build>
Problem& CachedProblem(const Key& key, Build&& build) {
  static std::optional<Key> currentKey;
  static std::unique_ptr<Problem> current;
  if (!current || currentKey != key) {
    current.reset();
    current = std::make_unique<Problem>();
    currentKey = key;
    build(*current);
  }
  return *current;
}

// Runs `work` on every process of the world between a barrier and the clock, and gives the
// slowest process's wall time [s]: the time a collective operation takes.
template <typename Work>
double SlowestWallTime(Work&& work) {
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  work();
  const double elapsed = MPI_Wtime() - start;
  double slowest = 0.0;
  MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return slowest;
}

// A reporter that prints nothing: the processes other than rank 0 run every benchmark (so the
// collective calls stay in step) without reporting.
class NullReporter : public benchmark::BenchmarkReporter {
public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>&) override {}
};

// Runs the registered benchmarks; only rank 0 reports. MPI must be initialised.
inline void RunBenchmarksReportingOnRoot() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    NullReporter quiet;
    benchmark::RunSpecifiedBenchmarks(&quiet);
  }
}

// The whole of a benchmark program's main for benchmarks that call MPI (one process).
inline int RunBenchmarksInsideMpi(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  InstallModels();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plexa_platform::FinalizeMpi();
  return 0;
}

// The whole of the main of a benchmark program whose set-ups log: every process computing, the
// log kept out of the report, the benchmarks that registerAll() registers run with rank 0
// reporting.
template <class Register>
int RunQuietBenchmarksOnEveryProcess(int argc, char** argv, Register registerAll) {
  plexa_platform::InitMpi(&argc, &argv);
  InstallModels();
  SetEveryProcessComputing();
  std::ostringstream quietLog;
  logStream = &quietLog;
  benchmark::Initialize(&argc, argv);
  registerAll();
  RunBenchmarksReportingOnRoot();
  logStream = &std::cout;
  benchmark::Shutdown();
  plexa_platform::FinalizeMpi();
  return 0;
}
