// Sheath model set-up: orientation, Debye length and grid, particle loading and its draws, the
// refusals, the energy sampler and the charge deposition.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "SheathFixtures.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "numerics/VectorGeometry.h"
#include "plasma/SheathModel.h"
#include "support/ScratchDirectory.h"

namespace {

// How many draws `call` took from the engine (searching up to `most`).
template <typename Call>
int DrawsTaken(TestDraws& draws, Call call, int most = 200) {
  const std::mt19937_64 before = draws.rng;
  call();
  std::mt19937_64 probe = before;
  for (int k = 0; k <= most; ++k) {
    if (probe == draws.rng) return k;
    probe.discard(1);
  }
  return -1;
}

TEST(SheathOrientation, TheSheathAxisTurnsOntoTheFaceNormal) {
  struct Case {
    Vector normal;
    double angle;
    Vector axis;
  };
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {{0.0, 1.0, 0.0}, 0.5 * piValue, {0.0, 0.0, 1.0}},
      {{0.0, 0.0, 1.0}, 0.5 * piValue, {0.0, -1.0, 0.0}},
      {{1.0, 0.0, 0.0}, 0.0, {0.0, 0.0, 0.0}},
      {{-1.0, 0.0, 0.0}, piValue, {0.0, 0.0, 0.0}},
      {{s, -s, 0.0}, 0.25 * piValue, {0.0, 0.0, -1.0}},
  };
  TestDraws draws;
  for (const Case& c : cases) {
    SheathModel model = CreatedSheath(0);
    model.surfaceNormal = c.normal;
    std::ostringstream log;
    ASSERT_TRUE(model.Setup(draws.Draws(), 1e-9, log));
    EXPECT_NEAR(model.normalAngle, c.angle, 1e-8) << c.normal[0] << ' ' << c.normal[1];
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(model.rotationAxis[a], c.axis[a], 1e-12);
    // The wall-to-bulk direction of the sheath, turned into the mesh frame, is the normal
    // (up to the program's rounding of pi).
    const Vector turned = VecRotate({1.0, 0.0, 0.0}, model.rotationAxis, model.normalAngle);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(turned[a], c.normal[a], 1e-8);
  }
}

TEST(SheathSetup, DebyeLengthSetsTheGridWithinItsBounds) {
  // Debye length sqrt(eps0 kTe / (n e^2)) of the last electron and last other environment,
  // bounded to [1e-8 m, 4 probeDistance]; the grid spans five of it.
  struct Case {
    double electronDensity;
    double ionDensity;
    double expected;
  };
  const double lambda = std::sqrt(vacuumPermittivity * 1.0 / (1e12 * elementaryCharge));
  const Case cases[] = {
      {1e12, 1e12, lambda},        // 7.4 mm
      {1e12, 1e6, 4e-2},           // tenuous ions: 7.4 m, bounded by the probe distance
      {1e12, 1e40, 1e-8},          // below the lower bound
      {1e20, 4e12, 0.5 * lambda},  // the ions' density counts, not the electrons'
  };
  TestDraws draws;
  for (const Case& c : cases) {
    SheathModel model = CreatedSheath(
        400, 20,
        {Population(1, c.electronDensity, 1.0, 1.0), Population(2, c.ionDensity, 0.1, 1.0)});
    std::ostringstream log;
    ASSERT_TRUE(model.Setup(draws.Draws(), 1e-9, log)) << log.str();
    EXPECT_NEAR(model.debyeLength, c.expected, 1e-9 * c.expected);
    EXPECT_DOUBLE_EQ(model.cellSize, 5.0 * model.debyeLength / 20.0);
    EXPECT_DOUBLE_EQ(model.sheathLength, 20.0 * model.cellSize);
    EXPECT_EQ(model.gridPotential.size(), 21U);
    EXPECT_EQ(model.electronDensityGrid.size(), 20U);
  }
}

