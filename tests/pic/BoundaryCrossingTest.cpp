// A particle whose move left the mesh or entered another body: absorption by probability, the
// geometry of reflection, charge and flux booking, and the open-surface outflow.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/FemSettings.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

void Seed() {
  sim.rng.seed(5489);
  sim.uniform01 = std::uniform_real_distribution<double>(0.0, 1.0);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
}

// Draws taken since `before`, up to four; -1 when none of those counts matches.
int DrawsSince(const std::mt19937_64& before) {
  for (int draws = 0; draws <= 4; ++draws) {
    std::mt19937_64 expected = before;
    expected.discard(static_cast<unsigned long long>(draws));
    std::mt19937_64 now = sim.rng;
    if (expected() == now()) return draws;
  }
  return -1;
}

PlasmaEnvironment Electrons() {
  PlasmaEnvironment e;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  e.density = 1e12;
  e.temperature = 2.0;
  return e;
}

// The unit box of 2 x 2 x 2 cells of tetrahedra with its faces matched; elements whose centroid
// lies at x > 1/2 form body 1, the others body 0. Boundary index 1 is the side x = 1.
std::unique_ptr<picCharge> LoadTwoBodies() {
  const BoxMesh box = GenerateBoxMesh(TetBox(2));
  LoadGlobalMesh(box.nodes, box.elements);
  for (std::size_t e = 0; e < sim.elements.size(); ++e) {
    sim.elements[e].back() = sim.ElementCentroid(static_cast<int>(e))[0] > 0.5 ? 1 : 0;
  }
  sim.boundaryFaces = box.boundaryFaces;
  sim.faceAreas.clear();
  sim.layerElementBoundary.clear();
  std::ostringstream log;
  MatchSurfIChargeFaces(sim, nullptr, 0, log);
  sim.picSettings.picBodyCodes = {{1}, {1}};
  sim.picSettings.picBodyProbabilities = {{0.0}, {0.0}};
  sim.picSettings.picBodyReplace = {0, 0};
  sim.picSettings.picBodyFlags = {{0}, {0}};
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picOpenSurfacesOn = false;
  sim.picSettings.picLossSurfacesOn = false;
  sim.picSettings.picLossSurfaces.clear();
  sim.picSettings.picSheathModels.clear();
  sim.femSettings.particlePicSource = false;
  sim.surfaceChargingOn = false;
  sim.picSettings.picFluxOn = false;
  sim.electronEnvironment = 0;
  auto pic = GridModel(8);
  pic->environments = {Electrons()};
  pic->BuildSearchGrid();
  pic->SetupBoundaries();
  pic->ResizeSlots(8);
  pic->liveCount.assign(1, 1.0);
  return pic;
}

// Slot 0 moved from `from` to from + v dt with velocity v, located as the push locates it.
void Move(picCharge& pic, const Point3& from, const Point3& v, double dt) {
  const Point3 to{from[0] + v[0] * dt, from[1] + v[1] * dt, from[2] + v[2] * dt};
  pic.particleCount = 1;
  pic.alive[0] = 1;
  pic.environmentIndex[0] = 0;
  pic.mass[0] = electronMass;
  pic.weight[0] = 1e3;
  pic.charge[0] = -elementaryCharge * 1e3;
  pic.previousPositionX[0] = from[0];
  pic.previousPositionY[0] = from[1];
  pic.previousPositionZ[0] = from[2];
  pic.positionX[0] = pic.pushPositionX[0] = to[0];
  pic.positionY[0] = pic.pushPositionY[0] = to[1];
  pic.positionZ[0] = pic.pushPositionZ[0] = to[2];
  pic.previousElement[0] = pic.FindGridElement(from);
  pic.element[0] = pic.pushElement[0] = pic.FindGridElement(to);
  pic.velocityX[0] = v[0];
  pic.velocityY[0] = v[1];
  pic.velocityZ[0] = v[2];
  pic.liveCount.assign(1, 1.0);
}

Point3 Position(const picCharge& pic) {
  return {pic.positionX[0], pic.positionY[0], pic.positionZ[0]};
}
Point3 Velocity(const picCharge& pic) {
  return {pic.velocityX[0], pic.velocityY[0], pic.velocityZ[0]};
}

}  // namespace

