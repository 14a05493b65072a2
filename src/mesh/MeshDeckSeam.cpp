/*
 * Copies the settings that the mesh stages and the node constraints need out of the global sim
 * object into plain structures. Each call builds a fresh structure, so it has to run after the
 * deck has been read and again when those settings change. The one part that stays tied to sim is
 * the Surf_I_Charge test, which looks the condition up each time it is called.
 */
#include "mesh/MeshDeckSeam.h"

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/ReadNew.h"

MeshDeckSettings CurrentMeshDeckSettings() {
  MeshDeckSettings s;
  s.minVolumeValue = sim.minVolumeValue;
  s.minVolumeFilter = sim.meshSettings.minVolumeFilter;
  s.femSolverSurface = sim.femSolverSurface;
  s.surfaceChargingOn = sim.surfaceChargingOn;
  s.femSolverVacuum = sim.femSolverVacuum;
  s.chemkinOn = sim.chemkinOn;
  s.adaptMesh = sim.meshSettings.adaptMesh;
  s.adaptStackUpExit = sim.meshSettings.adaptStackUpExit;
  s.mappedBField = sim.femSettings.mappedBField;
  // Only the number of rows is passed on, not the field values themselves.
  s.mappedBFieldRows = static_cast<int>(sim.femSettings.mappedBFieldValues.size());
  s.bodies = sim.femSettings.bodies;
  // The per-element node vectors are filled by the fluid source step for these sources.
  s.coefficients.nodeVectors = sim.femSettings.currentSourcePresent ||
                               sim.femSettings.emWaveBoundary != -1 ||
                               sim.femSettings.velocitySourcePresent;
  // The lambda captures nothing and reads the global conditions at call time, so it follows later
  // changes to them. Indices outside the list answer false: with three conditions, -1 and 3 are
  // both rejected before the lookup.
  s.isSurfIChargeBoundary = [](int boundary) {
    return boundary >= 0 &&
           boundary < static_cast<int>(sim.femSettings.boundaryConditions.size()) &&
           sim.femSettings.boundaryConditions[static_cast<std::size_t>(boundary)].Is(
               "Surf_I_Charge");
  };
  return s;
}

namespace {

// Keeps the order and the count, so map i still belongs to condition i and boundary indices remain
// valid positions in the result. An empty list gives an empty result.
std::vector<ConditionMap> ConditionMaps(const std::vector<DeckCondition>& conditions) {
  std::vector<ConditionMap> maps;
  maps.reserve(conditions.size());
  for (const DeckCondition& c : conditions) maps.emplace_back(c.begin(), c.end());
  return maps;
}

}  // namespace

// Gathers the constraint records in one place; the condition lists are converted by ConditionMaps,
// the other values are taken over as they are or reduced to sets of boundaries.
NodeConstraintDeck CurrentNodeConstraintDeck() {
  NodeConstraintDeck deck;
  deck.volumeSources = ConditionMaps(sim.femSettings.volumeSources);
  deck.boundaryConditions = ConditionMaps(sim.femSettings.boundaryConditions);
  deck.vectorBoundaryIndexX = sim.femSettings.vectorBoundaryIndexX;
  deck.vectorBoundaryIndexY = sim.femSettings.vectorBoundaryIndexY;
  deck.vectorBoundaryIndexZ = sim.femSettings.vectorBoundaryIndexZ;
  deck.fluidVelocityIndexX = sim.fluidSettings.fluidVelocityIndexX;
  deck.fluidVelocityIndexY = sim.fluidSettings.fluidVelocityIndexY;
  deck.fluidVelocityIndexZ = sim.fluidSettings.fluidVelocityIndexZ;
  deck.sycBoundaries = sim.femSettings.sycBoundaries;
  deck.fieldImportBoundaries.insert(sim.femSettings.fieldImportNumbers.begin(),
                                    sim.femSettings.fieldImportNumbers.end());
  for (const auto& [boundary, power] : sim.femSettings.boundaryPowers) {
    (void)power;
    // Only the boundary number matters here, so the power is dropped.
    deck.powerBoundaries.insert(boundary);
  }
  deck.fluidComponentCount = sim.fluidSettings.fluidComponentCount;
  // This flag comes from emWaveSource, whereas nodeVectors above depends on emWaveBoundary; the
  // two are separate settings.
  deck.emWaveOn = sim.femSettings.emWaveSource;
  deck.reverseBoundaries = sim.meshSettings.reverseBoundaries;
  deck.femSolverSurface = sim.femSolverSurface;
  deck.surfChargeBoundaryOn = sim.femSettings.surfChargePresent;
  deck.surfIChargeBoundaryOn = sim.surfIChargePresent;
  return deck;
}
