// The particle model's hot paths:
// - particle location: a moved particle's new element through the search grid, the strict
//   point-in-element test, the element it came from and its face neighbours, and the search tree
//   (LocateParticle); a point through the grid alone (FindGridElement); the tree alone
//   (find_element) for comparison; and the grid build. Meshes are n x n x n cubes of six
//   tetrahedra each, n from PLEXA_PICLOC_CELLS (default "8,16,32": 3072, 24576 and 196608
//   elements), with 4 n grid cells per axis. One process (the others run the same work alone).
// - migration: MigrateParticles with 200000 particles per process of which m move to the next
//   process, m from PLEXA_MIGRATE_COUNTS (default "0,100,1000,10000,100000"). Needs mpiexec -n 2
//   or more; the time is the slowest process's, with a fixed iteration count so the collective
//   calls stay in step. Only rank 0 reports.
// - particle creation: a random point in a tetrahedron (RandomPointInElement) and isotropic pairs
//   (CreateParticlePairs), per particle.
// - population refresh: RefreshPopulation over n^3 cubes of six tetrahedra holding p particles
//   per element against a target of 8, p from PLEXA_REFRESH_PER_ELEMENT (default "8,24": copies
//   only, and merges down from three times the target); time per particle.
// - particle steps: the push, location and deposition of every particle and the field kick, over
//   16^3 cubes of six tetrahedra with p particles per process, p from PLEXA_PIC_PARTICLES
//   (default "100000,1000000,10000000"); items are particle-steps. Each process runs its own
//   particles alone (run under mpiexec -n 1, 2, 4 for the per-core figure with neighbours busy).

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "PicBenchMesh.h"
#include "core/Log.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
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

constexpr int sampleCount = 100000;

// The global mesh of n^3 cubes of six tetrahedra over the unit cube, its search tree, and face
// neighbour records for every element (as the boundary set-up builds them).
void LoadMesh(int n) {
  LoadTetCubeWithTree(n);

  const int elements = static_cast<int>(sim.elements.size());
  std::map<std::array<int, 3>, std::vector<int>> faces;
  constexpr int tetFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
  for (int e = 0; e < elements; ++e) {
    for (const auto& f : tetFaces) {
      std::array<int, 3> key{sim.elements[e][f[0]], sim.elements[e][f[1]], sim.elements[e][f[2]]};
      std::sort(key.begin(), key.end());
      faces[key].push_back(e);
    }
  }
  sim.picArrays.elementNeighbourFaces.assign(static_cast<std::size_t>(elements), {});
  sim.elementLocalIndex.resize(static_cast<std::size_t>(elements));
  std::iota(sim.elementLocalIndex.begin(), sim.elementLocalIndex.end(), 0);
  for (const auto& [key, holders] : faces) {
    if (holders.size() != 2) continue;
    sim.picArrays.elementNeighbourFaces[holders[0]].push_back({holders[1], key});
    sim.picArrays.elementNeighbourFaces[holders[1]].push_back({holders[0], key});
  }
  sim.meshProcessElements = {std::vector<int>(static_cast<std::size_t>(elements))};
  for (int e = 0; e < elements; ++e) sim.meshProcessElements[0][e] = e;
}

// A model with the grid box of the geometry set-up and its grid built (this process alone).
std::unique_ptr<picCharge> GridOver(int cells) {
  auto pic = std::make_unique<picCharge>();
  pic->gridNx = pic->gridNy = pic->gridNz = cells;
  pic->SetGridCellCount();
  for (int a = 0; a < 3; ++a) {
    pic->gridMin[a] = -0.05;
    pic->gridMax[a] = 1.0 + 0.05 * 1.05;
    pic->gridCellSize[a] = (pic->gridMax[a] - pic->gridMin[a]) / cells;
  }
  pic->gridElements.assign(pic->gridCellCount, -1);
  pic->BuildSearchGrid();
  return pic;
}

struct Move {
  Point3 from, to;
  int element;
};

struct LocationCase {
  int n = 0;
  std::unique_ptr<picCharge> pic;
  std::vector<Move> moves;     // steps of a third of a mesh cell from a point in the mesh
  std::vector<Point3> points;  // uniform in the grid box
};

