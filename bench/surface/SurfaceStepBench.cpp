// One surface step against the number of dielectric elements, in each solve mode, on however many
// processes the job has (mpiexec -n N). The surface is synthetic: a dielectric per element over a
// tenth as many conductor elements, in a Maxwellian hydrogen plasma, with an E dot n matrix that
// couples each element to its neighbours in the list (and, with full matrices, weakly to all).
// Dielectric counts from PLEXA_SURFACE_STEP_FULL (full matrices) and PLEXA_SURFACE_STEP_NEAR
// (nearest-neighbour storage). Counters: the peak resident memory over the steps, the root's and
// the job's.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "BandedVehicle.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "plasma/EnvironmentClock.h"
#include "platform/MpiRuntime.h"
#include "support/BenchSupport.h"
#include "surface/SurfaceSolutionFixture.h"

namespace {

enum Mode { fullDense, direct, fullSparse, nearest };

PlasmaEnvironment Maxwellian(int species) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = 1e9;
  e.temperature = 5.0;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  return e;
}

std::unique_ptr<BoundSolution> Synthetic(int n, Mode mode) {
  const int k = std::max(1, n / 10);
  const int w = n + k;
  TestMesh mesh;
  mesh.nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.triangles.assign(static_cast<std::size_t>(w), {1, 2, 3});
  auto layer = BoundSolution::Material("kapton", false, 1e13, 3.0, 1e-4);
  layer->bulkConductivity = 1e-14;
  auto metal = BoundSolution::Material("aluminium", true);
  auto b = std::make_unique<BoundSolution>(mesh, n, layer, metal, MPI_COMM_WORLD);
  ReadNew::SurfacePotentials& s = b->solution;
  sim.nearestNeighborOn = mode == fullSparse || mode == nearest;
  s.analyticFormalism = mode == direct || mode == nearest;
  s.environments = {Maxwellian(1), Maxwellian(2)};
  const auto W = static_cast<std::size_t>(w);
  const auto N = static_cast<std::size_t>(n);
  for (int p = 0; p < w; ++p) s.ElementRecord(p).elementArea = 1e-2;
  s.totalArea = 1e-2 * w;
  s.sphereRadius = std::sqrt(s.totalArea / (4.0 * piValue));
  s.dielectricMaterials.assign(N, layer);
  s.conductorMaterials.assign(W - N, metal);
  FillBandedVehicle(s, N, W, k, vacuumPermittivity * 3.0 / 1e-4, sim.nearestNeighborOn, true);
  s.limitLength.assign(W, 0.5);
  s.fieldDistance.assign(W, 0.5);
  for (auto* v : {&s.potentials, &s.previousPotentials, &s.secondPreviousPotentials,
                  &s.thirdPreviousPotentials, &s.currents, &s.previousCurrents,
                  &s.secondPreviousCurrents, &s.jacobianDiagonal}) {
    v->assign(N + 1, 0.0);
  }
  s.elementPotential.assign(W, 0.0);
  s.normalFieldLevels.assign(2, std::vector<double>(W, 0.0));
  s.distributedItemCount = w;
  s.AssignElementOwners(0);
  s.firstItemCount = n;
  s.secondItemCount = k;
  s.AssignElementOwners(1);
  s.timeStepList.assign(1000000, 1e-3);
  return b;
}

// Starts the resident-memory high-water mark afresh (Linux: "5" to clear_refs); false when the
// kernel does not allow it.
bool ResetPeakResident() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5" << std::flush;
  return static_cast<bool>(refs);
}

// The resident-memory high-water mark [MB] (VmHWM), 0 when it cannot be read.
double PeakResidentSinceReset() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

void OneStep(benchmark::State& state, Mode mode) {
  const int n = static_cast<int>(state.range(0));
  SurfaceSettingsScope settings;
  auto b = Synthetic(n, mode);
  const bool peakFromHere = ResetPeakResident();
  int index = 0;
  for (auto _ : state) {
    state.SetIterationTime(SlowestWallTime([&] {
      int step = index++;
      b->solution.Step(step);
    }));
  }
  state.counters["dielectrics"] = n;
  state.counters["panels"] = n + std::max(1, n / 10);
  state.counters["processes"] = worldSize;
  // The peak resident memory over the steps (the matrices the steps read included), the root's
  // and summed over the job's processes; 0 where the mark could not be reset.
  const double peak = peakFromHere ? PeakResidentSinceReset() : 0.0;
  double jobPeak = 0.0;
  MPI_Allreduce(&peak, &jobPeak, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  state.counters["stepPeakRSS_MB"] = peak;
  state.counters["stepJobPeakRSS_MB"] = jobPeak;
}

}  // namespace

int main(int argc, char** argv) {
  return RunQuietBenchmarksOnEveryProcess(argc, argv, [] {
    struct Registered {
      const char* name;
      Mode mode;
      const char* variable;
      const char* sizes;
    };
    const Registered modes[] = {
        {"SurfaceStep/FullSolveFullMatrices", fullDense, "PLEXA_SURFACE_STEP_FULL", "1000,2000"},
        {"SurfaceStep/AnalyticFullMatrices", direct, "PLEXA_SURFACE_STEP_FULL", "1000,2000"},
        {"SurfaceStep/FullSolveNearest", fullSparse, "PLEXA_SURFACE_STEP_NEAR", "1000,5000,10000"},
        {"SurfaceStep/AnalyticNearest", nearest, "PLEXA_SURFACE_STEP_NEAR", "1000,5000,10000"}};
    for (const Registered& r : modes) {
      for (const int n : SizesFromEnvironment(r.variable, r.sizes)) {
        benchmark::RegisterBenchmark(
            r.name, [mode = r.mode](benchmark::State& state) { OneStep(state, mode); })
            ->Arg(n)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  });
}
