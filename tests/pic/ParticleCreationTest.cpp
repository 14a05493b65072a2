// New particles: points drawn inside elements, the flux-energy sampler, isotropic directions, pair
// creation in its three modes and re-injection.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "pic/ParticleCreation.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

// The distributions as the deck pre-scan leaves them, with a fixed seed.
void Seed(unsigned long long seed = 5489) {
  sim.rng.seed(seed);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  sim.uniformCentral = std::uniform_real_distribution<double>(0.2, 0.8);
  sim.picTempWidth = 0.1;
}

// The engine's state after `draws` more draws from the current state, compared by the next value.
bool EngineAdvancedBy(const std::mt19937_64& before, int draws) {
  std::mt19937_64 expected = before;
  expected.discard(static_cast<unsigned long long>(draws));
  std::mt19937_64 now = sim.rng;
  return expected() == now();
}

double Norm(const Point3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Barycentric weights of p in the tetrahedron a, b, c, d.
std::array<double, 4> Barycentric(const Point3& p, const Point3& a, const Point3& b,
                                  const Point3& c, const Point3& d) {
  const auto det = [](const Point3& u, const Point3& v, const Point3& w) {
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
  };
  const auto sub = [](const Point3& u, const Point3& v) {
    return Point3{u[0] - v[0], u[1] - v[1], u[2] - v[2]};
  };
  const Point3 ab = sub(b, a), ac = sub(c, a), ad = sub(d, a), ap = sub(p, a);
  const double whole = det(ab, ac, ad);
  const double wb = det(ap, ac, ad) / whole;
  const double wc = det(ab, ap, ad) / whole;
  const double wd = det(ab, ac, ap) / whole;
  return {1.0 - wb - wc - wd, wb, wc, wd};
}

// One element of each kind over the unit cube's corner region, loaded with its search tree.
void LoadSingle(const NodeList& nodes, const std::vector<int>& element) {
  LoadGlobalMesh(nodes, {element});
}

TEST(RandomPoints, TetrahedronPointsFillTheVolumeUniformly) {
  ProcessLayoutScope layout;
  Seed();
  // A skewed tetrahedron: uniform in volume means each barycentric weight w has P(w < 1/2) = 7/8.
  const NodeList nodes{{0.1, 0.0, 0.0}, {2.0, 0.3, 0.0}, {0.4, 1.5, 0.2}, {0.5, 0.6, 1.8}};
  LoadSingle(nodes, {0, 1, 2, 3, 0});
  const int samples = 40000;
  std::array<int, 4> belowHalf{};
  for (int n = 0; n < samples; ++n) {
    const auto before = sim.rng;
    const Point3 p = RandomPointInElement(0);
    ASSERT_TRUE(EngineAdvancedBy(before, 3));
    const auto w = Barycentric(p, nodes[0], nodes[1], nodes[2], nodes[3]);
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
      ASSERT_GE(w[k], -1e-12);
      ASSERT_LE(w[k], 1.0 + 1e-12);
      sum += w[k];
      if (w[k] < 0.5) ++belowHalf[k];
    }
    ASSERT_NEAR(sum, 1.0, 1e-12);
  }
  const double sigma = std::sqrt(samples * 0.875 * 0.125);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(belowHalf[k], samples * 0.875, 5 * sigma) << k;
}

