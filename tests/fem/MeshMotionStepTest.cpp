// Mesh motion between conduction steps, on the global object as the time loop runs it: a unit
// cube of tetrahedra with its x = 0 face at 0 V and its x = 1 face at 3 V, all of it one moving
// volume, scaled by 2 before the third step. The step after the motion solves on the new geometry.

#include <gtest/gtest.h>
#include <mpi.h>

#include <numeric>
#include <vector>

#include "FemTestSupport.h"
#include "core/FemSettings.h"
#include "core/MeshSettings.h"
#include "core/SetupSwitches.h"
#include "run/MeshMotionSeams.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

namespace {

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(MeshMotionBetweenSteps, AVolumeScaledByTwoHasEightTimesItsVolumeAndTheNextStepSeesIt) {
  ComputeLayoutScope layout;
  ScratchDirectory directory(ScratchDirectory::Scope::job, "plexa-fem-motion-");
  LogCapture log(LogCapture::Console::capture);
  sim.femSettings.bodies = {{0, 1}};
  sim.femSettings.materials = {{2e-11, 0.0, 1e7, 0, 0, 1, 0, 0}};
  sim.femSettings.boundaryConditions = {{"Regular", 0.0}, {"Regular", 3.0}};
  sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Null", 0.0});
  BoxMeshSpec spec;
  spec.cells = {2, 2, 2};
  spec.kind = BoxElementKind::tetrahedra;
  SetUpFieldSolverOnBox(GenerateBoxMesh(spec), log);
  ASSERT_FALSE(HasFatalFailure());
  femCharge& fem = *sim.fem;
  const auto n = static_cast<std::size_t>(sim.nodeCount);

  // What the deck checks collect for "Mesh_Motion ... 1" with one event of factor 2 at 1.5 ms.
  sim.setupSwitches.meshMotion = true;
  sim.setupSwitches.meshMotionSteps = {{1.5e-3, 2.0, 2.0, 2.0}};
  sim.meshMotionNextIndex = 0;
  sim.meshSettings.movingVolumes = {0};
  sim.meshSettings.movingVolumeSet = {0};
  for (std::size_t i = 0; i < n; ++i) sim.meshSettings.movingNodes.insert(static_cast<int>(i));

  // The loop: before each step, the next event once the clock has reached its time.
  auto loopStep = [&] {
    const auto next = static_cast<std::size_t>(sim.meshMotionNextIndex);
    if (next < sim.setupSwitches.meshMotionSteps.size() &&
        fem.currentTime >= sim.setupSwitches.meshMotionSteps[next][0]) {
      MoveMesh(sim);
      ++sim.meshMotionNextIndex;
    }
    fem.Advance(1e-3);
  };

  loopStep();  // t: 0 -> 1 ms, no event yet
  loopStep();  // t: 1 -> 2 ms, no event yet (1 ms < 1.5 ms)
  ASSERT_EQ(sim.meshMotionNextIndex, 0);
  const std::vector<double> massBefore = fem.nodeMass;
  const std::vector<double> potentialBefore = fem.potential;
  const std::vector<std::vector<double>> fieldBefore = fem.eField;
  EXPECT_NEAR(Sum(sim.elementVolumes), 1.0, 1e-12);
  EXPECT_NEAR(Sum(fem.nodeMass), 1.0, 1e-12);
  EXPECT_LT(fieldBefore[0][n / 2], -1.0);

  loopStep();  // the event at 2 ms, then the step to 3 ms on the moved mesh
  ASSERT_EQ(sim.meshMotionNextIndex, 1);
  EXPECT_NEAR(Sum(sim.elementVolumes), 8.0, 1e-11);
  for (std::size_t i = 0; i < n; ++i) {
    // Every node's share of the volume grows eightfold. The whole problem is scaled: the same
    // plate potentials give the same node potentials over twice the distance, so half the field.
    EXPECT_NEAR(fem.nodeMass[i], 8.0 * massBefore[i], 1e-12) << i;
    EXPECT_NEAR(fem.potential[i], potentialBefore[i], 1e-9) << i;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(fem.eField[c][i], 0.5 * fieldBefore[c][i], 1e-9) << c << " " << i;
    }
  }

  sim.setupSwitches.meshMotion = false;
  sim.setupSwitches.meshMotionSteps.clear();
  sim.meshSettings.movingVolumes.clear();
  sim.meshSettings.movingVolumeSet.clear();
  sim.meshSettings.movingNodes.clear();
}

}  // namespace
