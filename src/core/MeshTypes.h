#pragma once
// Plain types of the mesh data: node coordinates and element or face entries.

#include <array>
#include <vector>

// x, y, z of one node, as written in charge.pts (no unit conversion).
using Point3 = std::array<double, 3>;
// Per node its coordinates, indexed by the 0-based node index (line order of charge.pts).
using NodeList = std::vector<Point3>;
// Per element (or face) its 0-based node indices followed by one volume (or boundary) index; the
// entry length tells the shape: 5 tetrahedron, 7 prism, 9 hexahedron (4 for a boundary triangle).
using ElementList = std::vector<std::vector<int>>;
