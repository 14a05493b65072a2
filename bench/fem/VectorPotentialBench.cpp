// The full-wave part of a conduction step on a generated box, one process: the three
// vector-potential matrices assembled with their held rows and scalings, the right-hand sides,
// the three solves and the E and B fields. Arguments: cells per axis (hexahedra: 1 element per
// cell, tetrahedra: 6) and the step size in picoseconds (the longer the step, the more the
// stiffness term weighs and the more iterations a solve takes).
//
//   fem_vector_potential_bench --benchmark_filter=Tet/26
//
// Counters: the iterations of the last x solve, elements and nodes.

#include <benchmark/benchmark.h>
#include <mpi.h>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "fem/FemAssembly.h"
#include "fem/VectorPotential.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "numerics/DistributedLayout.h"
#include "support/BenchSupport.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;

struct BenchProblem : ParallelProblem, MeshArrays {
  femCharge fem;
  std::vector<int> nodeEntry;  // the x = 0 face holds A_x
  std::vector<DeckCondition> conditions{{"Regular", 1e-9}};
  std::vector<TimeTable> tables{TimeTable{}};
};

// The box of (cells, kind) with its field solver, held x = 0 face and a gradient field.
void Prepare(BenchProblem& m, int cells, BoxElementKind kind) {
  BoxMeshSpec spec;
  spec.cells = {cells, cells, cells};
  spec.size = {0.01, 0.01, 0.01};
  spec.kind = kind;
  const BoxMesh box = GenerateBoxMesh(spec);
  m.partCount = 1;
  m.problemComm = MPI_COMM_WORLD;
  m.Tolerance = 1e-12;
  m.MaxIter = 2000;
  BuildBoxProblem(m, m, box, std::vector<int>(box.nodes.size(), 0));

  const auto n = static_cast<std::size_t>(m.nodeCount);
  femCharge& fem = m.fem;
  fem.meshNodeCount = n;
  const std::vector<double> zeros(n, 0.0);
  fem.eField.assign(4, zeros);
  fem.bField.assign(3, zeros);
  // A gradient field that switched on in this step: E_phi along x rising with z and along z
  // rising with x (so B has two components).
  fem.fieldBlock.assign(4, zeros);
  for (std::size_t i = 0; i < n; ++i) {
    fem.fieldBlock[0][i] = -5e3 * (1.0 + 100.0 * m.nodes[i][2]);
    fem.fieldBlock[2][i] = -1e4 * (1.0 + 100.0 * m.nodes[i][0]);
  }
  fem.fieldBlockPrevious.assign(4, zeros);
  fem.vectorPotential.assign(3, zeros);
  fem.vectorPotentialPrevious.assign(3, zeros);
  fem.vectorPotentialPrevious2.assign(3, zeros);
  fem.nodeConductivity = zeros;
  fem.arcNode = zeros;
  fem.elementPermittivity.assign(m.elements.size(), 3.0 * eps0);
  fem.elementConductivity.assign(m.elements.size(), 1e-3);
  fem.nodeMass = zeros;
  AccumulateLumpedMass(m, m, 0, fem.nodeMass);
  m.nodeEntry.assign(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (m.nodes[i][0] < 1e-12) m.nodeEntry[i] = 0;
  }
}

BenchProblem& Box(int cells, BoxElementKind kind) {
  return CachedProblem<BenchProblem>(std::pair{cells, static_cast<int>(kind)},
                                     [&](BenchProblem& m) { Prepare(m, cells, kind); });
}

void VectorPotentialStep(benchmark::State& state, BoxElementKind kind) {
  BenchProblem& m = Box(static_cast<int>(state.range(0)), kind);
  const double dt = static_cast<double>(state.range(1)) * 1e-12;
  femCharge& fem = m.fem;
  const VectorBoundaryAxis x{m.conditions, m.tables, m.nodeEntry};
  std::ostringstream log;
  VectorPotentialContext ctx(m, m, 0, log);
  ctx.axes = {&x, nullptr, nullptr};
  // The matrices' layout is made once, as in a run; each timed step reassembles them.
  VectorPotentialReport report = RunVectorPotentialStep(fem, ctx, dt, true);
  const std::vector<double> zeros(static_cast<std::size_t>(m.nodeCount), 0.0);
  for (auto _ : state) {
    fem.vectorPotential.assign(3, zeros);
    report = RunVectorPotentialStep(fem, ctx, dt, true);
    benchmark::DoNotOptimize(fem.bField[1].data());
    log.str("");
  }
  state.counters["x iterations"] = report.solves[0].iterations;
  state.counters["z iterations"] = report.solves[2].iterations;
  state.counters["elements"] = static_cast<double>(m.elements.size());
  state.counters["nodes"] = static_cast<double>(m.nodeCount);
}

}  // namespace

BENCHMARK_CAPTURE(VectorPotentialStep, Hex, BoxElementKind::hexahedra)
    ->Args({22, 1})
    ->Args({46, 1})
    ->Args({46, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(VectorPotentialStep, Tet, BoxElementKind::tetrahedra)
    ->Args({12, 1})
    ->Args({26, 1})
    ->Args({26, 10})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarksInsideMpi(argc, argv); }
