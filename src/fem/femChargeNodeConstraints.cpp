// The node-constraint and volume-boundary steps of the field solver's mesh checks, run on the
// global object.

#include "core/Log.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "mesh/MeshDeckSeam.h"
#include "mesh/NodeConstraintMaps.h"

void femCharge::NodeCst() {
  BuildNodeConstraints(sim, sim, ParallelProblem::Me(), CurrentNodeConstraintDeck(),
                       sim.nodeConstraints, *logStream);
}

void femCharge::FindVolumeBoundary() {
  // No per-volume list of boundary faces is needed by any model: the step only marks its place.
  *logStream << "femCharge::FindVolumeBoundary()" << '\n';
}
