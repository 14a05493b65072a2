// Population control: merges and splits of the refresh with what they conserve, compaction, the
// defined slot order, the refill from element moments and the re-injection element lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

void Seed(unsigned long long seed = 5489) {
  sim.rng.seed(seed);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  sim.picTempWidth = 0.1;
  sim.picSettings.picRecombination = true;
  sim.picSamplerNormalisation = 1.0;
}

double Norm(const Point3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

PlasmaEnvironment Electrons(double density = 1e12, double temperature = 2.0) {
  PlasmaEnvironment e;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = density;
  e.temperature = temperature;
  return e;
}

// One electron environment over a cube of six tetrahedra, all on this process, target t.
std::unique_ptr<picCharge> Model(int target) {
  LoadGlobalBox(TetBox(1, 1e-3));
  sim.picSettings.picBodyCodes = {{1}};
  auto pic = std::make_unique<picCharge>();
  pic->environments = {Electrons()};
  pic->elementTarget = {target};
  pic->targetParticles = 1e6;
  pic->elementParticles.assign(1, std::vector<ElementSlots>(6));
  pic->ResizeSlots(64);
  return pic;
}

// Appends a live electron in `element` with weight w and velocity v.
std::size_t Add(picCharge& pic, int element, double w, const Point3& v) {
  const std::size_t i = pic.particleCount++;
  pic.alive[i] = 1;
  pic.element[i] = element;
  pic.environmentIndex[i] = 0;
  pic.weight[i] = w;
  pic.mass[i] = electronMass;
  pic.charge[i] = -elementaryCharge * w;
  pic.velocityX[i] = v[0];
  pic.velocityY[i] = v[1];
  pic.velocityZ[i] = v[2];
  const Point3 c = sim.ElementCentroid(element);
  pic.positionX[i] = c[0] + 1e-6 * static_cast<double>(i);
  pic.positionY[i] = c[1];
  pic.positionZ[i] = c[2];
  pic.pendingNormalize[i] = 0;
  return i;
}

struct Totals {
  std::size_t count = 0;
  double weight = 0.0;
  Point3 momentum{};
  double energy = 0.0;
  double charge = 0.0;
};

Totals TotalsOf(const picCharge& pic, int element) {
  Totals t;
  for (std::size_t i = 0; i < pic.particleCount; ++i) {
    if (pic.alive[i] == 0 || pic.element[i] != element) continue;
    const Point3 v{pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]};
    ++t.count;
    t.weight += pic.weight[i];
    t.charge += pic.charge[i];
    for (int k = 0; k < 3; ++k) t.momentum[k] += pic.weight[i] * pic.mass[i] * v[k];
    t.energy += 0.5 * pic.weight[i] * pic.mass[i] * Norm(v) * Norm(v);
  }
  return t;
}

Point3 RandomVelocity(std::mt19937_64& g, double scale) {
  std::normal_distribution<double> n(0.0, scale);
  return {n(g) + 0.3 * scale, n(g), n(g) - 0.1 * scale};
}

TEST(PopulationRefresh, CountsFollowTheTarget) {
  ProcessLayoutScope layout;
  struct Case {
    int particles;
    std::size_t after;
  };
  // Target 4: above 8 merged down to 8, below 4 the heaviest split, in between kept.
  for (const Case c : {Case{9, 8}, Case{12, 8}, Case{8, 8}, Case{5, 5}, Case{4, 4}, Case{3, 4},
                       Case{1, 2}, Case{2, 4}}) {
    Seed();
    auto pic = Model(4);
    pic->renormalizeOn = true;
    std::mt19937_64 g(11);
    for (int n = 0; n < c.particles; ++n) Add(*pic, 0, 1.0 + n, RandomVelocity(g, 1e5));
    pic->RefreshPopulation();
    EXPECT_EQ(TotalsOf(*pic, 0).count, c.after) << c.particles;
  }
}

TEST(PopulationRefresh, MergesAndSplitsConserveWeightMomentumAndEnergy) {
  ProcessLayoutScope layout;
  for (const bool nonlinear : {true, false}) {
    for (const int particles : {3, 1, 9, 17, 2}) {
      Seed(3 + particles);
      sim.picSettings.picRecombination = nonlinear;
      auto pic = Model(4);
      pic->renormalizeOn = true;
      std::mt19937_64 g(static_cast<unsigned long long>(particles));
      std::uniform_real_distribution<double> w(0.5, 3.0);
      for (int n = 0; n < particles; ++n) Add(*pic, 0, w(g), RandomVelocity(g, 1e5));
      const Totals before = TotalsOf(*pic, 0);
      pic->RefreshPopulation();
      const Totals after = TotalsOf(*pic, 0);
      const std::string label =
          std::string(nonlinear ? "nonlinear " : "linear ") + std::to_string(particles);
      // The linear rule never splits.
      if (nonlinear || particles > 8) {
        EXPECT_NE(after.count, before.count) << label;
      }
      EXPECT_NEAR(after.weight, before.weight, 1e-12 * before.weight) << label;
      EXPECT_NEAR(after.charge, before.charge, 1e-12 * std::abs(before.charge)) << label;
      const double p = Norm(before.momentum);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(after.momentum[k], before.momentum[k], 1e-9 * p) << label << " axis " << k;
      }
      EXPECT_NEAR(after.energy, before.energy, 1e-9 * before.energy) << label;
    }
  }
}

