// The field solver's hand-over to surface charging under field coupling: each surface element's
// normal field from the vacuum side of its face, and its mean potential.

#include <mpi.h>

#include <vector>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "fem/SurfaceFieldCoupling.h"
#include "fem/SurfaceHandOver.h"
#include "fem/femCharge.h"

void femCharge::CoupleSurfacePotentials() {
  // Every compute process: the vacuum side's fluxes are summed over all of them.
  if (!surfaceSolutionView.coupling) return;
  SurfaceFieldCoupling* coupling = surfaceSolutionView.coupling();
  if (coupling == nullptr) return;
  const SurfaceMeshView mesh{sim.surfaceTables.surfaceNodes, sim.surfaceTables.surfaceTriangles,
                             sim.surfaceTables.surfaceMaterials, sim.adaptiveLayers.layerNodeMap,
                             sim.boundaryFaces};
  const FemNodeFields fields{eField, potential, sim.femSettings.fieldsOff};
  const bool root = worldRank == rootRank;
  if (sim.femSolverSurface) {
    if (root) HandOverSurfacePotentials(mesh, *coupling, fields, true);
    return;
  }
  const VacuumSide side = FindVacuumSide(mesh, *coupling, sim);
  std::vector<double> flux =
      VacuumSideFlux(side, sim, sim, potential, static_cast<int>(ComputeIndex()));
  if (computeCount > 1 && computeComm != MPI_COMM_NULL && !flux.empty()) {
    MPI_Allreduce(MPI_IN_PLACE, flux.data(), static_cast<int>(flux.size()), MPI_DOUBLE, MPI_SUM,
                  computeComm);
  }
  if (!root) return;
  std::vector<char> has;
  const std::vector<double> vacuum = VacuumSideElementFields(side, flux, has);
  HandOverSurfacePotentials(mesh, *coupling, fields, false, &vacuum, &has);
}
