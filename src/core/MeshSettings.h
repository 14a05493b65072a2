#pragma once
// Mesh options of charge.call: the small-element filter and adaptive meshing at boundaries.

#include <set>
#include <unordered_map>
#include <vector>

struct MeshSettings {
  bool minVolumeFilter = false;
  bool adaptMesh = false;
  bool adaptStackUpExit = false;  // end the run after adaptive meshing
  double adaptLength = 1e-4;      // [m]
  int adaptLayers = 4;
  // Boundary index (number as written - 1) -> position of the number on its "AdaptMesh" line.
  std::unordered_map<int, int> adaptBoundaryOrder;
  double adaptLimit = 0.0;

  bool reverseBoundaries = false;  // the first face of a node decides its boundary
  bool meshDeformation = false;
  // Mesh motion: volume indices (number - 1) in line order, the same as a set, and the nodes of
  // their elements (collected by the deck checks). The events are SetupSwitches' meshMotionSteps.
  std::vector<int> movingVolumes;
  std::set<int> movingVolumeSet;
  std::set<int> movingNodes;
};