TEST(PopulationRefresh, SpecialMergesOfThreeParticles) {
  ProcessLayoutScope layout;
  // One common velocity (at rest or moving), either rule: the lightest two become one of their
  // summed weight at their weighted mean position, the third is left as it was; nothing moves
  // differently.
  for (const bool nonlinear : {true, false}) {
    for (const Point3 V : {Point3{0, 0, 0}, Point3{2e4, -1e4, 3e4}}) {
      Seed();
      sim.picSettings.picRecombination = nonlinear;
      auto same = Model(1);
      same->renormalizeOn = true;
      Add(*same, 0, 1.0, V);
      Add(*same, 0, 2.0, V);
      Add(*same, 0, 3.0, V);
      const double x = (1.0 * same->positionX[0] + 2.0 * same->positionX[1]) / 3.0;
      const double third = same->positionX[2];
      same->RefreshPopulation();
      ASSERT_EQ(same->particleCount, 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) {
          const double v =
              std::array{same->velocityX[i], same->velocityY[i], same->velocityZ[i]}[k];
          EXPECT_EQ(v, V[k]) << nonlinear;
        }
        EXPECT_EQ(same->weight[i], 3.0);
      }
      std::vector<double> positions{same->positionX[0], same->positionX[1]};
      std::sort(positions.begin(), positions.end());
      std::vector<double> expected{x, third};
      std::sort(expected.begin(), expected.end());
      EXPECT_NEAR(positions[0], expected[0], 1e-15) << nonlinear;
      EXPECT_NEAR(positions[1], expected[1], 1e-15) << nonlinear;
    }
  }
}

TEST(PopulationRefresh, SplitTwinsAreMergedBackExactly) {
  // Four particles of unlike weights and velocities, each as the two twins a split leaves (they
  // move alike for ever): merging eight down to four gives back the four whole particles, not a
  // mixture of unlike velocities.
  ProcessLayoutScope layout;
  for (const bool nonlinear : {true, false}) {
    Seed();
    sim.picSettings.picRecombination = nonlinear;
    auto pic = Model(2);
    pic->renormalizeOn = true;
    std::mt19937_64 g(7);
    std::vector<std::pair<double, Point3>> whole;
    for (int n = 0; n < 4; ++n) {
      const Point3 v = RandomVelocity(g, 1e5);
      const double w = 1.0 + 0.5 * n;
      Add(*pic, 0, w, v);
      Add(*pic, 0, w, v);
      whole.emplace_back(2.0 * w, v);
    }
    pic->RefreshPopulation();
    ASSERT_EQ(pic->particleCount, 4u);
    std::vector<std::pair<double, Point3>> after;
    for (std::size_t i = 0; i < pic->particleCount; ++i) {
      after.emplace_back(pic->weight[i],
                         Point3{pic->velocityX[i], pic->velocityY[i], pic->velocityZ[i]});
    }
    std::sort(whole.begin(), whole.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, whole) << nonlinear;
  }
}

TEST(PopulationRefresh, MergesTakeTheLightestAndSplitTheHeaviest) {
  ProcessLayoutScope layout;
  Seed();
  auto pic = Model(2);
  pic->renormalizeOn = true;
  // Five particles, target 2: one merge of the three lightest (1, 2, 3) leaves 3, 3, 4, 5.
  for (const double w : {5.0, 1.0, 4.0, 3.0, 2.0}) Add(*pic, 0, w, {1e4, 0, 0});
  pic->RefreshPopulation();
  std::vector<double> weights(pic->weight.begin(), pic->weight.begin() + 4);
  std::sort(weights.begin(), weights.end());
  EXPECT_EQ(weights, (std::vector<double>{3.0, 3.0, 4.0, 5.0}));

  // One particle of weight 6 and target 4: split once into two of 3.
  auto single = Model(4);
  single->renormalizeOn = true;
  Add(*single, 0, 6.0, {1e4, 2e4, 0});
  single->RefreshPopulation();
  ASSERT_EQ(single->particleCount, 2u);
  EXPECT_EQ(single->weight[0], 3.0);
  EXPECT_EQ(single->weight[1], 3.0);
}

