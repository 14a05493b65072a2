// One fluid sub-step by phase on the global object: a generated box of hexahedra, the nodes split
// into equal blocks over the processes of the job, two components in a sheared flow. Phases: the
// sources, the matrix assembly, a density solve (system set-up, scaled BiCGstab(2), floor), the
// mass correction, the velocity limit with its inventories, the mixing of a cycle, and the whole
// nonlinear component step. Counters: nodes, and the time per node of the phase.
//
//   mpiexec -n 4 fluid_step_bench                    (PLEXA_FLUID_CELLS, default "21,46,99":
//                                                     about 1e4, 1e5 and 1e6 nodes;
//                                                     PLEXA_BENCH_LOG=1 shows the solver lines)
// The box of 1e5 nodes takes about 2.7 GB on one process (mostly the field solver's coefficient
// lists), so 1e6 nodes need a machine of some 30 GB.
// Every benchmark runs a fixed number of iterations so that the collective calls stay in step;
// only rank 0 reports.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "fem/OwnedWalk.h"
#include "fluid/femFluid.h"
#include "mesh/BoxMeshGenerator.h"
#include "platform/MpiRuntime.h"
#include "run/ReadNewModels.h"
#include "support/BenchSupport.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The flow runs at about the sound speed of the hydrogen component (1000 K), and the sub-step
// keeps it to a quarter of a cell, as the cycle's Courant limit would: a longer step makes the
// transport dominate the velocity systems and the solver stalls, which measures nothing useful.
constexpr double kSpeed = 3e3;  // [m/s]
double step = 1e-3;             // [s] the sub-step of the current box

// The global object on a box of cells^3 hexahedra (rebuilt when the size changes).
femFluid& Model(int cells) {
  static int current = -1;
  if (current == cells) return *sim.fluid;
  current = cells;
  sim.fluid = std::make_unique<femFluid>();
  sim.nodes.clear();
  sim.elements.clear();
  sim.nodeElements.clear();
  BoxMeshSpec spec;
  spec.cells = {cells, cells, cells};
  const BoxMesh box = GenerateBoxMesh(spec);
  const auto n = static_cast<int>(box.nodes.size());
  std::vector<int> parts(U(n));
  for (int i = 0; i < n; ++i) parts[U(i)] = std::min(worldSize - 1, i * worldSize / n);
  sim.partCount = worldSize;
  sim.problemComm = MPI_COMM_WORLD;
  BuildBoxProblem(sim, sim, box, parts);
  sim.partitionReady = true;
  // Two gases, one body: 1000 K, 1e-15 and 4e-14 kg/m^3.
  sim.fluidSettings.fluidComponentCount = 2;
  sim.femSettings.bodies.assign(1, {1, 1});
  sim.fluidSettings.fluidInitialValues = {
      std::vector<double>{1000.0, 3000.0}, {1e-15, 4e-14}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {}};
  sim.fluidSettings.fluidBodies = {{{1, 1, 1, 1, 1, -1}}, {{2, 2, 2, 2, 2, -1}}};
  sim.fluidSettings.fluidMaterials.assign(2, {FluidMaterial{1e-3, 1e-3}});
  sim.fluidSettings.fluidParticleMass = {1.6726e-27, 6.6335e-26};
  sim.fluidSettings.fluidParticleCharge = {0.0, 0.0};
  sim.scheduleSettings.fluidIntervals = {1000};
  step = 0.25 / (cells * 2.0 * kSpeed);
  sim.scheduleSettings.fluidStepSizes = {step};
  sim.scheduleSettings.fluidOutputs = {1000};
  sim.fluidSettings.fluidPressureGradient = true;
  sim.fluidSettings.thermalAveraging = sim.fluidSettings.kinematicAveraging = 1e-3;
  femFluid& f = *sim.fluid;
  f.Setup(0);
  f.InitialMatrices();
  f.BuildMatrices();
  // A sheared flow and a density bump: every solve has work to do.
  for (std::size_t k = 0; k < sim.nodes.size(); ++k) {
    const auto& p = sim.nodes[k];
    for (std::size_t c = 0; c < 2; ++c) {
      f.velocity[c][0][k] = kSpeed * (1.0 + p[1]);
      f.velocity[c][1][k] = -kSpeed * p[0];
      f.velocity[c][2][k] = 0.1 * kSpeed;
      f.massDensity[c][k] *= 1.0 + 0.5 * std::sin(3.0 * p[0]) * std::cos(2.0 * p[2]);
    }
  }
  f.cycleTime = step;
  f.stageStep = 3;
  f.UpdateSources(step);
  return f;
}

