// The bounding box of the surface elements, which the wake's rays meet first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/VectorGeometry.h"
#include "plasma/WakeTestGeometry.h"
#include "surface/SurfaceBoundingBox.h"

namespace {

// Twice the area of a triangle of three points.
double DoubleArea(const std::vector<double>& a, const std::vector<double>& b,
                  const std::vector<double>& c) {
  const Vector n = VecCross(VecSubtract(b, a), VecSubtract(c, a));
  return std::sqrt(VecNormSquared(n));
}

TEST(SurfaceBoundingBox, TwelveTrianglesCoverTheBoxOfTheElements) {
  TestSurface s;
  s.AddCube({1.0, -2.0, 0.5}, 0.5);
  s.AddPlate(3.0, 0.25);
  SurfaceBoundingBox box;
  box.ComputeBoundingBox(s.nodes, s.triangles);
  EXPECT_EQ((std::vector<double>{box.xMin, box.xMax, box.yMin, box.yMax, box.zMin, box.zMax}),
            (std::vector<double>{-0.25, 1.5, -2.5, 0.25, 0.0, 3.0}));
  ASSERT_EQ(box.boxTriangles.size(), 12U);
  const double lower[3] = {box.xMin, box.yMin, box.zMin};
  const double upper[3] = {box.xMax, box.yMax, box.zMax};
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const Triangle& t1 = box.boxTriangles[static_cast<std::size_t>(4 * axis + 2 * side)];
      const Triangle& t2 = box.boxTriangles[static_cast<std::size_t>(4 * axis + 2 * side + 1)];
      const double plane = side == 0 ? lower[axis] : upper[axis];
      double area = 0.0;
      for (const Triangle* t : {&t1, &t2}) {
        for (const auto& v : *t) EXPECT_EQ(v[static_cast<std::size_t>(axis)], plane);
        area += DoubleArea((*t)[0], (*t)[1], (*t)[2]) / 2.0;
      }
      // The two halves tile the face, split along the diagonal of its (min, max) and (max, min)
      // corners: the vertices they share.
      const int u = (axis + 1) % 3;
      const int v = (axis + 2) % 3;
      EXPECT_NEAR(area, (upper[u] - lower[u]) * (upper[v] - lower[v]), 1e-12);
      int shared = 0;
      for (const auto& a : t1) {
        if (std::find(t2.begin(), t2.end(), a) == t2.end()) continue;
        ++shared;
        const bool uLow = a[static_cast<std::size_t>(u)] == lower[u];
        const bool vLow = a[static_cast<std::size_t>(v)] == lower[v];
        EXPECT_NE(uLow, vLow);
      }
      EXPECT_EQ(shared, 2);
    }
  }

  // A single flat element: the box is its own, of zero thickness, its two z faces coincide.
  TestSurface plate;
  plate.AddPlate(0.7, 1.0);
  plate.triangles.pop_back();
  box.ComputeBoundingBox(plate.nodes, plate.triangles);
  EXPECT_EQ((std::vector<double>{box.xMin, box.xMax, box.yMin, box.yMax, box.zMin, box.zMax}),
            (std::vector<double>{-1.0, 1.0, -1.0, 1.0, 0.7, 0.7}));
  EXPECT_EQ(box.boxTriangles[8], box.boxTriangles[10]);
}

}  // namespace
