// The node-topology stages of the field solver's set-up, run on the global object.

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/NodeTopology.h"

void femCharge::NodeNeighbors() {
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  // A mesh that could not be partitioned stops the run through the deck-error path; the mesh
  // files were read, and the partitioner's message names the cause.
  if (!RunNodeNeighbors(sim, sim, ParallelProblem::Me(), worldSize, *logStream,
                        deck.coefficients)) {
    sim.deckError = true;
    sim.meshPartitionFailed = true;
  }
}

void femCharge::NodeMatForce() {
  const MeshDeckSettings deck = CurrentMeshDeckSettings();
  ::NodeMatForce(sim, deck.bodies, *logStream);
}

void femCharge::NodeAreas() {
  if (!sim.chemkinOn) return;
  ::NodeAreas(sim);
}
