#include "mesh/MeshDeckSeam.h"

#include "core/ReadNew.h"

MeshDeckSettings CurrentMeshDeckSettings() {
  MeshDeckSettings s;
  s.minVolumeValue = sim.minVolumeValue;
  s.minVolumeFilter = sim.minVolumeFilter;
  s.femSolverSurface = sim.femSolverSurface;
  s.surfaceChargingOn = sim.surfaceChargingOn;
  s.femSolverVacuum = sim.femSolverVacuum;
  s.chemkinOn = sim.chemkinOn;
  s.adaptMesh = sim.adaptMesh;
  s.adaptStackUpExit = sim.adaptStackUpExit;
  s.mappedBField = sim.mappedBField;
  s.mappedBFieldRows = static_cast<int>(sim.mappedBFieldValues.size());
  s.bodies = sim.bodies;
  // The per-element node vectors are filled by the fluid source step for these sources.
  s.coefficients.nodeVectors =
      sim.currentSourcePresent || sim.emWaveBoundary != -1 || sim.velocitySourcePresent;
  s.isSurfIChargeBoundary = [](int boundary) {
    return boundary >= 0 && boundary < static_cast<int>(sim.boundaryConditions.size()) &&
           sim.boundaryConditions[static_cast<std::size_t>(boundary)].Is("Surf_I_Charge");
  };
  return s;
}

namespace {

std::vector<ConditionMap> ConditionMaps(const std::vector<DeckCondition>& conditions) {
  std::vector<ConditionMap> maps;
  maps.reserve(conditions.size());
  for (const DeckCondition& c : conditions) maps.emplace_back(c.begin(), c.end());
  return maps;
}

}  // namespace

NodeConstraintDeck CurrentNodeConstraintDeck() {
  NodeConstraintDeck deck;
  deck.volumeSources = ConditionMaps(sim.volumeSources);
  deck.boundaryConditions = ConditionMaps(sim.boundaryConditions);
  deck.vectorBoundaryIndexX = sim.vectorBoundaryIndexX;
  deck.vectorBoundaryIndexY = sim.vectorBoundaryIndexY;
  deck.vectorBoundaryIndexZ = sim.vectorBoundaryIndexZ;
  deck.fluidVelocityIndexX = sim.fluidVelocityIndexX;
  deck.fluidVelocityIndexY = sim.fluidVelocityIndexY;
  deck.fluidVelocityIndexZ = sim.fluidVelocityIndexZ;
  deck.sycBoundaries = sim.sycBoundaries;
  deck.fieldImportBoundaries.insert(sim.fieldImportNumbers.begin(), sim.fieldImportNumbers.end());
  for (const auto& [boundary, power] : sim.boundaryPowers) {
    (void)power;
    deck.powerBoundaries.insert(boundary);
  }
  deck.fluidComponentCount = sim.fluidComponentCount;
  deck.emWaveOn = sim.emWaveSource;
  deck.reverseBoundaries = sim.reverseBoundaries;
  deck.femSolverSurface = sim.femSolverSurface;
  deck.surfChargeBoundaryOn = sim.surfChargePresent;
  deck.surfIChargeBoundaryOn = sim.surfIChargePresent;
  return deck;
}
