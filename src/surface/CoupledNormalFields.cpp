/*
 * Turns potentials into element normal fields by multiplying matrix rows, dense or sparse, with
 * either the potential change since the hand-over or the full potentials, then stores them in the
 * current field level.
 */
#include "surface/CoupledNormalFields.h"

#include <algorithm>
#include <cstddef>

#include "core/ReadNew.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// sum_k (dE_i/dV_k) dV_k over the entries NormalFieldAt reads.
double FieldChange(const ReadNew::SurfacePotentials& s, int i, const std::vector<double>& dV) {
  const std::size_t w = dV.size();
  double e = 0.0;
  if (!sim.nearestNeighborOn || sim.fullFieldMatrix > 0.0) {
    // An element without a matrix row contributes no change, so its handed field stands as it is.
    if (U(i) >= s.eDotNMatrix.size()) return 0.0;
    const auto& row = s.eDotNMatrix[U(i)];
    for (std::size_t k = 0; k < w && k < row.size(); ++k) e += row[k] * dV[k];
    return e;
  }
  if (U(i) >= s.eDotNMatrixSparse.hashRows.size()) return 0.0;
  for (const auto& [k, v] : s.eDotNMatrixSparse.hashRows[U(i)]) {
    (void)v;
    if (k >= 0 && U(k) < w) e += s.eDotNMatrixSparse.Get(i, k) * dV[U(k)];
  }
  return e;
}

}  // namespace

void SetCoupledNormalFields(ReadNew::SurfacePotentials& s, const std::vector<double>& handedField,
                            const std::vector<double>& handedPotentials, bool newLevel) {
  const auto w = U(std::max(s.elementCount, 0));
  s.normalFieldLevels.resize(2);
  for (auto& level : s.normalFieldLevels) level.resize(w, 0.0);
  // Bound only after both resizes, which could otherwise invalidate the reference.
  auto& current = s.normalFieldLevels[U(s.currentLevel)];
  // Copied before the loop below overwrites the current level; without newLevel the previous level
  // stays untouched.
  if (newLevel) s.normalFieldLevels[U(s.previousLevel)] = current;
  const bool handed = handedPotentials.size() >= w && s.elementPotential.size() >= w;
  std::vector<double> change(w, 0.0);
  if (handed) {
    for (std::size_t k = 0; k < w; ++k) change[k] = s.elementPotential[k] - handedPotentials[k];
  }
  s.allFieldsNegative = 1;
  for (std::size_t i = 0; i < w; ++i) {
    const int element = static_cast<int>(i);
    double E = 0.0;
    if (handed) {
      // For example, a handed field of -100, a single row entry of 50 and a potential change of 2
      // give E = 0, which already clears allFieldsNegative below.
      E = (i < handedField.size() ? handedField[i] : 0.0) + FieldChange(s, element, change);
    } else {
      E = FieldChange(s, element, s.elementPotential);
    }
    current[i] = E;
    if (E >= 0.0) s.allFieldsNegative = 0;
  }
}
