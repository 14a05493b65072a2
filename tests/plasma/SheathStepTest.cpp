// Sheath model step: the push with absorption and escape, motion in a retarding field, the bulk
// injection and wall sources, population control, the sub-step loop and a few whole steps of a
// kinetic sheath.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "SheathFixtures.h"

namespace {

TEST(SheathPush, TheWallAbsorbsAndTheBulkEdgeReleases) {
  // No field: a particle moves v dt. Ending exactly at the wall absorbs it, exactly at the bulk
  // edge lets it escape with its speed, weight and environment.
  TestDraws draws;
  struct Case {
    double v;  // [m/s] from x = 0.5 m, over 1 s
    bool kept;
    bool escaped;
  };
  const Case cases[] = {{-0.5, false, false},  {-0.6, false, false}, {-0.4999, true, false},
                        {0.4999, true, false}, {0.5, false, true},   {2.0, false, true}};
  for (const Case& c : cases) {
    SheathModel model = EmptyGrid(draws, 8, 0.125);
    PlaceParticle(model, 0.5, c.v, -elementaryCharge, electronMass, 7.0, 0, 3.0, 4.0);
    model.PushParticles(1.0);
    EXPECT_EQ(model.particleCount, c.kept ? 1U : 0U) << c.v;
    ASSERT_EQ(model.escapedWeight.size(), c.escaped ? 1U : 0U) << c.v;
    if (c.escaped) {
      EXPECT_EQ(model.escapedWeight[0], 7.0);
      EXPECT_EQ(model.escapedEnvironment[0], 0);
      EXPECT_DOUBLE_EQ(model.escapedSpeed[0], std::sqrt(c.v * c.v + 25.0));
      EXPECT_DOUBLE_EQ(model.escapedPosition[0], 0.5 + c.v);
      EXPECT_EQ(model.escapedMass[0], electronMass);
    }
    if (c.kept) {
      // Its charge is on the grid and its density in its cell.
      const unsigned cell = c.v < 0 ? 0 : 7;
      EXPECT_DOUBLE_EQ(model.electronDensityGrid[cell], 7.0 / 0.125);
      EXPECT_DOUBLE_EQ(model.gridCharge[cell], -7.0 * elementaryCharge / 0.25);
    }
  }
}

TEST(SheathPush, EdgeMomentumIsInTheMeshFrame) {
  // The fixture's face normal is +y: motion away from the wall along the sheath axis is +y in the
  // mesh, and the sheath's y axis turns onto -x. The sums carry no particle weight.
  TestDraws draws;
  SheathModel model = EmptyGrid(draws, 8, 0.125);
  PlaceParticle(model, 0.9, 2.0, elementaryCharge, protonMass, 5.0, 1, 3.0, 0.0);
  PlaceParticle(model, 0.9, -1.0, -elementaryCharge, electronMass, 5.0, 0, 0.0, 4.0);
  PlaceParticle(model, 0.5, 9.0, elementaryCharge, protonMass, 5.0, 1);  // not in the last cell
  model.PushParticles(1e-6);
  ASSERT_EQ(model.particleCount, 3U);
  const double e[6] = {0.0,
                       -electronMass * 1.0 / 0.125,
                       electronMass * 4.0 / 0.125,
                       -protonMass * 3.0 / 0.125,
                       protonMass * 2.0 / 0.125,
                       0.0};
  for (int a = 0; a < 6; ++a) {
    EXPECT_NEAR(model.edgeMomentum[a], e[a], 1e-9 * protonMass * 3.0 / 0.125) << a;
  }
}

TEST(SheathPush, AWallDensitySourceRemovesItsParticlesFromTheFirstCell) {
  TestDraws draws;
  for (double v : {-0.4, -0.3}) {  // ends in cell 0, then in cell 1
    SheathModel model = EmptyGrid(draws, 8, 0.125);
    model.densitySourceFlags[1] = true;
    PlaceParticle(model, 0.5, v, elementaryCharge, protonMass, 1.0, 1);
    PlaceParticle(model, 0.5, v, -elementaryCharge, electronMass, 1.0, 0);
    model.PushParticles(1.0);
    ASSERT_EQ(model.particleCount, v < -0.35 ? 1U : 2U) << v;
    EXPECT_EQ(model.particleEnvironment[0], 0);
    if (model.particleCount == 2) {
      EXPECT_EQ(model.particleEnvironment[1], 1);
    }
  }
}

TEST(SheathPush, AnElectronTurnsInARetardingFieldAndLeavesWithItsEnergyRestored) {
  // A wall 5 V below the bulk across 1 cm: a uniform field that pushes electrons back to the
  // bulk. An electron entering at the edge with 1 eV gets 1/5 of the way in, turns, and leaves at
  // the bulk edge with the speed it came in with (energy is conserved in a static field).
  TestDraws draws;
  const unsigned cells = 20;
  const double length = 1e-2;
  SheathModel model = EmptyGrid(draws, cells, length / cells);
  model.surfacePotential = -5.0;
  model.bulkPotential = 0.0;
  model.SolvePotential();
  model.ComputeField();
  const double v0 = std::sqrt(2.0 * elementaryCharge / electronMass);  // 1 eV
  const double x0 = length - 1e-7;
  PlaceParticle(model, x0, -v0, -elementaryCharge, electronMass, 11.0, 0);
  double deepest = x0;
  int steps = 0;
  const double dt = 2e-12;  // the turn takes about 13 ns
  while (model.escapedWeight.empty() && steps < 100000) {
    model.PushParticles(dt);
    if (model.particleCount == 1) deepest = std::min(deepest, model.position[0]);
    ++steps;
  }
  ASSERT_EQ(model.escapedWeight.size(), 1U);
  const double entry = 1.0 + 5.0 * (1.0 - x0 / length);  // [eV] at the edge, relative to x0
  const double vExit = std::sqrt(2.0 * entry * elementaryCharge / electronMass);
  EXPECT_NEAR(model.escapedSpeed[0], vExit, 5e-3 * vExit);
  EXPECT_NEAR(deepest, length * (1.0 - 1.0 / 5.0), 5e-3 * length);
  // Flight time 2 v0 / a with a = e E / m.
  const double a = elementaryCharge * 5.0 / length / electronMass;
  EXPECT_NEAR(steps * dt, 2.0 * v0 / a, 1e-2 * 2.0 * v0 / a);
}

TEST(SheathPush, NoParticleOutrunsTheLargestSurfacePotential) {
  TestDraws draws;
  SheathModel model = EmptyGrid(draws, 8, 0.125);
  model.maxSurfacePotential = 20.0;
  const double vmax = std::sqrt(2.0 * 20.0 / (protonMass * sheathEvPerJoule));
  PlaceParticle(model, 0.5, -3.0 * vmax, elementaryCharge, protonMass, 1.0, 1);
  model.PushParticles(1e-12);
  ASSERT_EQ(model.particleCount, 1U);
  EXPECT_NEAR(model.velocityX[0], -vmax, 1e-12 * vmax);
  EXPECT_NEAR(model.position[0], 0.5 - vmax * 1e-12, 1e-15);
}

TEST(SheathInjection, RefillsTheLastCellAndSourcesTheFirst) {
  TestDraws draws;
  SheathModel model = SetUpSheath(draws, 40 * 3);  // quota 3
  model.electronDensity = 2e12;
  model.ionDensity = 1e12;
  model.electronTemperature = model.electronReferenceTemperature;
  model.ionTemperature = model.ionReferenceTemperature;
  model.densitySourceFlags[0] = true;
  model.sourceDensity[0] = 5e11;
  model.sourceVelocityX[0] = 1e5;
  model.sourceVelocityY[0] = 0.0;
  model.sourceVelocityZ[0] = 0.0;
  model.nextParticles.cellLists.assign(2, std::vector<std::vector<int>>(20));
  double bound = 0.0;
  const double dt = 1e-9;
  model.RefillCells(dt, bound);
  model.CreateSourceParticles(bound);
  const SheathRecombinationBuffer& b = model.nextParticles;
  const double dx = model.cellSize;
  const double L = model.sheathLength;
  // Bulk electrons and ions cross the bulk edge towards the wall, each carrying a third of the
  // one-sided flux of its bulk density over the step, and get as far as their speed takes them.
  const struct {
    int environment;
    double density, temperature, mass;
  } kinds[] = {{0, 2e12, model.electronTemperature, electronMass},
               {1, 1e12, model.ionTemperature, protonMass}};
  for (const auto& kind : kinds) {
    const double flux = kind.density * std::sqrt(kind.temperature / (2.0 * piValue * kind.mass));
    int count = 0;
    for (unsigned j = 0; j < 20; ++j) {
      for (int index : b.cellLists[kind.environment][j]) {
        if (j == 0 && kind.environment == 0 && b.bufferVelocityX[index] > 0.0) continue;
        ++count;
        const double x = b.bufferPosition[index];
        EXPECT_LT(b.bufferVelocityX[index], 0.0);
        EXPECT_LE(x, L);
        EXPECT_GE(x, L + b.bufferVelocityX[index] * dt * (1.0 + 1e-12));
        EXPECT_EQ(j, std::min(19u, static_cast<unsigned>(std::floor(x / dx))));
        EXPECT_NEAR(b.bufferWeight[index], flux * dt / 3, 1e-9 * flux * dt);
      }
    }
    EXPECT_EQ(count, 3) << kind.environment;
  }
  // The electron density source: its fixed velocity, in the first cell.
  ASSERT_EQ(b.cellLists[0][0].size(), 3U);
  for (int index : b.cellLists[0][0]) {
    EXPECT_GE(b.bufferPosition[index], 0.0);
    EXPECT_LT(b.bufferPosition[index], dx);
    EXPECT_EQ(b.bufferVelocityX[index], 1e5);
    EXPECT_NEAR(b.bufferWeight[index], 5e11 * dx / 3, 1e-6 * 5e11 * dx);
  }
  EXPECT_GE(bound, 1e5);  // the fastest x speed so far
}

TEST(SheathInjection, IonsOfTheSheathsOwnEnvironmentsEnterOnceAsTheBulkFlux) {
  // Whether the ions come from the particle model's environments or from environmentsS.dat, one
  // sub-step lets in the one-sided flux of the bulk ions through the bulk edge, all of it moving
  // towards the wall, and nothing more: a sheath in equilibrium with its bulk takes in what it
  // gives back.
  for (const bool ownEnvironments : {false, true}) {
    SCOPED_TRACE(ownEnvironments ? "environmentsS.dat" : "particle model's environments");
    TestDraws draws;
    SheathModel model = SetUpSheath(draws, 40 * 3);  // quota 3
    model.ionSourceFromEnvironments = ownEnvironments;
    model.electronDensity = model.ionDensity = 1e12;
    model.electronTemperature = model.electronReferenceTemperature;
    model.ionTemperature = model.ionReferenceTemperature;
    model.nextParticles.cellLists.assign(2, std::vector<std::vector<int>>(20));
    double bound = 0.0;
    const double dt = 1e-9;
    model.RefillCells(dt, bound);
    model.CreateSourceParticles(bound);
    const SheathRecombinationBuffer& b = model.nextParticles;
    const double flux = 1e12 * std::sqrt(model.ionTemperature / (2.0 * piValue * protonMass));
    double inflow = 0.0;
    for (const auto& cell : b.cellLists[1]) {
      for (int index : cell) {
        EXPECT_LT(b.bufferVelocityX[index], 0.0);
        inflow += b.bufferWeight[index] * b.bufferTimeFactor[index];
      }
    }
    EXPECT_NEAR(inflow, flux * dt, 1e-9 * flux * dt);
  }
}

TEST(SheathInjection, ALimitedSpeedKeepsTheFlux) {
  // A particle faster than one cell per inner step moves only that fraction of the step, and its
  // weight grows by the inverse, so weight times time factor, the flux it carries, is unchanged.
  TestDraws draws;
  SheathModel model = SetUpSheath(draws, 40 * 5);
  model.limitSpeed = true;
  model.electronDensity = model.ionDensity = 1e12;
  model.electronTemperature = model.electronReferenceTemperature;
  model.ionTemperature = model.ionReferenceTemperature;
  model.nextParticles.cellLists.assign(2, std::vector<std::vector<int>>(20));
  const double bound = model.cellSize / 1e-8;
  double speedBound = bound;
  model.RefillCells(1e-8, speedBound);
  EXPECT_EQ(speedBound, bound);
  const SheathRecombinationBuffer& b = model.nextParticles;
  int limited = 0;
  for (std::size_t i = 0; i < b.Size(); ++i) {
    const double vx = std::abs(b.bufferVelocityX[i]);
    const double base = i < 5 ? model.electronWeight : model.ionWeight;
    EXPECT_NEAR(b.bufferWeight[i] * b.bufferTimeFactor[i], base, 1e-12 * base);
    if (vx > bound) {
      EXPECT_NEAR(b.bufferTimeFactor[i], bound / vx, 1e-12);
      ++limited;
    } else {
      EXPECT_EQ(b.bufferTimeFactor[i], 1.0);
    }
  }
  EXPECT_GT(limited, 0);  // 1 eV electrons outrun a 1.9 mm cell in 10 ns
}

TEST(SheathInjection, WallEmissionStartsInTheFirstCell) {
  struct Case {
    bool thermionic;
    bool field;
    double weight;
  };
  for (const Case& c : {Case{true, false, 7.0}, Case{false, true, 11.0}}) {
    TestDraws draws;
    SheathModel model = SetUpSheath(draws, 40);  // quota 1
    model.thermionicFlags[0] = c.thermionic;
    model.thermionicAmount = 7.0;
    model.fieldEmissionFlags[0] = c.field;
    model.fieldEmissionAmount = 11.0;
    model.thermionicFlags[1] = true;  // ions emit nothing
    model.nextParticles.cellLists.assign(2, std::vector<std::vector<int>>(20));
    double bound = 0.0;
    model.CreateSourceParticles(bound);
    const SheathRecombinationBuffer& b = model.nextParticles;
    ASSERT_EQ(b.Size(), 1U);
    ASSERT_EQ(b.cellLists[0][0].size(), 1U);
    EXPECT_EQ(b.bufferWeight[0], c.weight);
    EXPECT_EQ(b.bufferCharge[0], -elementaryCharge);
    EXPECT_LT(b.bufferPosition[0], model.cellSize);
  }
}

// A cell of one environment in the buffer, for population control.
SheathModel BufferedCell(TestDraws& draws, unsigned quota, const std::vector<double>& weights,
                         unsigned cell = 3) {
  SheathModel model = EmptyGrid(draws, 8, 0.125);
  model.cellQuota = quota;
  model.nextParticles.cellLists.assign(2, std::vector<std::vector<int>>(8));
  std::mt19937_64 rng(11);
  std::normal_distribution<double> v(0.0, 1e5);
  for (double w : weights) {
    model.nextParticles.Add(0, cell, (cell + 0.5) * 0.125, v(rng), v(rng), v(rng),
                            -elementaryCharge, w, 1.0);
  }
  return model;
}

struct Totals {
  double weight = 0.0;
  double momentum[3] = {0.0, 0.0, 0.0};
  double energy = 0.0;
};

Totals ArrayTotals(const SheathModel& m) {
  Totals t;
  for (unsigned i = 0; i < m.particleCount; ++i) {
    const double w = m.particleWeight[i];
    t.weight += w;
    t.momentum[0] += w * m.particleMass[i] * m.velocityX[i];
    t.momentum[1] += w * m.particleMass[i] * m.velocityY[i];
    t.momentum[2] += w * m.particleMass[i] * m.velocityZ[i];
    t.energy += 0.5 * w * m.particleMass[i] *
                (m.velocityX[i] * m.velocityX[i] + m.velocityY[i] * m.velocityY[i] +
                 m.velocityZ[i] * m.velocityZ[i]);
  }
  return t;
}

TEST(SheathPopulationControl, MergesKeepWeightMomentumAndEnergy) {
  // 2q + 2 particles: two merge rounds of the three lightest leave 2q, with the cell's weight,
  // momentum and (below relativistic corrections of (v/c)^2 ~ 1e-7) kinetic energy.
  TestDraws draws;
  const unsigned q = 4;
  const std::vector<double> weights = {5.0, 1.0, 3.0, 1.0, 8.0, 2.0, 9.0, 4.0, 6.0, 7.0};
  SheathModel model = BufferedCell(draws, q, weights);
  model.recombine = false;
  model.RecombineParticles();
  const Totals before = ArrayTotals(model);
  EXPECT_EQ(model.particleCount, 10U);  // without recombine every particle is copied
  model.recombine = true;
  model.RecombineParticles();
  ASSERT_EQ(model.particleCount, 2 * q);
  const Totals after = ArrayTotals(model);
  EXPECT_NEAR(after.weight, before.weight, 1e-12 * before.weight);
  const double momentumScale = before.weight * electronMass * 1e5;
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(after.momentum[a], before.momentum[a], 1e-6 * momentumScale);
  }
  EXPECT_NEAR(after.energy, before.energy, 1e-6 * before.energy);
  // The heavier particles are untouched; all stay in their cell.
  for (unsigned i = 0; i < model.particleCount; ++i) {
    EXPECT_GE(model.position[i], 3 * 0.125);
    EXPECT_LT(model.position[i], 4 * 0.125);
    EXPECT_EQ(model.particleMass[i], electronMass);
    EXPECT_EQ(model.particleEnvironment[i], 0);
  }
  std::vector<double> kept(model.particleWeight.begin(),
                           model.particleWeight.begin() + model.particleCount);
  for (double w : {4.0, 5.0, 6.0, 7.0, 8.0, 9.0}) {
    EXPECT_EQ(std::count(kept.begin(), kept.end(), w), 1) << w;
  }
}

