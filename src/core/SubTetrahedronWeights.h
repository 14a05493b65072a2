#pragma once
// The barycentric weights of a point in one tetrahedron of an element's split, shared by the
// records of the mesh tables and the particle step's own layout so that both give the same bits.

#include <array>

#include "core/MeshTypes.h"

// For k = 0, 1, 2 the weight 0.25 - normals[k] . (x - centroid) x sideAreas[k] / tripleVolume,
// with the unit normals and areas of the faces opposite the first three vertices; the fourth is 1
// minus their sum.
inline std::array<double, 4> SubTetrahedronWeights(const Point3* normals, const double* sideAreas,
                                                   const Point3& centroid, double tripleVolume,
                                                   const Point3& x) {
  const Point3 r{x[0] - centroid[0], x[1] - centroid[1], x[2] - centroid[2]};
  std::array<double, 4> w{};
  for (int k = 0; k < 3; ++k) {
    const Point3& n = normals[k];
    w[k] = 0.25 - (n[0] * r[0] + n[1] * r[1] + n[2] * r[2]) * sideAreas[k] / tripleVolume;
  }
  w[3] = 1.0 - w[0] - w[1] - w[2];
  return w;
}