LocationCase& CaseOf(int n) {
  static LocationCase current;
  if (current.n == n) return current;
  current = LocationCase{};
  computeComm = MPI_COMM_SELF;
  LoadMesh(n);
  current.n = n;
  current.pic = GridOver(4 * n);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> inside(0.01, 0.99), step(-1.0, 1.0), box(-0.05, 1.0525);
  const double length = 1.0 / (3.0 * n);
  const OctTree& tree = *sim.octree;
  while (static_cast<int>(current.moves.size()) < sampleCount) {
    const Point3 from{inside(rng), inside(rng), inside(rng)};
    const int e = tree.find_element(from[0], from[1], from[2]);
    if (e < 0) continue;
    const Point3 to{from[0] + length * step(rng), from[1] + length * step(rng),
                    from[2] + length * step(rng)};
    current.moves.push_back({from, to, e});
  }
  for (int k = 0; k < sampleCount; ++k) current.points.push_back({box(rng), box(rng), box(rng)});
  computeComm = MPI_COMM_WORLD;
  return current;
}

void LocateParticle(benchmark::State& state) {
  LocationCase& c = CaseOf(static_cast<int>(state.range(0)));
  c.pic->gridOff = state.range(1) != 0;
  std::size_t k = 0;
  for (auto _ : state) {
    const Move& m = c.moves[k];
    benchmark::DoNotOptimize(c.pic->LocateParticle(m.from, m.to, m.element));
    if (++k == c.moves.size()) k = 0;
  }
  c.pic->gridOff = false;
  state.SetItemsProcessed(state.iterations());
  state.counters["elements"] = static_cast<double>(sim.elements.size());
}

