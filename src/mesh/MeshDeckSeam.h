#pragma once
// SEAM: the deck settings that the mesh stages read. The settings that the global object already
// holds are taken from it; the rest (marked below) are not read from charge.call yet and keep
// these defaults until the deck readers provide them, when CurrentMeshDeckSettings reads the real
// members instead.

#include <functional>
#include <vector>

#include "mesh/NodeConstraints.h"
#include "mesh/NodeTopology.h"

struct MeshDeckSettings {
  double minVolumeValue = 1.0e-15;  // sim.minVolumeValue
  bool femSolverSurface = false;    // sim.femSolverSurface
  bool surfaceChargingOn = false;   // sim.surfaceChargingOn
  int femSolverVacuum = 0;          // sim.femSolverVacuum
  bool chemkinOn = false;           // sim.chemkinOn
  // Whether the condition record of a boundary index is "Surf_I_Charge" (read from the deck).
  std::function<bool(int)> isSurfIChargeBoundary = [](int) { return false; };
  // Not yet read from charge.call:
  bool minVolumeFilter = false;   // "MinVol = True"
  bool adaptMesh = false;         // "AdaptMesh = True"
  bool adaptStackUpExit = false;  // the StackUp option of the adaptive-meshing line
  bool mappedBField = false;      // "Mapped BFields"
  int mappedBFieldRows = 0;
  std::vector<std::vector<int>> bodies;    // "Body" lines: source, material, further sources
  ElementCoefficientOptions coefficients;  // current, EM-wave and velocity sources
};

MeshDeckSettings CurrentMeshDeckSettings();

// The deck records of the node constraints from the global object. "ReverseBoundaries = True" is
// not stored by the deck reader yet: the walk stays forward until it is.
NodeConstraintDeck CurrentNodeConstraintDeck();
