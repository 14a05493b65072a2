#include "mesh/MeshMotionSeams.h"

#include <mpi.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/AdaptMesh.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/MeshMotion.h"
#include "pic/picCharge.h"

void AdaptMesh(ReadNew& r) { RunAdaptMesh(r); }
void CheckSurfIChargeMatching(ReadNew& /*r*/) {}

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
  if (index < 0 || index >= static_cast<int>(r.meshMotionSteps.size()) ||
      r.meshMotionSteps[static_cast<std::size_t>(index)].size() < 4) {
    log << "Mesh Motion entry " << index + 1 << " does not exist; the mesh is not moved" << '\n';
    return;
  }
  const std::vector<double>& entry = r.meshMotionSteps[static_cast<std::size_t>(index)];
  const Point3 factors{entry[1], entry[2], entry[3]};

  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  MeshMotionContext context;
  context.isSurfIChargeBoundary = deck.isSurfIChargeBoundary;
  context.vacuumVolume = deck.femSolverVacuum;
  context.me = ParallelProblem::Me();
  context.coefficients = deck.coefficients;
  const std::vector<int> movingNodes(r.movingNodes.begin(), r.movingNodes.end());
  MoveMeshArrays(r, r, movingNodes, factors, context, log);

  if (r.picOn) {
    log << '\n';
    r.SetupVolumetrics();
    ScaleParticlesInMovingVolumes(
        MotionParticleStore(r), r.elements,
        [&r](int volume) { return r.movingVolumeSet.count(volume) > 0; }, factors);
  }
  RebuildGeometryMatrices(*r.fem);
}