TEST(PopulationRefresh, AMergeKeepsOneOfTheClosestPairWhereItWas) {
  // Five particles, target 2: one merge. The lightest moves against the rest, so the closest pair
  // in velocity is two of the other four (weights 2 and 4.5). Every particle left stands where one
  // stood with that one's weight, the kept one of the pair with the pair's weight; velocities move
  // only by the element's share of what the merge took (under half the pair's distance), since a
  // particle's place and velocity together are its orbit about a collector.
  ProcessLayoutScope layout;
  struct Particle {
    double w;
    Point3 v;
  };
  const std::vector<Particle> start{{1.0, {-4e5, 0.0, 0.0}},
                                    {2.0, {1.0e5, 0.0, 0.0}},
                                    {3.0, {1.1e5, 1e4, 0.0}},
                                    {4.5, {1.05e5, -1e4, 5e3}},
                                    {5.0, {3e5, 2e5, 0.0}}};
  const double pairDistance = Norm({5e3, -1e4, 5e3});
  std::set<std::size_t> keptOfPair;
  for (unsigned long long seed = 1; seed <= 12; ++seed) {
    Seed(seed);
    auto pic = Model(2);
    pic->renormalizeOn = true;
    std::vector<double> places;
    for (const Particle& p : start) places.push_back(pic->positionX[Add(*pic, 0, p.w, p.v)]);
    pic->RefreshPopulation();
    ASSERT_EQ(pic->particleCount, 4u);
    std::set<std::size_t> found;
    for (std::size_t i = 0; i < 4; ++i) {
      const Point3 v{pic->velocityX[i], pic->velocityY[i], pic->velocityZ[i]};
      const auto at = std::find(places.begin(), places.end(), pic->positionX[i]);
      ASSERT_NE(at, places.end()) << "particle " << i << " stands where none stood";
      const auto k = static_cast<std::size_t>(at - places.begin());
      found.insert(k);
      if (k == 1 || k == 3) {
        keptOfPair.insert(k);
        EXPECT_EQ(pic->weight[i], 6.5);
      } else {
        EXPECT_EQ(pic->weight[i], start[k].w);
      }
      const Point3 d{v[0] - start[k].v[0], v[1] - start[k].v[1], v[2] - start[k].v[2]};
      EXPECT_LT(Norm(d), 0.5 * pairDistance) << "particle " << k << " seed " << seed;
    }
    EXPECT_EQ(found.size(), 4u);
    EXPECT_TRUE(found.count(0) == 1 && found.count(2) == 1 && found.count(4) == 1);
  }
  // Which of the pair is kept is drawn: both are kept in some of the draws.
  EXPECT_EQ(keptOfPair, (std::set<std::size_t>{1, 3}));
}

TEST(PopulationRefresh, MergesLeaveAnEmptiedLossConeEmpty) {
  // 900 electrons of a 2 eV Maxwellian from which a collector along -x has taken every one moving
  // within 30 degrees of -x, merged down to 300: every particle left moves as one of the 900 did,
  // so the cone stays empty (a particle at its edge may be turned by the element's share of what
  // the merges took, far less than 5 degrees). Merges that make new velocities put some weight
  // back into the cone with every refresh; the collector then draws more than it should.
  ProcessLayoutScope layout;
  const double thermal = std::sqrt(2.0 / (electronMass * 6.242e18));
  const double edge = std::cos(30.0 * 3.14159265358979 / 180.0);
  const double inner = std::cos(25.0 * 3.14159265358979 / 180.0);
  for (unsigned long long seed = 1; seed <= 3; ++seed) {
    Seed(seed);
    auto pic = Model(150);
    pic->ResizeSlots(1200);
    pic->renormalizeOn = true;
    std::mt19937_64 g(200 + seed);
    std::normal_distribution<double> normal(0.0, thermal);
    while (pic->particleCount < 900) {
      const Point3 v{normal(g), normal(g), normal(g)};
      if (-v[0] > edge * Norm(v)) continue;
      Add(*pic, 0, 1.0, v);
    }
    const Totals start = TotalsOf(*pic, 0);
    pic->RefreshPopulation();
    const Totals end = TotalsOf(*pic, 0);
    ASSERT_EQ(end.count, 300u);
    EXPECT_NEAR(end.energy, start.energy, 1e-9 * start.energy);
    double inCone = 0.0;
    for (std::size_t i = 0; i < pic->particleCount; ++i) {
      const Point3 v{pic->velocityX[i], pic->velocityY[i], pic->velocityZ[i]};
      if (-v[0] > inner * Norm(v)) inCone += pic->weight[i];
    }
    EXPECT_EQ(inCone, 0.0) << "seed " << seed << ": weight " << inCone << " of " << end.weight;
  }
}

TEST(PopulationRefresh, WithoutRenormalizationTheStoreIsOnlyCompacted) {
  ProcessLayoutScope layout;
  Seed();
  LogCapture log;
  auto pic = Model(2);
  pic->renormalizeOn = false;
  const std::size_t a = Add(*pic, 3, 1.0, {1, 2, 3});
  const std::size_t dead = Add(*pic, 3, 2.0, {4, 5, 6});
  pic->alive[dead] = 0;
  Add(*pic, 1, 3.0, {7, 8, 9});
  const std::size_t outside = Add(*pic, 2, 4.0, {0, 0, 1});
  pic->element[outside] = -1;
  pic->inverseGamma[a] = 0.75;
  Add(*pic, 3, 5.0, {1, 1, 1});
  Add(*pic, 3, 6.0, {2, 2, 2});
  pic->RefreshPopulation();
  // Element order, then slot order: element 1's particle first, then element 3's three.
  ASSERT_EQ(pic->particleCount, 4u);
  EXPECT_EQ(pic->weight[0], 3.0);
  EXPECT_EQ(pic->element[0], 1);
  EXPECT_EQ((std::vector<double>{pic->weight[1], pic->weight[2], pic->weight[3]}),
            (std::vector<double>{1.0, 5.0, 6.0}));
  EXPECT_EQ(pic->inverseGamma[1], 0.75);
  EXPECT_EQ(pic->velocityZ[1], 3.0);
  EXPECT_EQ(pic->liveCount[0], 4.0);
  EXPECT_EQ(pic->maxSpeed[0], Norm({7, 8, 9}));
  EXPECT_EQ(pic->minSpeed[0], Norm({1, 1, 1}));
  EXPECT_EQ(log.str().find("Turning on Renormalization"), std::string::npos);
}