TEST(SheathSetup, LoadsEveryCellWithTheBulkPlasma) {
  TestDraws draws;
  const unsigned cells = 20;
  SheathModel model = SetUpSheath(draws, 2 * cells * 7 + 5, cells);
  EXPECT_EQ(model.targetCount, 2 * cells * 7 + 5);
  EXPECT_EQ(model.cellQuota, 7U);
  ASSERT_EQ(model.particleCount, 2 * cells * 7);
  EXPECT_EQ(model.position.size(), 3 * model.targetCount);

  // Each cell holds quota particles of each environment whose weights add up to the environment's
  // density times the cell width: the bulk plasma, neutral, everywhere.
  std::vector<double> electrons(cells, 0.0);
  std::vector<double> ions(cells, 0.0);
  double charge = 0.0;
  double electronEnergy = 0.0;
  for (unsigned i = 0; i < model.particleCount; ++i) {
    const auto j = static_cast<unsigned>(model.position[i] / model.cellSize);
    ASSERT_LT(j, cells);
    (model.particleEnvironment[i] == 0 ? electrons : ions)[j] += model.particleWeight[i];
    charge += model.particleWeight[i] * model.particleCharge[i];
    const double v2 = model.velocityX[i] * model.velocityX[i] +
                      model.velocityY[i] * model.velocityY[i] +
                      model.velocityZ[i] * model.velocityZ[i];
    if (model.particleEnvironment[i] == 0) {
      EXPECT_DOUBLE_EQ(model.particleMass[i], electronMass);
      EXPECT_DOUBLE_EQ(model.particleCharge[i], -elementaryCharge);
      electronEnergy += 0.5 * electronMass * v2;
    } else {
      EXPECT_DOUBLE_EQ(model.particleMass[i], protonMass);
    }
  }
  for (unsigned j = 0; j < cells; ++j) {
    EXPECT_NEAR(electrons[j], 1e12 * model.cellSize, 1e-9 * 1e12 * model.cellSize);
    EXPECT_NEAR(ions[j], 1e12 * model.cellSize, 1e-9 * 1e12 * model.cellSize);
  }
  EXPECT_NEAR(charge, 0.0, 1e-12 * 1e12 * model.sheathLength * elementaryCharge);
  // The deposited charge is the particles' charge.
  double deposited = 0.0;
  for (double rho : model.gridCharge) deposited += rho * model.cellSize;
  EXPECT_NEAR(deposited, charge, 1e-12 * 1e12 * model.sheathLength * elementaryCharge);
  // Energies of the flux sampler: a mean of 1.489 kT (see the sampler's test).
  const double kT = kelvinPerEv * sheathBoltzmannConstant;
  const double mean = electronEnergy / (cells * 7) / kT;
  EXPECT_NEAR(mean, 1.489, 0.2);
  EXPECT_DOUBLE_EQ(model.electronReferenceTemperature, kT);
  EXPECT_DOUBLE_EQ(model.ionDensity, 1e12);
  EXPECT_DOUBLE_EQ(model.innerStep, 1e-9);
}

TEST(SheathSetup, EachParticleDrawsPositionThenEnergyThenDirection) {
  TestDraws draws;
  TestDraws replay;
  const SheathModel model = SetUpSheath(draws, 40);  // one particle per cell and environment
  // Replay the first electron (cell 0) and the first ion (cell 0) from the same seed.
  const double kTe = 1.0 * kelvinPerEv * sheathBoltzmannConstant;
  const double kTi = 0.1 * kelvinPerEv * sheathBoltzmannConstant;
  auto next = [&](double kT, double mass, unsigned cell) {
    const double x = cell * model.sheathLength / 20 + replay.uniform01(replay.rng) * model.cellSize;
    SheathDraws d = replay.Draws();
    const double energy = SampleFluxEnergy(d) * kT;
    double r[3];
    for (double& c : r) c = replay.uniformSigned(replay.rng);
    const double norm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double speed = std::sqrt(2.0 * energy / mass);  // far below c
    return std::array<double, 4>{x, speed * r[0] / norm, speed * r[1] / norm, speed * r[2] / norm};
  };
  for (unsigned j = 0; j < 20; ++j) {
    const auto e = next(kTe, electronMass, j);
    EXPECT_DOUBLE_EQ(model.position[j], e[0]);
    EXPECT_NEAR(model.velocityX[j], e[1], 1e-5 * std::abs(e[1]) + 1e-9);
    EXPECT_NEAR(model.velocityZ[j], e[3], 1e-5 * std::abs(e[3]) + 1e-9);
  }
  for (unsigned j = 0; j < 20; ++j) {
    const auto ion = next(kTi, protonMass, j);
    EXPECT_DOUBLE_EQ(model.position[20 + j], ion[0]);
    EXPECT_NEAR(model.velocityY[20 + j], ion[2], 1e-5 * std::abs(ion[2]) + 1e-12);
  }
  EXPECT_EQ(replay.rng, draws.rng);
}