TEST(SheathPopulationControl, SplitsHalveTheHeaviestWeights) {
  struct Case {
    std::vector<double> weights;
    unsigned quota;
    std::vector<double> expected;  // sorted
  };
  const Case cases[] = {
      {{6.0}, 4, {3.0, 3.0}},                           // only what is there splits
      {{1.0, 4.0, 2.0}, 4, {1.0, 2.0, 2.0, 2.0}},       // one split, the heaviest
      {{1.0, 4.0}, 4, {0.5, 0.5, 2.0, 2.0}},            // both split once
      {{1.0, 2.0, 3.0, 4.0}, 4, {1.0, 2.0, 3.0, 4.0}},  // at quota: copied
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    TestDraws draws;
    SheathModel model = BufferedCell(draws, cases[c].quota, cases[c].weights);
    const Totals before = [&] {
      SheathModel copy = model;
      copy.RecombineParticles();
      return ArrayTotals(copy);
    }();
    model.recombine = true;
    model.RecombineParticles();
    std::vector<double> weights(model.particleWeight.begin(),
                                model.particleWeight.begin() + model.particleCount);
    std::sort(weights.begin(), weights.end());
    EXPECT_EQ(weights, cases[c].expected) << c;
    const Totals after = ArrayTotals(model);
    EXPECT_NEAR(after.weight, before.weight, 1e-12) << c;
    EXPECT_NEAR(after.energy, before.energy, 1e-9 * before.energy) << c;
  }
}

