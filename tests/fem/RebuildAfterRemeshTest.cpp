// The field solver brought to the mesh grown by adaptive meshing, on the global object: a
// generated box set up as a run does, two layers grown on its x-low side, then a conduction step
// on the new mesh.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "FemTestSupport.h"
#include "HeldSidesCube.h"
#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/NodeConstraints.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"
#include "support/MpiTestSupport.h"
#include "support/ScratchDirectory.h"

namespace {

TEST(RebuildAfterRemesh, VectorsFollowTheGrownMeshAndAConductionStepSolvesOnIt) {
  ComputeLayoutScope layout;
  ScratchDirectory directory(ScratchDirectory::Scope::job, "plexa-fem-remesh-");
  LogCapture log(LogCapture::Console::capture);
  SetUpHeldSidesCube(log);
  ASSERT_FALSE(HasFatalFailure());
  femCharge& fem = *sim.fem;
  const std::size_t oldNodes = fem.meshNodeCount;
  const std::size_t oldElements = fem.meshElementCount;
  ASSERT_EQ(oldNodes, 8U);

  // Values the old nodes must keep.
  for (std::size_t i = 0; i < oldNodes; ++i) {
    const double v = 1.0 + static_cast<double>(i);
    fem.potential[i] = v;
    fem.potentialPrevious[i] = 2 * v;
    fem.potentialPrevious2[i] = 3 * v;
    fem.eField[0][i] = 4 * v;
    fem.eFieldPrevious[2][i] = 5 * v;
    fem.bField[1][i] = 6 * v;
  }

  GrowTwoLayersOnLowSide(log);
  ASSERT_FALSE(HasFatalFailure());
  // A layer element with a bulk conductivity of its own, as adaptive meshing gives over a
  // dielectric surface.
  const int layerElement = static_cast<int>(oldElements);
  ASSERT_LT(static_cast<std::size_t>(layerElement), sim.elements.size());
  sim.adaptiveLayers.elementConductivityOverrides[layerElement] = 7e-5;

  fem.RebuildAfterRemesh();

  const std::size_t n = 16;
  const std::size_t elements = sim.elements.size();
  const int me = ParallelProblem::Me();
  EXPECT_EQ(fem.meshNodeCount, n);
  EXPECT_EQ(fem.meshElementCount, elements);
  EXPECT_EQ(fem.ownedNodeCount, sim.ownedNodes[static_cast<std::size_t>(me)].size());
  EXPECT_EQ(fem.ownedDirichletCount, sim.dirichletNodes[static_cast<std::size_t>(me)].size());
  for (const auto* group :
       {&fem.eField, &fem.eFieldPrevious, &fem.bField, &fem.fieldBlock, &fem.fieldBlockPrevious}) {
    for (const auto& v : *group) EXPECT_EQ(v.size(), n);
  }
  EXPECT_EQ(fem.eField.size(), 4U);
  EXPECT_EQ(fem.fieldBlock.size(), 4U);
  for (const auto* v : {&fem.potential, &fem.potentialPrevious, &fem.potentialPrevious2,
                        &fem.nodeConductivity, &fem.nodePermittivity, &fem.arcNode, &fem.nodeMass,
                        &fem.massScaleRoot, &fem.massColumnScale, &fem.massRowScale}) {
    EXPECT_EQ(v->size(), n);
  }
  EXPECT_EQ(fem.elementConductivity.size(), elements);
  EXPECT_EQ(fem.elementPermittivity.size(), elements);

  for (std::size_t i = 0; i < n; ++i) {
    const double v = 1.0 + static_cast<double>(i);
    const bool old = i < oldNodes;
    EXPECT_EQ(fem.potential[i], old ? v : 1e-100) << i;
    EXPECT_EQ(fem.potentialPrevious[i], old ? 2 * v : 1e-100) << i;
    EXPECT_EQ(fem.potentialPrevious2[i], old ? 3 * v : 1e-100) << i;
    EXPECT_EQ(fem.eField[0][i], old ? 4 * v : 0.0) << i;
    EXPECT_EQ(fem.eFieldPrevious[2][i], old ? 5 * v : 0.0) << i;
    EXPECT_EQ(fem.bField[1][i], old ? 6 * v : 0.0) << i;
    EXPECT_EQ(fem.fieldBlock[0][i], 0.0) << i;
    // Every node lies in the one volume of material 1.
    EXPECT_EQ(fem.nodeConductivity[i], 1e-4) << i;
    EXPECT_EQ(fem.nodePermittivity[i], 2e-11) << i;
  }
  for (std::size_t e = 0; e < elements; ++e) {
    EXPECT_EQ(fem.elementConductivity[e], static_cast<int>(e) == layerElement ? 7e-5 : 1e-4) << e;
    EXPECT_EQ(fem.elementPermittivity[e], 2e-11) << e;
  }
  EXPECT_TRUE(fem.conductivityChanged);

  // The plasma conductivity update rebuilds the element conductivities from the materials: the
  // layer element keeps its override on every layout (no plasma model runs here, so the plasma
  // part is zero everywhere).
  fem.conductivityChanged = false;
  fem.elementConductivity.assign(elements, 0.0);
  const std::size_t beforePlasma = log.str().size();
  fem.UpdatePlasmaConductivity();
  EXPECT_TRUE(fem.conductivityChanged);
  ASSERT_EQ(fem.elementConductivity.size(), elements);
  for (std::size_t e = 0; e < elements; ++e) {
    EXPECT_EQ(fem.elementConductivity[e], static_cast<int>(e) == layerElement ? 7e-5 : 1e-4) << e;
  }
  if (IsRoot()) {
    EXPECT_NE(
        log.str().find("Min plasma conductivity: 0.0000e+00\nMax plasma conductivity: 0.0000e+00\n",
                       beforePlasma),
        std::string::npos)
        << log.str().substr(beforePlasma);
  }

  // The lumped mass covers the new mesh, on every process.
  const double volume = std::accumulate(sim.elementVolumes.begin(), sim.elementVolumes.end(), 0.0);
  EXPECT_NEAR(std::accumulate(fem.nodeMass.begin(), fem.nodeMass.end(), 0.0), volume, 1e-12);
  for (std::size_t i = 0; i < n; ++i) EXPECT_GT(fem.nodeMass[i], 0.0) << i;
  // The mass matrix has the new size and its scaled diagonal is 1 at every owned node.
  EXPECT_EQ(fem.massMatrix.size, n);
  EXPECT_EQ(fem.spaceChargeMatrix.size, n);
  for (const int i : sim.ownedNodes[static_cast<std::size_t>(me)]) {
    EXPECT_NEAR(fem.massMatrix.Get(i, i), 1.0, 1e-12) << i;
    EXPECT_GT(fem.massColumnScale[static_cast<std::size_t>(i)], 0.0) << i;
  }
  // The column scale reaches every node of this process's rows, owned or not.
  for (const int i : sim.ownedNodes[static_cast<std::size_t>(me)]) {
    for (const auto& [e, vertex] : sim.nodeElements[static_cast<std::size_t>(i)]) {
      (void)vertex;
      const auto& entry = sim.elements[static_cast<std::size_t>(e)];
      for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
        EXPECT_GT(fem.massColumnScale[static_cast<std::size_t>(entry[k])], 0.0) << entry[k];
      }
    }
  }

  // A conduction step solves on the new mesh: nodes held by the two Regular sides keep their
  // potentials (a corner belongs to the side its last face names), the rest lies between them,
  // and the new nodes are lifted off their start value.
  const std::size_t before = log.str().size();
  fem.Advance(1e-2);
  EXPECT_EQ(log.str().find("problem", before), std::string::npos) << log.str().substr(before);
  ASSERT_EQ(sim.nodeConstraints.nodeBoundary.size(), n);
  int held = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(std::isfinite(fem.potential[i])) << i;
    const int boundary = sim.nodeConstraints.nodeBoundary[i];
    if (boundary == 0 || boundary == 1) {
      EXPECT_NEAR(fem.potential[i], 3.0 * boundary, 1e-9) << i;
      ++held;
    } else {
      EXPECT_GT(fem.potential[i], 1e-6) << i;
      EXPECT_LT(fem.potential[i], 3.0) << i;
    }
  }
  EXPECT_GE(held, 2);

  ClearHeldSidesCube();
}

}  // namespace