TEST(RandomPoints, PrismAndHexahedronPointsFillTheVolumeUniformly) {
  ProcessLayoutScope layout;
  Seed();
  struct Case {
    BoxElementKind kind;
    const char* name;
  };
  for (const Case c :
       {Case{BoxElementKind::prisms, "prism"}, Case{BoxElementKind::hexahedra, "hexahedron"}}) {
    BoxMeshSpec spec;
    spec.kind = c.kind;
    spec.size = {2.0, 1.0, 3.0};
    LoadGlobalBox(spec);
    const int e = 0;
    const auto& entry = sim.elements[e];
    Point3 low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
    for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], sim.nodes[entry[k]][a]);
        high[a] = std::max(high[a], sim.nodes[entry[k]][a]);
      }
    }
    // Counts in the eight octants of the element's box, weighted by the share of the element's
    // volume in each: uniform points give every octant its share.
    const int samples = 40000;
    std::array<int, 8> octant{};
    std::array<int, 8> reference{};
    std::mt19937_64 independent(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int inside = 0;
    for (int n = 0; n < samples; ++n) {
      const auto before = sim.rng;
      const Point3 p = RandomPointInElement(e);
      ASSERT_TRUE(EngineAdvancedBy(before, 3)) << c.name;
      int o = 0;
      for (int a = 0; a < 3; ++a) {
        if (p[a] > 0.5 * (low[a] + high[a])) o |= 1 << a;
      }
      ++octant[o];
      // Rejection sampling in the box with the tree's own test, as the reference distribution.
      for (;;) {
        Point3 q{};
        for (int a = 0; a < 3; ++a) q[a] = low[a] + (high[a] - low[a]) * unit(independent);
        if (!sim.octree->point_in_element(q[0], q[1], q[2], e)) continue;
        int r = 0;
        for (int a = 0; a < 3; ++a) {
          if (q[a] > 0.5 * (low[a] + high[a])) r |= 1 << a;
        }
        ++reference[r];
        ++inside;
        break;
      }
    }
    for (int o = 0; o < 8; ++o) {
      const double sigma = std::sqrt(samples * 0.25) + 1.0;
      EXPECT_NEAR(octant[o], reference[o], 6 * sigma) << c.name << " octant " << o;
    }
    EXPECT_EQ(inside, samples);
  }
}

