/*
 * Pins the state of a freshly constructed ReadNew: its random engine, its settings and the models
 * it holds. The first two tests each build their own object, so changes to the global one do not
 * reach them; the last test looks at the global sim. A default changed on purpose has to be
 * changed here too.
 */
#include <gtest/gtest.h>

#include "core/OutputViews.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"

namespace {

TEST(ReadNew, RandomEngineIsTheStandardSequenceForSeed5489) {
  // The engine must be untouched until the discard: a single draw in the constructor would shift
  // the sequence and fail the check.
  ReadNew r;
  // The 10000th output of MT19937-64 with its default seed, as the C++ standard fixes it.
  r.rng.discard(9999);
  EXPECT_EQ(r.rng(), 9981545732273789042ULL);
  EXPECT_EQ(r.uniform01.a(), 0.0);
  EXPECT_EQ(r.uniformSigned.a(), 0.0);
  EXPECT_EQ(r.uniformCentral.b(), 1.0);
}

TEST(ReadNew, DefaultsThatLaterStagesRelyOn) {
  ReadNew r;
  EXPECT_EQ(r.writeOutPeriod, 1);
  EXPECT_DOUBLE_EQ(r.energyThreshold, 0.5);
  EXPECT_DOUBLE_EQ(r.esdChannelConductivity, 1.0e6);
  EXPECT_DOUBLE_EQ(r.esdPostArcConductivity, 1000.0);
  EXPECT_DOUBLE_EQ(r.esdFieldEnhancement, 0.1);
  EXPECT_TRUE(r.backgroundFieldOn);
  EXPECT_TRUE(r.hitPotentialCorrection);
  EXPECT_DOUBLE_EQ(r.kminEps, -1.0);
  EXPECT_DOUBLE_EQ(r.kmaxEps, -1.0);
  EXPECT_FALSE(r.femChargeOn);
  EXPECT_FALSE(r.femActive);
  EXPECT_FALSE(r.picOn);
  EXPECT_FALSE(r.fluidOn);
  EXPECT_TRUE(r.lumpedMass);
  EXPECT_DOUBLE_EQ(r.minVolumeValue, 1.0e-15);
  EXPECT_EQ(r.picMaxIterations, -1);
  EXPECT_EQ(r.picEnvironmentCount, 0);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(r.fluxResolution, (std::array<int, 3>{100, 100, 100}));
  EXPECT_EQ(r.chassisCount, 1);
  EXPECT_TRUE(r.sharedSurfaceMatrix);
  EXPECT_TRUE(r.picVolumesValid);
  EXPECT_EQ(r.electronEnvironment, -1);
  EXPECT_EQ(r.fluidIonComponent, -1);
  EXPECT_TRUE(r.outputState.femFirstRecord);
  for (bool flag : r.h5FirstRecordFlags) EXPECT_TRUE(flag);
  EXPECT_DOUBLE_EQ(r.surfaceMeshTolerance, 1e-5);
  EXPECT_FALSE(r.deckError);
  EXPECT_EQ(ReadNew::hexahedronNodes, 8);
  EXPECT_EQ(ReadNew::prismNodes, 6);
  // ParallelProblem base.
  EXPECT_FALSE(r.partitionReady);
  EXPECT_EQ(r.nearestNeighborOrder, 1);
  EXPECT_FALSE(r.femSolverSurface);
  EXPECT_EQ(r.MaxIter, 250);
  EXPECT_DOUBLE_EQ(r.Tolerance, 1e-18);
  EXPECT_EQ(r.Polynomial, 2);
  // Every model exists and is idle; the master clock starts at 0.
  ASSERT_NE(r.fem, nullptr);
  // Reached only with a non-null fem, since the ASSERT above leaves the test otherwise.
  EXPECT_EQ(r.fem->currentTime, 0.0);
  EXPECT_NE(r.pic, nullptr);
  EXPECT_NE(r.rates, nullptr);
  EXPECT_TRUE(r.dischargedNodes.empty());
}

TEST(ReadNew, TheGlobalObjectExistsBeforeAnyTest) {
  EXPECT_NE(sim.fem, nullptr);
  // Holds as long as no earlier test in the same run changes writeOutPeriod on sim.
  EXPECT_EQ(sim.writeOutPeriod, 1);
}

}  // namespace