TEST(PopulationRefresh, TheTriggerTurnsRenormalizationOnForOneCall) {
  ProcessLayoutScope layout;
  Seed();
  LogCapture log;
  auto pic = Model(1);
  pic->targetParticles = 0.5;  // ten times that, per process: 5
  pic->renormalizeOn = false;
  for (int n = 0; n < 6; ++n) Add(*pic, 0, 1.0, {1e3 * n, 0, 0});
  pic->RefreshPopulation();
  EXPECT_EQ(pic->particleCount, 2u);
  EXPECT_TRUE(log.HasLine("Turning on Renormalization: 6"));
  EXPECT_FALSE(pic->renormalizeOn);
}

TEST(PopulationRefresh, SlotOrderDoesNotDependOnHowTheSetsWereFilled) {
  ProcessLayoutScope layout;
  std::vector<std::vector<double>> results;
  for (const bool reversed : {false, true}) {
    Seed();
    auto pic = Model(4);
    pic->renormalizeOn = true;
    std::mt19937_64 g(5);
    for (int n = 0; n < 40; ++n) Add(*pic, n % 3, 1.0 + 0.01 * (n % 7), RandomVelocity(g, 1e5));
    // The same particles in the sets, inserted in the opposite order.
    for (std::size_t k = 0; k < 40; ++k) {
      const std::size_t i = reversed ? 39 - k : k;
      pic->elementParticles[0][static_cast<std::size_t>(pic->element[i])].insert(
          static_cast<ParticleIndex>(i));
    }
    pic->RefreshPopulation();
    std::vector<double> state;
    for (std::size_t i = 0; i < pic->particleCount; ++i) {
      state.insert(state.end(), {pic->weight[i], pic->velocityX[i], pic->positionX[i]});
    }
    results.push_back(state);
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(MergeGeometry, EqualLengthPairsAddUpAndShareTheLength) {
  EXPECT_EQ(MergeGeometry(1.0, 3.0, 0.2), 0.5);
  EXPECT_EQ(MergeGeometrySimple(1.0, 3.0, 0.2), 0.5);
  EXPECT_EQ(MergeGeometrySimple(1.0, 0.0, 0.2), 0.5);
  struct Case {
    Point3 P, r;
  };
  for (const Case c :
       {Case{{1, 0, 0}, {0, 1, 0}}, Case{{1, 2, 3}, {-2, 1, 0.5}}, Case{{0, 0, 0}, {1, 2, 2}},
        Case{{1, 1, 0}, {2, 2, 0}}, Case{{0, 0, 2}, {0, 0, -1}}}) {
    const auto [p1, p2] = EqualLengthPair(c.P, c.r);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p1[k] + p2[k], c.P[k], 1e-12);
    EXPECT_NEAR(Norm(p1), Norm(c.r), 1e-12);
    EXPECT_NEAR(Norm(p2), Norm(c.r), 1e-12);
    // The factors of MergeGeometry and MergeGeometrySimple give the same pair where they apply.
    const double a = Norm(c.r), b = Norm(c.P);
    if (b > 0.0) {
      const double cosTheta = (c.P[0] * c.r[0] + c.P[1] * c.r[1] + c.P[2] * c.r[2]) / (a * b);
      if (std::abs(cosTheta) < 0.999) {
        const double alpha = MergeGeometry(1.0, b / a, cosTheta);
        const double beta = MergeGeometrySimple(a, b, cosTheta);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(p1[k], (1.0 - beta) * c.P[k] + alpha * c.r[k], 1e-12);
          EXPECT_NEAR(p2[k], beta * c.P[k] - alpha * c.r[k], 1e-12);
        }
      }
    }
  }
  // |P| > 2 |r|: (P + r) / 2 and (P - r) / 2.
  const auto [q1, q2] = EqualLengthPair({5, 0, 0}, {0, 1, 0});
  EXPECT_EQ(q1, (Point3{2.5, 0.5, 0}));
  EXPECT_EQ(q2, (Point3{2.5, -0.5, 0}));
}

// Moments of an element's particles' velocity distribution: the weighted sums of |v|^k, k = 1 to
// 4 (the fourth is that of the energy's square), and of vx^a vy^b vz^c, a + b + c <= 2 (the
// pressure tensor); beside each, that of |v| to its order, the scale it is judged on.
struct VelocityMoments {
  std::vector<double> sums, scales;
  std::vector<std::string> names;
};

