// The particle sheath model's surface in the field solve, on the global object: the Dirichlet
// nodes of a sheath surface take the potentials the sheaths computed, on the mesh a run sets up
// and, after adaptive meshing has grown it between two steps, on the grown mesh, whose Dirichlet
// nodes the held list then follows.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "FemTestSupport.h"
#include "HeldSidesCube.h"
#include "core/FemStepSettings.h"
#include "core/NodeConstraints.h"
#include "core/PicArrays.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "fem/femCharge.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// The sheath surface is the x-low side (boundary index 0): its nodes get sheath potentials of
// their own, 1 V + node / 8, then one conduction step. Every node the side holds has its sheath
// potential after the step, the x-high side keeps its 3 V, and the held list is this process's
// Dirichlet nodes on the sheath surface.
void StepWithSheathOnLowSide(const LogCapture& log) {
  PicGlobalArrays& pic = sim.picArrays;
  pic.sheathNodes.clear();
  for (const auto& face : sim.boundaryFaces) {
    if (face.back() != 0) continue;
    for (std::size_t k = 0; k + 1 < face.size(); ++k) pic.sheathNodes.insert(face[k]);
  }
  const auto sheathPotential = [](int i) { return 1.0 + 0.125 * i; };
  pic.sheathNodePotential.assign(sim.nodes.size(), 0.0);
  for (const int i : pic.sheathNodes) pic.sheathNodePotential[U(i)] = sheathPotential(i);

  femCharge& fem = *sim.fem;
  fem.Advance(1e-2);

  std::vector<int> onSheath;
  for (const int i : sim.dirichletNodes[U(ParallelProblem::Me())]) {
    if (pic.sheathNodes.contains(i)) onSheath.push_back(i);
  }
  EXPECT_EQ(sim.femStepSettings.sheathDirichletNodes, onSheath);
  ASSERT_EQ(fem.potential.size(), sim.nodes.size());
  ASSERT_EQ(sim.nodeConstraints.nodeBoundary.size(), sim.nodes.size());
  int held = 0;
  for (std::size_t i = 0; i < sim.nodes.size(); ++i) {
    const int boundary = sim.nodeConstraints.nodeBoundary[i];
    if (boundary == 0) {
      EXPECT_NEAR(fem.potential[i], sheathPotential(static_cast<int>(i)), 1e-9) << i;
      ++held;
    } else if (boundary == 1) {
      EXPECT_NEAR(fem.potential[i], 3.0, 1e-9) << i;
    }
  }
  EXPECT_GE(held, 1) << log.str();
}

TEST(SheathHeldNodes, TakeTheSheathsPotentialOnTheMeshAndOnTheMeshGrownBetweenSteps) {
  ComputeLayoutScope layout;
  ScratchDirectory directory(ScratchDirectory::Scope::job, "plexa-fem-sheath-");
  LogCapture log(LogCapture::Console::capture);
  SetUpHeldSidesCube(log);
  ASSERT_FALSE(HasFatalFailure());
  sim.setupSwitches.picSheathModel = true;

  StepWithSheathOnLowSide(log);

  GrowTwoLayersOnLowSide(log);
  ASSERT_FALSE(HasFatalFailure());
  sim.fem->RebuildAfterRemesh();
  StepWithSheathOnLowSide(log);

  sim.setupSwitches.picSheathModel = false;
  sim.picArrays.sheathNodes.clear();
  sim.picArrays.sheathNodePotential.clear();
  sim.femStepSettings.sheathDirichletNodes.clear();
  ClearHeldSidesCube();
}

}  // namespace