TEST(BoundaryCrossing, AbsorptionFollowsTheBodyLeftAndCertaintyTakesNoDraw) {
  ProcessLayoutScope layout;
  Seed();
  auto pic = LoadTwoBodies();
  const double dt = 0.2;
  const Point3 out{1.0, 0.25, 0.0};      // from body 1 through x = 1
  const Point3 across{1.0, 0.0, 0.0};    // from body 0 into body 1
  const Point3 inBody0{0.45, 0.3, 0.6};  // start of the move across
  const Point3 nearSide{0.9, 0.3, 0.6};  // start of the move out
  enum Fate { kept, reflected, absorbed };
  struct Case {
    const char* name;
    double p0, p1;  // absorption probabilities of bodies 0 and 1
    int code1;      // body 1's code for the environment
    Point3 start, v;
    double loss;  // loss probability of the side x = 1, or -1 for none
    Fate fate;
    int draws;
  };
  const Case cases[] = {
      {"LeavingWithPZeroIsReflected", 0.0, 0.0, 1, nearSide, out, -1.0, reflected, 1},
      {"LeavingWithPOneIsAbsorbedWithoutADraw", 0.0, 1.0, 1, nearSide, out, -1.0, absorbed, 0},
      {"AlmostCertainCountsAsCertain", 0.0, 0.99999, 1, nearSide, out, -1.0, absorbed, 0},
      {"TheBodyEnteredDoesNotDecide", 0.0, 1.0, -9999, inBody0, across, -1.0, reflected, 1},
      {"TheBodyLeftDecides", 1.0, 0.0, -9999, inBody0, across, -1.0, absorbed, 0},
      {"AnAllowedBodyKeepsTheParticleWhateverP", 1.0, 1.0, 1, inBody0, across, -1.0, kept, 1},
      {"ALossSurfaceOfZeroOverridesTheBody", 0.0, 1.0, 1, nearSide, out, 0.0, reflected, 1},
      {"ALossSurfaceOfOneAbsorbs", 0.0, 0.0, 1, nearSide, out, 1.0, absorbed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.picSettings.picBodyProbabilities = {{c.p0}, {c.p1}};
    sim.picSettings.picBodyCodes = {{1}, {c.code1}};
    sim.picSettings.picLossSurfacesOn = c.loss >= 0.0;
    sim.picSettings.picLossSurfaces = {{}};
    if (c.loss >= 0.0) sim.picSettings.picLossSurfaces[0][1] = c.loss;
    for (int trial = 0; trial < 20; ++trial) {
      Move(*pic, c.start, c.v, dt);
      const Point3 pushed = Position(*pic);
      const int pushedElement = pic->element[0];
      const std::mt19937_64 before = sim.rng;
      pic->HandleBoundaryCrossing(0, dt);
      EXPECT_EQ(DrawsSince(before), c.draws);
      if (c.fate == absorbed) {
        EXPECT_EQ(pic->alive[0], 0);
        EXPECT_EQ(pic->liveCount[0], 0.0);
      } else {
        EXPECT_EQ(pic->alive[0], 1);
        EXPECT_EQ(pic->liveCount[0], 1.0);
      }
      if (c.fate == kept) {
        EXPECT_EQ(Position(*pic), pushed);
        EXPECT_EQ(pic->element[0], pushedElement);
      }
      if (c.fate == reflected) {
        EXPECT_LT(pic->velocityX[0], 0.0);
        EXPECT_NE(pic->element[0], -1);
      }
    }
  }
}

TEST(BoundaryCrossing, AbsorptionHappensWithItsProbability) {
  ProcessLayoutScope layout;
  Seed();
  auto pic = LoadTwoBodies();
  sim.picSettings.picBodyProbabilities = {{0.0}, {0.3}};
  const int trials = 4000;
  int absorbed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    Move(*pic, {0.9, 0.3, 0.6}, {1.0, 0.25, 0.0}, 0.2);
    pic->HandleBoundaryCrossing(0, 0.2);
    absorbed += pic->alive[0] == 0 ? 1 : 0;
  }
  // Four standard deviations of a binomial share.
  EXPECT_NEAR(absorbed / double(trials), 0.3, 4.0 * std::sqrt(0.3 * 0.7 / trials));
}