VelocityMoments MomentsOf(const picCharge& pic, int element) {
  VelocityMoments m;
  for (int n = 1; n <= 4; ++n) m.names.push_back("|v|^" + std::to_string(n));
  std::vector<std::array<int, 3>> tensor;
  for (int a = 0; a <= 2; ++a) {
    for (int b = 0; a + b <= 2; ++b) {
      for (int c = 0; a + b + c <= 2; ++c) {
        tensor.push_back({a, b, c});
        m.names.push_back("vx^" + std::to_string(a) + " vy^" + std::to_string(b) + " vz^" +
                          std::to_string(c));
      }
    }
  }
  m.sums.assign(m.names.size(), 0.0);
  m.scales.assign(m.names.size(), 0.0);
  for (std::size_t i = 0; i < pic.particleCount; ++i) {
    if (pic.alive[i] == 0 || pic.element[i] != element) continue;
    const Point3 v{pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]};
    const double w = pic.weight[i], speed = Norm(v);
    const std::array<double, 5> s{1.0, speed, speed * speed, speed * speed * speed,
                                  speed * speed * speed * speed};
    for (std::size_t n = 1; n <= 4; ++n) {
      m.sums[n - 1] += w * s[n];
      m.scales[n - 1] += w * s[n];
    }
    for (std::size_t k = 0; k < tensor.size(); ++k) {
      double value = w;
      for (int axis = 0; axis < 3; ++axis) {
        for (int p = 0; p < tensor[k][static_cast<std::size_t>(axis)]; ++p) value *= v[axis];
      }
      const auto order = static_cast<std::size_t>(tensor[k][0] + tensor[k][1] + tensor[k][2]);
      m.sums[4 + k] += value;
      m.scales[4 + k] += w * s[order];
    }
  }
  return m;
}

TEST(PopulationRefresh, RepeatedMergesKeepTheVelocityDistributionsShape) {
  // 200 electrons of a Maxwellian of 2 eV drifting at its thermal speed along x, in one element
  // (a tetrahedron, a hexahedron), refreshed 1000 times: before each refresh 20 electrons freshly
  // drawn from that distribution join them, each with a two-hundredth of their weight, and after
  // it every weight shrinks by the share they added (a loss that takes all alike). The
  // population's moments (the sums of the energy, of its square and of the pressure tensor) must
  // follow those of what joined and left within 0.5 % at every refresh (and those of the odd
  // powers of the speed within 1 %), and no weight may stand at a speed above the largest any drawn
  // electron had. Merges that give the element's energy back by stretching every velocity about
  // the mean widen the distribution with every refresh (the fourth moment by some 3 % here) and
  // push some 0.5 % of the weight past that speed.
  ProcessLayoutScope layout;
  const double thermal = std::sqrt(2.0 / (electronMass * 6.242e18));
  for (const BoxElementKind kind : {BoxElementKind::tetrahedra, BoxElementKind::hexahedra}) {
    Seed(17);
    BoxMeshSpec spec = TetBox(1, 1e-3);
    spec.kind = kind;
    LoadGlobalBox(spec);
    sim.picSettings.picBodyCodes = {{1}};
    auto model = std::make_unique<picCharge>();
    picCharge& pic = *model;
    pic.environments = {Electrons()};
    pic.elementTarget = {100};
    pic.targetParticles = 1e6;
    pic.elementParticles.assign(1, std::vector<ElementSlots>(sim.elements.size()));
    pic.ResizeSlots(512);
    std::mt19937_64 g(41);
    std::normal_distribution<double> normal(0.0, thermal);
    double largest = 0.0;
    const auto draw = [&](double w) {
      const Point3 v{thermal + normal(g), normal(g), normal(g)};
      largest = std::max(largest, Norm(v));
      const std::size_t i = Add(pic, 0, w, v);
      const Point3 p = RandomPointInElement(0);
      pic.positionX[i] = p[0];
      pic.positionY[i] = p[1];
      pic.positionZ[i] = p[2];
    };
    for (int n = 0; n < 200; ++n) draw(1.0);
    VelocityMoments expected = MomentsOf(pic, 0);
    VelocityMoments now = expected;
    // The largest change of the moments whose sums merges keep (the even powers of the speed and
    // the tensor) and of the others (the odd powers), each with where it was.
    std::array<double, 2> worst{};
    std::array<std::string, 2> where;
    for (int refresh = 1; refresh <= 1000; ++refresh) {
      const double w = TotalsOf(pic, 0).weight / 200.0;
      const VelocityMoments before = now;
      for (int n = 0; n < 20; ++n) draw(w);
      const VelocityMoments joined = MomentsOf(pic, 0);
      pic.renormalizeOn = true;
      pic.RefreshPopulation();
      ASSERT_EQ(TotalsOf(pic, 0).count, 200u);
      const double keep = 200.0 / 220.0;
      for (std::size_t i = 0; i < pic.particleCount; ++i) {
        pic.weight[i] *= keep;
        pic.charge[i] *= keep;
        const Point3 v{pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]};
        ASSERT_LE(Norm(v), largest * (1.0 + 1e-12))
            << "refresh " << refresh << ": weight " << pic.weight[i] << " beyond the drawn";
      }
      now = MomentsOf(pic, 0);
      for (std::size_t k = 0; k < now.sums.size(); ++k) {
        expected.sums[k] = keep * (expected.sums[k] + joined.sums[k] - before.sums[k]);
        const double off = std::abs(now.sums[k] - expected.sums[k]) / now.scales[k];
        const std::size_t odd = k == 0 || k == 2 ? 1 : 0;
        if (off > worst[odd]) {
          worst[odd] = off;
          where[odd] = "refresh " + std::to_string(refresh) + ", " + now.names[k];
        }
      }
    }
    const char* const family = kind == BoxElementKind::hexahedra ? "hexahedron" : "tetrahedron";
    EXPECT_LT(worst[0], 0.005) << family << ": " << where[0];
    // The mean speed and the sum of its cube only move by the weight a merge shares out among
    // particles of nearly one velocity: that of the lightest and its nearest few of 220 here,
    // under 1 % (the statistical error of the mean speed of 200 drawn particles is some 3 %).
    EXPECT_LT(worst[1], 0.01) << family << ": " << where[1];
  }
}