TEST(SheathSetup, ABoltzmannModelLoadsNoParticlesButHasItsGrid) {
  TestDraws draws;
  const std::mt19937_64 before = draws.rng;
  const SheathModel model = SetUpSheath(draws, 0);
  EXPECT_FALSE(model.kinetic);
  EXPECT_EQ(model.cellQuota, 0U);
  EXPECT_EQ(model.particleCount, 0U);
  EXPECT_TRUE(model.position.empty());
  EXPECT_EQ(model.gridCharge.size(), 21U);
  EXPECT_GT(model.debyeLength, 7e-3);
  EXPECT_EQ(draws.rng, before);
}

TEST(SheathSetup, RefusesWhatItCannotRunWith) {
  struct Case {
    const char* name;
    SheathModel model;
    const char* message;
  };
  auto with = [](SheathModel m, auto change) {
    change(m);
    return m;
  };
  const Case cases[] = {
      {"no environments", CreatedSheath(400, 20, {}), "no plasma environments for the sheath"},
      {"no environments, Boltzmann", CreatedSheath(0, 20, {}),
       "no plasma environments for the sheath"},
      {"one cell", with(CreatedSheath(400), [](SheathModel& m) { m.lastCell = 0; }),
       "a sheath needs at least 2 cells, not 1"},
      {"normal",
       with(CreatedSheath(400),
            [](SheathModel& m) {
              m.surfaceNormal = {0.0, 1.0};
            }),
       "the face normal needs three components"},
      {"no electrons", CreatedSheath(400, 20, {Population(2, 1e12, 0.1, 1.0)}),
       "a kinetic sheath needs an electron environment (species 1)"},
      {"no ions", CreatedSheath(400, 20, {Population(1, 1e12, 1.0, 1.0)}),
       "a kinetic sheath needs an ion environment (species other than 1)"},
      {"quota 0", CreatedSheath(39, 20),
       "a kinetic sheath of 20 cells and 2 environments needs at least 40 particles, not 39"},
  };
  for (const Case& c : cases) {
    SheathModel model = c.model;
    TestDraws draws;
    std::ostringstream log;
    EXPECT_FALSE(model.Setup(draws.Draws(), 1e-9, log)) << c.name;
    EXPECT_EQ(log.str(), std::string(logFrame) + "\nSheath Model Error: " + c.message + '\n' +
                             std::string(logFrame) + '\n')
        << c.name;
    EXPECT_TRUE(model.position.empty()) << c.name;
  }
}

TEST(SheathSetup, ABoltzmannModelRunsWithIonsFromElsewhere) {
  // Ions from the fluid model leave the sheath's environments without an ion population; the
  // Boltzmann sheath takes its ion density from the bulk values and its grid stays unused.
  TestDraws draws;
  SheathModel model = CreatedSheath(0, 20, {Population(1, 1e12, 1.0, 1.0)});
  std::ostringstream log;
  ASSERT_TRUE(model.Setup(draws.Draws(), 1e-9, log));
  EXPECT_EQ(log.str(), "");
  EXPECT_DOUBLE_EQ(model.debyeLength, 4.0 * model.probeDistance);
  EXPECT_GT(model.electronReferenceTemperature, 0.0);
}

