// The two lengths of every element that the field terms of the current model use: the distance
// over which a volt on the element makes its normal field, and the length of the field charge
// limit.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "surface/SurfacePotentials.h"

namespace {

// Lengths outside this range [m] come from degenerate or remote elements and would make the
// field terms meaningless; they are pinned to its ends.
constexpr double shortestFieldLength = 0.3;
constexpr double longestFieldLength = 2.0;

double ClampLength(double x) {
  // A negative or NaN inverse field falls to the short end.
  if (!(x >= shortestFieldLength)) return shortestFieldLength;
  return std::min(x, longestFieldLength);
}

}  // namespace

void ReadNew::SurfacePotentials::ComputeFieldLengths() {
  const auto w = static_cast<std::size_t>(std::max(elementCount, 0));
  fieldDistance.resize(w, 0.0);
  limitLength.resize(w, 0.0);
  if (!sim.nearestNeighborOn && !femSolverSurface && !eDotNMatrix.empty()) {
    // With every element at 1 V the normal field of an element is its row sum of the E dot n
    // matrix: its inverse is the distance over which a volt makes that field.
    elementPotential.assign(w, 1.0);
    for (std::size_t i = 0; i < w; ++i) {
      fieldDistance[i] = ClampLength(1.0 / NormalFieldAt(static_cast<int>(i)));
      const double area = elementTable != nullptr && i < elementTable->size()
                              ? (*elementTable)[i].elementArea
                              : ElementRecord(static_cast<int>(i)).elementArea;
      const double side = std::sqrt(area);
      limitLength[i] = std::min(side, fieldDistance[i]);
    }
    elementPotential.assign(w, 0.0);
    return;
  }
  // Without the full matrix each element's field is local; the vehicle's own size stands in.
  std::fill(limitLength.begin(), limitLength.end(), ClampLength(sphereRadius));
}