// What a collector at the far end of a stream of electrons receives: electrons of 2 eV enter a
// row of eight cubic cells of 1 mm (hexahedra) at x = 0 one by one at random, at a rate that keeps
// two in a cell on average (the target), move along x at their own speeds and are collected past
// x = 8 mm; every step refreshes the population as a particle step does (`scheduled`: as the
// step schedules it; otherwise the control acts in every step). Gives sum c^2 / sum c over the
// steps' collected weights c: the variance of the collected charge per unit of its mean, 1 for
// independent electrons of weight 1.
double StreamNoise(bool control, bool scheduled, unsigned long long seed) {
  Seed(seed);
  BoxMeshSpec spec;
  spec.cells = {8, 1, 1};
  spec.size = {8e-3, 1e-3, 1e-3};
  spec.kind = BoxElementKind::hexahedra;
  LoadGlobalBox(spec);
  sim.picSettings.picBodyCodes = {{1}};
  auto model = std::make_unique<picCharge>();
  picCharge& pic = *model;
  pic.environments = {Electrons()};
  pic.elementTarget = {2};
  pic.targetParticles = 1e6;
  pic.elementParticles.assign(1, std::vector<ElementSlots>(sim.elements.size()));
  pic.ResizeSlots(256);
  pic.dt = 5e-11;
  const double mean = std::sqrt(8.0 * 2.0 / (electronMass * 6.242e18) / std::numbers::pi);
  std::mt19937_64 g(seed + 1000);
  std::normal_distribution<double> speed(mean, 0.3 * mean);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double rate = 2.0 * mean * pic.dt / 1e-3;  // entering per step for two per cell
  const auto elementOf = [](const Point3& x) {
    for (int e = 0; e < static_cast<int>(sim.elements.size()); ++e) {
      if (sim.octree->point_in_element(x[0], x[1], x[2], e)) return e;
    }
    return -1;
  };
  double sum = 0.0, squares = 0.0;
  for (int step = 0; step < 20000; ++step) {
    if (unit(g) < rate) {
      const std::size_t i = Add(pic, 0, 1.0, {std::max(0.1 * mean, speed(g)), 0.0, 0.0});
      pic.positionX[i] = 1e-9;
      pic.positionY[i] = 1e-3 * (0.1 + 0.8 * unit(g));
      pic.positionZ[i] = 1e-3 * (0.1 + 0.8 * unit(g));
    }
    double collected = 0.0;
    for (std::size_t i = 0; i < pic.particleCount; ++i) {
      if (pic.alive[i] == 0) continue;
      pic.positionX[i] += pic.velocityX[i] * pic.dt;
      pic.element[i] = elementOf({pic.positionX[i], pic.positionY[i], pic.positionZ[i]});
      if (pic.element[i] == -1) {
        pic.alive[i] = 0;
        collected += pic.weight[i];
      }
    }
    // Only after the first passage of the stream through the row.
    if (step > 2000) {
      sum += collected;
      squares += collected * collected;
    }
    pic.renormalizeOn = control;
    for (auto& set : pic.elementParticles[0]) set.clear();
    if (scheduled) pic.ScheduleControl();
    pic.RefreshPopulation();
  }
  return squares / sum;
}

TEST(PopulationRefresh, AStreamNearItsTargetReachesACollectorAsWithoutControl) {
  // The stream of StreamNoise, with and without population control, over four seeds: with the
  // control a particle step schedules, the collected charge's variance per unit of its mean stays
  // within 1.3 times that without control (1.03 measured; its standard error within 1.14 times).
  // A control in every step merges each surplus the stream's own chance makes, and the collector
  // receives fewer, heavier electrons: 1.76 times the variance.
  ProcessLayoutScope layout;
  double with = 0.0, without = 0.0, everyStep = 0.0;
  for (unsigned long long seed = 1; seed <= 4; ++seed) {
    with += StreamNoise(true, true, seed);
    without += StreamNoise(false, true, seed);
    everyStep += StreamNoise(true, false, seed);
  }
  EXPECT_LT(with / without, 1.3) << "with control " << with / 4 << ", without " << without / 4;
  // The fixture shows the fault it guards against: a control in every step.
  EXPECT_GT(everyStep / without, 1.5) << "every step " << everyStep / 4;
}

// The current a small sphere at +10 V collects from the element's electrons, per unit of the
// sphere's cross-section and of the element's volume: each electron of speed v brings
// w v (1 + 2 e phi / (m v^2)) / 4 over the orbits that reach the sphere (orbital motion limit,
// isotropic directions). Slow electrons are focused most: the current depends on the whole
// energy distribution, not only on the mean energy. Also the relative standard error of the sum
// as an estimate from that many electrons.
struct Collected {
  double current = 0.0;
  double relativeError = 0.0;
};

