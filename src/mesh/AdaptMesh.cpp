/*
 * Grows thin element layers on the adapted boundaries of the mesh in memory, replaces the mesh
 * files with the result and brings the derived data back in line. RunAdaptMesh drives the work: it
 * marks the boundaries, limits the layer height per node, may deform the mesh, builds the layers
 * and has the root write the files. A stack-up run stops there; otherwise the elements are read
 * back and the final step rebuilds what depends on them. The state is the one ReadNew object,
 * changed in place. The compute processes pass the same barriers and broadcasts, so an early
 * return has to be taken by all of them alike.
 */
#include "mesh/AdaptMesh.h"

#include <mpi.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "mesh/AdaptMeshFinalStep.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/MeshStages.h"
#include "mesh/NodeTopology.h"

namespace {

// An index outside the boundary conditions counts as no match, so callers can pass a face's
// boundary entry unchecked.
bool IsSurfICharge(const ReadNew& r, int boundary) {
  return boundary >= 0 && boundary < static_cast<int>(r.boundaryConditions.size()) &&
         r.boundaryConditions[boundary].Is("Surf_I_Charge");
}

// Whether every compute process passes `ok` (the root decides for file work).
bool RootVerdict(bool ok) {
  // The broadcast overwrites the flag everywhere but on rank 0 of computeComm, so the value passed
  // by the others has no effect. Without a communicator the caller's own value is returned.
  int flag = ok ? 1 : 0;
  if (computeComm != MPI_COMM_NULL) MPI_Bcast(&flag, 1, MPI_INT, 0, computeComm);
  return flag != 0;
}

// Boundary mapping and, with mesh deformation, the lowered height cap and the moved nodes.
void MapAndDeform(ReadNew& r, std::ostream& log) {
  log << logFrame << '\n';
  log << "Starting Boundary Mapping"
      << " for Adaptive Mesh..." << '\n';
  MeshBarrier();
  // The mapping compares faces pairwise, which is costly, and its distances serve the height cap
  // and the deformation alone.
  if (!r.meshDeformation) return;
  const auto distance = BoundaryMapping(r, r.adaptBoundaryOrder, log);
  std::optional<double> smallest;
  int missing = 0;
  // The minimum also covers faces that are not adapted but share a node with an adapted one, since
  // BoundaryMapping measures these too.
  for (std::size_t f = 0; f < distance.size(); ++f) {
    if (distance[f]) {
      smallest = smallest ? std::min(*smallest, *distance[f]) : *distance[f];
    }
  }
  for (std::size_t f = 0; f < distance.size(); ++f) {
    const auto& face = r.boundaryFaces[f];
    if (!distance[f] && r.adaptBoundaryOrder.contains(face[3])) ++missing;
  }
  log << "Finished Boundary Mapping " << '\n';
  if (missing > 0) {
    log << "Boundary Mapping: " << missing
        << " adapted faces found no face across the gap; they neither cap the height nor move"
        << " nodes" << '\n';
  }
  if (smallest) {
    log << "Maximum Adaptive Distance: " << Scientific(*smallest * 0.25, 3) << '\n';
    log << '\n';
    // A quarter of the narrowest gap, so layers growing from both sides fill at most half of it: a
    // gap of 4e-3 caps the height at 1e-3. The cap can lower the configured height but not raise
    // it.
    r.adaptLength = std::min(r.adaptLength, *smallest * 0.25);
  } else {
    log << "Maximum Adaptive Distance: none (no face across the gap)" << '\n';
    log << '\n';
  }
  log << "Starting Mesh Deformation..." << '\n';
  // Runs after the cap because the node shifts scale with adaptLength.
  DeformMesh(r, r.adaptBoundaryOrder, distance, r.adaptLength);
  log << "Finished Mesh Deformation" << '\n';
  log << logFrame << '\n';
  log << '\n';
}

// The root replaces both mesh files; every compute process learns whether both were written.
bool RewriteMeshFiles(ReadNew& r, std::ostream& log) {
  bool ok = true;
  if (worldRank == rootRank) {
    // Both files go into one call, so a failure while writing either of them leaves the old pair
    // in place.
    ok = ReplaceFiles(
        {{"charge.elmt", [&](std::ostream& out) { WriteAdaptedElements(out, r.elements); }},
         {"charge.pts", [&](std::ostream& out) { WriteAdaptedNodes(out, r.nodes); }}},
        log);
  }
  return RootVerdict(ok);
}

}  // namespace

std::vector<DielectricSurfaceElement> TakeDielectricSurfaceElements(ReadNew& /*r*/) { return {}; }