int Cells(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// The phase's wall time per call and per node, timed on rank 0 between barriers.
template <typename Phase>
void Time(benchmark::State& state, Phase&& phase) {
  femFluid& f = Model(Cells(state));
  for (auto _ : state) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    phase(f);
    MPI_Barrier(MPI_COMM_WORLD);
    state.SetIterationTime(MPI_Wtime() - start);
  }
  const auto nodes = static_cast<double>(sim.nodes.size());
  state.counters["nodes"] = nodes;
  state.counters["s/node"] = benchmark::Counter(
      nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sources(benchmark::State& state) {
  Time(state, [](femFluid& f) { f.UpdateSources(step); });
}

void Assembly(benchmark::State& state) {
  Time(state, [](femFluid& f) {
    f.AssembleConvectionMatrix(0, 0);
    f.AssembleCompressibleMatrix(0);
    f.AssembleMaterialMatrix(0);
  });
}

void DensitySolve(benchmark::State& state) {
  Model(Cells(state)).AssembleConvectionMatrix(0, 0);
  Time(state, [](femFluid& f) { f.SolveDensityNonlinear(0, step); });
}

void MassCorrection(benchmark::State& state) {
  Time(state, [](femFluid& f) { f.CorrectDensityMass(0, 1e-15); });
}

void VelocityLimit(benchmark::State& state) {
  Time(state, [](femFluid& f) {
    f.velocityLimit = 1.5 * kSpeed;  // the flow exceeds it at some nodes: clamp and correction
    f.LimitVelocity(0, 0);
  });
}

void Mixing(benchmark::State& state) {
  Time(state, [](femFluid& f) {
    for (const int n : OwnedNodesOf(sim, static_cast<int>(ComputeIndex()))) {
      f.MixTemperatures(n, step);
    }
  });
}

void ComponentStep(benchmark::State& state) {
  Time(state, [](femFluid& f) { f.StepComponentNonlinear(0, step); });
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int cells : SizesFromEnvironment("PLEXA_FLUID_CELLS", "21,46,99")) b->Arg(cells);
  b->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Sources)->Apply(Sizes);
BENCHMARK(Assembly)->Apply(Sizes);
BENCHMARK(DensitySolve)->Apply(Sizes);
BENCHMARK(MassCorrection)->Apply(Sizes);
BENCHMARK(VelocityLimit)->Apply(Sizes);
BENCHMARK(Mixing)->Apply(Sizes);
BENCHMARK(ComponentStep)->Apply(Sizes);

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  InstallModels();
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  computeIndexOfRank.resize(U(worldSize));
  std::iota(computeIndexOfRank.begin(), computeIndexOfRank.end(), 0);
  computeComm = MPI_COMM_WORLD;
  computeCount = worldSize;
  // The solver's iteration lines are not part of the measurement's output unless asked for.
  std::ostream quiet(nullptr);
  logStream = std::getenv("PLEXA_BENCH_LOG") ? &std::clog : &quiet;
  benchmark::Initialize(&argc, argv);
  RunBenchmarksReportingOnRoot();
  benchmark::Shutdown();
  sim.fluid.reset();
  plexa_platform::FinalizeMpi();
  return 0;
}