Collected AttractedCurrent(const picCharge& pic, int element) {
  const double potential = 10.0;
  double sum = 0.0, squares = 0.0, weight = 0.0, count = 0.0;
  for (std::size_t i = 0; i < pic.particleCount; ++i) {
    if (pic.alive[i] == 0 || pic.element[i] != element) continue;
    const double v = Norm({pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]});
    const double share =
        0.25 * (v + 2.0 * elementaryCharge * potential / (pic.mass[i] * std::max(v, 1.0)));
    sum += pic.weight[i] * share;
    squares += pic.weight[i] * share * share;
    weight += pic.weight[i];
    count += 1.0;
  }
  const double mean = sum / weight;
  const double spread = std::sqrt(std::max(0.0, squares / weight - mean * mean));
  return {sum, spread / mean / std::sqrt(count)};
}

TEST(PopulationRefresh, MergesKeepTheCurrentAnAttractingSphereCollects) {
  // 1500 electrons of a 2 eV Maxwellian merged down to 500: the orbit-limited current of a
  // sphere at 10 V drawn from them stays what it was within the statistical error of the 1500
  // (about 1.4 %), and on average over four samples within a third of it. Merging three
  // electrons of unlike energies into two of their mean energy narrows the energy distribution
  // and loses about a fifth of the current.
  ProcessLayoutScope layout;
  const double thermal = std::sqrt(2.0 / (electronMass * 6.242e18));
  double changeSum = 0.0;
  double errorSum = 0.0;
  const int seeds = 4;
  for (int seed = 1; seed <= seeds; ++seed) {
    Seed(static_cast<unsigned long long>(seed));
    auto pic = Model(250);
    pic->ResizeSlots(2000);
    pic->renormalizeOn = true;
    std::mt19937_64 g(static_cast<unsigned long long>(100 + seed));
    std::normal_distribution<double> normal(0.0, thermal);
    for (int n = 0; n < 1500; ++n) Add(*pic, 0, 1.0, {normal(g), normal(g), normal(g)});
    const Collected before = AttractedCurrent(*pic, 0);
    const Totals start = TotalsOf(*pic, 0);
    pic->RefreshPopulation();
    const Totals end = TotalsOf(*pic, 0);
    ASSERT_EQ(end.count, 500u);
    EXPECT_NEAR(end.energy, start.energy, 1e-9 * start.energy);
    const double change = AttractedCurrent(*pic, 0).current / before.current - 1.0;
    EXPECT_LT(std::abs(change), before.relativeError)
        << "seed " << seed << ": change " << change << ", statistical error "
        << before.relativeError;
    changeSum += change;
    errorSum += before.relativeError;
  }
  EXPECT_LT(std::abs(changeSum / seeds), errorSum / seeds / 3.0)
      << "mean change " << changeSum / seeds << ", statistical error " << errorSum / seeds;
}

// A single tetrahedron of volume 1e-9 m^3.
void LoadNanolitreTetrahedron() {
  const double a = std::cbrt(6e-9);
  LoadGlobalMesh({{0, 0, 0}, {a, 0, 0}, {0, a, 0}, {0, 0, a}}, {{0, 1, 2, 3, 0}});
}

TEST(Refill, WeightsAndVelocitiesFollowTheElementMoments) {
  ProcessLayoutScope layout;
  Seed();
  LoadNanolitreTetrahedron();
  ASSERT_NEAR(sim.GetElementVolume(0), 1e-9, 1e-21);
  const double kT = 2.0 * 11604.525 * 1.38e-23;
  struct Case {
    int code;
    Point3 meanVelocity;
    std::size_t created;
  };
  for (const Case c :
       {Case{1, {0, 0, 0}, 4}, Case{1, {3e4, -1e4, 2e4}, 4}, Case{-1, {}, 0}, Case{-9999, {}, 0}}) {
    sim.picSettings.picBodyCodes = {{c.code}};
    sim.elementMoments.elementDensity = {{0.0}, {1e12}};
    sim.picArrays.elementEnergy = {{0.0}, {1e-9 * 1e12 * kT}};
    sim.elementMoments.elementMomentumX = {{0.0}, {1e12 * electronMass * c.meanVelocity[0]}};
    sim.elementMoments.elementMomentumY = {{0.0}, {1e12 * electronMass * c.meanVelocity[1]}};
    sim.elementMoments.elementMomentumZ = {{0.0}, {1e12 * electronMass * c.meanVelocity[2]}};
    picCharge pic;
    pic.environments = {Electrons()};
    pic.elementTarget = {4};
    pic.ResizeSlots(8);
    pic.RefillElements();
    ASSERT_EQ(pic.particleCount, c.created) << c.code;
    EXPECT_EQ(pic.elementParticles[0][0].size(), c.created);
    for (std::size_t i = 0; i < c.created; i += 2) {
      EXPECT_DOUBLE_EQ(pic.weight[i], 250.0);
      EXPECT_DOUBLE_EQ(pic.charge[i], -elementaryCharge * 250.0);
      const Point3 a{pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]};
      const Point3 b{pic.velocityX[i + 1], pic.velocityY[i + 1], pic.velocityZ[i + 1]};
      // The pair's mean is the element's mean velocity; both move at the sampled speed.
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(0.5 * (a[k] + b[k]), c.meanVelocity[k], 1e-6 * Norm(a) + 1e-9);
      }
      EXPECT_NEAR(Norm(a), Norm(b), 1e-9 * Norm(a));
      if (Norm(c.meanVelocity) == 0.0) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], -b[k]);
      }
    }
  }
}

