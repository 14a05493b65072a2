#include "run/AdaptMesh.h"

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/NodeConstraints.h"
#include "core/PicArrays.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/VolumeSources.h"
#include "fem/femCharge.h"
#include "mesh/AdaptMeshFinalStep.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/MeshStages.h"
#include "mesh/NodeConstraintMaps.h"
#include "mesh/NodeTopology.h"
#include "mesh/SurfIChargeMatching.h"
#include "surface/SurfaceChargingDriver.h"

namespace {

bool IsSurfICharge(const ReadNew& r, int boundary) {
  return boundary >= 0 && boundary < static_cast<int>(r.femSettings.boundaryConditions.size()) &&
         r.femSettings.boundaryConditions[boundary].Is("Surf_I_Charge");
}

// Whether every compute process passes `ok` (the root decides for file work).
bool RootVerdict(bool ok) {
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
  if (!r.meshSettings.meshDeformation) return;
  // Faces and nodes are dealt round robin over the compute processes; every process then holds
  // the same distances and positions.
  int part = 0, parts = 1;
  if (computeComm != MPI_COMM_NULL) {
    MPI_Comm_rank(computeComm, &part);
    MPI_Comm_size(computeComm, &parts);
  }
  auto distance = BoundaryMapping(r, r.meshSettings.adaptBoundaryOrder, log, part, parts);
  if (parts > 1) {
    // A face without a value counts as infinitely far: it keeps no value after the minimum.
    const double none = std::numeric_limits<double>::infinity();
    std::vector<double> values(distance.size(), none);
    for (std::size_t f = 0; f < distance.size(); ++f) values[f] = distance[f].value_or(none);
    MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_MIN,
                  computeComm);
    for (std::size_t f = 0; f < distance.size(); ++f) {
      distance[f] = values[f] < none ? std::optional<double>(values[f]) : std::nullopt;
    }
  }
  std::optional<double> smallest;
  int missing = 0;
  for (std::size_t f = 0; f < distance.size(); ++f) {
    if (distance[f]) {
      smallest = smallest ? std::min(*smallest, *distance[f]) : *distance[f];
    }
  }
  for (std::size_t f = 0; f < distance.size(); ++f) {
    const auto& face = r.boundaryFaces[f];
    if (!distance[f] && r.meshSettings.adaptBoundaryOrder.contains(face[3])) ++missing;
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
    r.meshSettings.adaptLength = std::min(r.meshSettings.adaptLength, *smallest * 0.25);
  } else {
    log << "Maximum Adaptive Distance: none (no face across the gap)" << '\n';
    log << '\n';
  }
  log << "Starting Mesh Deformation..." << '\n';
  DeformMesh(r, r.meshSettings.adaptBoundaryOrder, distance, r.meshSettings.adaptLength, part,
             parts);
  if (parts > 1) {
    // Each node's position comes from its one owner; the others add -0, which changes no value.
    std::vector<double> positions(3 * r.nodes.size(), -0.0);
    for (std::size_t v = static_cast<std::size_t>(part); v < r.nodes.size(); v += parts) {
      for (int k = 0; k < 3; ++k) positions[3 * v + k] = r.nodes[v][k];
    }
    MPI_Allreduce(MPI_IN_PLACE, positions.data(), static_cast<int>(positions.size()), MPI_DOUBLE,
                  MPI_SUM, computeComm);
    for (std::size_t v = 0; v < r.nodes.size(); ++v) {
      for (int k = 0; k < 3; ++k) r.nodes[v][k] = positions[3 * v + k];
    }
  }
  log << "Finished Mesh Deformation" << '\n';
  log << logFrame << '\n';
  log << '\n';
}

// The root replaces both mesh files; every compute process learns whether both were written.
bool RewriteMeshFiles(ReadNew& r, std::ostream& log) {
  bool ok = true;
  if (worldRank == rootRank) {
    ok = SaveInputMeshFiles(r.meshSettings.adaptStackUpExit, log) &&
         ReplaceFiles(
             {{"charge.elmt", [&](std::ostream& out) { WriteAdaptedElements(out, r.elements); }},
              {"charge.pts", [&](std::ostream& out) { WriteAdaptedNodes(out, r.nodes); }}},
             log);
  }
  return RootVerdict(ok);
}

// The volume of the elements of the ground volume, over which the conductors' current spreads.
double GroundVolumeSize(const ReadNew& r) {
  double size = 0.0;
  for (std::size_t e = 0; e < r.elements.size() && e < r.elementVolumes.size(); ++e) {
    if (!r.elements[e].empty() && r.elements[e].back() == r.femSolverGround) {
      size += r.elementVolumes[e];
    }
  }
  return size;
}

