#pragma once
// Lookups of the fluid and particle models' initial and boundary conditions: initial values of a
// fluid body, the values and kinds of fluid boundaries, and plasma source surface densities. All
// read only; absent entries give 0, false or the stated out-values.

#include "core/MeshArrays.h"
#include "core/NodeConstraints.h"

struct FluidSettings;
struct PicSettings;

// Initial temperature of element e's fluid body for component c, or with e = -1 the mean over
// node n's element entries (0 when it has none).
double FluidInitialTemperature(const FluidSettings& fluid, const MeshArrays& mesh, int n, int e,
                               int c);
double FluidInitialDensity(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c);
double FluidInitialVx(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c);
double FluidInitialVy(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c);
double FluidInitialVz(const FluidSettings& fluid, const MeshArrays& mesh, int e, int c);

// Value a boundary node is held at: "Regular", or the "BoundFile" table at t, else 0.
double FluidDensityBoundaryValue(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                 int n, int c, double t);
double FluidTemperatureBoundaryValue(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                     int n, int c, double t);
// Axis 0, 1 or 2 (x, y, z).
double FluidVelocityBoundaryValue(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                  int n, int axis, int c, double t);

bool IsNormalVelocityBoundaryNode(const FluidSettings& fluid, const NodeConstraintTables& nodes,
                                  int n, int c);
bool IsNullVelocityBoundary(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                            int axis, int c);
bool IsNullTemperatureBoundary(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                               int c);
// "Null" (writing its fraction to nullFraction when partial Null fractions are on), "DFlux",
// "EFlux" and "DOpen" boundaries, and boundaries whose density is undefined (<= -9e29).
bool IsFluidFluxBoundaryNode(const FluidSettings& fluid, const NodeConstraintTables& nodes, int n,
                             int c, double t, double* nullFraction = nullptr);

// Density of source surface `surface` for species index s (0-based) at t, with the line's three
// parameters; 0 and all three -1e10 when the surface or species has no line.
double PicSurfaceDensityValue(const PicSettings& pic, double t, int surface, int s, double* p1,
                              double* p2, double* p3);
double SheathSurfaceDensityValue(const PicSettings& pic, double t, int surface, int s, double* p1,
                                 double* p2, double* p3);