TEST(BoundaryCrossing, ReflectionMirrorsTheVelocityAtTheFaceCrossed) {
  ProcessLayoutScope layout;
  Seed();
  auto pic = LoadTwoBodies();
  // Through x = 1 at (1, 0.325, 0.6); half a step back along the mirrored velocity.
  Move(*pic, {0.9, 0.3, 0.6}, {1.0, 0.25, 0.0}, 0.2);
  pic->HandleBoundaryCrossing(0, 0.2);
  EXPECT_EQ(Velocity(*pic), (Point3{-1.0, 0.25, 0.0}));
  const Point3 p = Position(*pic);
  EXPECT_NEAR(p[0], 0.9, 1e-12);
  EXPECT_NEAR(p[1], 0.35, 1e-12);
  EXPECT_NEAR(p[2], 0.6, 1e-12);
  EXPECT_EQ(pic->element[0], pic->FindGridElement(p));

  // A mirrored move that would leave the mesh again starts over where the move began, but keeps
  // the mirrored velocity.
  Move(*pic, {0.9, 0.5, 0.5}, {1.0, 0.0, 0.0}, 3.0);
  const int start = pic->previousElement[0];
  pic->HandleBoundaryCrossing(0, 3.0);
  EXPECT_EQ(Position(*pic), (Point3{0.9, 0.5, 0.5}));
  EXPECT_EQ(pic->element[0], start);
  EXPECT_EQ(Velocity(*pic), (Point3{-1.0, 0.0, 0.0}));

  // A move that starts beside one wall (its element has a face on y = 0 only) and leaves through
  // another (x = 1) is mirrored at the face it leaves through, not sent back to its start.
  Move(*pic, {0.3, 0.02, 0.4}, {1.0, 0.0, 0.1}, 0.75);
  ASSERT_EQ(pic->FindExitFace(0), pic->previousElement[0]);
  pic->HandleBoundaryCrossing(0, 0.75);
  EXPECT_EQ(Velocity(*pic), (Point3{-1.0, 0.0, 0.1}));
  const Point3 q = Position(*pic);
  EXPECT_NEAR(q[0], 1.0 - 0.375, 1e-12);
  EXPECT_NEAR(q[1], 0.02, 1e-12);
  EXPECT_NEAR(q[2], 0.47 + 0.0375, 1e-12);

  // "Replace": the survivor is re-injected into its environment's region instead.
  sim.picSettings.picBodyReplace = {1, 1};
  pic->replacementElements = {{3}};
  pic->replacementCount = {1};
  Move(*pic, {0.9, 0.3, 0.6}, {1.0, 0.25, 0.0}, 0.2);
  pic->HandleBoundaryCrossing(0, 0.2);
  EXPECT_EQ(pic->alive[0], 1);
  EXPECT_EQ(pic->element[0], 3);
}

TEST(BoundaryCrossing, AbsorbedChargeAndFaceCurrentAreBooked) {
  ProcessLayoutScope layout;
  Seed();
  auto pic = LoadTwoBodies();
  const double dt = 0.2;
  // Charge of a particle absorbed inside a blocked body, per element volume.
  sim.femSettings.particlePicSource = true;
  sim.picArrays.specialBoundaryCharge.assign(sim.elements.size(), 0.0);
  sim.picSettings.picBodyCodes = {{1}, {-9999}};
  sim.picSettings.picBodyProbabilities = {{1.0}, {0.0}};
  Move(*pic, {0.45, 0.3, 0.6}, {1.0, 0.0, 0.0}, dt);
  const int entered = pic->element[0];
  pic->HandleBoundaryCrossing(0, dt);
  EXPECT_EQ(pic->alive[0], 0);
  EXPECT_DOUBLE_EQ(sim.picArrays.specialBoundaryCharge[entered],
                   pic->charge[0] / sim.GetElementVolume(entered));
  // Leaving the mesh books nothing there: outside has no element.
  sim.picSettings.picBodyCodes = {{1}, {1}};
  sim.picSettings.picBodyProbabilities = {{0.0}, {1.0}};
  Move(*pic, {0.9, 0.3, 0.6}, {1.0, 0.25, 0.0}, dt);
  std::vector<double> before = sim.picArrays.specialBoundaryCharge;
  pic->HandleBoundaryCrossing(0, dt);
  EXPECT_EQ(sim.picArrays.specialBoundaryCharge, before);

  // On a flux update, q / (n A dt) on each of the n nodes of the face crossed, in the
  // all-environments row and the particle's own; nothing on other updates.
  sim.picSettings.picFluxOn = true;
  pic->fluxInterval = 2;
  for (const int update : {1, 2}) {
    pic->updateCount = update;
    pic->fluxTally.assign(2, std::vector<double>(sim.nodes.size(), 0.0));
    Move(*pic, {0.9, 0.3, 0.6}, {1.0, 0.25, 0.0}, dt);
    pic->HandleBoundaryCrossing(0, dt);
    double total = 0.0;
    int nodes = 0;
    for (std::size_t n = 0; n < sim.nodes.size(); ++n) {
      EXPECT_EQ(pic->fluxTally[0][n], pic->fluxTally[1][n]);
      if (pic->fluxTally[0][n] == 0.0) continue;
      EXPECT_EQ(sim.nodes[n][0], 1.0);  // a node of the side x = 1
      total += pic->fluxTally[0][n];
      ++nodes;
    }
    if (update == 1) {
      EXPECT_EQ(nodes, 0);
    } else {
      // The faces of the side are triangles of area 1/8.
      EXPECT_EQ(nodes, 3);
      EXPECT_NEAR(total, pic->charge[0] / (0.125 * dt), 1e-9 * std::abs(total));
    }
  }
  sim.picSettings.picFluxOn = false;
  sim.femSettings.particlePicSource = false;
}

