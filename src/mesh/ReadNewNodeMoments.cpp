// The node values of the particle model's element moments on the global object.

#include <cstddef>
#include <span>
#include <vector>

#include "core/NodeMoments.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"

namespace {

// A row number outside the table gives an empty span instead of a read past its end. The negative
// test comes first, so the cast never sees a value below zero. The span only views the stored row
// and must not outlive a change to the table.
std::span<const double> Row(const std::vector<std::vector<double>>& rows, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return {};
  return rows[static_cast<std::size_t>(row)];
}

}  // namespace

// The leading :: is needed: inside the class the plain name finds this member, which hides the
// free function. The write mode goes along with the row.
double ReadNew::NodeDensity(int node, int row) const {
  return ::NodeDensity(*this, node, Row(elementMoments.elementDensity, row),
                       picSettings.picElementWriteMode);
}

double ReadNew::NodeTemperature(int node, int row) const {
  return ::NodeTemperature(*this, node, Row(elementMoments.elementTemperature, row),
                           picSettings.picElementWriteMode);
}

// Momentum takes the plain element average, without the write mode that density and temperature
// pass on.
double ReadNew::NodeMomentumX(int node, int row) const {
  return ::NodeElementAverage(*this, node, Row(elementMoments.elementMomentumX, row));
}

double ReadNew::NodeMomentumY(int node, int row) const {
  return ::NodeElementAverage(*this, node, Row(elementMoments.elementMomentumY, row));
}

double ReadNew::NodeMomentumZ(int node, int row) const {
  return ::NodeElementAverage(*this, node, Row(elementMoments.elementMomentumZ, row));
}

double ReadNew::NodeMomentumSumX(int node, int row) const {
  return ::NodeElementAverage(*this, node, Row(elementMoments.elementMomentumSumX, row));
}

double ReadNew::NodeMomentumSumY(int node, int row) const {
  return ::NodeElementAverage(*this, node, Row(elementMoments.elementMomentumSumY, row));
}

double ReadNew::NodeMomentumSumZ(int node, int row) const {
  return ::NodeElementAverage(*this, node, Row(elementMoments.elementMomentumSumZ, row));
}

// The element charge is a single list with no rows, so it is passed whole and skips the row check.
double ReadNew::NodeElementAverage(int node) const {
  return ::NodeElementAverage(*this, node, elementMoments.picElementCharge);
}
