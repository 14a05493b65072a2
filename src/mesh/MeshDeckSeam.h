#pragma once
// The deck settings that the mesh stages read, taken from the global object at the moment a stage
// runs. The stages themselves take these plain values, so they can be run and tested without it;
// every member here mirrors the ReadNew member named beside it.

#include <functional>
#include <vector>

#include "core/NodeConstraints.h"
#include "mesh/NodeTopology.h"

struct MeshDeckSettings {
  double minVolumeValue = 1.0e-15;  // minVolumeValue ("MinVolVal")
  bool minVolumeFilter = false;     // minVolumeFilter ("MinVol = True")
  bool femSolverSurface = false;    // femSolverSurface
  bool surfaceChargingOn = false;   // surfaceChargingOn
  int femSolverVacuum = 0;          // femSolverVacuum
  bool chemkinOn = false;           // chemkinOn
  bool adaptMesh = false;           // adaptMesh ("AdaptMesh = True")
  bool adaptStackUpExit = false;    // adaptStackUpExit (the StackUp option of that line)
  bool mappedBField = false;        // mappedBField ("Mapped BFields")
  int mappedBFieldRows = 0;         // rows of mappedBFieldValues
  // Whether the condition record of a boundary index is "Surf_I_Charge" (read from the deck).
  std::function<bool(int)> isSurfIChargeBoundary = [](int) { return false; };
  std::vector<std::vector<int>> bodies;    // bodies: source, material, further sources
  ElementCoefficientOptions coefficients;  // current, EM-wave and velocity sources
};

MeshDeckSettings CurrentMeshDeckSettings();

// The deck records of the node constraints from the global object.
NodeConstraintDeck CurrentNodeConstraintDeck();