TEST(Refill, InjectionNumberFromTheElectronTargetAndDataFileDensities) {
  ProcessLayoutScope layout;
  Seed();
  LoadNanolitreTetrahedron();
  sim.picSettings.picBodyCodes = {{1, 2}};
  sim.elementMoments.elementDensity = {{0.0}, {0.0}, {0.0}};
  sim.picArrays.elementEnergy = {{0.0}, {0.0}, {0.0}};
  for (auto* rows : {&sim.elementMoments.elementMomentumX, &sim.elementMoments.elementMomentumY,
                     &sim.elementMoments.elementMomentumZ}) {
    *rows = {{0.0}, {0.0}, {0.0}};
  }
  picCharge pic;
  PlasmaEnvironment ions = Electrons();
  ions.species = 2;
  PlasmaEnvironment fromFile = Electrons();
  fromFile.densityFromFile = true;
  fromFile.densityTable = {{0.0, 4e12}, {1.0, 4e12}};
  pic.environments = {ions, fromFile};
  pic.elementTarget = {6, 8};
  pic.ResizeSlots(8);
  sim.electronEnvironment = 1;
  sim.picSettings.picInjectionNumber = -1;
  pic.RefillElements();
  EXPECT_EQ(sim.picSettings.picInjectionNumber, 8);
  // Only the data-file environment has a density: 8 particles of weight 1e-9 x 4e12 / 8.
  EXPECT_EQ(pic.particleCount, 8u);
  EXPECT_DOUBLE_EQ(pic.weight[0], 500.0);
  // The electron temperature sets the speed scale.
  EXPECT_DOUBLE_EQ(pic.speedBound, std::sqrt(6.0 * 2.0 / (electronMass * 6.242e18)));
  sim.picSettings.picInjectionNumber = 3;
  pic.RefillElements();
  EXPECT_EQ(sim.picSettings.picInjectionNumber, 3);
  sim.picSettings.picInjectionNumber = -1;
  sim.electronEnvironment = -1;
}

TEST(ReplacementElements, ShareOutTheTargetByThermalContent) {
  ProcessLayoutScope layout;
  Seed();
  LogCapture log;
  LoadGlobalBox(TetBox(3));  // 162 elements of equal volume
  const std::size_t elements = sim.elements.size();
  sim.picSettings.picBodyCodes = {{1, -9999}};
  sim.elementMoments.elementTemperature.assign(3, std::vector<double>(elements, 1.0));
  // The first element twice as hot: twice the share.
  sim.elementMoments.elementTemperature[1][0] = 2.0;
  auto pic = GridModel(9);
  pic->BuildSearchGrid();
  pic->environments = {Electrons(), Electrons()};
  pic->environmentDt = {1e-6, 1e-6};
  pic->targetParticles = 163.0 * 10;
  pic->elementCentroids.clear();
  for (std::size_t e = 0; e < elements; ++e) {
    pic->elementCentroids.push_back(sim.ElementCentroid(static_cast<int>(e)));
  }
  pic->UpdateReplacementElements();
  // Each element is listed floor(x) or floor(x) + 1 times, x its share of the target by volume
  // times temperature: element 0 about 20 times, every other about 10.
  double total = 0.0;
  for (std::size_t e = 0; e < elements; ++e) {
    total +=
        sim.GetElementVolume(static_cast<int>(e)) * sim.elementMoments.elementTemperature[1][e];
  }
  int listed = 0;
  for (std::size_t e = 0; e < elements; ++e) {
    const double x = sim.GetElementVolume(static_cast<int>(e)) *
                     sim.elementMoments.elementTemperature[1][e] / total * pic->targetParticles;
    const auto n = std::count(pic->replacementElements[0].begin(),
                              pic->replacementElements[0].end(), static_cast<int>(e));
    EXPECT_GE(n, std::floor(x)) << e;
    EXPECT_LE(n, std::floor(x) + 1) << e;
    listed += static_cast<int>(n);
  }
  EXPECT_EQ(pic->replacementCount[0], listed);
  EXPECT_EQ(listed, static_cast<int>(pic->replacementElements[0].size()));
  // The excluded environment gets nothing.
  EXPECT_EQ(pic->replacementCount[1], 0);
  // 162 elements: progress every 3 elements.
  EXPECT_TRUE(log.HasLine("Evaluating Replacement Elements Approximate: 0%"));
  EXPECT_TRUE(log.HasLine("Evaluating Replacement Elements Approximate: 98%"));

  // With a drift, entries move one step upstream.
  pic->driftVelocity = {-1.0 / 3 / 1e-6, 0.0, 0.0};  // one cell per step, towards -x
  pic->UpdateReplacementElements();
  int firstColumn = 0, lastColumn = 0;
  for (const int e : pic->replacementElements[0]) {
    const double x = sim.ElementCentroid(e)[0];
    if (x < 1.0 / 3) ++firstColumn;
    if (x > 2.0 / 3) ++lastColumn;
  }
  // Upstream of a drift towards -x lies +x: the first column's entries move to the second, the
  // last column keeps its own (upstream of it lies outside the mesh) and gains the second's.
  EXPECT_EQ(firstColumn, 0);
  EXPECT_GT(lastColumn, static_cast<int>(pic->replacementElements[0].size()) / 2);
}

}  // namespace