TEST(SheathSetup, TheGlobalFormUsesTheProcessEngineAndTheFirstStepSize) {
  // The process's engine starts from the fixed seed 5489: a model set up through it is the model
  // set up from a fresh engine of that seed.
  sim.rng.seed(5489);
  sim.uniformSigned.param(std::uniform_real_distribution<double>::param_type(-1.0, 1.0));
  sim.scheduleSettings.intervalSizes = {2e-9, 5e-9};
  SheathModel global = CreatedSheath(80);
  ASSERT_TRUE(global.Setup());
  TestDraws draws;
  const SheathModel local = SetUpSheath(draws, 80, 20, 2e-9);
  EXPECT_EQ(global.position, local.position);
  EXPECT_EQ(global.velocityY, local.velocityY);
  EXPECT_EQ(global.innerStep, 2e-9);
  EXPECT_EQ(sim.rng, draws.rng);
}

TEST(SheathSetup, EnvironmentsComeFromTheSheathFileWhenTheParticleModelHasNoIons) {
  ScratchDirectory scratch;
  ScratchDirectory::Write("environmentsS.dat",
                          "PIC Grid 10 10 10\nEnvironments 2 0\n"
                          "Maxwellian electrons\nDensity 1e12\nTemperature 1\nSpecies 1 0 1 1\n"
                          "Maxwellian ions\nDensity 1e12\nTemperature 0.1\nSpecies 2 0 1 1\n");
  const std::vector<PlasmaEnvironment> picElectrons = {Population(1, 5e11, 2.0, 1.0)};
  std::ostringstream log;
  SheathModel model = CreatedSheath(400, 20, {});
  ASSERT_TRUE(model.LoadEnvironments(-1, picElectrons, log));
  EXPECT_TRUE(model.ionSourceFromEnvironments);
  EXPECT_NE(log.str().find("Number of particles: 400"), std::string::npos);
  TestDraws draws;
  ASSERT_TRUE(model.Setup(draws.Draws(), 1e-9, log));
  EXPECT_EQ(model.particleCount, 400U);

  // With an ion environment of its own, the particle model's environments are copied.
  SheathModel copied = CreatedSheath(0, 20, {});
  ASSERT_TRUE(copied.LoadEnvironments(0, picElectrons, log));
  EXPECT_FALSE(copied.ionSourceFromEnvironments);
  ASSERT_EQ(copied.environments.size(), 1U);
  EXPECT_EQ(copied.environments[0].density, 5e11);

  // The method reads the file itself, too.
  SheathModel reread = CreatedSheath(0, 20, {});
  ASSERT_TRUE(reread.ReadSheathEnvironments(log));
  EXPECT_EQ(reread.environments.size(), 2U);
}

TEST(FluxEnergySampler, BoundsAreTheLambertWSolutions) {
  // x exp(-x) = 0.1 / e has the two real roots -W0(-0.1/e) and -W-1(-0.1/e).
  const FluxEnergyBounds bounds = SampleFluxEnergyBounds();
  EXPECT_NEAR(bounds.lower, 0.038221, 5e-7);
  EXPECT_NEAR(bounds.upper, 4.889719, 5e-7);
  for (double x : {bounds.lower, bounds.upper}) {
    EXPECT_NEAR(x * std::exp(-x), 0.1 / eulerNumber, 1e-15);
  }
}