void FindGridElement(benchmark::State& state) {
  LocationCase& c = CaseOf(static_cast<int>(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.pic->FindGridElement(c.points[k]));
    if (++k == c.points.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["elements"] = static_cast<double>(sim.elements.size());
}

void TreeFindElement(benchmark::State& state) {
  LocationCase& c = CaseOf(static_cast<int>(state.range(0)));
  const OctTree& tree = *sim.octree;
  std::size_t k = 0;
  for (auto _ : state) {
    const Point3& p = c.points[k];
    benchmark::DoNotOptimize(tree.find_element(p[0], p[1], p[2]));
    if (++k == c.points.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["elements"] = static_cast<double>(sim.elements.size());
}

void BuildSearchGrid(benchmark::State& state) {
  LocationCase& c = CaseOf(static_cast<int>(state.range(0)));
  computeComm = MPI_COMM_SELF;
  for (auto _ : state) {
    c.pic->gridElements.assign(c.pic->gridCellCount, -1);
    c.pic->BuildSearchGrid();
  }
  computeComm = MPI_COMM_WORLD;
  state.counters["elements"] = static_cast<double>(sim.elements.size());
  state.counters["cells"] = static_cast<double>(c.pic->gridCellCount);
}

// 200000 particles per process, the first `moved` of them in elements of the next process.
void MigrateParticles(benchmark::State& state) {
  const int processes = PicProcessCount();
  if (processes < 2) {
    state.SkipWithError("migration needs two processes or more (mpiexec -n 2)");
    for (auto _ : state) {
    }
    return;
  }
  constexpr std::size_t held = 200000;
  const auto moved = static_cast<std::size_t>(state.range(0));
  const int me = static_cast<int>(ComputeIndex());
  const int next = (me + 1) % processes;
  const int elements = 4 * processes;
  sim.picElementOwner.assign(static_cast<std::size_t>(elements), 0);
  for (int e = 0; e < elements; ++e) sim.picElementOwner[e] = e % processes;
  picCharge pic;
  pic.liveCount = {0.0};
  pic.ResizeSlots(3 * held);
  for (auto _ : state) {
    pic.particleCount = held;
    for (std::size_t i = 0; i < held; ++i) {
      pic.alive[i] = 1;
      pic.element[i] = i < moved ? next : me;
      pic.positionX[i] = static_cast<double>(i);
    }
    MPI_Barrier(computeComm);
    const double start = MPI_Wtime();
    pic.MigrateParticles();
    const double elapsed = MPI_Wtime() - start;
    double slowest = 0.0;
    MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, computeComm);
    state.SetIterationTime(slowest);
  }
  state.counters["moved"] = static_cast<double>(moved);
  state.counters["processes"] = processes;
}

void RandomPointInTetrahedron(benchmark::State& state) {
  CaseOf(8);
  const auto elements = static_cast<int>(sim.elements.size());
  int e = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RandomPointInElement(e));
    e = e + 1 < elements ? e + 1 : 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void CreatePairs(benchmark::State& state) {
  CaseOf(8);
  picCharge pic;
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  pic.environments = {electrons};
  pic.elementParticles.assign(1, std::vector<ElementSlots>(sim.elements.size()));
  constexpr int perCall = 100;
  pic.ResizeSlots(3 * perCall);
  const double kT = 2.0 * 11604.525 * 1.38e-23;
  for (auto _ : state) {
    pic.particleCount = 0;
    pic.elementParticles[0][0].clear();
    pic.CreateParticlePairs(0, -1.6e-19, 9.1e-31, 1.0, kT, 0, perCall, false, {0, 0, 0});
  }
  state.SetItemsProcessed(state.iterations() * perCall);
}

void RefreshPopulation(benchmark::State& state) {
  constexpr int n = 8;
  CaseOf(n);
  const auto perElement = static_cast<int>(state.range(0));
  const std::size_t elements = sim.elements.size();
  sim.picProcessElements = {std::vector<int>(elements)};
  for (std::size_t e = 0; e < elements; ++e) sim.picProcessElements[0][e] = static_cast<int>(e);
  sim.picSettings.picBodyCodes = {{1}};
  sim.picSettings.picRecombination = true;
  picCharge pic;
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  pic.environments = {electrons};
  pic.elementTarget = {8};
  pic.targetParticles = 1e12;
  const std::size_t total = elements * static_cast<std::size_t>(perElement);
  pic.ResizeSlots(3 * total);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> thermal(0.0, 6e5);
  std::uniform_real_distribution<double> weight(0.5, 2.0);
  std::vector<std::array<double, 4>> particles(total);
  for (auto& p : particles) p = {thermal(rng), thermal(rng), thermal(rng), weight(rng)};
  for (auto _ : state) {
    state.PauseTiming();
    pic.renormalizeOn = true;
    pic.particleCount = total;
    pic.elementParticles.assign(1, std::vector<ElementSlots>(elements));
    for (std::size_t i = 0; i < total; ++i) {
      pic.alive[i] = 1;
      pic.environmentIndex[i] = 0;
      pic.element[i] = static_cast<int>(i % elements);
      pic.velocityX[i] = particles[i][0];
      pic.velocityY[i] = particles[i][1];
      pic.velocityZ[i] = particles[i][2];
      pic.weight[i] = particles[i][3];
    }
    state.ResumeTiming();
    pic.RefreshPopulation();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(total));
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["after"] = static_cast<double>(pic.particleCount);
}

void ParticleSteps(benchmark::State& state) {
  constexpr int n = 16;
  CaseOf(n);
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::size_t elements = sim.elements.size();
  std::vector<int> all(elements);
  for (std::size_t e = 0; e < elements; ++e) all[e] = static_cast<int>(e);
  ComputeFaceAreas(sim, all);
  const std::size_t P = sim.nodes.size();
  for (auto* v : {&sim.picArrays.nodeChargeDensity, &sim.picArrays.nodeCurrentX,
                  &sim.picArrays.nodeCurrentY, &sim.picArrays.nodeCurrentZ}) {
    v->assign(P, 0.0);
  }
  sim.fem = std::make_unique<femCharge>();
  sim.fem->eField.assign(4, std::vector<double>(P, 10.0));
  sim.fem->eFieldPrevious.assign(3, std::vector<double>(P, 10.0));
  sim.fem->ecsimMassMatrices.assign(elements, std::vector<double>(16, 0.0));
  LocationCase& c = CaseOf(n);
  picCharge& pic = *c.pic;
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  pic.environments = {electrons};
  pic.environmentDt = {1e-9};
  pic.maxSpeed = {0.0};
  pic.minSpeed = {1e12};
  pic.speedSum = {0.0};
  pic.ResizeSlots(count);
  pic.particleCount = count;
  std::mt19937_64 rng(11);
  std::normal_distribution<double> thermal(0.0, 6e5);
  for (std::size_t i = 0; i < count; ++i) {
    const Move& m = c.moves[i % c.moves.size()];
    pic.alive[i] = 1;
    pic.environmentIndex[i] = 0;
    pic.element[i] = m.element;
    pic.positionX[i] = m.from[0];
    pic.positionY[i] = m.from[1];
    pic.positionZ[i] = m.from[2];
    pic.velocityX[i] = thermal(rng);
    pic.velocityY[i] = thermal(rng);
    pic.velocityZ[i] = thermal(rng);
    pic.mass[i] = 9.109e-31;
    pic.weight[i] = 1.0;
    pic.charge[i] = -1.602e-19;
  }
  // A step moves a thermal electron about a tenth of a cell.
  pic.dt = 1.0 / (10.0 * n) / 1e6;
  for (auto _ : state) {
    for (std::size_t s = 0; s < count; ++s) {
      const auto i = static_cast<ParticleIndex>(s);
      if (pic.alive[i] != 1) continue;
      const Point3 from{pic.positionX[i], pic.positionY[i], pic.positionZ[i]};
      Point3 to{from[0] + pic.velocityX[i] * pic.dt, from[1] + pic.velocityY[i] * pic.dt,
                from[2] + pic.velocityZ[i] * pic.dt};
      int e = pic.LocateParticle(from, to, pic.element[i]);
      if (e < 0) {  // keep the population: a particle leaving the cube stays where it was
        to = from;
        e = pic.element[i];
        pic.velocityX[i] = -pic.velocityX[i];
        pic.velocityY[i] = -pic.velocityY[i];
        pic.velocityZ[i] = -pic.velocityZ[i];
      }
      pic.positionX[i] = to[0];
      pic.positionY[i] = to[1];
      pic.positionZ[i] = to[2];
      pic.element[i] = e;
      pic.InterpolateCharge(i);
    }
    pic.PushVelocities(count);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

}  // namespace

int main(int argc, char** argv) {
  return RunQuietBenchmarksOnEveryProcess(argc, argv, [] {
    computeComm = MPI_COMM_WORLD;
    computeCount = worldSize;
    for (const int n : SizesFromEnvironment("PLEXA_PICLOC_CELLS", "8,16,32")) {
      benchmark::RegisterBenchmark("LocateParticle/grid", LocateParticle)->Args({n, 0});
      benchmark::RegisterBenchmark("LocateParticle/gridOff", LocateParticle)->Args({n, 1});
      benchmark::RegisterBenchmark("FindGridElement", FindGridElement)->Arg(n);
      benchmark::RegisterBenchmark("TreeFindElement", TreeFindElement)->Arg(n);
      benchmark::RegisterBenchmark("BuildSearchGrid", BuildSearchGrid)
          ->Arg(n)
          ->Unit(benchmark::kMillisecond);
    }
    sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
    benchmark::RegisterBenchmark("RandomPointInElement/tetrahedron", RandomPointInTetrahedron);
    benchmark::RegisterBenchmark("CreateParticlePairs/isotropic", CreatePairs);
    for (const int p : SizesFromEnvironment("PLEXA_REFRESH_PER_ELEMENT", "8,24")) {
      benchmark::RegisterBenchmark("RefreshPopulation", RefreshPopulation)
          ->Arg(p)
          ->Unit(benchmark::kMillisecond);
    }
    for (const int m : SizesFromEnvironment("PLEXA_MIGRATE_COUNTS", "0,100,1000,10000,100000")) {
      benchmark::RegisterBenchmark("MigrateParticles", MigrateParticles)
          ->Arg(m)
          ->Iterations(5)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    for (const int p : SizesFromEnvironment("PLEXA_PIC_PARTICLES", "100000,1000000,10000000")) {
      benchmark::RegisterBenchmark("ParticleSteps", ParticleSteps)
          ->Arg(p)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  });
}
