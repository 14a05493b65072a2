// Monte-Carlo collisions of particles with background gases and other species, and the volume
// sources that turn the particle rates into particles.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "support/ProcessLayoutScope.h"

namespace {

constexpr double electronVoltJoules = 11604.525 * 1.38e-23;  // the model's eV in joules

void Seed() {
  sim.rng.seed(5489);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  sim.picTempWidth = 0.1;
}

PlasmaEnvironment Environment(int kind, double temperature = 1.0) {
  PlasmaEnvironment e;
  e.species = kind;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = 1e12;
  e.temperature = temperature;
  return e;
}

// One rate of a particle species: threshold [eV], partner code, final states, a cross-section
// that does not depend on energy, and the elastic and momentum bits.
struct Rate {
  double threshold = 0.0;
  int partner = 1000;
  CollisionRateTables::FinalStates slots{};
  double sigma = 1e-18;
  bool elastic = false;
  bool momentum = false;
};

// Electrons (0), ions (1) and a second ion species (2) on a box of six tetrahedra, with a
// background gas 1000 of density 1e20 m^-3, a particle step of 1 s and the given rates.
struct CollisionWorld {
  ModelPtr<picCharge> savedPic;
  ModelPtr<CollisionRateTables> savedRates;
  ProcessLayoutScope layout;

  explicit CollisionWorld(const std::vector<std::vector<Rate>>& rates) {
    Seed();
    LoadGlobalBox(TetBox(1));
    savedPic = std::move(sim.pic);
    savedRates = std::move(sim.rates);
    sim.pic = std::make_unique<picCharge>();
    sim.rates = std::make_unique<CollisionRateTables>();
    picCharge& pic = *sim.pic;
    pic.environments = {Environment(1), Environment(2), Environment(2)};
    pic.ResizeSlots(64);
    pic.dt = 1.0;
    pic.collidingEnvironments.assign(3, true);
    pic.particleCollisions = true;
    sim.picSettings.picIsotropy = -1.0;
    sim.setupSwitches.ecsim = false;
    sim.picSamplerNormalisation = 1.0;
    sim.picSettings.picInjectionNumber = 2;
    const std::size_t E = sim.elements.size();
    for (auto* rows : {&sim.elementMoments.elementDensity, &sim.elementMoments.elementTemperature,
                       &sim.elementMoments.elementMomentumX, &sim.elementMoments.elementMomentumY,
                       &sim.elementMoments.elementMomentumZ}) {
      rows->assign(4, std::vector<double>(E, 0.0));
    }
    CollisionRateTables& t = *sim.rates;
    t.inputs.mesh = &sim;
    t.inputs.environments = &pic.environments;
    t.backgroundDensity = {1e20};
    t.particleThreshold.resize(3);
    t.particlePartner.resize(3);
    t.particleFinalStates.resize(3);
    t.particleCrossSection.resize(3);
    t.particleEnergy.resize(3);
    t.particleElastic.resize(3);
    t.particleMomentumTransfer.resize(3);
    for (std::size_t s = 0; s < rates.size(); ++s) {
      for (const Rate& r : rates[s]) {
        t.particleThreshold[s].push_back(r.threshold);
        t.particlePartner[s].push_back(r.partner);
        t.particleFinalStates[s].push_back(r.slots);
        t.particleCrossSection[s].push_back({r.sigma});
        t.particleEnergy[s].push_back({0.0});
        t.particleElastic[s].push_back(r.elastic);
        t.particleMomentumTransfer[s].push_back(r.momentum);
      }
    }
    t.AllocateRateFields();
  }
  ~CollisionWorld() {
    sim.pic = std::move(savedPic);
    sim.rates = std::move(savedRates);
  }
  CollisionWorld(const CollisionWorld&) = delete;
  CollisionWorld& operator=(const CollisionWorld&) = delete;

