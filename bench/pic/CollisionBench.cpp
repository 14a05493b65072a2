// The Monte-Carlo collision pass (picCharge::ApplyCollisions with CollideParticle): every live
// electron tries the rates of its species in file order, each a linear scan of a 100-point
// cross-section table and one draw, on a background gas. The rate count r comes from
// PLEXA_COLLISION_RATES (default "1,4,16"); the gas density makes about one particle in a hundred
// collide per rate, elastically, so the particle count stays fixed. Items are particles; one
// process.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "core/Constants.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "run/ReadNewModels.h"
#include "support/BenchSupport.h"

namespace {

constexpr int particles = 100000;

void Prepare(int rates) {
  BoxMeshSpec spec;
  spec.cells = {2, 2, 2};
  spec.size = {1.0, 1.0, 1.0};
  spec.kind = BoxElementKind::tetrahedra;
  const BoxMesh box = GenerateBoxMesh(spec);
  LoadMeshArrays(sim, box.nodes, box.elements);
  ComputeVolumes(sim);
  sim.pic = std::make_unique<picCharge>();
  sim.rates = std::make_unique<CollisionRateTables>();
  picCharge& pic = *sim.pic;
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  electrons.temperature = 2.0;
  pic.environments = {electrons};
  pic.ResizeSlots(2 * particles);
  pic.particleCollisions = true;
  pic.collidingEnvironments = {true};
  pic.dt = 1e-9;
  sim.rng.seed(5489);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  const auto E = sim.elements.size();
  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < particles; ++i) {
    pic.alive[i] = 1;
    pic.environmentIndex[i] = 0;
    pic.element[i] = static_cast<int>(static_cast<double>(E) * unit(engine)) % static_cast<int>(E);
    pic.mass[i] = electronMass;
    pic.weight[i] = 1e3;
    pic.velocityX[i] = 1e6 * (unit(engine) - 0.5);
    pic.velocityY[i] = 1e6 * (unit(engine) - 0.5);
    pic.velocityZ[i] = 1e6 * (unit(engine) - 0.5);
  }
  pic.particleCount = particles;
  CollisionRateTables& t = *sim.rates;
  t.inputs.mesh = &sim;
  t.inputs.environments = &pic.environments;
  // P = dt |v| sigma n of about 0.01 at 5e5 m/s.
  t.backgroundDensity = {1e20};
  t.particleThreshold = {std::vector<double>(static_cast<std::size_t>(rates), 0.0)};
  t.particlePartner = {std::vector<int>(static_cast<std::size_t>(rates), 1000)};
  t.particleFinalStates = {std::vector<CollisionRateTables::FinalStates>(
      static_cast<std::size_t>(rates), CollisionRateTables::FinalStates{})};
  std::vector<double> sigma(100), energy(100);
  for (int k = 0; k < 100; ++k) {
    energy[k] = 0.5 * k * elementaryCharge;
    sigma[k] = 2e-16;
  }
  t.particleCrossSection = {
      std::vector<std::vector<double>>(static_cast<std::size_t>(rates), sigma)};
  t.particleEnergy = {std::vector<std::vector<double>>(static_cast<std::size_t>(rates), energy)};
  t.particleElastic = {std::vector<bool>(static_cast<std::size_t>(rates), true)};
  t.particleMomentumTransfer = {std::vector<bool>(static_cast<std::size_t>(rates), true)};
  t.AllocateRateFields();
}

void ApplyCollisions(benchmark::State& state) {
  Prepare(static_cast<int>(state.range(0)));
  for (auto _ : state) sim.pic->ApplyCollisions();
  state.SetItemsProcessed(state.iterations() * particles);
}

}  // namespace

int main(int argc, char** argv) {
  plexa_platform::InitMpi(&argc, &argv);
  InstallModels();
  MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
  std::ostringstream quietLog;
  logStream = &quietLog;
  benchmark::Initialize(&argc, argv);
  for (const int r : SizesFromEnvironment("PLEXA_COLLISION_RATES", "1,4,16")) {
    benchmark::RegisterBenchmark("ApplyCollisions/rates", ApplyCollisions)->Arg(r);
  }
  RunBenchmarksReportingOnRoot();
  benchmark::Shutdown();
  plexa_platform::FinalizeMpi();
  return 0;
}
