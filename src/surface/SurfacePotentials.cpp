#include "surface/SurfacePotentials.h"

#include <ostream>
#include <stdexcept>
#include <string>

#include "core/Log.h"

ReadNew::SurfacePotentials::SurfacePotentials() {
  edgeElements.max_load_factor(1.0F);
  edgeElements.rehash(8);
}

bool ReadNew::SurfacePotentials::BasicChecks() const {
  std::ostream& log = *logStream;
  if (!mesh.filesOpened) {
    WriteFramed(log, {"Error Opening Surface Charging File(s)"});
    return false;
  }
  if (!mesh.materialsValid) {
    WriteFramed(log, {"Error in Surface Charging Materials",
                      "Please ensure every element is assigned a valid material"});
    return false;
  }
  if (!mesh.meshValid) {
    WriteFramed(log,
                {"Error in Surface Charging Simulation Files", "nodes.dat Quality Check Failed"});
    return false;
  }
  if (mesh.materialLineCount != mesh.meshElementCount) {
    const std::string sizes = "Elements_Materials Size: " + std::to_string(mesh.materialLineCount) +
                              " , Mesh.dat Size " + std::to_string(mesh.meshElementCount);
    WriteFramed(log, {"Error in Surface Charging Simulation Files", sizes});
    return false;
  }
  if (sim.chassisCount >= 8 && !sim.sharedSurfaceMatrix) {
    const std::string count = std::to_string(sim.chassisCount) + " chassis are defined.";
    WriteFramed(log, {count, "Up to seven chassis are currently supported."});
    return false;
  }
  return true;
}

int ReadNew::SurfacePotentials::TableSize() const {
  return triangleTable == nullptr ? 0 : static_cast<int>(triangleTable->size());
}

SurfaceElement& ReadNew::SurfacePotentials::ElementRecord(int p) {
  if (p < dielectricCount) return dielectricElements.at(static_cast<std::size_t>(p));
  return conductorElements.at(static_cast<std::size_t>(p - dielectricCount));
}

const SurfaceElement& ReadNew::SurfacePotentials::ElementRecord(int p) const {
  if (p < dielectricCount) return dielectricElements.at(static_cast<std::size_t>(p));
  return conductorElements.at(static_cast<std::size_t>(p - dielectricCount));
}

Point3 ReadNew::SurfacePotentials::Corner(int p, int k) const {
  const int node = triangleTable->at(static_cast<std::size_t>(p)).at(static_cast<std::size_t>(k));
  if (node < 1 || static_cast<std::size_t>(node) > nodeTable->size()) {
    throw std::out_of_range("surface element " + std::to_string(p) + " names node " +
                            std::to_string(node) + " of " + std::to_string(nodeTable->size()));
  }
  return (*nodeTable)[static_cast<std::size_t>(node - 1)];
}