  // Appends a particle of species s in element 0 with kinetic energy `electronVolts` along x.
  int Add(int s, double electronVolts, double weight = 1e6) {
    picCharge& pic = *sim.pic;
    const auto i = static_cast<int>(pic.particleCount++);
    const double m = pic.environments[static_cast<std::size_t>(s)].ParticleMass();
    const double speed = std::sqrt(2.0 * electronVolts * elementaryCharge / m);
    pic.alive[i] = 1;
    pic.environmentIndex[i] = s;
    pic.element[i] = 0;
    pic.mass[i] = m;
    pic.weight[i] = weight;
    pic.charge[i] = pic.environments[static_cast<std::size_t>(s)].ParticleCharge() * weight;
    pic.velocityX[i] = speed;
    pic.velocityY[i] = pic.velocityZ[i] = 0.0;
    return i;
  }
  double Speed(int i) const {
    const picCharge& p = *sim.pic;
    return std::sqrt(p.velocityX[i] * p.velocityX[i] + p.velocityY[i] * p.velocityY[i] +
                     p.velocityZ[i] * p.velocityZ[i]);
  }
  // Collides particle i with its own energy and speed.
  void Collide(int i, double electronVolts) {
    sim.rates->CollideParticle(i, sim.pic->environmentIndex[i], 0, electronVolts, Speed(i));
  }
};

bool EngineUnchangedSince(const std::mt19937_64& before) {
  std::mt19937_64 a = before, b = sim.rng;
  return a() == b();
}

}  // namespace

