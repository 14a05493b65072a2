/*
 * Screens a surface-charging set-up before it is solved, and translates solution positions into
 * element records, corner points and ground unknowns. Positions below dielectricCount are
 * dielectrics and the rest conductors; among the unknowns, the grounds start at that same
 * dielectricCount. GroundCount chooses between one ground and one per chassis, and GroundIndex and
 * GroundIndices follow its choice. The counts, tables and element order must be filled in before
 * the lookups are used.
 */
#include "surface/SurfacePotentials.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/Log.h"
#include "core/SurfaceTables.h"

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
  // Material lines pair with mesh elements by order, so 99 lines for 100 elements is refused. This
  // is the one check that also passes a cause to NoteRefusalCause.
  if (mesh.materialLineCount != mesh.meshElementCount) {
    const std::string sizes = "Elements_Materials Size: " + std::to_string(mesh.materialLineCount) +
                              " , Mesh.dat Size " + std::to_string(mesh.meshElementCount);
    WriteFramed(log, {"Error in Surface Charging Simulation Files", sizes});
    NoteRefusalCause("elements_materials.dat holds " + std::to_string(mesh.materialLineCount) +
                     " element lines, mesh.dat " + std::to_string(mesh.meshElementCount) +
                     " elements: give one line per element of mesh.dat, in its order");
    return false;
  }
  // With a shared matrix the chassis count is not limited here; otherwise 7 pass and 8 are
  // refused.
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
  // With dielectricCount 5, p = 7 reads conductor record 2. A negative p becomes a huge index in
  // the cast, so at() throws.
  if (p < dielectricCount) return dielectricElements.at(static_cast<std::size_t>(p));
  return conductorElements.at(static_cast<std::size_t>(p - dielectricCount));
}

const SurfaceElement& ReadNew::SurfacePotentials::ElementRecord(int p) const {
  if (p < dielectricCount) return dielectricElements.at(static_cast<std::size_t>(p));
  return conductorElements.at(static_cast<std::size_t>(p - dielectricCount));
}

Point3 ReadNew::SurfacePotentials::Corner(int p, int k) const {
  const int node = triangleTable->at(static_cast<std::size_t>(p)).at(static_cast<std::size_t>(k));
  // Nodes count from 1: of 10 nodes, 1 to 10 pass and read indices 0 to 9. Testing node < 1 first
  // keeps a negative number out of the unsigned cast.
  if (node < 1 || static_cast<std::size_t>(node) > nodeTable->size()) {
    throw std::out_of_range("surface element " + std::to_string(p) + " names node " +
                            std::to_string(node) + " of " + std::to_string(nodeTable->size()));
  }
  return (*nodeTable)[static_cast<std::size_t>(node - 1)];
}

int ReadNew::SurfacePotentials::GroundCount() const {
  // The field solver carries the surface itself: no matrix, one ground.
  if (!sim.sharedSurfaceMatrix || sim.chassisCount < 2 || sim.femSolverSurface) return 1;
  return sim.chassisCount;
}

int ReadNew::SurfacePotentials::GroundIndex(int p) const {
  const int grounds = GroundCount();
  if (grounds == 1) return dielectricCount;
  // The chassis list is keyed by mesh element, not solution position; a position outside the order
  // list is looked up unchanged.
  const int element = p >= 0 && static_cast<std::size_t>(p) < elementOfLocalIndex.size()
                          ? elementOfLocalIndex[static_cast<std::size_t>(p)]
                          : p;
  // An element the chassis list leaves out belongs to the first chassis.
  const auto found = sim.surfaceTables.elementChassis.find(element);
  const int chassis = found == sim.surfaceTables.elementChassis.end() ? 1 : found->second;
  // With 100 dielectrics and 3 grounds, chassis 2 gives 101; the clamp turns chassis 5 into 102,
  // the last ground.
  return dielectricCount + std::clamp(chassis - 1, 0, grounds - 1);
}

std::vector<int> ReadNew::SurfacePotentials::GroundIndices() const {
  const int w = dielectricCount + conductorCount;
  // Prefilled with the first ground, which is already the full answer when there is just one; a
  // negative total gives an empty list.
  std::vector<int> grounds(static_cast<std::size_t>(std::max(w, 0)), dielectricCount);
  if (GroundCount() == 1) return grounds;
  for (int p = 0; p < w; ++p) grounds[static_cast<std::size_t>(p)] = GroundIndex(p);
  return grounds;
}