void RunAdaptMesh(ReadNew& r) {
  if (computeComm == MPI_COMM_NULL) return;
  std::ostream& log = *logStream;
  r.surfaceChargingArea = 0.0;
  r.groundVolumeSize = 0.0;
  const bool femSolverMode = r.femSolverSurface && r.surfaceChargingOn;

  AdaptiveLayerSpec spec;
  if (femSolverMode) {
    const auto dielectrics = TakeDielectricSurfaceElements(r);
    const double height = FemSolverLayerSetup(dielectrics, r.femSolverLayers, r.femSolverVacuum,
                                              r.femSolverGround, spec, r, log);
    // In this mode the solver's layer count and the thickest dielectric replace the configured
    // count and height.
    r.adaptLayers = r.femSolverLayers;
    r.adaptLength = height;
    for (int f = 0; f < static_cast<int>(r.boundaryFaces.size()); ++f) {
      const int boundary = r.boundaryFaces[f][3];
      if (IsSurfICharge(r, boundary) && !r.FindFaceParent(f, r.femSolverVacuum)) {
        log << "problem in FEMSOLVER boundary (240531a) "
            << " " << boundary << " " << f << '\n';
      }
    }
  }

  // Taken once, while the nodes are still those of the input mesh; the height limits and the
  // lifting of nodes must use the same normals.
  const MeanNormals normals = ComputeMeanNormals(r);
  for (int f = 0; f < static_cast<int>(r.boundaryFaces.size()); ++f) {
    const int boundary = r.boundaryFaces[f][3];
    if (!IsSurfICharge(r, boundary)) continue;
    // The entry is what makes a boundary adapted: later steps test for the key.
    r.adaptBoundaryOrder[boundary] = 0;
    if (f < static_cast<int>(r.faceAreas.size())) r.surfaceChargingArea += r.faceAreas[f];
  }
  std::vector<double> heights = NodeHeightLimits(r, normals);
  MapAndDeform(r, log);

  // A layer count below 1 has no outermost layer to re-attach to, and a zero height would stack
  // flat elements: both leave the mesh as it was.
  if (r.adaptLayers < 1 || !(r.adaptLength > 0.0)) {
    log << "Adaptive Mesh: no layers built (" << r.adaptLayers << " layers, height "
        << Scientific(r.adaptLength, 4) << "); the mesh is left unchanged" << '\n';
    return;
  }
  // Follows MapAndDeform, which may have lowered adaptLength. It also bounds nodes for which
  // NodeHeightLimits found no wall and left 1e12.
  for (double& h : heights) h = std::min(h, r.adaptLength);

  spec.layers = r.adaptLayers;
  spec.length = r.adaptLength;
  spec.firstLayer = r.adaptLimit;
  spec.boundaryOrder = r.adaptBoundaryOrder;
  spec.stackUp = r.adaptStackUpExit;
  spec.femSolverMode = femSolverMode;
  spec.vacuumVolume = r.femSolverVacuum;
  spec.groundVolume = r.femSolverGround;
  spec.keepNewNodes = r.fluidStabilized;
  // One entry per node, interior nodes included, because BuildLayers indexes the offsets by node
  // number.
  std::vector<std::vector<double>> offsets(heights.size());
  for (std::size_t n = 0; n < heights.size(); ++n) {
    offsets[n] = LayerOffsets(heights[n], spec.layers, spec.firstLayer, femSolverMode);
  }
  const LayerBuild build = BuildLayers(r, spec, normals, offsets, r, log);

  MeshBarrier();
  if (!RewriteMeshFiles(r, log)) {
    WriteFailureBanner({"Adaptive Mesh Files Could Not Be Written"});
    // A failed write sets the same flag that ends the run after a stack-up.
    r.adaptStackUpExit = true;
    return;
  }
  if (r.adaptStackUpExit) {
    if (worldRank == rootRank) {
      const bool ok = ReplaceFiles({{"adaptive_stack_up_info.txt",
                                     [&](std::ostream& out) {
                                       WriteStackUpInfo(out, r.adaptBoundaryOrder, r.adaptLayers,
                                                        r.maxVolumeId);
                                     }}},
                                   log);
      (void)ok;  // the run ends after the stack-up either way; the failure is in the log
    }
    return;
  }

  MeshBarrier();
  // The element reader checks node numbers against the node count: the new nodes count there,
  // while the final step takes the nodes from the old count onwards as the new ones.
  const int oldNodeCount = r.nodeCount;
  // With 1000 old and 200 new nodes the reader sees 1200; the count then returns to 1000, so the
  // final step takes 1000 to 1199 as new.
  r.nodeCount = static_cast<int>(r.nodes.size());
  ReadAdaptedElements();
  r.nodeCount = oldNodeCount;
  r.faceAreas.clear();
  MatchSurfIChargeFaces(
      r, [&](int boundary) { return IsSurfICharge(r, boundary); }, r.femSolverVacuum, log);
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  AdaptMeshFinalStep(r, r, worldRank, worldSize, build.modifiedElements, build.newElements,
                     r.bodies, log, deck.coefficients);
  MeshBarrier();
  // The final step has raised nodeCount to the new total, so these copies must be taken after it.
  r.distributedItemCount = r.nodeCount;
  r.secondItemCount = r.nodeCount;
  r.firstItemCount = r.nodeCount;
}