TEST(MonteCarloCollision, ThresholdsDrawsAndInelasticEnergyLoss) {
  // A cross-section of 1e-18 m^2 on 1e20 m^-3 over 1 s: P far above 1, every tried rate fires.
  struct Case {
    const char* name;
    double energy;     // [eV]
    double threshold;  // [eV]
    bool collides;
    bool draws;
  };
  const Case cases[] = {
      {"BelowThresholdDrawsNothing", 4.0, 5.0, false, false},
      {"AtRestNeverCollides", 0.0, 0.0, false, true},
      {"InelasticKeepsSqrtOneMinusQOverC", 20.0, 5.0, true, true},
      {"InelasticAtTheThresholdStopsAtTheFloor", 5.0, 5.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionWorld world({{Rate{.threshold = c.threshold}}});
    const int i = world.Add(0, c.energy);
    const double before = world.Speed(i);
    const double vx = sim.pic->velocityX[i];
    const std::mt19937_64 engine = sim.rng;
    world.Collide(i, c.energy);
    EXPECT_EQ(EngineUnchangedSince(engine), !c.draws);
    if (!c.collides) {
      EXPECT_EQ(sim.pic->velocityX[i], vx);
      continue;
    }
    EXPECT_NEAR(world.Speed(i), std::max(1e-6, std::sqrt(1.0 - c.threshold / c.energy) * before),
                1e-9 * before);
    EXPECT_EQ(sim.pic->alive[i], 1);
  }
}

TEST(MonteCarloCollision, ElasticCollisionsExchangeEnergyAndMomentumWithThePartner) {
  // An electron on the (massless) background gas with momentum transfer keeps its speed and
  // turns: nothing is exchanged.
  {
    CollisionWorld world({{Rate{.elastic = true, .momentum = true}}});
    const int i = world.Add(0, 10.0);
    const double before = world.Speed(i);
    world.Collide(i, 10.0);
    EXPECT_NEAR(world.Speed(i), before, 1e-9 * before);
    EXPECT_NE(sim.pic->velocityX[i], before);
  }
  // An ion on an ion of equal mass at rest, head on: it stops (down to the speed floor), and the
  // partner species, named in a product slot, receives per partner particle and second the
  // momentum per mass the ion's real particles had.
  {
    CollisionRateTables::FinalStates partner{};
    partner[2] = {3, 0};
    CollisionWorld world(
        {{}, {Rate{.partner = 2, .slots = partner, .elastic = true, .momentum = true}}});
    sim.elementMoments.elementDensity[3][0] = 1e20;
    const int i = world.Add(1, 10.0, 1e6);
    const double v = world.Speed(i);
    world.Collide(i, 10.0);
    EXPECT_NEAR(world.Speed(i), 1e-6, 1e-12);
    const double expected = v * 1e6 / sim.GetElementVolume(0) / sim.pic->dt / 1e20;
    EXPECT_NEAR(sim.rates->particleMomentumRate[2][0][0], expected, 1e-9 * expected);
    EXPECT_EQ(sim.rates->particleMomentumRate[2][1][0], 0.0);
  }
  // Energy-only elastic scattering of an ion on a colder or hotter ion partner of equal mass
  // (fE = 1/2): with P >= 1 the whole excess c - Tp goes, so it leaves with the partner's
  // temperature, whichever side is hotter.
  for (const double partnerEv : {2.0, 30.0}) {
    CollisionWorld world({{}, {Rate{.partner = 2, .sigma = 1e-40, .elastic = true}}});
    sim.elementMoments.elementDensity[3][0] = 1e20;
    sim.elementMoments.elementTemperature[3][0] = partnerEv / 6.242e18;
    const int i = world.Add(1, 10.0);
    // P = dt |v| sigma n of about 4e-15: the draw almost never lets it fire; make it certain.
    sim.rates->particleCrossSection[1][0] = {1.0000001 / (world.Speed(i) * 1e20)};
    world.Collide(i, 10.0);
    const double after = 0.5 * protonMass * std::pow(world.Speed(i), 2) / electronVoltJoules;
    const double expected = 10.0 - 0.5 * (10.0 - partnerEv);
    EXPECT_NEAR(after, expected, 1e-6 * expected) << partnerEv;
  }
}

TEST(MonteCarloCollision, ProductsAndLosses) {
  // Count 2 in the electron slot: 4 new electrons, each a quarter of the parent's weight.
  {
    CollisionRateTables::FinalStates slots{};
    slots[0] = {1, 2};
    CollisionWorld world({{Rate{.threshold = 1.0, .slots = slots}}});
    const int i = world.Add(0, 20.0, 8e6);
    sim.pic->inverseGamma[i] = 0.5;
    world.Collide(i, 20.0);
    ASSERT_EQ(sim.pic->particleCount, 5u);
    for (std::size_t j = 1; j < 5; ++j) {
      EXPECT_EQ(sim.pic->environmentIndex[j], 0);
      EXPECT_DOUBLE_EQ(sim.pic->weight[j], 8e6 * 0.5 / 4.0);
      EXPECT_DOUBLE_EQ(sim.pic->charge[j], -elementaryCharge * 8e6 * 0.5 / 4.0);
    }
  }
  // A negative count on the colliding species removes it; on another species it is a loss rate.
  {
    CollisionRateTables::FinalStates slots{};
    slots[0] = {1, -1};
    slots[2] = {2, -1};
    CollisionWorld world({{Rate{.threshold = 1.0, .slots = slots}}});
    const int i = world.Add(0, 20.0, 1e6);
    world.Collide(i, 20.0);
    EXPECT_EQ(sim.pic->alive[i], 0);
    EXPECT_EQ(sim.pic->particleCount, 1u);
    EXPECT_DOUBLE_EQ(sim.rates->particleProductionRate[1][0],
                     -1e6 / sim.GetElementVolume(0) / sim.pic->dt);
  }
  // Products are visited in the same pass: electrons make two ions, which are removed at once.
  {
    CollisionRateTables::FinalStates ionize{}, vanish{};
    ionize[2] = {2, 1};
    vanish[2] = {2, -1};
    CollisionWorld world(
        {{Rate{.threshold = 1.0, .slots = ionize}}, {Rate{.threshold = 0.0, .slots = vanish}}});
    sim.pic->environments[1].temperature = 1e4;  // products well above any threshold
    world.Add(0, 20.0);
    sim.pic->ApplyCollisions();
    ASSERT_EQ(sim.pic->particleCount, 3u);
    EXPECT_EQ(sim.pic->alive[0], 1);
    EXPECT_EQ(sim.pic->alive[1], 0);
    EXPECT_EQ(sim.pic->alive[2], 0);
  }
}

TEST(VolumeSources, CreationLossAndEnergyRatesActOnTheElementsParticles) {
  enum class Source { creation, loss, energy };
  struct Case {
    const char* name;
    int particles;    // electrons in element 0
    double relative;  // planned change over the element density (or energy)
    bool importRates;
    int code;           // the body's code for electrons
    int created;        // new particles expected
    double keptWeight;  // share of each old particle's weight that stays
    Source source = Source::creation;
  };
  const Case cases[] = {
      {"ThreeParticlesTripledMakeSix", 3, 2.0, true, 1, 6, 1.0},
      {"AnEmptyElementGetsAPair", 0, 0.5, true, 1, 2, 1.0},
      {"ManyParticlesCapNothingBelowTheirNumber", 40, 0.5, true, 1, 20, 1.0},
      {"ATinyIncreaseCreatesNothing", 3, 1e-7, true, 1, 0, 1.0},
      {"ALossBeyondTheDensityKeepsOnePercent", 4, -3.0, true, 1, 0, 0.01, Source::loss},
      {"AHalfLossHalvesTheWeights", 4, -0.5, true, 1, 0, 0.5, Source::loss},
      {"WithoutImportedRatesNothing", 3, 2.0, false, 1, 0, 1.0},
      {"ABlockedBodyGetsNothing", 3, 2.0, true, -9999, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionWorld world(std::vector<std::vector<Rate>>{});
    for (auto& e : sim.elements) e.back() = 0;
    sim.picSettings.picBodyCodes = {{c.code, 1, 1}};
    sim.fluidSettings.importRates = c.importRates;
    picCharge& pic = *sim.pic;
    pic.elementParticles.assign(3, std::vector<ElementSlots>(sim.elements.size()));
    for (int k = 0; k < c.particles; ++k) {
      pic.elementParticles[0][0].insert(static_cast<ParticleIndex>(world.Add(0, 5.0, 1e6)));
    }
    const double V = sim.GetElementVolume(0);
    const double density = c.particles * 1e6 / V;
    sim.elementMoments.elementDensity[1][0] = density > 0.0 ? density : 0.0;
    const double x = 1e-9;
    const double planned = c.relative * (density > 0.0 ? density : 1e12);
    sim.rates->particleProductionRate[0][0] = planned / x;
    pic.AddVolumeSources(x);
    ASSERT_EQ(pic.particleCount, static_cast<std::size_t>(c.particles + c.created));
    for (int k = 0; k < c.particles; ++k) {
      EXPECT_NEAR(pic.weight[k], 1e6 * c.keptWeight, 1e-6);
      EXPECT_NEAR(pic.charge[k] / pic.weight[k], -elementaryCharge, 1e-30);
    }
    double added = 0.0;
    for (int k = c.particles; k < c.particles + c.created; ++k) added += pic.weight[k];
    if (c.created > 0) {
      EXPECT_NEAR(added, planned * V, 1e-9 * planned * V);
    }
    sim.fluidSettings.importRates = false;
  }
  // Per-element mode: an energy rate that takes 19 % of the element's kinetic energy slows every
  // particle there to 0.9 of its speed, whatever direction it is given.
  CollisionWorld world(std::vector<std::vector<Rate>>{});
  for (auto& e : sim.elements) e.back() = 0;
  sim.picSettings.picBodyCodes = {{1, 1, 1}};
  sim.fluidSettings.importRates = true;
  picCharge& pic = *sim.pic;
  pic.particleCollisions = false;
  pic.elementParticles.assign(3, std::vector<ElementSlots>(sim.elements.size()));
  double energy = 0.0;
  std::vector<double> speeds;
  for (const double eV : {2.0, 5.0, 9.0}) {
    const int i = world.Add(0, eV, 1e6);
    pic.elementParticles[0][0].insert(static_cast<ParticleIndex>(i));
    energy += eV * elementaryCharge * 1e6;
    speeds.push_back(world.Speed(i));
  }
  sim.picArrays.elementEnergy.assign(2, std::vector<double>(sim.elements.size(), 0.0));
  sim.picArrays.elementEnergy[1][0] = energy;
  const double x = 1e-9;
  sim.rates->particleEnergyRate[0][0] = -0.19 * energy / (sim.GetElementVolume(0) * x * 1.6022e-19);
  pic.AddVolumeSources(x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(world.Speed(i), 0.9 * speeds[i], 1e-9 * speeds[i]);
  EXPECT_NEAR(pic.fluidRateEnergy, -0.19 * energy, 1e-9 * energy);
  sim.fluidSettings.importRates = false;
}
