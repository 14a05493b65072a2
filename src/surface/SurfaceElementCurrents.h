#pragma once
// The current model of one surface element: the net current density [A/m^2, positive when
// positive charge arrives] that the plasma environments, photoemission, secondary emission,
// conduction, tribo charging, radiation and the particle model's hits bring to an element at
// potential V. The surface step evaluates it for every element; the field solver's surface
// boundary currents evaluate the environment part.

#include <functional>

#include "surface/SurfacePotentials.h"

struct SurfaceFieldCoupling;

// Environment and photoelectron current density at V for the element described by the solution's
// active values, at the surface clock. Sets the six term members of the solution.
double EnvironmentCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                          const SurfaceElement& element);
// Total current density of an element whose ground is at Vg (bulk conduction to the ground,
// tribo, radiation tallies, surface conduction to the neighbours besides the environments).
double ElementCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                      const SurfaceElement& element, double Vg);
// The same when the particle model charges the surface: the particles that struck `row` since
// the particle model's last update, with their secondaries and backscatter.
double ParticleCurrent(ReadNew::SurfacePotentials& s, double V, const SurfaceMaterial& material,
                       const SurfaceElement& element, double Vg, int row);

// The current model the field solver calls at its own node potentials: the environment current of
// the element `coupling.elementInput` (a position of the solution's tables) under the normal
// field `coupling.normalFieldInput`. Both objects must outlive the function.
std::function<double(double)> FieldSolverEnvironmentCurrent(ReadNew::SurfacePotentials& s,
                                                            const SurfaceFieldCoupling& coupling);
