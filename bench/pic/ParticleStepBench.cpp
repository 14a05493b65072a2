// The whole particle step, per particle: the push of the positions, the location of every moved
// particle (search grid, the element it came from and its neighbours, the search tree), the
// boundary handling of those that left the mesh (reflected at the face their move crossed, found
// by the walk from the element they left), the migration scan, the deposition of charge and
// current on the nodes, and the field kick of the velocities; the code of the model's own step
// (picChargeStep.cpp) for every phase but the field solve.
//
// Meshes are n^3 cubes of six tetrahedra over the unit cube, n from PLEXA_PIC_STEP_CELLS (default
// "26,55": 105456 and 998250 elements), with 2 n grid cells per axis; the outer faces reflect every
// particle. Particles from PLEXA_PIC_STEP_PARTICLES (default "100000,1000000"), laid out element
// after element as the population refill creates them, thermal electrons of 2 eV moving about a
// tenth of a cell per step. Between steps they are put back in element order, untimed, as the
// population refresh at the start of every step of the model leaves them (its own time is in the
// phase table of bench/pic/spheres_update.sh). The heap is on huge pages, as plexa starts it. One
// process (run under mpiexec -n 1, or -n k for k processes each stepping its own copy, the
// per-core figure with neighbours busy).
//
// Items are particle-steps. Counters: "elements"; "exits" per step; the time of each phase in ns
// per particle-step ("push ns", "boundaries ns", "migration ns", "deposit ns", "kick ns"); "bytes"
// the particle arrays move per particle-step in the present layout (each array counted once per
// phase that reads or writes it, twice when it does both), and "GB/s" that traffic at the measured
// rate. The least a step must move is its position, velocity and element, read and written (2 x 52
// bytes), and its weight (8): 112 bytes. bench/pic/particle_step.sh runs STREAM beside it.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "PicBenchMesh.h"
#include "core/HugePages.h"
#include "core/Log.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "mesh/OctTree.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"
#include "platform/MpiRuntime.h"
#include "support/BenchSupport.h"

