// Population control on graded meshes: electrons stream freely through a periodic box whose
// cells grow along x, and the control (the step's own schedule and refresh) must not make the
// per-element density noisier than the particles it keeps would be without it, nor bias the
// density where elements are small or large, nor lose charge, momentum or energy.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "pic/picCharge.h"
#include "support/ProcessLayoutScope.h"

namespace {

constexpr double temperatureEv = 2.0;
constexpr double density = 1e12;  // [m^-3]
constexpr int cellsX = 8, cellsYZ = 4;
constexpr double lengthX = 8e-3, lengthYZ = 4e-3;  // [m]

PlasmaEnvironment Electrons() {
  PlasmaEnvironment e;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = density;
  e.temperature = temperatureEv;
  return e;
}

// Cell boundaries along x whose widths grow geometrically from the first to the last by `ratio`.
std::vector<double> GradedBoundaries(double ratio) {
  const double q = std::pow(ratio, 1.0 / (cellsX - 1));
  std::vector<double> x{0.0};
  double width = 1.0, sum = 0.0;
  for (int k = 0; k < cellsX; ++k, width *= q) x.push_back(sum += width);
  for (double& b : x) b *= lengthX / sum;
  return x;
}

struct Box {
  std::vector<double> boundaries;
  // Per cell of the box the elements whose centroid lies in it.
  std::vector<std::vector<int>> cellElements;
};

// The box of cellsX x cellsYZ x cellsYZ cells graded along x, as the global mesh.
Box LoadGradedBox(BoxElementKind kind, double ratio) {
  BoxMeshSpec spec;
  spec.cells = {cellsX, cellsYZ, cellsYZ};
  spec.size = {lengthX, lengthYZ, lengthYZ};
  spec.kind = kind;
  BoxMesh box = GenerateBoxMesh(spec);
  Box graded{GradedBoundaries(ratio), {}};
  for (Point3& node : box.nodes) {
    const auto i = static_cast<std::size_t>(std::lround(node[0] / (lengthX / cellsX)));
    node[0] = graded.boundaries[i];
  }
  LoadGlobalMesh(box.nodes, box.elements);
  graded.cellElements.assign(cellsX * cellsYZ * cellsYZ, {});
  for (int e = 0; e < static_cast<int>(sim.elements.size()); ++e) {
    const Point3 c = sim.ElementCentroid(e);
    const auto i = static_cast<int>(
        std::upper_bound(graded.boundaries.begin(), graded.boundaries.end(), c[0]) -
        graded.boundaries.begin() - 1);
    const int j = static_cast<int>(c[1] / (lengthYZ / cellsYZ));
    const int k = static_cast<int>(c[2] / (lengthYZ / cellsYZ));
    graded.cellElements[static_cast<std::size_t>((i * cellsYZ + j) * cellsYZ + k)].push_back(e);
  }
  return graded;
}

int ElementAt(const Box& box, const Point3& x) {
  const int i = std::clamp(
      static_cast<int>(std::upper_bound(box.boundaries.begin(), box.boundaries.end(), x[0]) -
                       box.boundaries.begin() - 1),
      0, cellsX - 1);
  const int j = std::clamp(static_cast<int>(x[1] / (lengthYZ / cellsYZ)), 0, cellsYZ - 1);
  const int k = std::clamp(static_cast<int>(x[2] / (lengthYZ / cellsYZ)), 0, cellsYZ - 1);
  const auto& candidates =
      box.cellElements[static_cast<std::size_t>((i * cellsYZ + j) * cellsYZ + k)];
  for (const int e : candidates) {
    if (sim.octree->point_in_element(x[0], x[1], x[2], e)) return e;
  }
  return candidates.front();  // on a face shared by two of the cell's elements
}

struct Moments {
  double weight = 0.0, energy = 0.0;
  Point3 momentum{};
};

Moments MomentsOf(const picCharge& pic) {
  Moments m;
  for (std::size_t i = 0; i < pic.particleCount; ++i) {
    if (pic.alive[i] == 0) continue;
    const double w = pic.weight[i] * pic.mass[i];
    const Point3 v{pic.velocityX[i], pic.velocityY[i], pic.velocityZ[i]};
    m.weight += pic.weight[i];
    for (int a = 0; a < 3; ++a) m.momentum[a] += w * v[a];
    m.energy += 0.5 * w * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  return m;
}

struct Noise {
  double spread =
      0.0;            // standard deviation of the element densities over n, all elements and steps
  double kept = 0.0;  // mean number of particles
  std::array<double, 4>
      quartileMeans{};            // time-averaged density over n, by element-volume quartile
  double worstMomentDrift = 0.0;  // largest relative change of a total a refresh made
};

// Electrons of a Maxwellian drifting along x at `drift` thermal speeds, started with equal weights
// at three times the target count of 8 per element, stream freely for 200 steps through the
// periodic graded box; each step refreshes the population as a particle step does.
Noise StreamThroughGradedBox(BoxElementKind kind, double ratio, double drift, bool control,
                             unsigned long long seed) {
  sim.rng.seed(seed);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  sim.picSettings.picRecombination = true;
  sim.picSamplerNormalisation = 1.0;
  const Box box = LoadGradedBox(kind, ratio);
  sim.picSettings.picBodyCodes = {{1}};
  const auto elements = static_cast<int>(sim.elements.size());
  auto model = std::make_unique<picCharge>();
  picCharge& pic = *model;
  pic.environments = {Electrons()};
  pic.elementTarget = {8};
  pic.targetParticles = 8.0 * elements;
  pic.elementParticles.assign(1, std::vector<ElementSlots>(static_cast<std::size_t>(elements)));
  const int start = 3 * 8 * elements;
  pic.ResizeSlots(static_cast<std::size_t>(2 * start));

  const double thermal = std::sqrt(temperatureEv * elementaryCharge / electronMass);
  pic.dt = 0.25 * (lengthX / cellsX) / thermal;
  const double volume = lengthX * lengthYZ * lengthYZ;
  std::mt19937_64 g(seed + 77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> maxwell(0.0, thermal);
  for (int p = 0; p < start; ++p) {
    const std::size_t i = pic.particleCount++;
    const Point3 x{lengthX * unit(g), lengthYZ * unit(g), lengthYZ * unit(g)};
    pic.alive[i] = 1;
    pic.environmentIndex[i] = 0;
    pic.positionX[i] = x[0];
    pic.positionY[i] = x[1];
    pic.positionZ[i] = x[2];
    pic.element[i] = ElementAt(box, x);
    pic.velocityX[i] = maxwell(g) + drift * thermal;
    pic.velocityY[i] = maxwell(g);
    pic.velocityZ[i] = maxwell(g);
    pic.weight[i] = density * volume / start;
    pic.mass[i] = electronMass;
    pic.charge[i] = -elementaryCharge * pic.weight[i];
    pic.pendingNormalize[i] = 0;
  }

  std::vector<double> volumes(static_cast<std::size_t>(elements));
  for (int e = 0; e < elements; ++e) volumes[static_cast<std::size_t>(e)] = sim.GetElementVolume(e);
  std::vector<double> timeSum(static_cast<std::size_t>(elements), 0.0);
  double squares = 0.0, samples = 0.0, kept = 0.0;
  int recorded = 0;
  Noise noise;
  const std::array<double, 3> period{lengthX, lengthYZ, lengthYZ};
  for (int step = 0; step < 200; ++step) {
    for (std::size_t i = 0; i < pic.particleCount; ++i) {
      if (pic.alive[i] == 0) continue;
      Point3 x{pic.positionX[i] + pic.velocityX[i] * pic.dt,
               pic.positionY[i] + pic.velocityY[i] * pic.dt,
               pic.positionZ[i] + pic.velocityZ[i] * pic.dt};
      for (int a = 0; a < 3; ++a) x[a] -= period[a] * std::floor(x[a] / period[a]);
      pic.positionX[i] = x[0];
      pic.positionY[i] = x[1];
      pic.positionZ[i] = x[2];
      pic.element[i] = ElementAt(box, x);
    }
    const Moments before = MomentsOf(pic);
    pic.renormalizeOn = control;
    for (auto& set : pic.elementParticles[0]) set.clear();
    pic.ScheduleControl();
    pic.RefreshPopulation();
    const Moments after = MomentsOf(pic);
    const double speed2 = 2.0 * before.energy / (before.weight * electronMass);
    double drifts = std::abs(after.weight - before.weight) / before.weight;
    drifts = std::max(drifts, std::abs(after.energy - before.energy) / before.energy);
    for (int a = 0; a < 3; ++a) {
      drifts = std::max(drifts, std::abs(after.momentum[a] - before.momentum[a]) /
                                    (before.weight * electronMass * std::sqrt(speed2)));
    }
    noise.worstMomentDrift = std::max(noise.worstMomentDrift, drifts);

    if (step < 50) continue;  // the population settles to its target first
    std::vector<double> weight(static_cast<std::size_t>(elements), 0.0);
    double count = 0.0;
    for (std::size_t i = 0; i < pic.particleCount; ++i) {
      if (pic.alive[i] == 0) continue;
      weight[static_cast<std::size_t>(pic.element[i])] += pic.weight[i];
      count += 1.0;
    }
    for (int e = 0; e < elements; ++e) {
      const double ratioToN =
          weight[static_cast<std::size_t>(e)] / volumes[static_cast<std::size_t>(e)] / density;
      squares += (ratioToN - 1.0) * (ratioToN - 1.0);
      samples += 1.0;
      timeSum[static_cast<std::size_t>(e)] += ratioToN;
    }
    kept += count;
    ++recorded;
  }
  noise.spread = std::sqrt(squares / samples);
  noise.kept = kept / recorded;
  std::vector<int> order(static_cast<std::size_t>(elements));
  for (int e = 0; e < elements; ++e) order[static_cast<std::size_t>(e)] = e;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return volumes[static_cast<std::size_t>(a)] < volumes[static_cast<std::size_t>(b)];
  });
  for (int q = 0; q < 4; ++q) {
    double sum = 0.0;
    const int from = q * elements / 4, to = (q + 1) * elements / 4;
    for (int k = from; k < to; ++k)
      sum += timeSum[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    noise.quartileMeans[static_cast<std::size_t>(q)] = sum / recorded / (to - from);
  }
  return noise;
}

struct GradedCase {
  BoxElementKind kind;
  const char* family;
  double drift;  // thermal speeds
};

class GradedPopulation : public testing::TestWithParam<GradedCase> {};

TEST_P(GradedPopulation, ControlMakesNoNoiseOfItsOwnAndNoBias) {
  // Element volumes 30 to 1 apart. The density of an element is a sum over the particles in it,
  // so for particles of one weight its spread scales as one over the root of the count; merges
  // that make particles heavier where elements are large send heavy particles into small
  // elements, where one of them alone exceeds the density many times: with a target counted per
  // element alike the spread was 1.1 to 1.2 of n with the control against 0.35 without it, 1.8
  // times as much per particle kept. The control's merges still leave weights unequal (the mean
  // square weight some 1.6 times the square of the mean), which costs about 1.25 per particle
  // kept; nothing beyond that.
  ProcessLayoutScope layout;
  const GradedCase& c = GetParam();
  // Two runs with the control, whose time averages by quartile are then good to about 1 %.
  Noise with = StreamThroughGradedBox(c.kind, 30.0, c.drift, true, 11);
  const Noise second = StreamThroughGradedBox(c.kind, 30.0, c.drift, true, 12);
  with.spread = std::sqrt(0.5 * (with.spread * with.spread + second.spread * second.spread));
  with.kept = 0.5 * (with.kept + second.kept);
  for (std::size_t q = 0; q < 4; ++q) {
    with.quartileMeans[q] = 0.5 * (with.quartileMeans[q] + second.quartileMeans[q]);
  }
  with.worstMomentDrift = std::max(with.worstMomentDrift, second.worstMomentDrift);
  const Noise without = StreamThroughGradedBox(c.kind, 30.0, c.drift, false, 11);
  const double perParticleWith = with.spread * std::sqrt(with.kept);
  const double perParticleWithout = without.spread * std::sqrt(without.kept);
  EXPECT_LT(perParticleWith, 1.3 * perParticleWithout)
      << c.family << ", drift " << c.drift << ": spread " << with.spread << " with control ("
      << with.kept << " particles), " << without.spread << " without (" << without.kept << ")";
  // The control still does its work: the count comes down from three times the target.
  EXPECT_LT(with.kept, 0.8 * without.kept) << c.family;
  for (std::size_t q = 0; q < 4; ++q) {
    EXPECT_NEAR(with.quartileMeans[q], 1.0, 0.03)
        << c.family << ", drift " << c.drift << ": volume quartile " << q + 1;
  }
  // Merges and splits keep the charge exactly and momentum and energy to rounding.
  EXPECT_LT(with.worstMomentDrift, 1e-9) << c.family;
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndDrifts, GradedPopulation,
                         testing::Values(GradedCase{BoxElementKind::hexahedra, "hexahedra", 0.5},
                                         GradedCase{BoxElementKind::hexahedra, "hexahedra", 2.0},
                                         GradedCase{BoxElementKind::tetrahedra, "tetrahedra", 0.5},
                                         GradedCase{BoxElementKind::tetrahedra, "tetrahedra", 2.0}),
                         [](const testing::TestParamInfo<GradedCase>& info) {
                           return std::string(info.param.family) +
                                  (info.param.drift < 1.0 ? "_slow" : "_fast");
                         });

}  // namespace
