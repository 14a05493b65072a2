// The set-up of a surface solution (decks, capacitance report, illumination, matrix build,
// inversion, reduced matrices) against the panel count, in full and nearest-neighbour storage, and
// the shading ray tests alone, on however many processes the job has (mpiexec -n N). Cube edges
// from PLEXA_SURFACE_SETUP_FULL_EDGES (full storage) and PLEXA_SURFACE_SETUP_NEAR_EDGES
// (nearest-neighbour storage), PLEXA_SURFACE_SHADING_EDGES for the shading: 12 k^2 panels for
// edge k. Counters: the build and inversion times the set-up logs (the inversion time covers the
// factorisation and the product with the field matrix) with the rate of the inversion's flops,
// and the peak resident memory so far of the root and summed over the job's processes (sizes run
// in increasing order, so each peak is that of its size).

#include <benchmark/benchmark.h>
#include <mpi.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "core/HugePages.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceRunSettings.h"
#include "platform/MpiRuntime.h"
#include "run/ReadNewModels.h"
#include "support/BenchSupport.h"
#include "surface/SurfaceSetupFixture.h"

namespace {

std::ostringstream quietLog;

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The seconds a log line "<label><seconds>" gives, 0 when absent.
double LoggedSeconds(const std::string& text, const std::string& label) {
  const auto at = text.rfind(label);
  if (at == std::string::npos) return 0.0;
  return std::stod(text.substr(at + label.size()));
}

std::vector<std::shared_ptr<SurfaceMaterial>> Materials(int w) {
  auto kapton = BoundSolution::Material("kapton", false);
  auto aluminium = BoundSolution::Material("aluminium", true);
  std::vector<std::shared_ptr<SurfaceMaterial>> m;
  for (int p = 0; p < w; ++p) m.push_back(p % 4 == 0 ? aluminium : kapton);
  return m;
}

void Setup(benchmark::State& state) {
  const TestMesh cube = TestMesh::Cube(1.0, static_cast<int>(state.range(0)));
  const int w = static_cast<int>(cube.triangles.size());
  SurfaceSetupScope settings;
  sim.wholeVehicleSetup = false;
  sim.nearestNeighborOn = state.range(1) != 0;
  double build = 0.0, invert = 0.0;
  for (auto _ : state) {
    auto solution = std::make_unique<ReadNew::SurfacePotentials>();
    quietLog.str("");
    state.SetIterationTime(
        SlowestWallTime([&] { solution->Initialize(ChassisMesh(cube, Materials(w)), true); }));
    build = LoggedSeconds(quietLog.str(), "Time to build matrix: ");
    invert = LoggedSeconds(quietLog.str(), "Time to invert matrix: ");
  }
  state.counters["panels"] = w;
  state.counters["processes"] = worldSize;
  state.counters["build_s"] = build;
  state.counters["invert_s"] = invert;
  // The inversion step factorises the w x w capacitance matrix (2/3 w^3 flops) and solves with
  // the w columns of the field matrix (2 w^3).
  const double flops = 8.0 / 3.0 * std::pow(static_cast<double>(w), 3);
  state.counters["invert_GFLOPs"] = invert > 0.0 ? flops / invert * 1e-9 : 0.0;
  const double peak = PeakResidentMegabytes();
  double jobPeak = 0.0;
  MPI_Allreduce(&peak, &jobPeak, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  state.counters["peakRSS_MB"] = peak;
  state.counters["jobPeakRSS_MB"] = jobPeak;
}

void Shading(benchmark::State& state) {
  const TestMesh cube = TestMesh::Cube(1.0, static_cast<int>(state.range(0)));
  const int w = static_cast<int>(cube.triangles.size());
  SurfaceSetupScope settings;
  BoundSolution bound(cube, w, BoundSolution::Material("kapton", false), nullptr, MPI_COMM_WORLD);
  bound.solution.DetermineCapacitance();
  EnvironmentClock& clock = *sim.environmentClock;
  const double length = std::sqrt(0.3 * 0.3 + 0.4 * 0.4 + 0.866 * 0.866);
  clock.periodIntensity = {1.0};
  clock.sunDirectionX = {0.3 / length};
  clock.sunDirectionY = {-0.4 / length};
  clock.sunDirectionZ = {-0.866 / length};
  clock.currentPeriod = 0;
  sim.surfaceRunSettings.shadingOn = true;
  for (auto _ : state) {
    state.SetIterationTime(SlowestWallTime([&] { bound.solution.DetermineIllum(); }));
  }
  state.counters["panels"] = w;
  state.counters["processes"] = worldSize;
}

}  // namespace

int main(int argc, char** argv) {
  // The set-up gets the heap plexa's own start gives it: on huge pages, freed memory kept. On 4 KiB
  // pages the first touch of the root's w x w matrices costs seconds of page faults, which would
  // be charged to whichever step first allocates fresh memory.
  StartWithHugePages(argv);
  KeepFreedMemory();
  plexa_platform::InitMpi(&argc, &argv);
  InstallModels();
  SetEveryProcessComputing();
  // Every process is a surface and matrix-inversion process.
  surfaceComm = MPI_COMM_WORLD;
  surfaceProcessCount = worldSize;
  matrixInversionComm = MPI_COMM_WORLD;
  matrixInversionCount = worldSize;
  // The set-up's reports and files go to a scratch directory and a string.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "plexa-setup-bench.XXXXXX");
  const std::filesystem::path scratch = ::mkdtemp(pattern.data());
  std::filesystem::current_path(scratch);
  logStream = &quietLog;
  consoleStream = &quietLog;
  benchmark::Initialize(&argc, argv);

  for (const int edge : SizesFromEnvironment("PLEXA_SURFACE_SETUP_FULL_EDGES", "9,15")) {
    benchmark::RegisterBenchmark("SetupFullStorage", Setup)
        ->Args({edge, 0})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const int edge : SizesFromEnvironment("PLEXA_SURFACE_SETUP_NEAR_EDGES", "9,15,20,29")) {
    benchmark::RegisterBenchmark("SetupNearestNeighbour", Setup)
        ->Args({edge, 1})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const int edge : SizesFromEnvironment("PLEXA_SURFACE_SHADING_EDGES", "9,15,20,29")) {
    benchmark::RegisterBenchmark("Shading", Shading)
        ->Arg(edge)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  RunBenchmarksReportingOnRoot();
  logStream = &std::cout;
  consoleStream = &std::cout;
  benchmark::Shutdown();
  surfaceComm = MPI_COMM_NULL;
  matrixInversionComm = MPI_COMM_NULL;
  std::filesystem::current_path(previous);
  MPI_Barrier(MPI_COMM_WORLD);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  plexa_platform::FinalizeMpi();
  return 0;
}
