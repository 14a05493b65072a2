// Boundaries that source particles: thermionic and field emission checked against the published
// Richardson-Dushman and Fowler-Nordheim forms, the cos^2 emission cone, and density surfaces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

// CODATA 2018.
constexpr double e = 1.602176634e-19;      // [C]
constexpr double me = 9.1093837015e-31;    // [kg]
constexpr double kB = 1.380649e-23;        // [J/K]
constexpr double h = 6.62607015e-34;       // [J s]
constexpr double eps0 = 8.8541878128e-12;  // [F/m]
constexpr double pi = std::numbers::pi;

// Richardson-Dushman with Schottky lowering: J = A0 T^2 exp(-(W - dW) / kT), A0 = 4 pi m e k^2 /
// h^3.
double RichardsonDushman(double workFunction, double kelvin, double field) {
  const double A0 = 4.0 * pi * me * e * kB * kB / (h * h * h);
  const double lowering = std::sqrt(e * field / (4.0 * pi * eps0));  // [eV]
  return A0 * kelvin * kelvin *
         std::exp(-(workFunction - lowering) * e / (kB * kelvin));  // [A/m^2]
}

// Murphy-Good Fowler-Nordheim with Forbes' barrier function (Forbes and Deane 2007):
// J = a F^2 / W exp(-v(f) b W^1.5 / F), f = c_S^2 F / W^2, v(f) = 1 - f + (f / 6) ln f.
double FowlerNordheim(double workFunction, double field) {
  const double a = 1.541434e-6;   // [A eV V^-2]
  const double b = 6.830890;      // [eV^-3/2 V nm^-1]
  const double cS2 = 1.439964;    // [eV^2 nm V^-1]
  const double F = field * 1e-9;  // [V/nm]
  const double f = cS2 * F / (workFunction * workFunction);
  const double v = 1.0 - f + f * std::log(f) / 6.0;
  return a * field * field / workFunction * std::exp(-v * b * std::pow(workFunction, 1.5) / F);
}

PlasmaEnvironment Electrons() {
  PlasmaEnvironment env;
  env.species = 1;
  env.massMultiplier = 1.0;
  env.chargeMultiplier = 1.0;
  env.density = 1e12;
  env.temperature = 2.0;
  return env;
}

// The unit box of 2 x 2 x 2 cells of tetrahedra with its faces matched; boundary number 2 (index
// 1) is the side x = 1, eight triangles of 1/8 m^2. A uniform field `field` along x.
std::unique_ptr<picCharge> LoadEmittingBox(double field) {
  sim.rng.seed(5489);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  sim.picTempWidth = 0.1;
  const BoxMesh box = GenerateBoxMesh(TetBox(2));
  LoadGlobalMesh(box.nodes, box.elements);
  for (auto& element : sim.elements) element.back() = 0;
  sim.boundaryFaces = box.boundaryFaces;
  sim.faceAreas.clear();
  sim.layerElementBoundary.clear();
  std::ostringstream log;
  MatchSurfIChargeFaces(sim, nullptr, 0, log);
  sim.picSettings.picBodyCodes = {{1}};
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picOpenSurfacesOn = false;
  sim.picSettings.picSheathModels.clear();
  sim.electronEnvironment = 0;
  sim.picSettings.picInjectionNumber = 2;
  sim.picSettings.picThermionicSurfaces.clear();
  sim.picSettings.picFieldEmissionSurfaces.clear();
  const std::size_t nodes = sim.nodes.size();
  sim.fem->eField.assign(4, std::vector<double>(nodes, 0.0));
  sim.fem->eField[0].assign(nodes, field);
  auto pic = std::make_unique<picCharge>();
  pic->environments = {Electrons()};
  pic->SetupBoundaries();
  pic->ResizeSlots(64);
  return pic;
}

double WeightSum(const picCharge& pic) {
  double sum = 0.0;
  for (std::size_t i = 0; i < pic.particleCount; ++i) sum += pic.weight[i];
  return sum;
}

}  // namespace

