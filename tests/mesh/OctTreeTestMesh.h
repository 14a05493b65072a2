#pragma once
// Tiny generated volume meshes for the search-tree and volume-mesh context tests: the box
// [lo, hi]^3 cut into n x n x n hexahedra, each optionally split into six tetrahedra.

#include <array>
#include <vector>

#include "mesh/OctTree.h"

struct TestMesh {
  std::vector<std::array<double, 3>> nodes;
  // Per element: 0-based node indices followed by the volume index 0.
  std::vector<std::vector<int>> elements;
};

inline TestMesh MakeBoxMesh(int n, bool tetrahedra, double lo = 0.0, double hi = 1.0) {
  TestMesh mesh;
  const double h = (hi - lo) / n;
  auto id = [n](int i, int j, int k) { return i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) mesh.nodes.push_back({lo + i * h, lo + j * h, lo + k * h});
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // Bottom quadrilateral counter-clockwise seen from the top, top one above it.
        const std::array<int, 8> hex{
            id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
            id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        if (!tetrahedra) {
          std::vector<int> e(hex.begin(), hex.end());
          e.push_back(0);
          mesh.elements.push_back(e);
          continue;
        }
        // Six tetrahedra around the diagonal 0-6: the same split in every cell keeps it conforming.
        constexpr int tets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                    {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
        for (const auto& t : tets) {
          std::vector<int> e{hex[t[0]], hex[t[1]], hex[t[2]], hex[t[3]], 0};
          const auto& p0 = mesh.nodes[e[0]];
          const auto& p1 = mesh.nodes[e[1]];
          const auto& p2 = mesh.nodes[e[2]];
          const auto& p3 = mesh.nodes[e[3]];
          const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
          const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
          const double c[3] = {p3[0] - p0[0], p3[1] - p0[1], p3[2] - p0[2]};
          const double orientation = a[0] * (b[1] * c[2] - b[2] * c[1]) -
                                     a[1] * (b[0] * c[2] - b[2] * c[0]) +
                                     a[2] * (b[0] * c[1] - b[1] * c[0]);
          if (orientation < 0) std::swap(e[2], e[3]);
          mesh.elements.push_back(e);
        }
      }
  return mesh;
}

// Fills the tree-wide state of `root` from the mesh (face planes, corners, boxes = the mesh box)
// and builds the tree with the given depth limit, as the volume-mesh set-up does.
inline void BuildTree(BaseTree& root, const TestMesh& mesh, unsigned maxDepth = 6) {
  SearchTreeState& s = root.state();
  s.facePlanes.Clear();
  s.elementCorners.Clear();
  TreeBox box{1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
  for (const auto& p : mesh.nodes)
    for (int a = 0; a < 3; ++a) {
      box[2 * a] = std::min(box[2 * a], p[a]);
      box[2 * a + 1] = std::max(box[2 * a + 1], p[a]);
    }
  std::vector<Point3> corners;
  for (const auto& e : mesh.elements) {
    corners.clear();
    for (std::size_t k = 0; k + 1 < e.size(); ++k) corners.push_back(mesh.nodes[e[k]]);
    s.facePlanes.AppendElement(corners);
    s.elementCorners.AppendElement(corners);
  }
  s.lookupBox = box;
  s.treeBox = box;
  s.MAX_DEPTH = maxDepth;
  s.oct_delete = 0;
  root.delete_branch();
  s.oct_make = 1;
  root.MakeRoot();
  root.set_tree_type();
  root.fill_main_branch();
  root.subdivide();
}

// The reference answer: the first element in index order that strictly contains the point.
inline int LinearSearch(const BaseTree& root, double x, double y, double z) {
  const int count = root.state().facePlanes.ElementCount();
  for (int e = 0; e < count; ++e)
    if (root.point_in_element(x, y, z, e)) return e;
  return -1;
}