namespace {

// Bytes of the particle arrays per particle-step, by phase (ints 4, doubles 8):
// push and locate: alive, environment, inverseGamma read; position read and written; velocity
//   read; previous position, previous element, push position, push element and exit flag written;
//   element read and written: 4 + 4 + 8 + 48 + 24 + 24 + 4 + 24 + 4 + 4 + 8 = 156;
// boundaries: exit flag and alive read: 8; migration: alive and element read: 8;
// deposition: alive, element, position, charge, mass, weight, inverseGamma, environment, velocity
//   read; sub-tetrahedron nodes and weights written: 4 + 4 + 24 + 32 + 4 + 24 + 16 + 32 = 140;
// kick: alive, element, mass, charge, weight, environment, nodes and weights read; velocity read
//   and written; previous velocity and field written: 4 + 4 + 24 + 4 + 48 + 48 + 24 + 24 = 180.
constexpr double bytesPerParticleStep = 156 + 8 + 8 + 140 + 180;

// The mesh, its search tree and boundary faces, every element on this process, as the mesh
// set-up leaves them.
void LoadBox(int n) {
  sim.boundaryFaces = LoadTetCubeWithTree(n).boundaryFaces;
  ComputeNodeNeighbours(sim);
  sim.octree->state().elementCorners.Release();
  std::ostringstream log;
  sim.faceAreas.clear();
  sim.layerElementBoundary.clear();
  MatchSurfIChargeFaces(sim, nullptr, 0, log);
  // One body: electrons admitted, reflected with certainty where they leave the mesh.
  sim.picSettings.picBodyCodes = {{1}};
  sim.picSettings.picBodyProbabilities = {{0.0}};
  sim.picSettings.picBodyReplace = {0};
  sim.picSettings.picBodyFlags = {{0}};
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picOpenSurfacesOn = false;
  sim.picSettings.picLossSurfacesOn = false;
  sim.surfaceChargingOn = false;
  const auto elements = static_cast<int>(sim.elements.size());
  std::vector<int> all(static_cast<std::size_t>(elements));
  for (int e = 0; e < elements; ++e) all[static_cast<std::size_t>(e)] = e;
  sim.meshProcessElements = {all};
  sim.picProcessElements = {all};
  sim.meshElementOwner.assign(all.size(), 0);
  sim.picElementOwner.assign(all.size(), 0);
}

struct StepCase {
  int n = 0;
  std::size_t particles = 0;
  std::unique_ptr<picCharge> pic;
};

StepCase& CaseOf(int n, std::size_t particles) {
  static StepCase current;
  if (current.n == n && current.particles == particles) return current;
  computeComm = MPI_COMM_SELF;
  if (current.n != n) {
    current = StepCase{};
    LoadBox(n);
  }
  current.n = n;
  current.particles = particles;
  current.pic = std::make_unique<picCharge>();
  picCharge& pic = *current.pic;
  const int cells = 2 * n;
  pic.gridNx = pic.gridNy = pic.gridNz = cells;
  pic.SetGridCellCount();
  for (int a = 0; a < 3; ++a) {
    pic.gridMin[a] = -0.05;
    pic.gridMax[a] = 1.0 + 0.05 * 1.05;
    pic.gridCellSize[a] = (pic.gridMax[a] - pic.gridMin[a]) / cells;
  }
  pic.gridElements.assign(pic.gridCellCount, -1);
  pic.BuildSearchGrid();

  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  pic.environments = {electrons};
  pic.SetupBoundaries();

  const std::size_t P = sim.nodes.size();
  const std::size_t E = sim.elements.size();
  sim.fem = std::make_unique<femCharge>();
  // No field: between reflecting walls a uniform field would pile the electrons against one wall
  // over a few hundred steps, and the work of a step would depend on how long the benchmark ran.
  // The kick's arithmetic does not depend on the field's values.
  sim.fem->eField.assign(4, std::vector<double>(P, 0.0));
  sim.fem->eFieldPrevious.assign(3, std::vector<double>(P, 0.0));
  for (auto* v : {&sim.picArrays.nodeChargeDensity, &sim.picArrays.nodeCurrentX,
                  &sim.picArrays.nodeCurrentY, &sim.picArrays.nodeCurrentZ}) {
    v->assign(P, 0.0);
  }

  pic.ResizeSlots(3 * particles);
  pic.particleCount = particles;
  pic.liveCount = {0.0};
  pic.environmentDt = {1e-9};
  sim.rng.seed(11);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  std::mt19937_64 rng(11);
  // 2 eV electrons: a thermal speed of about 6e5 m/s per axis.
  std::normal_distribution<double> thermal(0.0, 6e5);
  for (std::size_t i = 0; i < particles; ++i) {
    // Element after element, as the refill creates them.
    const auto e = static_cast<int>(i * E / particles);
    const Point3 p = RandomPointInElement(e);
    pic.alive[i] = 1;
    pic.environmentIndex[i] = 0;
    pic.element[i] = e;
    pic.positionX[i] = p[0];
    pic.positionY[i] = p[1];
    pic.positionZ[i] = p[2];
    pic.velocityX[i] = thermal(rng);
    pic.velocityY[i] = thermal(rng);
    pic.velocityZ[i] = thermal(rng);
    pic.mass[i] = 9.109e-31;
    pic.weight[i] = 1.0;
    pic.charge[i] = -1.602e-19;
  }
  // A tenth of a cell per step at the thermal speed.
  pic.dt = 1.0 / (10.0 * n) / 1e6;
  computeComm = MPI_COMM_WORLD;
  return current;
}

// Seconds spent in each phase, summed over the steps: push and locate, boundaries, migration,
// deposition, kick.
using PhaseSeconds = std::array<double, 5>;
constexpr std::array<const char*, 5> phaseNames{"push ns", "boundaries ns", "migration ns",
                                                "deposit ns", "kick ns"};

// One particle step of every particle but the field solve, as picCharge::Step runs it, each phase's
// time added to `seconds`; the number of particles that left the mesh.
std::size_t StepOnce(picCharge& pic, PhaseSeconds& seconds) {
  using Clock = std::chrono::steady_clock;
  auto mark = Clock::now();
  const auto lap = [&](std::size_t phase) {
    const auto now = Clock::now();
    seconds[phase] += std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  const std::size_t N0 = pic.particleCount;
  const double dt = pic.dt;
  std::size_t exits = 0;
  pic.PushAndLocate(N0);
  lap(0);
  for (std::size_t s = pic.firstParticle; s < N0; ++s) {
    if (pic.exitFlag[s] == 1 && pic.alive[s] == 1) {
      ++exits;
      pic.HandleBoundaryCrossing(static_cast<ParticleIndex>(s), dt);
    }
  }
  lap(1);
  pic.MigrateParticles();
  lap(2);
  pic.ClearDeposits();
  const std::size_t N1 = pic.particleCount;
  pic.DepositCharges(pic.firstParticle, N1);
  lap(3);
  pic.PushVelocities(N1);
  lap(4);
  return exits;
}

// Puts the slots in element order, slot order within an element, as the population refresh at
// the start of the model's step leaves them for the push; particles outside the mesh last.
void InElementOrder(picCharge& pic) {
  const std::size_t first = pic.firstParticle;
  const std::size_t N = pic.particleCount;
  const std::size_t E = sim.elements.size();
  // A counting sort: bucket E holds the particles outside the mesh.
  std::vector<std::size_t> start(E + 2, 0);
  const auto bucket = [&](std::size_t s) {
    const int e = pic.element[s];
    return e < 0 || static_cast<std::size_t>(e) >= E ? E : static_cast<std::size_t>(e);
  };
  for (std::size_t s = first; s < N; ++s) ++start[bucket(s) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<std::size_t> order(N - first);
  for (std::size_t s = first; s < N; ++s) order[start[bucket(s)]++] = s;
  const auto permute = [&](auto& list) {
    auto copy = list;
    for (std::size_t k = 0; k < order.size(); ++k) list[first + k] = copy[order[k]];
  };
  const auto permuteAll = [&](auto&... lists) { (permute(lists), ...); };
  permuteAll(pic.alive, pic.pendingNormalize, pic.element, pic.previousElement, pic.pushElement,
             pic.environmentIndex, pic.velocityX, pic.velocityY, pic.velocityZ, pic.positionX,
             pic.positionY, pic.positionZ, pic.previousPositionX, pic.previousPositionY,
             pic.previousPositionZ, pic.pushPositionX, pic.pushPositionY, pic.pushPositionZ,
             pic.inverseGamma, pic.previousVelocityX, pic.previousVelocityY, pic.previousVelocityZ,
             pic.mass, pic.charge, pic.weight, pic.particleFieldX, pic.particleFieldY,
             pic.particleFieldZ);
  for (std::size_t k = 0; k < 4; ++k) permuteAll(pic.tetNodes[k], pic.tetWeights[k]);
}

void ParticleStep(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const auto particles = static_cast<std::size_t>(state.range(1));
  StepCase& c = CaseOf(n, particles);
  picCharge& pic = *c.pic;
  pic.maxSpeed = {0.0};
  pic.minSpeed = {1e12};
  pic.speedSum = {0.0};
  computeComm = MPI_COMM_SELF;
  std::size_t exits = 0;
  PhaseSeconds seconds{};
  for (auto _ : state) {
    exits += StepOnce(pic, seconds);
    state.PauseTiming();
    InElementOrder(pic);
    state.ResumeTiming();
  }
  computeComm = MPI_COMM_WORLD;
  const auto steps = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(particles));
  state.counters["elements"] = static_cast<double>(sim.elements.size());
  state.counters["exits"] = static_cast<double>(exits) / steps;
  state.counters["bytes"] = bytesPerParticleStep;
  state.counters["GB/s"] =
      benchmark::Counter(bytesPerParticleStep * static_cast<double>(particles) * steps * 1e-9,
                         benchmark::Counter::kIsRate);
  for (std::size_t phase = 0; phase < seconds.size(); ++phase) {
    state.counters[phaseNames[phase]] =
        seconds[phase] * 1e9 / (steps * static_cast<double>(particles));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The particle and element lists on the heap plexa runs on: huge pages, freed blocks kept.
  StartWithHugePages(argv);
  KeepFreedMemory();
  return RunQuietBenchmarksOnEveryProcess(argc, argv, [] {
    computeComm = MPI_COMM_WORLD;
    computeCount = worldSize;
    for (const int n : SizesFromEnvironment("PLEXA_PIC_STEP_CELLS", "26,55")) {
      for (const int p : SizesFromEnvironment("PLEXA_PIC_STEP_PARTICLES", "100000,1000000")) {
        benchmark::RegisterBenchmark("ParticleStep", ParticleStep)
            ->Args({n, p})
            ->Unit(benchmark::kMillisecond);
      }
    }
  });
}
