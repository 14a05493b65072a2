#pragma once
// Boundary values by type: the deck describes every boundary by a type name and a number
// ("Regular" 5.0, "BoundFile" with a time table, "SurfCharge", "Null", ...); these lookups turn
// them into values at a time. Every time table of the program is interpolated here.

#include <array>
#include <functional>
#include <vector>

#include "core/DeckConditions.h"

// Values at or below this mark an undefined table value.
inline constexpr double undefinedTableValue = -9e30;

// Linear interpolation in a time table: 0 for an empty table; the first value at or before the
// first time (and for a one-row table); the last value at or after the last time; an interval
// with an undefined end gives its left value; 0 when no interval holds t (times not increasing).
double InterpolateTimeTable(double t, const TimeTable& table);
// The same rules over positions xs and values vs (same length, not empty); a single value holds
// for every x.
double InterpolateTable(double x, const std::vector<double>& xs, const std::vector<double>& vs);

// One surface element around a Surf_I_Charge node.
struct SurfaceElementPotential {
  double potential = 0.0;  // [V]
  bool conductor = false;
  double bulkConductivity = 0.0;  // [S/m]
};
// Conductivity-weighted mean of the surrounding surface-element potentials, weights
// 1 / max(1e-20, c) with c = 1e6 for conductors; 0 without elements.
double SurfIChargeNodePotential(const std::vector<SurfaceElementPotential>& elements);

// The electric boundary records and the sources of the potentials that are not in the deck.
struct BoundaryValueInputs {
  const std::vector<DeckCondition>& conditions;  // per boundary index
  const std::vector<TimeTable>& tables;          // per boundary index (BoundFile rows)
  double dcBias = 0.0;                           // subtracted from BoundFile potentials only
  bool femSolverSurface = false;
  // Surface-charging potential by boundary index (SurfCharge).
  std::function<double(int boundaryIndex)> surfacePotential;
  // Surf_I_Charge node potential of a node.
  std::function<double(int node)> surfIChargePotential;
};

// The potential of `node` on boundary `boundaryIndex` (-1: not a boundary node, 0 V) at time t:
// Regular value, BoundFile table minus DC bias, SurfCharge surface potential, Surf_I_Charge node
// potential, otherwise 0. A boundary index without a record gives 0.
double NodeBoundaryPotential(const BoundaryValueInputs& in, int boundaryIndex, int node, double t);
// The same for a boundary face of boundary `boundaryIndex` with nodes `faceNodes`: Surf_I_Charge
// takes the mean of the node potentials.
double SheathBoundaryPotential(const BoundaryValueInputs& in, int boundaryIndex,
                               const std::vector<int>& faceNodes, double t);
// Whether a boundary node carries current instead of a held potential: Null, Surf_I_Charge under
// FEMSOLVER, OpenCurrent. False for -1.
bool IsCurrentBoundaryNode(const BoundaryValueInputs& in, int boundaryIndex);

// Vector-potential boundaries of one axis.
struct VectorBoundaryAxis {
  const std::vector<DeckCondition>& conditions;  // per "Vector Boundary" line of the axis
  const std::vector<TimeTable>& tables;
  const std::vector<int>& nodeEntry;  // node -> 0-based line position, -1 for none
};
// Component k = 1, 2, 3 (x, y, z) of the vector boundary of `node` at time t: Regular value or
// BoundFile table (no DC bias); 0 without an entry or for another k.
double VectorBoundaryValue(const std::array<const VectorBoundaryAxis*, 3>& axes, int node, int k,
                           double t);
bool IsNullVectorBoundary(const std::array<const VectorBoundaryAxis*, 3>& axes, int node, int k);

// The surface-charging potential of boundary index `key` (boundary number - 1): the mean potential
// of the surface elements on it; 0 before the surface potentials exist.
double LookupSurfacePotentialSeam(int key);
// The Surf_I_Charge node potential of `node` from the surface-charging model: the conductivity-
// weighted mean of the potentials of the surface elements matched to the node; 0 before the
// surface potentials exist or for a node without matched elements.
double SurfIChargePotentialOfNode(int node);
