// The panel integrals of one pair of elements, and the fill of the capacitance and field matrices
// of a closed surface against its panel count, on however many processes the job has
// (mpiexec -n N). Cube edges from PLEXA_SURFACE_CUBE_EDGES: 12 k^2 panels for edge k.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "platform/MpiRuntime.h"
#include "support/BenchSupport.h"
#include "surface/PanelIntegrals.h"
#include "surface/SurfaceSolutionFixture.h"

namespace {

// Times the integrals of one fixed element pair, then the matrix fill on cubes of growing panel
// count. The pair loops work on a local copy of the shared constant and run only in a one-process
// job. The fill loop reports its own measured time, so its registration must ask for manual
// timing.
const PanelList pair{PanelPoint{0.4, 0.5, 1.3}, PanelPoint{0.0, 0.0, 0.0},
                     PanelPoint{1.0, 0.2, 0.1}, PanelPoint{0.3, 1.1, -0.2},
                     PanelPoint{0.30151134, -0.50251891, 0.80403025}};

void PotentialAndField(benchmark::State& state) {
  PanelList panel = pair;
  for (auto _ : state) {
    // Makes the compiler treat the panel as changed on each pass, so the integral cannot be folded
    // to a constant or moved out of the loop.
    benchmark::DoNotOptimize(panel);
    benchmark::DoNotOptimize(TrianglePotentialAndField(panel));
  }
}

void PotentialOnly(benchmark::State& state) {
  PanelList panel = pair;
  for (auto _ : state) {
    benchmark::DoNotOptimize(panel);
    benchmark::DoNotOptimize(TrianglePotentialIntegral(panel));
  }
}

void SelfPotential(benchmark::State& state) {
  PanelList panel = pair;
  for (auto _ : state) {
    benchmark::DoNotOptimize(panel);
    benchmark::DoNotOptimize(TriangleSelfPotential(panel));
  }
}

void MatrixFill(benchmark::State& state) {
  const int edge = static_cast<int>(state.range(0));
  const TestMesh cube = TestMesh::Cube(1.0, edge);
  // The panel count follows from the edge: 9 gives 12 * 81 = 972 and 29 gives 10092.
  const int w = static_cast<int>(cube.triangles.size());
  SurfaceSettingsScope settings;
  auto kapton = BoundSolution::Material("kapton", false);
  for (auto _ : state) {
    // Built afresh outside the timed lambda, so construction is not charged to the fill.
    auto bound = std::make_unique<BoundSolution>(cube, w, kapton, kapton, MPI_COMM_WORLD);
    state.SetIterationTime(SlowestWallTime([&] { bound->solution.BuildMatrices(w); }));
  }
  state.counters["panels"] = w;
  state.counters["processes"] = worldSize;
}

}  // namespace

int main(int argc, char** argv) {
  return RunQuietBenchmarksOnEveryProcess(argc, argv, [] {
    if (worldSize == 1) {
      benchmark::RegisterBenchmark("TrianglePotentialAndField", PotentialAndField);
      benchmark::RegisterBenchmark("TrianglePotentialIntegral", PotentialOnly);
      benchmark::RegisterBenchmark("TriangleSelfPotential", SelfPotential);
    }
    for (const int edge : SizesFromEnvironment("PLEXA_SURFACE_CUBE_EDGES", "9,15,20,29")) {
      // The fixed iteration count keeps all processes doing the same number of fills; counts
      // chosen separately by each process could differ.
      benchmark::RegisterBenchmark("BuildMatrices", MatrixFill)
          ->Arg(edge)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  });
}