TEST(RandomPoints, APointTheContainmentTestRejectsBecomesTheCentroid) {
  ProcessLayoutScope layout;
  Seed();
  // A hexahedron whose nodes 3 and 4 are swapped: the shape functions map part of the cube
  // outside the element the tree knows, and those draws come back as the centroid.
  const NodeList nodes{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  LoadSingle(nodes, {0, 1, 2, 3, 4, 5, 6, 7, 0});
  const Point3 centroid = sim.ElementCentroid(0);
  int centroids = 0;
  for (int n = 0; n < 2000; ++n) {
    const auto before = sim.rng;
    const Point3 p = RandomPointInElement(0);
    ASSERT_TRUE(EngineAdvancedBy(before, 3));
    if (p == centroid) {
      ++centroids;
    } else {
      ASSERT_TRUE(sim.octree->point_in_element(p[0], p[1], p[2], 0));
    }
  }
  EXPECT_GT(centroids, 0);
}

// The root of x e^-x = t between lo and hi, where the sign of x e^-x - t changes, by bisection.
double Root(double t, double lo, double hi) {
  const bool rising = lo * std::exp(-lo) < t;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    if ((mid * std::exp(-mid) < t) == rising) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// The mean of the sampler's result: the threshold t is uniform on [c, 0.99/e] (c = p/2.71828)
// and, given t, the kept candidate is uniform on the interval where x e^-x >= t, whose mean is the
// midpoint of the two roots.
double SamplerMean(double p) {
  const double c = p / 2.71828;
  const double top = 0.99 / std::exp(1.0);
  const int steps = 20000;
  double sum = 0.0;
  for (int k = 0; k < steps; ++k) {
    const double t = c + (k + 0.5) * (top - c) / steps;
    sum += 0.5 * (Root(t, 0.0, 1.0) + Root(t, 1.0, 60.0));
  }
  return sum / steps;
}

TEST(FluxEnergySampler, SamplesStayInTheBandAndFollowTheFluxShape) {
  Seed();
  const FluxEnergyBand band = FluxEnergyBandOf(0.1);
  EXPECT_NEAR(band.lower, 0.0382, 5e-5);
  EXPECT_NEAR(band.upper, 4.8897, 5e-5);
  for (const double width : {0.1, 0.5}) {
    sim.picTempWidth = width;
    const FluxEnergyBand b = FluxEnergyBandOf(width);
    const int samples = 200000;
    double sum = 0.0;
    for (int n = 0; n < samples; ++n) {
      const double x = SampleFluxEnergyPic(0.0);
      ASSERT_GE(x, b.lower);
      ASSERT_LE(x, b.upper);
      sum += x;
    }
    EXPECT_NEAR(sum / samples, SamplerMean(width), 0.01) << width;
  }
  // A width passed in wins over the deck's.
  sim.picTempWidth = 0.1;
  const FluxEnergyBand wide = FluxEnergyBandOf(0.5);
  for (int n = 0; n < 1000; ++n) {
    const double x = SampleFluxEnergyPic(0.5);
    ASSERT_GE(x, wide.lower);
    ASSERT_LE(x, wide.upper);
  }
}

// Counts in equal bins of cos(theta) and of phi, each tested against its expected count.
void ExpectUniformOnSphere(const std::vector<Point3>& directions) {
  const int bins = 10;
  std::array<int, bins> cosBins{}, phiBins{};
  for (const Point3& d : directions) {
    ASSERT_NEAR(Norm(d), 1.0, 1e-12);
    const double c = d[2];
    const double phi = std::atan2(d[1], d[0]) + std::numbers::pi;
    ++cosBins[std::min(bins - 1, static_cast<int>((c + 1.0) / 2.0 * bins))];
    ++phiBins[std::min(bins - 1, static_cast<int>(phi / (2.0 * std::numbers::pi) * bins))];
  }
  const double expected = static_cast<double>(directions.size()) / bins;
  const double sigma = std::sqrt(expected * (1.0 - 1.0 / bins));
  for (int k = 0; k < bins; ++k) {
    EXPECT_NEAR(cosBins[k], expected, 5 * sigma) << "cos theta bin " << k;
    EXPECT_NEAR(phiBins[k], expected, 5 * sigma) << "phi bin " << k;
  }
}

TEST(IsotropicDirections, AreUniformInCosThetaAndPhi) {
  Seed();
  std::vector<Point3> directions;
  for (int n = 0; n < 100000; ++n) {
    const auto before = sim.rng;
    directions.push_back(IsotropicDirection());
    ASSERT_TRUE(EngineAdvancedBy(before, 2));
  }
  ExpectUniformOnSphere(directions);
  // Directions along the diagonals are no likelier than along the axes.
  int nearAxis = 0, nearDiagonal = 0;
  const double cone = std::cos(0.2);
  const double s = 1.0 / std::sqrt(3.0);
  for (const Point3& d : directions) {
    if (std::abs(d[0]) > cone || std::abs(d[1]) > cone || std::abs(d[2]) > cone) ++nearAxis;
    for (const double sx : {-s, s}) {
      for (const double sy : {-s, s}) {
        for (const double sz : {-s, s}) {
          if (d[0] * sx + d[1] * sy + d[2] * sz > cone) ++nearDiagonal;
        }
      }
    }
  }
  // Six axis cones against eight diagonal cones of the same opening.
  EXPECT_NEAR(nearDiagonal / 8.0, nearAxis / 6.0, 0.15 * nearAxis / 6.0);
}

// A model with one electron environment over a cube of six tetrahedra, arrays sized.
std::unique_ptr<picCharge> CreationModel() {
  ProcessLayoutScope layout;
  LoadGlobalBox(TetBox(1));
  auto pic = std::make_unique<picCharge>();
  PlasmaEnvironment electrons;
  electrons.species = 1;
  electrons.massMultiplier = 1.0;
  electrons.chargeMultiplier = 1.0;
  electrons.density = 1e10;
  electrons.temperature = 2.0;
  pic->environments = {electrons};
  pic->targetParticles = 100;
  pic->elementParticles.assign(1, std::vector<ElementSlots>(6));
  pic->surfaceVelocities.assign(1, {});
  pic->ResizeSlots(16);
  return pic;
}

Point3 VelocityOf(const picCharge& pic, std::size_t i) {
  return {pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]};
}

TEST(ParticlePairs, CountsAndTheSlotsTheyFill) {
  Seed();
  struct Case {
    int count;
    int injectionNumber;
    std::size_t created;
  };
  for (const Case c : {Case{1, 8, 0}, Case{5, 8, 4}, Case{6, 8, 6}, Case{0, 7, 6}, Case{0, 0, 0},
                       Case{-3, 4, 4}}) {
    auto pic = CreationModel();
    sim.picSettings.picInjectionNumber = c.injectionNumber;
    pic->CreateParticlePairs(2, -elementaryCharge, electronMass, 250.0, 1e-19, 0, c.count, false,
                             {0, 0, 0});
    ASSERT_EQ(pic->particleCount, c.created) << c.count << ' ' << c.injectionNumber;
    EXPECT_EQ(pic->elementParticles[0][2].size(), c.created);
    for (std::size_t i = 0; i < c.created; ++i) {
      EXPECT_EQ(pic->alive[i], 1);
      EXPECT_EQ(pic->pendingNormalize[i], 1);
      EXPECT_EQ(pic->element[i], 2);
      EXPECT_EQ(pic->environmentIndex[i], 0);
      EXPECT_EQ(pic->weight[i], 250.0);
      EXPECT_DOUBLE_EQ(pic->charge[i], -elementaryCharge * 250.0);
      EXPECT_EQ(pic->mass[i], electronMass);
      EXPECT_TRUE(
          sim.octree->point_in_element(pic->positionX[i], pic->positionY[i], pic->positionZ[i], 2));
    }
  }
  sim.picSettings.picInjectionNumber = -1;
}

TEST(ParticlePairs, IsotropicPairsFlyApartDirectionalPairsTogether) {
  Seed();
  auto pic = CreationModel();
  // Isotropic: opposite velocities of a sampled speed; positions drawn separately.
  const double kT = 2.0 * 11604.525 * 1.38e-23;
  pic->CreateParticlePairs(0, -elementaryCharge, electronMass, 1.0, kT, 0, 40, false, {0, 0, 0});
  const FluxEnergyBand band = FluxEnergyBandOf(0.1);
  for (std::size_t i = 0; i < 40; i += 2) {
    const Point3 a = VelocityOf(*pic, i), b = VelocityOf(*pic, i + 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], -b[k]);
    const double energy = 0.5 * electronMass * Norm(a) * Norm(a);
    EXPECT_GE(energy, 0.999 * band.lower * kT);
    EXPECT_LE(energy, 1.001 * band.upper * kT);
    EXPECT_NE(pic->positionX[i], pic->positionX[i + 1]);
  }
  // Energy 0: both at 1e-6 m/s, opposite.
  pic->CreateParticlePairs(0, -elementaryCharge, electronMass, 1.0, 0.0, 0, 2, false, {0, 0, 0});
  EXPECT_DOUBLE_EQ(Norm(VelocityOf(*pic, 40)), 1e-6);
  EXPECT_EQ(VelocityOf(*pic, 40)[0], -VelocityOf(*pic, 41)[0]);

  // Directional with a table that always gives theta = 0: both along the direction.
  pic->angleCumulative = {0.0, 1.0};
  pic->angleTable = {0.0, 0.0};
  const double energy = 1e-18;
  const double speed = RelativisticSpeed(electronMass, energy);
  for (const Point3 direction :
       {Point3{1, 0, 0}, Point3{0, 0, 1}, Point3{0, 0, -3}, Point3{1, 1, 1}, Point3{-2, 0.5, -1}}) {
    const std::size_t first = pic->particleCount;
    pic->CreateParticlePairs(1, -elementaryCharge, electronMass, 1.0, energy, 0, 2, true,
                             direction);
    const Point3 a = VelocityOf(*pic, first), b = VelocityOf(*pic, first + 1);
    EXPECT_EQ(a, b);
    const double length = Norm(direction);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], speed * direction[k] / length, 1e-9 * speed);
  }
  // A cos^2 table over [0, pi/2]: never beyond 90 degrees from the direction.
  pic->angleTable.clear();
  pic->angleCumulative.clear();
  for (int k = 0; k <= 100; ++k) {
    const double theta = 0.5 * std::numbers::pi * k / 100;
    pic->angleTable.push_back(theta);
    pic->angleCumulative.push_back(std::pow(std::sin(theta), 3));
  }
  const Point3 direction{0.3, -0.4, 0.5};
  for (int n = 0; n < 50; ++n) {
    const std::size_t first = pic->particleCount;
    pic->CreateParticlePairs(1, -elementaryCharge, electronMass, 1.0, energy, 0, 2, true,
                             direction);
    const Point3 a = VelocityOf(*pic, first);
    EXPECT_GE(a[0] * direction[0] + a[1] * direction[1] + a[2] * direction[2], -1e-9 * speed);
    EXPECT_NEAR(Norm(a), speed, 1e-9 * speed);
  }
}

