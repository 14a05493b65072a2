#pragma once
// The surface tables of the whole vehicle, held by the global object and filled by the
// whole-vehicle surface input (surface/MeshInitialize.h).

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/MeshTypes.h"
#include "core/SurfaceElement.h"
#include "core/SurfaceMaterial.h"

struct SurfaceTables {
  NodeList surfaceNodes;                             // [m] x, y, z per node, nodes.dat order
  std::vector<std::array<int, 3>> surfaceTriangles;  // 1-based node numbers, mesh.dat order
  // Material of each element (empty where an element has none). The records are shared with the
  // materialList of the surface input that read them, so they outlive whichever holder goes first.
  std::vector<std::shared_ptr<SurfaceMaterial>> surfaceMaterials;
  std::vector<SurfaceElement> surfaceElements;  // sized and filled by the surface solution
  std::unordered_map<int, int> elementChassis;  // element index (0-based) -> chassis (1-based)
  int seyFormNumber = 1;                        // environments.dat line 1: yield formula 1, 2 or 3
  // Cleared for good by a chargeLimit.dat whose line 1 holds "NOCL"; affects materials read after.
  bool lowConductivityClamp = true;
};
