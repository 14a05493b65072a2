#include "run/MeshMotionSeams.h"

#include <mpi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/SurfaceTables.h"
#include "fem/femCharge.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/MeshMotion.h"
#include "mesh/SurfIChargeMatching.h"
#include "pic/picCharge.h"
#include "run/AdaptMesh.h"
#include "surface/SurfaceChargingDriver.h"

void AdaptMesh(ReadNew& r) { RunAdaptMesh(r); }

void CheckSurfIChargeMatching(ReadNew& r) {
  if (!r.surfaceDriver) return;
  SurfaceChargingDriver& driver = *r.surfaceDriver;
  const std::vector<int>& positionOf = driver.wholeSolution.localIndexOfElement;
  // The surface set-up keeps its element tables in solution order (dielectrics first); the
  // matching speaks of elements by their mesh.dat number, so each element's corners are read at
  // its solution position.
  SurfaceMeshInput surface;
  surface.surfaceNodes = r.surfaceTables.surfaceNodes;
  const int count = static_cast<int>(r.surfaceTables.surfaceTriangles.size());
  for (int e = 0; e < count; ++e) {
    int p = e < static_cast<int>(positionOf.size()) ? positionOf[static_cast<std::size_t>(e)] : e;
    if (p < 0 || p >= count) p = e;
    const std::array<int, 3>& corners =
        r.surfaceTables.surfaceTriangles[static_cast<std::size_t>(p)];
    surface.surfaceTriangles.push_back(corners);
    for (const int k : corners) surface.surfaceNodeElements[k].push_back(e);
  }
  // FEMSOLVER hands every element its field too, and drives its currents through the same faces.
  const bool handOver = r.femFieldCoupling || (r.femSolverSurface && r.surfaceChargingOn);
  MatchSurfaceMesh(r, r.nodeConstraints.nodeBoundary,
                   CurrentMeshDeckSettings().isSurfIChargeBoundary, surface, handOver, r.picOn,
                   driver.surfIChargeMatches, *logStream);
  if (!handOver) return;
  // The field solver hands its fields over by solution position: each element's FEM nodes and
  // boundary face at the position its mesh.dat number holds.
  SurfaceFieldCoupling& coupling = driver.wholeSolution;
  const auto position = [&](int e) {
    const int p =
        e < static_cast<int>(positionOf.size()) ? positionOf[static_cast<std::size_t>(e)] : e;
    return static_cast<std::size_t>(p < 0 || p >= count ? e : p);
  };
  const auto n = static_cast<std::size_t>(count);
  coupling.elementFemNodes.assign(n, {});
  coupling.elementBoundaryFace.assign(n, -1);
  for (const auto& [e, nodes] : driver.surfIChargeMatches.surfaceElementFemNodes) {
    if (e >= 0 && e < count) coupling.elementFemNodes[position(e)] = nodes;
  }
  for (const auto& [face, e] : driver.surfIChargeMatches.faceSurfaceElement) {
    if (e >= 0 && e < count) coupling.elementBoundaryFace[position(e)] = face;
  }
  coupling.surfaceHistories.assign(2, std::vector<double>(n, 0.0));
  coupling.surfaceOutputs.assign(1, std::vector<double>(n, 0.0));
  coupling.faceNormalField.assign(n, 0.0);
}

namespace {

// The particle model's store: element and position per particle and the live range (within the
// per-process slot limit, so the range fits an int).
MotionParticles MotionParticleStore(ReadNew& r) {
  picCharge& pic = *r.pic;
  return {pic.element,
          pic.positionX,
          pic.positionY,
          pic.positionZ,
          static_cast<int>(pic.firstParticle),
          static_cast<int>(pic.particleCount)};
}

// The mass matrix, its scaling and the lumped mass are rebuilt now from the new coefficient lists;
// the conduction matrix is reassembled by the next field step when the solver carries its rebuild
// flag.
// Only once the field solver holds its matrices (its initial set-up has sized them for this mesh).
template <class Solver>
void RebuildGeometryMatrices(Solver& fem) {
  if (fem.meshNodeCount != static_cast<std::uint64_t>(sim.nodeCount) || sim.nodeCount == 0) return;
  fem.BuildMatrices();
  fem.rebuildMatrices = true;
}

}  // namespace

void MoveMesh(ReadNew& r) {
  // The neighbour rebuild is collective over the compute processes; the others hold no mesh work.
  if (computeComm == MPI_COMM_NULL) return;
  std::ostream& log = *logStream;
  const int index = r.meshMotionNextIndex;
  if (index < 0 || index >= static_cast<int>(r.setupSwitches.meshMotionSteps.size()) ||
      r.setupSwitches.meshMotionSteps[static_cast<std::size_t>(index)].size() < 4) {
    log << "Mesh Motion entry " << index + 1 << " does not exist; the mesh is not moved" << '\n';
    return;
  }
  const std::vector<double>& entry =
      r.setupSwitches.meshMotionSteps[static_cast<std::size_t>(index)];
  const Point3 factors{entry[1], entry[2], entry[3]};

  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  MeshMotionContext context;
  context.isSurfIChargeBoundary = deck.isSurfIChargeBoundary;
  context.vacuumVolume = deck.femSolverVacuum;
  context.me = ParallelProblem::Me();
  context.coefficients = deck.coefficients;
  const std::vector<int> movingNodes(r.meshSettings.movingNodes.begin(),
                                     r.meshSettings.movingNodes.end());
  MoveMeshArrays(r, r, movingNodes, factors, context, log);

  if (r.picOn) {
    log << '\n';
    r.SetupVolumetrics();
    ScaleParticlesInMovingVolumes(
        MotionParticleStore(r), r.elements,
        [&r](int volume) { return r.meshSettings.movingVolumeSet.count(volume) > 0; }, factors);
  }
  RebuildGeometryMatrices(*r.fem);
}
