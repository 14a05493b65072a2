#pragma once
// Small surface meshes for the wake tests: closed cubes and a flat plate, as node lists and
// triangles of three node numbers counted from 1.

#include <array>
#include <vector>

#include "core/MeshTypes.h"

struct TestSurface {
  NodeList nodes;
  std::vector<std::array<int, 3>> triangles;

  // The closed surface of the cube [c - h, c + h]^3, two triangles per face.
  void AddCube(const Point3& c, double h) {
    const int base = static_cast<int>(nodes.size());
    for (int k = 0; k < 8; ++k) {
      nodes.push_back(
          {c[0] + ((k & 1) ? h : -h), c[1] + ((k & 2) ? h : -h), c[2] + ((k & 4) ? h : -h)});
    }
    // Faces by their four corners in cyclic order.
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces) {
      triangles.push_back({base + f[0] + 1, base + f[1] + 1, base + f[2] + 1});
      triangles.push_back({base + f[0] + 1, base + f[2] + 1, base + f[3] + 1});
    }
  }

  // The square plate z = z0, |x|, |y| <= h.
  void AddPlate(double z0, double h) {
    const int base = static_cast<int>(nodes.size());
    nodes.push_back({-h, -h, z0});
    nodes.push_back({h, -h, z0});
    nodes.push_back({h, h, z0});
    nodes.push_back({-h, h, z0});
    triangles.push_back({base + 1, base + 2, base + 3});
    triangles.push_back({base + 1, base + 3, base + 4});
  }
};
