/*
 * Turns a boundary index or a mesh node, plus a time, into the value a boundary holds there. Node
 * and face potentials share one choice by record type and differ only in the callable they pass
 * for Surf_I_Charge, while vector components first map node and axis to a record and then use the
 * same record and table lookups. Both public interpolation functions feed one routine through
 * accessors. An index without a record ends in 0 or false, so callers cannot tell it from a true
 * zero.
 */
#include "fem/BoundaryValues.h"

#include <algorithm>
#include <cstddef>

#include "core/ReadNew.h"
#include "fem/SurfaceFieldCoupling.h"

namespace {

// Interpolation over rows given by accessors time(i), value(i), n rows, n > 0.
template <typename Time, typename Value>
double Interpolate(double t, std::size_t n, Time time, Value value) {
  // The caller must rule out n = 0, for which n - 1 below would wrap around.
  if (n == 1 || time(0) >= t) return value(0);
  if (t >= time(n - 1)) return value(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // The half-open test makes the divisor below positive even when times repeat: with times 0, 1,
    // 1, 2 and t = 1 the last interval is taken. Times 0 and 10 with values 0 and 5 give 2 at t =
    // 4.
    if (time(i) <= t && t < time(i + 1)) {
      const double v0 = value(i);
      const double v1 = value(i + 1);
      // Blending with a marker near -1e31 would give a huge false value. If the left value is
      // itself undefined, the marker reaches the caller.
      if (v0 <= undefinedTableValue || v1 <= undefinedTableValue) return v0;
      return v0 + (v1 - v0) * (t - time(i)) / (time(i + 1) - time(i));
    }
  }
  // Past the two end tests some pair of ordinary times brackets t, so this is reached when a NaN
  // makes the comparisons fail.
  return 0.0;
}

const DeckCondition* Record(const std::vector<DeckCondition>& conditions, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= conditions.size()) return nullptr;
  return &conditions[static_cast<std::size_t>(index)];
}

double TableAt(const std::vector<TimeTable>& tables, int index, double t) {
  if (index < 0 || static_cast<std::size_t>(index) >= tables.size()) return 0.0;
  return InterpolateTimeTable(t, tables[static_cast<std::size_t>(index)]);
}

// The value of every type but Surf_I_Charge; `surfI` gives that one.
template <typename SurfI>
double BoundaryPotential(const BoundaryValueInputs& in, int b, double t, SurfI surfI) {
  const DeckCondition* c = Record(in.conditions, b);
  if (!c) return 0.0;
  if (c->Is("Regular")) return c->Get("Regular");
  // The bias comes off after the lookup, so an absent or empty table gives -dcBias, not 0.
  if (c->Is("BoundFile")) return TableAt(in.tables, b, t) - in.dcBias;
  if (c->Is("SurfCharge")) {
    return in.surfacePotential ? in.surfacePotential(b) : LookupSurfacePotentialSeam(b);
  }
  if (c->Is("Surf_I_Charge")) return surfI();
  return 0.0;
}

}  // namespace

double InterpolateTimeTable(double t, const TimeTable& table) {
  if (table.empty()) return 0.0;
  return Interpolate(
      t, table.size(), [&](std::size_t i) { return table[i].time; },
      [&](std::size_t i) { return table[i].value; });
}

double InterpolateTable(double x, const std::vector<double>& xs, const std::vector<double>& vs) {
  if (vs.empty()) return 0.0;
  // Tested before xs is looked at, so a single value needs no position.
  if (vs.size() == 1) return vs.front();
  const std::size_t n = std::min(xs.size(), vs.size());
  if (n == 0) return 0.0;
  return Interpolate(
      x, n, [&](std::size_t i) { return xs[i]; }, [&](std::size_t i) { return vs[i]; });
}

double SurfIChargeNodePotential(const std::vector<SurfaceElementPotential>& elements) {
  double sum = 0.0;
  double weights = 0.0;
  for (const auto& element : elements) {
    const double c = element.conductor ? 1e6 : element.bulkConductivity;
    // The weight is the inverse of the conductivity, so poor conductors dominate: a conductor at
    // 10 V beside an element of 1 S/m at 20 V gives about 19.99999 V.
    const double w = 1.0 / std::max(1e-20, c);
    sum += element.potential * w;
    weights += w;
  }
  return sum / std::max(1e-20, weights);
}

double NodeBoundaryPotential(const BoundaryValueInputs& in, int boundaryIndex, int node, double t) {
  if (boundaryIndex < 0) return 0.0;
  return BoundaryPotential(in, boundaryIndex, t, [&] {
    return in.surfIChargePotential ? in.surfIChargePotential(node) : 0.0;
  });
}

double SheathBoundaryPotential(const BoundaryValueInputs& in, int boundaryIndex,
                               const std::vector<int>& faceNodes, double t) {
  // A face without nodes gives 0 for every type, which also keeps the mean below from dividing by
  // zero.
  if (boundaryIndex < 0 || faceNodes.empty()) return 0.0;
  return BoundaryPotential(in, boundaryIndex, t, [&] {
    double sum = 0.0;
    for (const int n : faceNodes) sum += in.surfIChargePotential ? in.surfIChargePotential(n) : 0.0;
    return sum / static_cast<double>(faceNodes.size());
  });
}

bool IsCurrentBoundaryNode(const BoundaryValueInputs& in, int boundaryIndex) {
  const DeckCondition* c = Record(in.conditions, boundaryIndex);
  if (!c) return false;
  if (c->Is("Null")) return true;
  if (c->Is("Surf_I_Charge") && in.femSolverSurface) return true;
  return c->Is("OpenCurrent");
}

namespace {
// Maps the 1-based k to its axis and sets `entry` to the node's line position; `entry` is
// meaningful only when the result is not null.
const VectorBoundaryAxis* Axis(const std::array<const VectorBoundaryAxis*, 3>& axes, int node,
                               int k, int& entry) {
  if (k < 1 || k > 3 || !axes[static_cast<std::size_t>(k - 1)]) return nullptr;
  const VectorBoundaryAxis* axis = axes[static_cast<std::size_t>(k - 1)];
  if (node < 0 || static_cast<std::size_t>(node) >= axis->nodeEntry.size()) return nullptr;
  entry = axis->nodeEntry[static_cast<std::size_t>(node)];
  return entry < 0 ? nullptr : axis;
}
}  // namespace

double VectorBoundaryValue(const std::array<const VectorBoundaryAxis*, 3>& axes, int node, int k,
                           double t) {
  int entry = -1;
  const VectorBoundaryAxis* axis = Axis(axes, node, k, entry);
  if (!axis) return 0.0;
  const DeckCondition* c = Record(axis->conditions, entry);
  if (!c) return 0.0;
  if (c->Is("Regular")) return c->Get("Regular");
  if (c->Is("BoundFile")) return TableAt(axis->tables, entry, t);
  return 0.0;
}

bool IsNullVectorBoundary(const std::array<const VectorBoundaryAxis*, 3>& axes, int node, int k) {
  int entry = -1;
  const VectorBoundaryAxis* axis = Axis(axes, node, k, entry);
  if (!axis) return false;
  const DeckCondition* c = Record(axis->conditions, entry);
  return c && c->Is("Null");
}

double LookupSurfacePotentialSeam(int key) {
  return surfaceSolutionView.potential ? surfaceSolutionView.potential(key) : 0.0;
}

double SurfIChargePotentialOfNode(int node) {
  return surfaceSolutionView.nodePotential ? surfaceSolutionView.nodePotential(node) : 0.0;
}
