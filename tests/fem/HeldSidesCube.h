#pragma once
// The cube of the remesh tests on the global object: a unit cube of tetrahedra of one volume
// (material 1), x low (boundary 1) at 0 V, x high (boundary 2) at 3 V, the other sides Null, set
// up as a run does; two layers 0.05 thick grown on its x-low side by adaptive meshing; and the
// deck records emptied again.

#include <gtest/gtest.h>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/MeshSettings.h"
#include "core/ReadNew.h"
#include "mesh/BoxMeshGenerator.h"
#include "run/MeshMotionSeams.h"
#include "support/GlobalMesh.h"
#include "support/LogCapture.h"

inline void SetUpHeldSidesCube(const LogCapture& log) {
  BoxMeshSpec spec;
  spec.kind = BoxElementKind::tetrahedra;
  sim.femSettings.bodies = {{0, 1}};
  sim.femSettings.materials = {{2e-11, 1e-4, 1e7, 0, 0, 1, 1e6, 1e3}};
  sim.femSettings.boundaryConditions = {{"Regular", 0.0}, {"Regular", 3.0}};
  sim.femSettings.boundaryConditions.resize(6, DeckCondition{"Null", 0.0});
  SetUpFieldSolverOnBox(GenerateBoxMesh(spec), log);
}

inline void GrowTwoLayersOnLowSide(const LogCapture& log) {
  sim.meshSettings.adaptMesh = true;
  sim.meshSettings.adaptStackUpExit = false;
  sim.meshSettings.adaptBoundaryOrder = {{0, 0}};
  sim.meshSettings.adaptLayers = 2;
  sim.meshSettings.adaptLength = 0.05;
  sim.meshSettings.adaptLimit = 0.0;
  AdaptMesh(sim);
  ASSERT_FALSE(sim.adaptiveLayers.adaptMeshFailed) << log.str();
  ASSERT_EQ(sim.nodeCount, 16) << log.str();
}

inline void ClearHeldSidesCube() {
  sim.femSettings.bodies.clear();
  sim.femSettings.materials.clear();
  sim.femSettings.boundaryConditions.clear();
  sim.adaptiveLayers.elementConductivityOverrides.clear();
}
