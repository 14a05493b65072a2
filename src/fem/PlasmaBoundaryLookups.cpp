// Fluid and particle boundary lookups.

#include "fem/PlasmaBoundaryLookups.h"

#include <cstddef>

#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "fem/BoundaryValues.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// Bounds-checked access that the lookups below chain together: a negative or too large index gives
// null instead of undefined behaviour, so an index of -1 for "none" can be passed straight in. The
// pointer refers into the vector and lasts only as long as its storage.
template <typename T>
const T* Entry(const std::vector<T>& v, int i) {
  return i >= 0 && U(i) < v.size() ? &v[U(i)] : nullptr;
}

// Element e's fluid body record for component c, or null.
const FluidBody* BodyOf(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c) {
  const auto* element = Entry(mesh.elements, e);
  const auto* bodies = Entry(fluid.fluidBodies, c);
  if (element == nullptr || element->empty() || bodies == nullptr) return nullptr;
  return Entry(*bodies, element->back());
}

// `list` selects two things at once: the position in the element's body record and the value list
// that the number found there points into. The public functions pass 0 for temperature, 1 for
// density and 2 to 4 for the velocity components. Numbers in the record count from 1, so 3 reads
// the third value, and 0 becomes -1 and yields 0.0, as does a missing body.
double InitialValue(const FluidSettings& fluid, const MeshArrays& mesh, int list, int e, int c) {
  const FluidBody* body = BodyOf(fluid, mesh, e, c);
  if (body == nullptr) return 0.0;
  const double* v = Entry(fluid.fluidInitialValues[U(list)], (*body)[U(list)] - 1);
  return v != nullptr ? *v : 0.0;
}

// A node outside the table gets the same -1 as a node without a boundary, so callers need a single
// test.
int NodeBoundary(const NodeConstraintTables& nodes, int n) {
  const int* b = Entry(nodes.nodeBoundary, n);
  return b != nullptr ? *b : -1;
}

// The boundary's condition of component c and its table, looked up by boundary index.
struct Condition {
  // Both point into the fluid settings and own nothing. Either can be null on its own, so each is
  // checked before use.
  const DeckCondition* condition = nullptr;
  const TimeTable* table = nullptr;
};

// The outer index is the component and the inner one the boundary, in both arguments. The two
// lookups are independent: a missing table does not hide the condition.
Condition ByBoundary(const std::vector<std::vector<DeckCondition>>& conditions,
                     const std::vector<std::vector<TimeTable>>& tables, int b, int c) {
  Condition r;
  if (const auto* perComponent = Entry(conditions, c)) r.condition = Entry(*perComponent, b);
  if (const auto* perComponent = Entry(tables, c)) r.table = Entry(*perComponent, b);
  return r;
}

// Velocity does not use the node's general boundary index. Each axis has its own map, indexed by
// component and then node, whose entry is the boundary index into that axis's conditions and
// tables. The three arrays must therefore keep the same x, y, z order.
Condition VelocityCondition(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                            int axis, int c) {
  // Guards the three-entry arrays below; the empty result reads as "no condition" in every caller.
  if (axis < 0 || axis > 2) return {};
  const std::vector<std::vector<int>>* nodeMaps[] = {&nodes.nodeFluidVelocityBoundaryX,
                                                     &nodes.nodeFluidVelocityBoundaryY,
                                                     &nodes.nodeFluidVelocityBoundaryZ};
  const std::vector<std::vector<DeckCondition>>* conditions[] = {
      &fluid.fluidVelocityBoundaryX, &fluid.fluidVelocityBoundaryY, &fluid.fluidVelocityBoundaryZ};
  const std::vector<std::vector<TimeTable>>* tables[] = {
      &fluid.fluidVelocityTablesX, &fluid.fluidVelocityTablesY, &fluid.fluidVelocityTablesZ};
  const auto* perComponent = Entry(*nodeMaps[axis], c);
  if (perComponent == nullptr) return {};
  const int* j = Entry(*perComponent, n);
  if (j == nullptr || *j < 0) return {};
  return ByBoundary(*conditions[axis], *tables[axis], *j, c);
}

// A fixed value wins over a table. The result 0.0 is ambiguous: it can be a prescribed zero, a
// missing condition, or a condition of another kind such as "Null", so callers that must tell
// these apart need the Is... functions below.
double RegularOrTable(const Condition& r, double t) {
  if (r.condition == nullptr) return 0.0;
  if (r.condition->Is("Regular")) return r.condition->Get("Regular");
  if (r.condition->Is("BoundFile") && r.table != nullptr) return InterpolateTimeTable(t, *r.table);
  return 0.0;
}

double SurfaceDensity(const std::map<int, std::vector<TimeTable>>& tables,
                      const std::map<int, std::vector<std::array<double, 3>>>& parameters,
                      const std::map<int, std::map<int, int>>& speciesIndex, double t, int surface,
                      int s, double* p1, double* p2, double* p3) {
  // Set before any lookup, so that every early return leaves -1e10 in the outputs rather than the
  // caller's old values. Each output pointer may be null.
  for (double* p : {p1, p2, p3}) {
    if (p != nullptr) *p = -1e10;
  }
  const auto table = tables.find(surface);
  const auto index = speciesIndex.find(surface);
  if (table == tables.end() || index == speciesIndex.end()) return 0.0;
  // Species are numbered from 0 by the caller but from 1 in the index: s = 0 looks up key 1. The
  // position found serves both the parameter triples and the tables, which must be in the same
  // order.
  const auto k = index->second.find(s + 1);
  if (k == index->second.end()) return 0.0;
  // Missing parameters do not end the lookup: the density is still returned, with the outputs left
  // at -1e10.
  if (const auto params = parameters.find(surface); params != parameters.end()) {
    if (const auto* triple = Entry(params->second, k->second)) {
      if (p1 != nullptr) *p1 = (*triple)[0];
      if (p2 != nullptr) *p2 = (*triple)[1];
      if (p3 != nullptr) *p3 = (*triple)[2];
    }
  }
  const TimeTable* rows = Entry(table->second, k->second);
  return rows != nullptr ? InterpolateTimeTable(t, *rows) : 0.0;
}

}  // namespace

