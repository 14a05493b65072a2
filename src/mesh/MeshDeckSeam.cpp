#include "mesh/MeshDeckSeam.h"

#include "driver/ReadNew.h"

MeshDeckSettings CurrentMeshDeckSettings() {
  MeshDeckSettings s;
  s.minVolumeValue = sim.minVolumeValue;
  s.femSolverSurface = sim.femSolverSurface;
  s.surfaceChargingOn = sim.surfaceChargingOn;
  s.femSolverVacuum = sim.femSolverVacuum;
  s.chemkinOn = sim.chemkinOn;
  return s;
}

void ElementSourceTypesSeam() {}

NodeConstraintDeck CurrentNodeConstraintDeck() {
  NodeConstraintDeck deck;
  deck.femSolverSurface = sim.femSolverSurface;
  deck.fluidComponentCount = sim.fluidComponentCount;
  return deck;
}