// The bulk conductivity and permittivity of the ground volume's material (its Body entry), or
// none when the deck gives it no material.
std::optional<std::pair<double, double>> GroundVolumeMaterial(const ReadNew& r) {
  const auto volume = static_cast<std::size_t>(r.femSolverGround);
  if (r.femSolverGround < 0 || volume >= r.femSettings.bodies.size()) return std::nullopt;
  const auto& body = r.femSettings.bodies[volume];
  if (body.size() < 2 || body[1] < 1) return std::nullopt;
  const auto material = static_cast<std::size_t>(body[1] - 1);
  if (material >= r.femSettings.materials.size()) return std::nullopt;
  const auto& values = r.femSettings.materials[material];
  return std::pair{values[1], values[0]};
}

}  // namespace

std::vector<DielectricSurfaceElement> TakeDielectricSurfaceElements(ReadNew& r) {
  std::vector<DielectricSurfaceElement> dielectrics;
  if (!r.surfaceDriver) return dielectrics;
  const ReadNew::SurfacePotentials& surface = r.surfaceDriver->wholeSolution;
  const auto count = std::min(static_cast<std::size_t>(std::max(surface.dielectricCount, 0)),
                              surface.dielectricMaterials.size());
  for (std::size_t p = 0; p < count; ++p) {
    const auto& material = surface.dielectricMaterials[p];
    if (!material) continue;
    // The surface-element index as mesh.dat numbers it, which the boundary faces refer to.
    const int index = p < surface.elementOfLocalIndex.size() ? surface.elementOfLocalIndex[p]
                                                             : static_cast<int>(p);
    dielectrics.push_back(
        {index, material->dielectricConstant, material->thickness, material->bulkConductivity});
  }
  // Only once every element was read: elements share their material records.
  for (std::size_t p = 0; p < count; ++p) {
    if (surface.dielectricMaterials[p]) surface.dielectricMaterials[p]->bulkConductivity = 0.0;
  }
  return dielectrics;
}

std::vector<DielectricSurfaceElement> DielectricFaces(
    const std::vector<DielectricSurfaceElement>& elements,
    const std::unordered_map<int, int>& faceSurfaceElement) {
  std::unordered_map<int, const DielectricSurfaceElement*> byElement;
  for (const auto& d : elements) byElement[d.index] = &d;
  // Face order, so that every process builds the same layers.
  std::map<int, const DielectricSurfaceElement*> byFace;
  for (const auto& [face, element] : faceSurfaceElement) {
    const auto found = byElement.find(element);
    if (found != byElement.end()) byFace[face] = found->second;
  }
  std::vector<DielectricSurfaceElement> faces;
  faces.reserve(byFace.size());
  for (const auto& [face, d] : byFace) {
    faces.push_back(*d);
    faces.back().index = face;
  }
  return faces;
}