TEST(SheathPopulationControl, MergesOnlyWhenTheBufferHoldsMoreThanTwiceTheTarget) {
  // Three resting electrons in cell 3 and, per push, one bulk electron and one bulk ion in the last
  // cell: five particles, so a target of 2 merges the three into two and a target of 3 keeps all.
  struct Case {
    unsigned target;
    unsigned survivors;
  };
  for (const Case& c : {Case{2, 4}, Case{3, 5}}) {
    TestDraws draws;
    SheathModel model = EmptyGrid(draws, 8, 0.125);
    model.cellQuota = 1;
    model.targetCount = c.target;
    for (double w : {1.0, 2.0, 3.0}) {
      PlaceParticle(model, 0.4, 0.0, -elementaryCharge, electronMass, w, 0);
    }
    model.PushParticles(1e-12);
    EXPECT_EQ(model.particleCount, c.survivors) << c.target;
    EXPECT_FALSE(model.recombine);
    double cellWeight = 0.0;
    for (unsigned i = 0; i < model.particleCount; ++i) {
      if (model.position[i] < 0.5) cellWeight += model.particleWeight[i];
    }
    EXPECT_DOUBLE_EQ(cellWeight, 6.0) << c.target;
  }
}

TEST(SheathPopulationControl, WithoutRecombineEveryParticleSurvives) {
  TestDraws draws;
  SheathModel model = BufferedCell(draws, 2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0});
  model.nextParticles.Add(0, 0, 0.01, 0.0, 0.0, 0.0, -elementaryCharge, 9.0, 1.0);
  model.nextParticles.Add(1, 7, 0.99, 0.0, 0.0, 0.0, elementaryCharge, 9.0, 1.0);
  model.RecombineParticles();
  EXPECT_EQ(model.particleCount, 9U);
  // Cell-major, environment-minor order.
  EXPECT_EQ(model.position[0], 0.01);
  EXPECT_EQ(model.position[8], 0.99);
  EXPECT_EQ(model.particleMass[8], protonMass);
}