TEST(FluxEnergySampler, StaysWithinItsBoundsInTwoTo102Draws) {
  const FluxEnergyBounds bounds = SampleFluxEnergyBounds();
  TestDraws draws;
  SheathDraws d = draws.Draws();
  double lowest = 10.0;
  double highest = 0.0;
  double sum = 0.0;
  int fewest = 1000;
  int most = 0;
  const int samples = 20000;
  for (int i = 0; i < samples; ++i) {
    double x = 0.0;
    const int taken = DrawsTaken(draws, [&] { x = SampleFluxEnergy(d); });
    ASSERT_GE(taken, 2);
    ASSERT_LE(taken, 102);
    fewest = std::min(fewest, taken);
    most = std::max(most, taken);
    ASSERT_GE(x, bounds.lower);
    ASSERT_LT(x, bounds.upper);
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
    sum += x;
  }
  EXPECT_EQ(fewest, 2);
  EXPECT_GT(most, 5);
  // Both ends are reached. The mean, by quadrature of the distribution (a level uniform between
  // x1 exp(-x1) and 0.99 / e, then x uniform where x exp(-x) is above it), is 1.4890; the
  // standard error of 20000 samples is about 0.007.
  EXPECT_LT(lowest, 0.1);
  EXPECT_GT(highest, 4.5);
  EXPECT_NEAR(sum / samples, 1.4890, 0.03);
}

TEST(SheathDeposition, LinearModeGivesHalfToEachNodeOfTheCell) {
  TestDraws draws;
  SheathModel model = EmptyGrid(draws, 8, 0.125);  // sheathLength 1 m
  struct Case {
    double x;
    unsigned cell;  // 8 for none
  };
  const Case cases[] = {{0.0, 0},   {0.01, 0}, {0.124, 0}, {0.55, 4},
                        {0.999, 7}, {1.0, 8},  {-0.01, 8}, {std::nan(""), 8}};
  for (const Case& c : cases) {
    model.gridCharge.assign(9, 0.0);
    model.DepositCharge(c.x, 3.0);
    for (unsigned node = 0; node < 9; ++node) {
      const bool mine = c.cell < 8 && (node == c.cell || node == c.cell + 1);
      EXPECT_DOUBLE_EQ(model.gridCharge[node], mine ? 3.0 / (2 * 0.125) : 0.0)
          << "x " << c.x << " node " << node;
    }
  }
}

TEST(SheathDeposition, CubicModeConservesCharge) {
  TestDraws draws;
  SheathModel model = EmptyGrid(draws, 8, 0.125);
  model.cubicField = true;
  for (double x : {0.0, 0.03, 0.124, 0.125, 0.47, 0.5, 0.86, 0.875, 0.95, 0.9999}) {
    model.gridCharge.assign(9, 0.0);
    model.DepositCharge(x, 2.0);
    double total = 0.0;
    unsigned touched = 0;
    for (double rho : model.gridCharge) {
      total += rho * 0.125;
      touched += rho != 0.0;
    }
    EXPECT_NEAR(total, 2.0, 1e-12) << x;
    EXPECT_LE(touched, 4U) << x;
    // A particle in the last cell reaches no further than the edge node and no nearer than the
    // cell before.
    if (x >= 0.875) {
      EXPECT_EQ(model.gridCharge[5], 0.0) << x;
    }
  }
}

TEST(SheathParticleArrays, GrowByHalfWhenMoreThanHalfFull) {
  struct Case {
    std::size_t size;
    std::size_t live;
    std::size_t grown;
  };
  const Case cases[] = {{300, 160, 450}, {300, 150, 300}, {300, 151, 450}, {3, 2, 4}};
  for (const Case& c : cases) {
    SheathModel model;
    model.position.assign(c.size, 0.0);
    model.velocityX.assign(c.size, 0.0);
    model.velocityY.assign(c.size, 0.0);
    model.velocityZ.assign(c.size, 0.0);
    model.particleCharge.assign(c.size, 0.0);
    model.particleMass.assign(c.size, 0.0);
    model.particleWeight.assign(c.size, 0.0);
    model.timeFactor.assign(c.size, 1.0);
    model.particleEnvironment.assign(c.size, 1);
    model.GrowParticleArrays(c.live);
    EXPECT_EQ(model.position.size(), c.grown);
    EXPECT_EQ(model.particleEnvironment.size(), c.grown);
    EXPECT_EQ(model.timeFactor.back(), 1.0);
    EXPECT_EQ(model.particleEnvironment.back(), 1);
  }
}

}  // namespace