void RunAdaptMesh(ReadNew& r) {
  if (computeComm == MPI_COMM_NULL) return;
  std::ostream& log = *logStream;
  r.adaptiveLayers.surfaceChargingArea = 0.0;
  r.adaptiveLayers.groundVolumeSize = 0.0;
  const bool femSolverMode = r.femSolverSurface && r.surfaceChargingOn;

  AdaptiveLayerSpec spec;
  if (femSolverMode) {
    // The layers are built over boundary faces: each dielectric surface element is found at the
    // faces the surface matching paired with it (charge.bnd and mesh.dat number them apart).
    static const std::unordered_map<int, int> unpaired;
    const auto& pairs =
        r.surfaceDriver ? r.surfaceDriver->surfIChargeMatches.faceSurfaceElement : unpaired;
    const auto dielectrics = DielectricFaces(TakeDielectricSurfaceElements(r), pairs);
    const double height = FemSolverLayerSetup(dielectrics, r.femSolverLayers, r.femSolverVacuum,
                                              r.femSolverGround, spec, r.adaptiveLayers, log);
    r.meshSettings.adaptLayers = r.femSolverLayers;
    r.meshSettings.adaptLength = height;
    for (int f = 0; f < static_cast<int>(r.boundaryFaces.size()); ++f) {
      const int boundary = r.boundaryFaces[f][3];
      if (IsSurfICharge(r, boundary) && !r.FindFaceParent(f, r.femSolverVacuum)) {
        log << "problem in FEMSOLVER boundary (240531a) "
            << " " << boundary << " " << f << '\n';
      }
    }
  }

  const MeanNormals normals = ComputeMeanNormals(r);
  for (int f = 0; f < static_cast<int>(r.boundaryFaces.size()); ++f) {
    const int boundary = r.boundaryFaces[f][3];
    if (!IsSurfICharge(r, boundary)) continue;
    r.meshSettings.adaptBoundaryOrder[boundary] = 0;
    if (f < static_cast<int>(r.faceAreas.size()))
      r.adaptiveLayers.surfaceChargingArea += r.faceAreas[f];
  }
  std::vector<double> heights = NodeHeightLimits(r, normals);
  MapAndDeform(r, log);

  // A layer count below 1 has no outermost layer to re-attach to, and a zero height would stack
  // flat elements: both leave the mesh as it was.
  if (r.meshSettings.adaptLayers < 1 || !(r.meshSettings.adaptLength > 0.0)) {
    // The ground volume still takes the conductors' current, spread over its elements.
    if (femSolverMode) r.adaptiveLayers.groundVolumeSize = GroundVolumeSize(r);
    log << "Adaptive Mesh: no layers built (" << r.meshSettings.adaptLayers << " layers, height "
        << Scientific(r.meshSettings.adaptLength, 4) << "); the mesh is left unchanged" << '\n';
    return;
  }
  for (double& h : heights) h = std::min(h, r.meshSettings.adaptLength);

  spec.layers = r.meshSettings.adaptLayers;
  spec.length = r.meshSettings.adaptLength;
  spec.firstLayer = r.meshSettings.adaptLimit;
  spec.boundaryOrder = r.meshSettings.adaptBoundaryOrder;
  spec.stackUp = r.meshSettings.adaptStackUpExit;
  spec.femSolverMode = femSolverMode;
  spec.vacuumVolume = r.femSolverVacuum;
  spec.groundVolume = r.femSolverGround;
  if (femSolverMode) spec.conductorLayerValues = GroundVolumeMaterial(r);
  spec.keepNewNodes = r.fluidSettings.fluidStabilized;
  std::vector<std::vector<double>> offsets(heights.size());
  for (std::size_t n = 0; n < heights.size(); ++n) {
    offsets[n] = LayerOffsets(heights[n], spec.layers, spec.firstLayer, femSolverMode);
  }
  const LayerBuild build = BuildLayers(r, spec, normals, offsets, r.adaptiveLayers, log);

  MeshBarrier();
  if (!RewriteMeshFiles(r, log)) {
    r.adaptiveLayers.adaptMeshFailed = true;
    return;
  }
  if (r.meshSettings.adaptStackUpExit) {
    if (worldRank == rootRank) {
      const bool ok = ReplaceFiles({{"adaptive_stack_up_info.txt",
                                     [&](std::ostream& out) {
                                       WriteStackUpInfo(out, r.meshSettings.adaptBoundaryOrder,
                                                        r.meshSettings.adaptLayers, r.maxVolumeId);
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
  r.nodeCount = static_cast<int>(r.nodes.size());
  ReadAdaptedElements();
  r.nodeCount = oldNodeCount;
  // The charging faces now sit on the layer elements; every other face may have a new parent.
  MatchSurfIChargeFacesAdapted(
      r, [&](int boundary) { return IsSurfICharge(r, boundary); },
      r.adaptiveLayers.layerDielectricVolume, r.adaptiveLayers.layerConductorVolume, log);
  const int me = ParallelProblem::Me();
  static const std::vector<int> noElements;
  ComputeFaceAreas(r, me < static_cast<int>(r.picProcessElements.size())
                          ? r.picProcessElements[static_cast<std::size_t>(me)]
                          : noElements);
  // The particle model's arrays and the particle source table follow the new counts first.
  r.picArrays.ResizeForMesh(r.elements.size(), r.nodes.size(), r.femSettings.picSource,
                            r.setupSwitches.ecsim, r.femSettings.particlePicSource);
  if (r.femSettings.picSource) r.volumeSources.elementPicSource.resize(r.elements.size(), 0.0);
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  if (!AdaptMeshFinalStep(r, r, me, worldSize, build.modifiedElements, build.newElements,
                          r.femSettings.bodies, log, deck.coefficients)) {
    r.adaptiveLayers.adaptMeshFailed = true;
    return;
  }
  // The node maps must cover the new nodes, and each process's held-node list follows the new
  // partition.
  BuildNodeConstraints(r, r, me, CurrentNodeConstraintDeck(), r.nodeConstraints, log);
  MeshBarrier();
  // The items the field solver deals out are the nodes of the new mesh.
  r.ownershipNodeCount = r.nodeCount;
  r.distributedItemCount = r.nodeCount;
  r.secondItemCount = r.nodeCount;
  r.firstItemCount = r.nodeCount;
  r.fem->ParallelSums();
}
