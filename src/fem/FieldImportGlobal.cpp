#include "fem/FieldImportGlobal.h"

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "decks/FieldImportReader.h"

void PrepareFieldImportNodes(ReadNew& r) {
  const double tolerance = FieldImportMatchTolerance(r.nodes);
  for (auto& [key, record] : r.femSettings.fieldImports) {
    (void)key;
    const int matched = AttachFieldImportNodes(record, r.nodes, tolerance);
    *logStream << "Field Import " << record.name << ": " << matched << " of " << r.nodes.size()
               << " mesh nodes have a field point" << '\n';
  }
}

namespace {

// The node list is matched once, when a lookup first needs it; records keep pointing at the
// object's node list, so moved nodes keep their points and the retarded time reads the moved
// coordinates.
void EnsureNodesMatched(ReadNew& r) {
  for (const auto& [key, record] : r.femSettings.fieldImports) {
    (void)key;
    if (record.nodeCoordinates != &r.nodes || record.nodePoint.size() != r.nodes.size()) {
      PrepareFieldImportNodes(r);
      return;
    }
  }
}

}  // namespace

std::array<double, 3> ImportedElectricField(double t, int node) {
  EnsureNodesMatched(sim);
  return SumImportedElectricField(sim.femSettings.fieldImports, sim.femSettings.fieldImportNumbers,
                                  t, node);
}

std::array<double, 3> ImportedMagneticField(double t, int node) {
  EnsureNodesMatched(sim);
  return SumImportedMagneticField(sim.femSettings.fieldImports, sim.femSettings.fieldImportNumbers,
                                  t, node);
}
