#pragma once
// What adaptive meshing leaves in the global object; the meshing itself is the mesh's
// (mesh/AdaptiveLayerMeshing.h).

#include <unordered_map>
#include <unordered_set>
#include <vector>

// Results of adaptive meshing kept in the global object for the field solver, the particle model
// and the fluid model; empty or zero when adaptive meshing did not run.
struct AdaptiveLayerResults {
  // Adaptive meshing could not finish (mesh files not written, or the new mesh not partitioned);
  // the run must stop with a failure.
  bool adaptMeshFailed = false;
  double surfaceChargingArea = 0.0;  // sum of the face areas of the Surf_I_Charge boundaries
  double groundVolumeSize = 0.0;     // FEMSOLVER mode: volume of the ground volume's elements
  int layerDielectricVolume = 0;     // FEMSOLVER mode: 0-based volume of dielectric layers
  int layerConductorVolume = 0;      // FEMSOLVER mode: 0-based volume of the other layers
  std::unordered_map<int, int> layerNodeMap;  // base node -> its node in the outermost layer
  // Adapted face -> its prisms, innermost first.
  std::unordered_map<int, std::vector<int>> faceLayerElements;
  std::unordered_map<int, double> elementConductivityOverrides;  // layer element -> bulk sigma
  std::unordered_map<int, double> elementPermittivityOverrides;  // layer element -> epsilon
  std::unordered_set<int> adaptLayerElements;  // prisms not built over a dielectric face
  std::unordered_set<int> adaptNewNodes;       // nodes created; kept only for the fluid model
};
