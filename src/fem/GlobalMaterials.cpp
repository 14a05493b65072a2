// The material lookups of the field solver on the global object.

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/NodeConstraints.h"
#include "core/ReadNew.h"
#include "core/TransportSettings.h"
#include "fem/MaterialValues.h"

MaterialInputs GlobalMaterialInputs() {
  // Layer elements grown by adaptive meshing take the bulk values of the surface they cover
  // (both maps are empty without adaptive meshing).
  return MaterialInputs{sim.elements,
                        sim.femSettings.bodies,
                        sim.femSettings.materials,
                        sim.transportSettings.transportOn,
                        &sim.elementDose,
                        &sim.adaptiveLayers.elementConductivityOverrides,
                        &sim.adaptiveLayers.elementPermittivityOverrides};
}

bool IsConductiveNode(int node) {
  return IsConductiveNode(node, sim.femSettings.conductorNodes, sim.nodeConstraints.nodeBoundary,
                          sim.femSettings.boundaryConditions);
}

std::array<double, 5> VolumeMaterialAverage(int node) {
  static const std::set<int> none;
  const auto& numbers = node >= 0 && static_cast<std::size_t>(node) < sim.nodeMaterials.size()
                            ? sim.nodeMaterials[static_cast<std::size_t>(node)]
                            : none;
  return VolumeMaterialAverage(numbers, sim.femSettings.materials, IsConductiveNode(node));
}
