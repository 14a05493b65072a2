#pragma once
// A box of nx x ny x nz cubic hexahedra of side h [m] from the origin, as the transport's element
// search and fluence tally see it: element i + nx (j + ny k), the search tree, the element
// volumes, the axis areas (2 h^2 each: a cube's two faces across an axis), the node box and a
// track-length tally of three charge groups and `energyGroups` groups, zeroed.

#include <vector>

#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"

struct SlabMesh {
  SlabMesh(int nx, int ny, int nz, double h, int energyGroups = 1) : nx(nx), ny(ny), nz(nz), h(h) {
    SearchTreeState& s = tree.state();
    std::vector<Point3> c(8);
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
          const double x0 = i * h, y0 = j * h, z0 = k * h, x1 = x0 + h, y1 = y0 + h, z1 = z0 + h;
          c = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
               {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
          s.facePlanes.AppendElement(c);
          s.elementCorners.AppendElement(c);
        }
    const auto n = static_cast<std::size_t>(nx * ny * nz);
    context.meshBoxMin = {0, 0, 0};
    context.meshBoxMax = {nx * h, ny * h, nz * h};
    context.volumes.assign(n, h * h * h);
    context.areaX.assign(n, 2 * h * h);
    context.areaY = context.areaZ = context.areaX;
    context.fluxTallies.assign(
        3, std::vector<std::vector<double>>(static_cast<std::size_t>(energyGroups),
                                            std::vector<double>(n, 0.0)));
    s.treeBox = s.lookupBox = {0, nx * h, 0, ny * h, 0, nz * h};
    s.MAX_DEPTH = 4;
    tree.delete_branch();
    tree.MakeRoot();
    tree.set_tree_type();
    tree.fill_main_branch();
    tree.subdivide();
  }
  int Element(int i, int j, int k) const { return i + nx * (j + ny * k); }
  Point3 Centre(int i, int j, int k) const { return {(i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h}; }
  const std::vector<double>& Tally(int group = 1, int bin = 0) const {
    return context.fluxTallies[static_cast<std::size_t>(group)][static_cast<std::size_t>(bin)];
  }

  int nx, ny, nz;
  double h;
  VolumetricsContext context;
  OctTree tree;
};
