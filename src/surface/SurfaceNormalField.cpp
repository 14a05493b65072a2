// The normal field at an element from the E dot n matrix and the element potentials.

#include "surface/SurfacePotentials.h"

double ReadNew::SurfacePotentials::NormalFieldAt(int i) const {
  const auto w = elementPotential.size();
  if (w == 0) return 0.0;
  // The dense matrix holds every pair when the full matrices are kept or a full field matrix was
  // asked for; otherwise the sparse one holds the near pairs.
  if (!sim.nearestNeighborOn || sim.fullFieldMatrix > 0.0) {
    const auto& row = eDotNMatrix.at(static_cast<std::size_t>(i));
    double e = 0.0;
    for (std::size_t k = 0; k < w && k < row.size(); ++k) e += row[k] * elementPotential[k];
    return e;
  }
  // The near pairs of the row, whether the chassis share the matrix or each holds its own: the
  // potential update charges the surface through the same rows, so the field over it encloses
  // the charge it holds (an element's own potential alone would not).
  double e = 0.0;
  for (const auto& [k, v] : eDotNMatrixSparse.hashRows.at(static_cast<std::size_t>(i))) {
    if (k >= 0 && static_cast<std::size_t>(k) < w)
      e += eDotNMatrixSparse.Get(i, k) * elementPotential[static_cast<std::size_t>(k)];
  }
  return e;
}
