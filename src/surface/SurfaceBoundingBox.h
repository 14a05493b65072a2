#pragma once
// The axis-aligned bounding box of a surface-charging solution's elements, held as twelve
// triangles (two per face). A surface solution mixes it in so the members keep their names; the
// wake reduction uses the box as a cheap first obstacle before it tests the elements themselves.

#include <array>
#include <vector>

#include "core/MeshTypes.h"
#include "numerics/VectorGeometry.h"

struct SurfaceBoundingBox {
  // [m] bounds over every vertex of every element.
  double xMin = 0.0;
  double xMax = 0.0;
  double yMin = 0.0;
  double yMax = 0.0;
  double zMin = 0.0;
  double zMax = 0.0;
  // Twelve triangles once computed: faces x = xMin, x = xMax, y = yMin, y = yMax, z = zMin,
  // z = zMax in this order, each split along its diagonal between the two corners that are
  // neither its (min, min) nor its (max, max) corner.
  std::vector<Triangle> boxTriangles;

  // Bounds and triangles of the elements of triangleTable (three node numbers each, counted from 1
  // into nodeTable). A corner number outside nodeTable is skipped; with no usable vertex every
  // bound is 0 and the triangles collapse to the origin (a box that nothing crosses).
  void ComputeBoundingBox(const NodeList& nodeTable,
                          const std::vector<std::array<int, 3>>& triangleTable);
};