TEST(SheathAdvance, SubStepsFollowTheOuterStep) {
  // Without the adaptive step a particle step is one sub-step of the outer step: solve, field,
  // rescale and push.
  TestDraws draws;
  TestDraws manualDraws;
  SheathModel model = SetUpSheath(draws, 40);
  SheathModel manual = SetUpSheath(manualDraws, 40);
  for (SheathModel* m : {&model, &manual}) {
    m->outerStep = 1e-9;
    m->surfacePotential = -2.0;
    m->electronDensity = m->ionDensity = 1e12;
    m->electronTemperature = m->electronReferenceTemperature;
    m->ionTemperature = m->ionReferenceTemperature;
  }
  model.Advance();
  manual.innerStep = 1e-9;
  manual.SolvePotential();
  manual.ComputeField();
  manual.RescaleGrid();
  manual.PushParticles(1e-9);
  EXPECT_EQ(model.position, manual.position);
  EXPECT_EQ(model.escapedSpeed, manual.escapedSpeed);
  EXPECT_EQ(model.innerStep, 1e-9);
  EXPECT_EQ(draws.rng, manualDraws.rng);

  // A step of 0, a negative, undefined or infinite step makes none.
  for (double outer : {0.0, -1e-9, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SheathModel idle = SetUpSheath(draws, 40);
    const std::mt19937_64 before = draws.rng;
    const std::vector<double> positions = idle.position;
    idle.outerStep = outer;
    idle.Advance();
    EXPECT_EQ(draws.rng, before) << outer;
    EXPECT_EQ(idle.position, positions) << outer;
  }

  // The adaptive step with nothing moving keeps its inner step, and the loop still ends.
  SheathModel adaptive = SetUpSheath(draws, 40, 20, 1e-15);
  adaptive.adaptiveStep = true;
  adaptive.cellQuota = 0;  // nothing injected
  adaptive.particleCount = 0;
  adaptive.outerStep = 1.0;
  adaptive.Advance();
  EXPECT_EQ(adaptive.innerStep, 1e-15);

  // A Boltzmann model solves once and draws nothing.
  SheathModel boltzmann = SetUpSheath(draws, 0);
  const std::mt19937_64 before = draws.rng;
  boltzmann.outerStep = 1e-9;
  boltzmann.surfacePotential = -40.0;
  boltzmann.Advance();
  EXPECT_EQ(draws.rng, before);
  EXPECT_EQ(boltzmann.maxSurfacePotential, 40.0);
  EXPECT_FALSE(boltzmann.firstStep);
}

// A kinetic hydrogen sheath in front of a wall 3 V below the bulk, advanced `steps` particle
// steps of 2 ns.
SheathModel RunKineticSheath(TestDraws& draws, int steps) {
  SheathModel model = SetUpSheath(draws, 2 * 20 * 20, 20, 2e-9);
  for (int s = 0; s < steps; ++s) {
    model.outerStep = 2e-9;
    model.surfacePotential = -3.0;
    model.bulkPotential = 0.0;
    model.electronDensity = 1e12;
    model.ionDensity = 1e12;
    model.electronTemperature = model.electronReferenceTemperature;
    model.ionTemperature = model.ionReferenceTemperature;
    model.ionMass = protonMass;
    model.Advance();
  }
  return model;
}

TEST(KineticSheath, TheSameSeedRepeatsARun) {
  TestDraws first;
  TestDraws second;
  const SheathModel a = RunKineticSheath(first, 4);
  const SheathModel b = RunKineticSheath(second, 4);
  EXPECT_EQ(a.particleCount, b.particleCount);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.velocityZ, b.velocityZ);
  EXPECT_EQ(a.particleWeight, b.particleWeight);
  EXPECT_EQ(a.escapedSpeed, b.escapedSpeed);
  EXPECT_EQ(a.nodePotential, b.nodePotential);
  EXPECT_EQ(first.rng, second.rng);
}