TEST(SourceSurfaces, EmissionFollowsRichardsonDushmanAndFowlerNordheim) {
  ProcessLayoutScope layout;
  const double area = 1.0;  // the side x = 1
  struct Case {
    const char* name;
    bool thermionic;
    double field;     // [V/m]
    double dt;        // [s]
    double expected;  // electrons from the whole side; < 0: from the textbook current
  };
  const double W = 4.0, T = 1500.0, Wf = 4.5;
  const Case cases[] = {
      {"ThermionicWithoutField", true, 0.0, 1e-15, -1.0},
      {"ThermionicWithSchottkyLowering", true, 1e8, 1e-16, -1.0},
      {"ThermionicCappedAtAThousandPerFace", true, 1e8, 1e-9, 8 * 1000.0},
      {"FieldEmissionAtFiveVoltsPerNanometre", false, 5e9, 1e-25, -1.0},
      {"FieldEmissionAtThreeVoltsPerNanometre", false, 3e9, 1e-21, -1.0},
      {"FieldEmissionBeyondTenCountsAsTen", false, 2e10, 1e-28, -1.0},
      {"NoFieldEmissionAtAThousandVoltsPerMetre", false, 1e3, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pic = LoadEmittingBox(c.field);
    if (c.thermionic) {
      sim.picSettings.picThermionicSurfaces[2] = {0.5, T / 11604.525, W};
    } else {
      sim.picSettings.picFieldEmissionSurfaces[2] = {Wf, 0.5};
    }
    pic->EmitSourceSurfaces(c.dt);
    double expected = c.expected;
    if (expected < 0.0) {
      const double J = c.thermionic ? RichardsonDushman(W, T, c.field)
                                    : FowlerNordheim(Wf, std::min(c.field, 1e10));
      expected = J * area * c.dt / e;
      ASSERT_LT(expected / 8.0, 1000.0);
      ASSERT_GT(expected / 8.0, 1.0);
    }
    EXPECT_NEAR(WeightSum(*pic), expected, 5e-3 * expected);
    for (std::size_t i = 0; i < pic->particleCount; ++i) {
      EXPECT_EQ(pic->environmentIndex[i], 0);
      EXPECT_DOUBLE_EQ(pic->charge[i], -elementaryCharge * pic->weight[i]);
      // Into the plasma, away from the wall at x = 1.
      EXPECT_LT(pic->velocityX[i], 0.0);
      EXPECT_GE(pic->positionX[i], 0.5);
    }
  }

  // A bad boundary number ends the emission of the update: what came before it stays.
  LogCapture log;
  auto pic = LoadEmittingBox(1e8);
  sim.picSettings.picThermionicSurfaces[2] = {0.5, T / 11604.525, W};
  sim.picSettings.picThermionicSurfaces[9] = {0.5, T / 11604.525, W};
  sim.picSettings.picFieldEmissionSurfaces[2] = {Wf, 0.5};
  pic->EmitSourceSurfaces(1e-16);
  EXPECT_TRUE(log.HasLine("Error in PIC Source Surface: Code 051023a"));
  EXPECT_EQ(pic->particleCount, 16u);
  sim.picSettings.picThermionicSurfaces.clear();
  sim.picSettings.picFieldEmissionSurfaces.clear();
}

TEST(SourceSurfaces, TheEmissionConeIsCosSquaredWithAMedianOf0Point42Radians) {
  ProcessLayoutScope layout;
  auto pic = LoadEmittingBox(0.0);
  pic->BuildAngularTable();
  ASSERT_EQ(pic->angleCumulative.size(), 5000u);
  EXPECT_EQ(pic->angleCumulative.front(), 0.0);
  EXPECT_NEAR(pic->angleCumulative.back(), 1.0, 1e-9);
  EXPECT_TRUE(std::is_sorted(pic->angleCumulative.begin(), pic->angleCumulative.end()));
  // The median m of the density cos^2(theta) on [0, pi/2]: 2m + sin 2m = pi / 2.
  double low = 0.0, high = pi / 2.0;
  for (int k = 0; k < 60; ++k) {
    const double m = 0.5 * (low + high);
    (2.0 * m + std::sin(2.0 * m) < pi / 2.0 ? low : high) = m;
  }
  const double median = 0.5 * (low + high);
  EXPECT_NEAR(median, 0.4159, 1e-4);

  const Point3 normal{0.0, 0.6, 0.8};
  const int pairs = 2000;
  pic->CreateParticlePairs(0, -elementaryCharge, electronMass, 1.0, 3.0 * elementaryCharge, 0,
                           2 * pairs, true, normal);
  ASSERT_EQ(pic->particleCount, static_cast<std::size_t>(2 * pairs));
  std::vector<double> angles;
  for (std::size_t i = 0; i < pic->particleCount; i += 2) {
    const double v = std::hypot(pic->velocityX[i], pic->velocityY[i], pic->velocityZ[i]);
    angles.push_back(
        std::acos((pic->velocityY[i] * normal[1] + pic->velocityZ[i] * normal[2]) / v));
  }
  std::nth_element(angles.begin(), angles.begin() + pairs / 2, angles.end());
  // The sample median of 2000 draws scatters by 1 / (2 p(m) sqrt(n)), about 0.011 rad.
  EXPECT_NEAR(angles[pairs / 2], median, 0.045);
}

TEST(SourceSurfaces, DensitySurfacesHoldOrTopUpTheirElements) {
  ProcessLayoutScope layout;
  auto pic = LoadEmittingBox(0.0);
  pic->environments = {Electrons(), Electrons()};
  pic->initialElementDensity.assign(2, std::vector<double>(sim.elements.size(), 4e11));
  pic->surfaceVelocities.assign(2, {});
  pic->storeSurfaceVelocities = true;
  // Boundary 2 holds environment 1 at 1e12 with a prescribed velocity; boundary 1 tops up
  // environment 1 to 1e12 over its initial 4e11; environment 2 is named only in a top-up row.
  sim.picSettings.picDensitySurfacesOn = true;
  sim.picSettings.picDensitySurfaceTables = {{1, {TimeTable{{0.0, 1e12}}, TimeTable{{0.0, 1e12}}}},
                                             {2, {TimeTable{{0.0, 1e12}}}}};
  sim.picSettings.picDensitySurfaceVelocities = {
      {1, {{-1e10, -1e10, -1e10}, {-1e10, -1e10, -1e10}}}, {2, {{-3e5, 0.0, 0.0}}}};
  sim.picSettings.picDensitySurfaceIndex = {{1, {{1, 0}, {2, 1}}}, {2, {{1, 0}}}};
  sim.picSettings.picDensitySurfaceFixed = {{1, {{1, 0}, {2, 0}}}, {2, {{1, 1}}}};
  sim.picSettings.picDensityEnvironments = {{1, true}};
  pic->RenormalizeSourceSurfaces();

  const auto& x0 = pic->boundaryElements[0];
  const auto& x1 = pic->boundaryElements[1];
  EXPECT_EQ(pic->environmentElements[0].size(), std::set<int>(x1.begin(), x1.end()).size());
  for (const int k : x1) EXPECT_EQ(pic->environmentElements[0].at(k), 1e12);
  for (const int k : x0) EXPECT_DOUBLE_EQ(pic->densityDeficits[0].at(k), 6e11);
  std::vector<double> realParticles(sim.elements.size(), 0.0);
  for (std::size_t i = 0; i < pic->particleCount; ++i) {
    ASSERT_EQ(pic->environmentIndex[i], 0);
    realParticles[pic->element[i]] += pic->weight[i];
    const bool held = std::count(x1.begin(), x1.end(), pic->element[i]) > 0;
    if (held) {
      EXPECT_EQ(pic->velocityX[i], -3e5);
    }
  }
  for (const int k : x1) EXPECT_NEAR(realParticles[k], 1e12 * sim.GetElementVolume(k), 1.0);
  for (const int k : x0) EXPECT_NEAR(realParticles[k], 6e11 * sim.GetElementVolume(k), 1.0);
  EXPECT_FALSE(pic->storeSurfaceVelocities);
  EXPECT_FALSE(pic->useSurfaceVelocities);

  // A boundary number beyond the mesh stops the density surfaces of the step.
  LogCapture log(LogCapture::Console::capture);
  sim.picSettings.picDensitySurfaceTables[9] = {TimeTable{{0.0, 1e12}}};
  sim.picSettings.picDensitySurfaceIndex[9] = {{1, 0}};
  const std::size_t before = pic->particleCount;
  pic->RenormalizeSourceSurfaces();
  EXPECT_TRUE(log.HasLine("Error in PIC Source Surface: Code 081523a"));
  EXPECT_NE(log.ConsoleText().find("error in renormalize 2"), std::string::npos);
  EXPECT_EQ(pic->particleCount, before);
  sim.picSettings.picDensitySurfacesOn = false;
  sim.picSettings.picDensitySurfaceTables.clear();
  sim.picSettings.picDensitySurfaceVelocities.clear();
  sim.picSettings.picDensitySurfaceIndex.clear();
  sim.picSettings.picDensitySurfaceFixed.clear();
  sim.picSettings.picDensityEnvironments.clear();
}
