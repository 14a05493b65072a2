// The matrices of the synthetic vehicles of the surface step benchmarks: w elements in a row, the
// first n dielectric on the one ground. Each element's field row couples it to its neighbours
// and, in full storage, weakly to every element; each dielectric layer (capacitance per area
// `layer`) joins its element to the ground, which also holds the k conductors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/Constants.h"
#include "core/ReadNew.h"
#include "numerics/SparseMatrix.h"
#include "surface/SurfacePotentials.h"

// Fills the root's field and capacitance matrices, in nearest-neighbour storage when `sparse`,
// the capacitance also coupling neighbouring layers when `neighbourLayers`.
inline void FillBandedVehicle(ReadNew::SurfacePotentials& s, std::size_t n, std::size_t w, int k,
                              double layer, bool sparse, bool neighbourLayers) {
  const double diagonal = 1.0 / s.sphereRadius;
  auto field = [&](std::size_t i, std::size_t j) {
    if (i == j) return diagonal;
    const std::size_t d = i > j ? i - j : j - i;
    if (d == 1) return -0.1 * diagonal;
    return sparse ? 0.0 : 1e-4 * diagonal;
  };
  if (!s.IsSurfaceRoot()) return;
  if (sparse) {
    s.eDotNMatrixSparse = SparseMatrix(static_cast<unsigned>(w), true);
    s.systemCapacitanceSparse = SparseMatrix(static_cast<unsigned>(n + 1), true);
    for (std::size_t i = 0; i < w; ++i) {
      for (std::size_t j = (i > 0 ? i - 1 : 0); j < std::min(w, i + 2); ++j) {
        s.eDotNMatrixSparse.Set(static_cast<int>(i), static_cast<int>(j), field(i, j));
      }
    }
  } else {
    s.eDotNMatrix.assign(w, std::vector<double>(w));
    for (std::size_t i = 0; i < w; ++i) {
      for (std::size_t j = 0; j < w; ++j) s.eDotNMatrix[i][j] = field(i, j);
    }
    s.systemCapacitance.assign(n + 1, std::vector<double>(n + 1, 0.0));
  }
  s.neighborConductionSparse = SparseMatrix(static_cast<unsigned>(n + 1), true);
  auto add = [&](std::size_t i, std::size_t j, double x) {
    if (sparse) {
      const int a = static_cast<int>(i), b = static_cast<int>(j);
      s.systemCapacitanceSparse.Set(a, b, s.systemCapacitanceSparse.Get(a, b) + x);
    } else {
      s.systemCapacitance[i][j] += x;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    add(i, i, layer + vacuumPermittivity * diagonal);
    add(i, n, -layer);
    add(n, i, -layer);
    add(n, n, layer);
    if (neighbourLayers && i + 1 < n) {
      add(i, i + 1, -0.1 * vacuumPermittivity * diagonal);
      add(i + 1, i, -0.1 * vacuumPermittivity * diagonal);
    }
  }
  add(n, n, vacuumPermittivity * diagonal * static_cast<double>(k));
  s.capacitanceDiagonal.resize(n + 1);
  s.capacitanceGroundColumn.resize(n + 1);
  s.capacitanceGroundRow.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const auto a = static_cast<int>(i), g = static_cast<int>(n);
    s.capacitanceDiagonal[i] =
        sparse ? s.systemCapacitanceSparse.Get(a, a) : s.systemCapacitance[i][i];
    s.capacitanceGroundColumn[i] =
        sparse ? s.systemCapacitanceSparse.Get(a, g) : s.systemCapacitance[i][n];
    s.capacitanceGroundRow[i] =
        sparse ? s.systemCapacitanceSparse.Get(g, a) : s.systemCapacitance[n][i];
  }
}