double FluidInitialTemperature(const FluidSettings& fluid, const MeshArrays& mesh, int n, int e,
                               int c) {
  // An element of -1 asks for the node's value, the plain mean over its elements without volume
  // weights. An element with no initial value still counts as 0: 300, 300 and a missing one give
  // 200.
  if (e != -1) return InitialValue(fluid, mesh, 0, e, c);
  const auto* entries = Entry(mesh.nodeElements, n);
  if (entries == nullptr || entries->empty()) return 0.0;
  double sum = 0.0;
  for (const auto& [element, vertex] : *entries) sum += InitialValue(fluid, mesh, 0, element, c);
  return sum / static_cast<double>(entries->size());
}

double FluidInitialDensity(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c) {
  return InitialValue(fluid, mesh, 1, e, c);
}
double FluidInitialVx(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c) {
  return InitialValue(fluid, mesh, 2, e, c);
}
double FluidInitialVy(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c) {
  return InitialValue(fluid, mesh, 3, e, c);
}
double FluidInitialVz(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c) {
  return InitialValue(fluid, mesh, 4, e, c);
}

// Density and temperature share the node's one boundary index and differ only in the conditions
// and tables it is applied to.
double FluidDensityBoundaryValue(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                 int n, int c, double t) {
  const int b = NodeBoundary(nodes, n);
  if (b < 0) return 0.0;
  return RegularOrTable(ByBoundary(fluid.fluidDensityBoundaries, fluid.fluidDensityTables, b, c),
                        t);
}

double FluidTemperatureBoundaryValue(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                     int n, int c, double t) {
  const int b = NodeBoundary(nodes, n);
  if (b < 0) return 0.0;
  return RegularOrTable(
      ByBoundary(fluid.fluidTemperatureBoundaries, fluid.fluidTemperatureTables, b, c), t);
}

double FluidVelocityBoundaryValue(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                  int n, int axis, int c, double t) {
  return RegularOrTable(VelocityCondition(fluid, nodes, n, axis, c), t);
}

bool IsNormalVelocityBoundaryNode(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                  int n, int c) {
  // Only the x axis is consulted, so a "Normal" condition found solely in the y or z map does not
  // count.
  const Condition r = VelocityCondition(fluid, nodes, n, 0, c);
  return r.condition != nullptr && r.condition->Is("Normal");
}

bool IsNullVelocityBoundary(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                            int axis, int c) {
  const Condition r = VelocityCondition(fluid, nodes, n, axis, c);
  return r.condition != nullptr && r.condition->Is("Null");
}

bool IsNullTemperatureBoundary(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                               int c) {
  const int b = NodeBoundary(nodes, n);
  if (b < 0) return false;
  const Condition r =
      ByBoundary(fluid.fluidTemperatureBoundaries, fluid.fluidTemperatureTables, b, c);
  return r.condition != nullptr && r.condition->Is("Null");
}

// Decides by the kind of density condition first and by its value only when the kind does not
// settle it. A node without a boundary is never a flux node.
bool IsFluidFluxBoundaryNode(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                             int c, double t, double* nullFraction) {
  const int b = NodeBoundary(nodes, n);
  if (b < 0) return false;
  const Condition r = ByBoundary(fluid.fluidDensityBoundaries, fluid.fluidDensityTables, b, c);
  if (r.condition != nullptr) {
    if (r.condition->Is("Null")) {
      // Written only for a "Null" condition with partialNullDensity on. In every other case the
      // caller's value stays as it was, so it must be initialised before the call.
      if (nullFraction != nullptr && fluid.partialNullDensity)
        *nullFraction = r.condition->Get("Null");
      return true;
    }
    if (r.condition->Is("DFlux") || r.condition->Is("EFlux") || r.condition->Is("DOpen")) {
      return true;
    }
  }
  // A very large negative value also marks a flux boundary: a "Regular" value of -1e30 returns
  // true, while the 0.0 of a missing condition returns false. For a tabulated condition the answer
  // depends on t.
  return RegularOrTable(r, t) <= -9e29;
}

// Returns the density at time t and fills p1 to p3 with the surface's parameters for species s.
// The sheath version below runs the same lookup on its own three maps, so a surface listed in one
// set need not be in the other.
double PicSurfaceDensityValue(const PicSettings& pic, double t, int surface, int s, double* p1,
                              double* p2, double* p3) {
  return SurfaceDensity(pic.picDensitySurfaceTables, pic.picDensitySurfaceVelocities,
                        pic.picDensitySurfaceIndex, t, surface, s, p1, p2, p3);
}

double SheathSurfaceDensityValue(const PicSettings& pic, double t, int surface, int s, double* p1,
                                 double* p2, double* p3) {
  return SurfaceDensity(pic.sheathDensitySurfaceTables, pic.sheathDensitySurfaceVelocities,
                        pic.sheathDensitySurfaceIndex, t, surface, s, p1, p2, p3);
}
