#pragma once
// Volume sources: the charge source of a body at one node of one element (or averaged at a node),
// the building of the source tables (core/VolumeSources.h), and the heat and velocity sources of
// the fluid bodies.

#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/MeshArrays.h"
#include "core/VolumeSources.h"
#include "fem/PlasmaSources.h"

// Switches and run-time arrays the charge source reads besides the deck and the mesh. A null
// array contributes nothing.
struct VolumeSourceState {
  bool picSource = false, fluidSource = false;
  bool picConductivity = false, fluidConductivity = false;
  bool surfaceChargingOn = false;
  double scheduledTimeStep = 0.0;
  const std::vector<double>* debyeScreening = nullptr;  // per element; 1 where null
  const std::vector<double>* nodeConductivity = nullptr;
  const std::vector<double>* elementChargeDensity = nullptr;  // radiation transport deposit
  const std::vector<double>* nodeChargeDensity = nullptr;
  const std::vector<double>* specialBoundaryCharge = nullptr;
  const std::vector<std::vector<double>>* speciesChargeDensity = nullptr;
  // Space-charge terms: the density, its two histories and the slope per node, for the nonlinear
  // and the barometric model.
  const std::vector<double>* nonlinearChargeDensity[3] = {nullptr, nullptr, nullptr};
  const std::vector<double>* nonlinearSlope = nullptr;
  const std::vector<double>* barometricChargeDensity[3] = {nullptr, nullptr, nullptr};
  const std::vector<double>* barometricSlope = nullptr;
  // The potential each node's slope term is taken at: the one its densities and slope were
  // evaluated at (PlasmaSourceArrays::sourcePotential), every node its own value.
  const std::vector<double>* nodePotential = nullptr;
};

// Points the space-charge terms of `state` at the arrays of both models: densities, slopes and
// the potential they were evaluated at.
void BindSpaceChargeArrays(VolumeSourceState& state, const PlasmaSourceArrays& arrays);

// Builds the source tables from the bodies. Body positions naming no source, or a source beyond
// the list, and elements of volumes without a Body line add nothing.
VolumeSourceTables ElementSourceTypes(const FemSettings& deck, const MeshArrays& mesh,
                                      bool nodeBasedValueOn, bool nodeBFileOn);

// The charge source at node n of element e (e >= 0), or the node average over the node's sources
// (e = -1), at time t.
double VolumeSourceValue(const FemSettings& deck, const MeshArrays& mesh,
                         const VolumeSourceState& state, int n, int e, double t);

// The heat source of element e's fluid body for component c at time t ("Heat" or "HFile").
double HeatSourceValue(const FemSettings& deck, const FluidSettings& fluid, const MeshArrays& mesh,
                       int e, int c, double t);

// The velocity source along axis 1, 2 or 3 (x, y, z) of element e's fluid body for component c.
double VelocitySourceValue(const FemSettings& deck, const FluidSettings& fluid,
                           const MeshArrays& mesh, int e, int axis, int c, double t);

// The tables of the global object, rebuilt from its deck and mesh.
void ElementSourceTypes();