TEST(ParticlePairs, SpeedsAreCappedAtCreationOnlyAndSurfaceVelocitiesWin) {
  Seed();
  auto pic = CreationModel();
  const double rest = electronMass * speedOfLight * speedOfLight;
  const double huge = 10.0 * rest;  // above (1/sqrt(1 - 0.995^2) - 1) m c^2
  pic->angleCumulative = {0.0, 1.0};
  pic->angleTable = {0.0, 0.0};
  pic->CreateParticlePairs(0, -elementaryCharge, electronMass, 1.0, huge, 0, 2, true, {1, 0, 0});
  EXPECT_DOUBLE_EQ(Norm(VelocityOf(*pic, 0)), 0.995 * speedOfLight);
  pic->CreateParticlePairs(0, -elementaryCharge, electronMass, 1.0, 1e3 * rest, 0, 2, false,
                           {0, 0, 0});
  EXPECT_DOUBLE_EQ(Norm(VelocityOf(*pic, 2)), 0.995 * speedOfLight);

  // Prescribed velocities while the density surfaces create their particles, and only in the
  // elements that have one; no draw goes to the velocity.
  const Point3 prescribed{1e3, -2e3, 5e2};
  pic->surfaceVelocities[0][3] = prescribed;
  pic->useSurfaceVelocities = true;
  const auto before = sim.rng;
  pic->CreateParticlePairs(3, -elementaryCharge, electronMass, 1.0, 1e-19, 0, 4, false, {0, 0, 0});
  EXPECT_TRUE(EngineAdvancedBy(before, 4 * 3));
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(VelocityOf(*pic, i), prescribed);
  pic->CreateParticlePairs(4, -elementaryCharge, electronMass, 1.0, 1e-19, 0, 2, false, {0, 0, 0});
  EXPECT_NE(VelocityOf(*pic, 8), prescribed);
  pic->useSurfaceVelocities = false;
  pic->CreateParticlePairs(3, -elementaryCharge, electronMass, 1.0, 1e-19, 0, 2, false, {0, 0, 0});
  EXPECT_NE(VelocityOf(*pic, 10), prescribed);
}

