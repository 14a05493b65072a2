#pragma once
// The volume mesh as the coupling server sees it: lists built once at set-up from the mesh
// arrays (process-wide, the same on every process), and the mesh access function handed to the
// participant, which refers to them without copying.

#include <string>
#include <vector>

#include "core/MeshTypes.h"
#include "platform/sysc/SystemCoupling.h"

// x, y, z of every node, in node order (the units of charge.pts).
extern std::vector<double> couplingNodeCoordinates;
// One type code per element: 9 for a tetrahedron (4 nodes), 11 for a hexahedron (8 nodes).
extern std::vector<int> couplingElementTypes;
// The 0-based node indices of every element, element after element.
extern std::vector<int> couplingConnectivity;

inline constexpr int couplingTetrahedronType = 9;
inline constexpr int couplingHexahedronType = 11;

// Elements that have no coupling type code (neither 4 nor 8 nodes).
struct UntypedElements {
  int count = 0;
  int first = -1;  // 0-based index of the first one
  int firstNodeCount = 0;
};

// Appends the nodes and elements (each entry its node indices and a trailing volume index) to
// the three lists. Every element's node indices go into the connectivity; an element with other
// than 4 or 8 nodes gets no type code and is counted in the result.
UntypedElements AppendCouplingMesh(const NodeList& nodes, const ElementList& elements,
                                   std::vector<double>& coordinates, std::vector<int>& types,
                                   std::vector<int>& connectivity);

// The mesh access function: the three lists, whatever the region (the program has one mesh).
sysc::VolumeMesh GetVolumeMesh(const std::string& region);