TEST(OpenSurfaceLoss, ElementsLoseTheOneSidedThermalFluxThroughTheirOpenFaces) {
  ProcessLayoutScope layout;
  auto pic = LoadTwoBodies();
  ModelPtr<CollisionRateTables> rates = std::make_unique<CollisionRateTables>();
  rates->particleProductionRate.assign(1, std::vector<double>(sim.elements.size(), 0.0));
  std::swap(sim.rates, rates);
  const double kT = 2.0 * elementaryCharge;  // 2 eV
  const double n = 1e12;
  sim.elementMoments.elementDensity.assign(2, std::vector<double>(sim.elements.size(), n));
  sim.elementMoments.elementTemperature.assign(2, std::vector<double>(sim.elements.size(), kT));
  sim.elementMoments.elementDensity[1][0] = 0.0;  // an empty element loses nothing
  sim.picSettings.picOpenSurfacesOn = true;
  sim.picSettings.picOpenSurfaces = {{{1, 0.5}}};  // half of the side x = 1
  pic->ApplySpecialBoundaryLoss(1e-9);
  // Flux density n <v_x>+ = n sqrt(kT / (2 pi m)) through the open half of each face, once per
  // open face; a rate per unit volume, so the element drains at f A sqrt(kT / (2 pi m)) / V.
  const double flux = n * std::sqrt(kT / (2.0 * std::numbers::pi * electronMass));
  for (std::size_t e = 0; e < sim.elements.size(); ++e) {
    double area = 0.0;
    for (const int f : pic->elementBoundaryFaces[e]) {
      if (sim.boundaryFaces[f].back() == 1) area += sim.faceAreas[f];
    }
    const double expected =
        e == 0 ? 0.0 : -flux * 0.5 * area / sim.GetElementVolume(static_cast<int>(e));
    EXPECT_NEAR(sim.rates->particleProductionRate[0][e], expected, 1e-6 * std::abs(expected)) << e;
  }
  std::swap(sim.rates, rates);
  sim.picSettings.picOpenSurfacesOn = false;
  sim.picSettings.picOpenSurfaces.clear();
}

TEST(BoundaryCrossing, ASheathFaceTakesTheParticleWithItsMirroredPreviousVelocity) {
  ProcessLayoutScope layout;
  Seed();
  auto pic = LoadTwoBodies();
  sim.setupSwitches.picSheathModel = true;
  for (const int a : pic->boundaryElements[1]) pic->elementSheathModel[a] = 0;
  pic->openSurfaceElements.assign(1, {});
  sim.picSettings.picBodyProbabilities = {{0.0}, {0.0}};
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "sheath");
    if (open) {
      for (const int a : pic->boundaryElements[1]) pic->openSurfaceElements[0].insert(a);
    }
    Move(*pic, {0.9, 0.3, 0.6}, {1.0, 0.25, 0.0}, 0.2);
    pic->previousVelocityX[0] = 2.0;
    pic->previousVelocityY[0] = 0.5;
    pic->previousVelocityZ[0] = 0.0;
    const std::mt19937_64 before = sim.rng;
    pic->HandleBoundaryCrossing(0, 0.2);
    if (open) {
      // An open face of the environment has no sheath: the probabilities decide (reflection).
      EXPECT_EQ(DrawsSince(before), 1);
      EXPECT_EQ(pic->alive[0], 1);
      continue;
    }
    EXPECT_EQ(DrawsSince(before), 0);
    EXPECT_EQ(pic->alive[0], 0);
    EXPECT_EQ(pic->liveCount[0], 0.0);
    EXPECT_EQ(Position(*pic), (Point3{0.9, 0.3, 0.6}));
    EXPECT_EQ(pic->element[0], pic->previousElement[0]);
    EXPECT_EQ(Velocity(*pic), (Point3{-2.0, 0.5, 0.0}));
  }
  sim.setupSwitches.picSheathModel = false;
}