TEST(Reinjection, KeepsTheParticleAndDrawsItsElementPositionAndSpeed) {
  Seed();
  auto pic = CreationModel();
  pic->environments[0].temperature = 1e9;  // eV: far beyond the creation cap
  pic->replacementElements = {{4, 4, 5}};
  pic->replacementCount = {3};
  pic->particleCount = 1;
  pic->alive[0] = 1;
  pic->environmentIndex[0] = 0;
  pic->element[0] = 1;
  pic->weight[0] = 7.0;
  pic->charge[0] = -7.0 * elementaryCharge;
  pic->mass[0] = electronMass;
  pic->pendingNormalize[0] = 0;
  for (int n = 0; n < 20; ++n) {
    pic->ReinjectParticle(0, 1e-9, 0);
    EXPECT_TRUE(pic->element[0] == 4 || pic->element[0] == 5);
    EXPECT_TRUE(sim.octree->point_in_element(pic->positionX[0], pic->positionY[0],
                                             pic->positionZ[0], pic->element[0]));
    EXPECT_GT(Norm(VelocityOf(*pic, 0)), 0.995 * speedOfLight);
    EXPECT_LT(Norm(VelocityOf(*pic, 0)), speedOfLight);
    EXPECT_EQ(pic->weight[0], 7.0);
    EXPECT_EQ(pic->charge[0], -7.0 * elementaryCharge);
    EXPECT_EQ(pic->mass[0], electronMass);
    EXPECT_EQ(pic->alive[0], 1);
    EXPECT_EQ(pic->pendingNormalize[0], 0);
  }
  // No element admits the environment: the particle stays where it is and is dead, and the live
  // count of its environment loses it.
  pic->replacementElements = {{}};
  pic->replacementCount = {0};
  pic->liveCount = {1.0};
  const Point3 where{pic->positionX[0], pic->positionY[0], pic->positionZ[0]};
  pic->ReinjectParticle(0, 1e-9, 0);
  EXPECT_EQ(pic->alive[0], 0);
  EXPECT_EQ(pic->liveCount, std::vector<double>{0.0});
  EXPECT_EQ((Point3{pic->positionX[0], pic->positionY[0], pic->positionZ[0]}), where);
}

}  // namespace
