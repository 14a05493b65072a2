#pragma once
// A box of nx x ny x nz cubes of side h [m] from the origin, as the transport's element search and
// fluence tally see it: the search tree, the element volumes, the node box and a track-length
// tally of three charge groups and `energyGroups` groups, zeroed. Cubes for which `keep` says no
// are left out (meshes that are not convex); the element numbers below hold for whole boxes, and
// `cell` tells the cube (and tetrahedron or prism) of every element in any case.
//  - hexahedra: one element per cube, element i + nx (j + ny k).
//  - prisms: each cube cut by its plane u = v (u, v, w the coordinates from the cube's low
//    corner) into two prisms along z, element 2 c + p of cube c: p = 0 holds u > v, p = 1 v > u.
//    Every one has the volume h^3 / 2.
//  - tetrahedra: each cube cut into the six tetrahedra of the orderings of its local coordinates
//    (u, v, w in [0, h] from the cube's low corner): tetrahedron p of cube c, element 6 c + p,
//    holds the points whose coordinates run in the order of permutation p of Orders() from largest
//    to smallest; e.g. order {2, 0, 1} holds w > u > v. Every one has the volume h^3 / 6, and the
//    length of a line inside it is the length over which that ordering holds.

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"

struct SlabMesh {
  enum class Cells { hexahedra, tetrahedra, prisms };

  // The six orderings of the axes, largest coordinate first.
  static constexpr std::array<std::array<int, 3>, 6> Orders() {
    return {{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  }

  SlabMesh(int nx, int ny, int nz, double h, int energyGroups = 1, Cells cells = Cells::hexahedra,
           const std::function<bool(int, int, int)>& keep = {})
      : nx(nx), ny(ny), nz(nz), h(h), cells(cells) {
    SearchTreeState& s = tree.state();
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
          if (keep && !keep(i, j, k)) continue;
          const Point3 low{i * h, j * h, k * h};
          if (cells == Cells::prisms) {
            // Bottom triangle counter-clockwise seen from above, the top one above it.
            const double x0 = low[0], y0 = low[1], z0 = low[2];
            const double x1 = x0 + h, y1 = y0 + h, z1 = z0 + h;
            cell.push_back({i, j, k, 0});
            Add({{x0, y0, z0},
                 {x1, y0, z0},
                 {x1, y1, z0},
                 {x0, y0, z1},
                 {x1, y0, z1},
                 {x1, y1, z1}});
            cell.push_back({i, j, k, 1});
            Add({{x0, y0, z0},
                 {x1, y1, z0},
                 {x0, y1, z0},
                 {x0, y0, z1},
                 {x1, y1, z1},
                 {x0, y1, z1}});
            continue;
          }
          if (cells == Cells::hexahedra) {
            cell.push_back({i, j, k, -1});
            const double x0 = low[0], y0 = low[1], z0 = low[2];
            const double x1 = x0 + h, y1 = y0 + h, z1 = z0 + h;
            Add({{x0, y0, z0},
                 {x1, y0, z0},
                 {x1, y1, z0},
                 {x0, y1, z0},
                 {x0, y0, z1},
                 {x1, y0, z1},
                 {x1, y1, z1},
                 {x0, y1, z1}});
            continue;
          }
          for (int p = 0; p < 6; ++p) {
            const auto order = Orders()[static_cast<std::size_t>(p)];
            cell.push_back({i, j, k, p});
            // From the low corner one edge along each axis, the largest coordinate's first: the
            // corners of {h >= first >= second >= third >= 0}.
            std::vector<Point3> c(4, low);
            c[1][order[0]] += h;
            c[2] = c[1];
            c[2][order[1]] += h;
            c[3] = c[2];
            c[3][order[2]] += h;
            // Face normals point outward for a positive orientation.
            const Point3 a = Minus(c[1], c[0]), b = Minus(c[2], c[0]), d = Minus(c[3], c[0]);
            const double volume6 = a[0] * (b[1] * d[2] - b[2] * d[1]) -
                                   a[1] * (b[0] * d[2] - b[2] * d[0]) +
                                   a[2] * (b[0] * d[1] - b[1] * d[0]);
            if (volume6 < 0) std::swap(c[1], c[2]);
            Add(c);
          }
        }
    s.treeBox = s.lookupBox = {0, nx * h, 0, ny * h, 0, nz * h};
    s.MAX_DEPTH = 4;
    tree.delete_branch();
    tree.MakeRoot();
    tree.set_tree_type();
    tree.fill_main_branch();
    tree.subdivide();
    const auto n = static_cast<std::size_t>(s.facePlanes.ElementCount());
    context.meshBoxMin = {0, 0, 0};
    context.meshBoxMax = {nx * h, ny * h, nz * h};
    context.volumes.assign(n, h * h * h /
                                  (cells == Cells::hexahedra ? 1
                                   : cells == Cells::prisms  ? 2
                                                             : 6));
    context.fluxTallies.assign(
        3, std::vector<std::vector<double>>(static_cast<std::size_t>(energyGroups),
                                            std::vector<double>(n, 0.0)));
  }
  int Element(int i, int j, int k) const { return i + nx * (j + ny * k); }
  // Tetrahedron of cube (i, j, k) whose local coordinates run in the order `order`.
  int Element(int i, int j, int k, const std::array<int, 3>& order) const {
    const auto orders = Orders();
    const auto p = std::find(orders.begin(), orders.end(), order) - orders.begin();
    return 6 * Element(i, j, k) + static_cast<int>(p);
  }
  int ElementCount() const { return static_cast<int>(context.volumes.size()); }
  Point3 Centre(int i, int j, int k) const { return {(i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h}; }
  const std::vector<double>& Tally(int group = 1, int bin = 0) const {
    return context.fluxTallies[static_cast<std::size_t>(group)][static_cast<std::size_t>(bin)];
  }

  int nx, ny, nz;
  double h;
  Cells cells;
  // Per element: the cube i, j, k and the tetrahedron's ordering (index into Orders()) or the
  // prism's half (p above); -1 for a hexahedron.
  std::vector<std::array<int, 4>> cell;
  VolumetricsContext context;
  OctTree tree;

private:
  static Point3 Minus(const Point3& a, const Point3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  }
  void Add(const std::vector<Point3>& corners) {
    tree.state().facePlanes.AppendElement(corners);
    tree.state().elementCorners.AppendElement(corners);
  }
};