TEST(KineticSheath, StaysAPlasmaOfTheBulkDensityOverItsFirstSteps) {
  // The first sub-step finds no densities from a push yet: the grid keeps its set-up size, and the
  // particles injected at the bulk edge carry the bulk density of that grid. (Rescaled to 5e12 m
  // instead, the grid would have the injection create particles some 1e14 times too heavy, which
  // flood the sheath once it shrinks back and leave at the bulk edge.) After that the sheath
  // narrows as the ions injected every step gather near the bulk edge.
  TestDraws draws;
  const SheathModel start = SetUpSheath(draws, 2 * 20 * 20, 20, 2e-9);
  const double setUpWeight = std::max(start.electronWeight, start.ionWeight);
  TestDraws again;
  const SheathModel model = RunKineticSheath(again, 6);
  EXPECT_GT(model.sheathLength, 0.1 * start.sheathLength);
  EXPECT_LT(model.sheathLength, 2.0 * start.sheathLength);
  for (unsigned i = 0; i < model.particleCount; ++i) {
    ASSERT_LE(model.particleWeight[i], 2.0 * setUpWeight) << i;
  }
  ASSERT_FALSE(model.escapedWeight.empty());
  for (double w : model.escapedWeight) ASSERT_LE(w, 2.0 * setUpWeight);
  // The potential one probe distance out lies between the wall and the bulk.
  EXPECT_GE(model.nodePotential, -3.0);
  EXPECT_LE(model.nodePotential, 0.0);
}

}  // namespace
