/*
 * Resizes arrays by switch, leaving unselected ones at their old size; the currents need picSource
 * as well, so ecsim alone resizes nothing.
 */
#include "core/PicArrays.h"

void PicGlobalArrays::ResizeForMesh(std::size_t elements, std::size_t nodes, bool picSource,
                                    bool ecsim, bool particlePicSource) {
  if (picSource) {
    nodeChargeDensity.resize(nodes, 0.0);
    if (ecsim) {
      for (auto* list : {&nodeCurrentX, &nodeCurrentY, &nodeCurrentZ}) list->resize(nodes, 0.0);
    }
  }
  if (particlePicSource) specialBoundaryCharge.resize(elements, 0.0);
}
