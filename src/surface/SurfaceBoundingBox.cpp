/*
 * Scans the vertices that the element corners refer to for the smallest and largest coordinates,
 * then builds two triangles on each face of the box from those six bounds.
 */
#include "surface/SurfaceBoundingBox.h"

#include <algorithm>
#include <cstddef>

void SurfaceBoundingBox::ComputeBoundingBox(const NodeList& nodeTable,
                                            const std::vector<std::array<int, 3>>& triangleTable) {
  xMin = xMax = yMin = yMax = zMin = zMax = 0.0;
  // The first usable vertex seeds all six bounds. Starting from the zeros above would pull the
  // origin into the box: x from 2 to 5 would read 0 to 5.
  bool first = true;
  for (const auto& triangle : triangleTable) {
    for (const int number : triangle) {
      if (number < 1 || static_cast<std::size_t>(number) > nodeTable.size()) continue;
      const Point3& v = nodeTable[static_cast<std::size_t>(number - 1)];
      if (first) {
        xMin = xMax = v[0];
        yMin = yMax = v[1];
        zMin = zMax = v[2];
        first = false;
        continue;
      }
      xMin = std::min(xMin, v[0]);
      xMax = std::max(xMax, v[0]);
      yMin = std::min(yMin, v[1]);
      yMax = std::max(yMax, v[1]);
      zMin = std::min(zMin, v[2]);
      zMax = std::max(zMax, v[2]);
    }
  }
  const double X0 = xMin, X1 = xMax, Y0 = yMin, Y1 = yMax, Z0 = zMin, Z1 = zMax;
  // Assigned whole, so a second call replaces the twelve triangles instead of adding to them.
  boxTriangles = {
      {{X0, Y0, Z0}, {X0, Y0, Z1}, {X0, Y1, Z0}}, {{X0, Y1, Z1}, {X0, Y0, Z1}, {X0, Y1, Z0}},
      {{X1, Y0, Z0}, {X1, Y0, Z1}, {X1, Y1, Z0}}, {{X1, Y1, Z1}, {X1, Y0, Z1}, {X1, Y1, Z0}},
      {{X0, Y0, Z0}, {X0, Y0, Z1}, {X1, Y0, Z0}}, {{X1, Y0, Z1}, {X0, Y0, Z1}, {X1, Y0, Z0}},
      {{X0, Y1, Z0}, {X0, Y1, Z1}, {X1, Y1, Z0}}, {{X1, Y1, Z1}, {X0, Y1, Z1}, {X1, Y1, Z0}},
      {{X0, Y0, Z0}, {X1, Y0, Z0}, {X0, Y1, Z0}}, {{X1, Y1, Z0}, {X1, Y0, Z0}, {X0, Y1, Z0}},
      {{X0, Y0, Z1}, {X1, Y0, Z1}, {X0, Y1, Z1}}, {{X1, Y1, Z1}, {X1, Y0, Z1}, {X0, Y1, Z1}},
  };
}
