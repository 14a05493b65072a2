/*
 * Flattens the mesh into coordinate, type and connectivity lists and wraps the global ones for the
 * participant. AppendCouplingMesh must fill them first, and once only, since it adds without
 * clearing and does not offset node indices. An untyped element leaves fewer types than elements,
 * so the caller checks the returned count before registering the mesh.
 */
#include "coupling/CouplingMesh.h"

std::vector<double> couplingNodeCoordinates;
std::vector<int> couplingElementTypes;
std::vector<int> couplingConnectivity;

UntypedElements AppendCouplingMesh(const NodeList& nodes, const ElementList& elements,
                                   std::vector<double>& coordinates, std::vector<int>& types,
                                   std::vector<int>& connectivity) {
  coordinates.reserve(coordinates.size() + 3 * nodes.size());
  for (const Point3& p : nodes) coordinates.insert(coordinates.end(), p.begin(), p.end());

  UntypedElements untyped;
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const auto& entry = elements[e];
    // An entry {4, 7, 9, 12, 1} gives 4: type 9 and indices 4, 7, 9, 12.
    const int count = static_cast<int>(entry.size()) - 1;  // the volume index ends the entry
    if (count == 4) {
      types.push_back(couplingTetrahedronType);
    } else if (count == 8) {
      types.push_back(couplingHexahedronType);
    } else {
      // The post-increment makes this true only for the first untyped element, the one reported.
      if (untyped.count++ == 0) {
        untyped.first = static_cast<int>(e);
        untyped.firstNodeCount = count;
      }
    }
    // An empty entry has count -1 and is untyped; the size test avoids forming end() - 1 on it.
    if (entry.size() > 1) connectivity.insert(connectivity.end(), entry.begin(), entry.end() - 1);
  }
  return untyped;
}

sysc::VolumeMesh GetVolumeMesh(const std::string& /*region*/) {
  return sysc::VolumeMesh(
      sysc::NodeData(sysc::OutputIntegerData(), sysc::OutputVectorData(couplingNodeCoordinates)),
      sysc::ElementTypeData(sysc::OutputIntegerData(sysc::OutputScalarData(couplingElementTypes))),
      sysc::ElementNodeConnectivityData(
          sysc::OutputIntegerData(sysc::OutputScalarData(couplingConnectivity))));
}
