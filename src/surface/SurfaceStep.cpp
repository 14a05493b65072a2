// One surface step of a solution: the currents over the processes, the update on the root (the
// full solve shared by all of them), the results handed to every process and the switch to the next
// illumination period when it is due.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceTables.h"
#include "fem/femCharge.h"
#include "numerics/Broadcast.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfacePotentials.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

}  // namespace

void ReadNew::SurfacePotentials::Step(int& stepIndex) {
  EnvironmentClock& clock = *sim.environmentClock;
  timeStep = timeStepList.at(U(stepIndex));
  if (stepLimit > 0.0 && stepLimit < timeStep) timeStep = stepLimit;
  // The full solve is shared by the surface processes, and so are the products of the analytic
  // update with full matrices: the root's choice of the update, on all, before the currents (each
  // process then builds its own rows of the Jacobian with them).
  const bool root = IsSurfaceRoot();
  int choice[3] = {0, 0, 0};
  if (root) {
    choice[0] = !femSolverSurface && !analyticFormalism ? 1 : 0;
    const auto n = U(dielectricCount);
    const bool rows =
        systemCapacitance.size() >= n &&
        std::all_of(systemCapacitance.begin(), systemCapacitance.begin() + static_cast<long>(n),
                    [n](const std::vector<double>& row) { return row.size() >= n; });
    // The rows go out in one message of about 4 n^2 doubles from the root: beyond a few thousand
    // elements it would rival the matrices themselves in the root's memory (and its counts the
    // range of an int), so larger systems keep the update on the root.
    constexpr std::size_t spreadLimit = 3000;
    const bool spread = partCount > 1 && n > 0 && n <= spreadLimit && !femSolverSurface &&
                        analyticFormalism && !sim.nearestNeighborOn && !sim.femFieldCoupling &&
                        rows;
    choice[1] = spread ? 1 : 0;
    choice[2] = spread && !ownRowsSent ? 1 : 0;
  }
  MPI_Bcast(choice, 3, MPI_INT, rootRank, problemComm);
  const int fullSolve = choice[0];
  spreadProducts = choice[1] != 0;
  if (choice[2] != 0) SendOwnRows();
  if (sim.sharedSurfaceMatrix) {
    AssembleSharedFluxes();
  } else {
    AssembleFluxes();
  }
  if (root && !femSolverSurface) AddGroundNetwork();

  if (fullSolve != 0) {
    double dt = timeStep;
    SolveImplicitUpdate(dt);
    if (root) StoreResults();
  } else if (root) {
    if (femSolverSurface) {
      // The field solver advances the ground and the clock itself.
      thirdPreviousPotentials = secondPreviousPotentials;
      secondPreviousPotentials = previousPotentials;
      previousPotentials = potentials;
    } else {
      double dt = timeStep;
      if (sim.nearestNeighborOn) {
        UpdateNearestNeighbor(dt, stepIndex);
      } else {
        UpdateDirect(dt, stepIndex);
        if (spreadProducts) EndProducts();
      }
      StoreResults();
    }
  } else if (spreadProducts) {
    ServeProducts();
  }
  spreadProducts = false;

  // The root's element potentials, and its step index and clock when the run hands its scalars
  // on, in one message.
  elementPotential.resize(U(elementCount), 0.0);
  if (broadcastForTransport) {
    std::vector<double> message = elementPotential;
    message.push_back(static_cast<double>(stepIndex));
    message.push_back(clock.time);
    BroadcastVector(message, rootRank);
    if (!root) {
      std::copy(message.begin(), message.begin() + elementCount, elementPotential.begin());
      stepIndex = static_cast<int>(message[U(elementCount)]);
      clock.time = message[U(elementCount) + 1];
    }
  } else {
    BroadcastVector(elementPotential, rootRank);
  }

  // At most one period a step, so that every period's illumination is computed once.
  const int next = clock.currentPeriod + 1;
  if (next >= 0 && U(next) < clock.periodStart.size() && clock.time >= clock.periodStart[U(next)]) {
    clock.currentPeriod = next;
    std::ostream& log = *logStream;
    log << "\n" << std::string(37, '*') << "\n";
    log << "Updating Illumination: " << next + 1 << "\n";
    log << "ReadNew::SurfacePotentials::DetermineIllum()\n";
    log << std::string(37, '*') << "\n";
    DetermineIllum();
    MPI_Barrier(problemComm);
    for (int p = 0; p < elementCount && elementTable != nullptr && U(p) < elementTable->size();
         ++p) {
      ElementRecord(p).illumination = (*elementTable)[U(p)].illumination;
    }
    MPI_Barrier(problemComm);
  }
  MPI_Barrier(problemComm);
}

void ReadNew::SurfacePotentials::AddGroundNetwork() {
  const int n = dielectricCount;
  const int grounds = GroundCount();
  if (grounds < 2 || groundConductances.size() < U(grounds)) return;
  if (currents.size() < U(n + grounds) || potentials.size() < U(n + grounds) ||
      jacobianDiagonal.size() < U(n + grounds))
    return;
  // The ground rows count charge in units of the mean element area.
  const int w = dielectricCount + conductorCount;
  const double meanArea =
      w > 0 && totalArea > 0.0 && std::isfinite(totalArea) ? totalArea / w : 1.0;
  for (int m = 0; m < grounds; ++m) {
    const std::vector<double>& G = groundConductances[U(m)];
    for (int k = 0; k < grounds && U(k) < G.size(); ++k) {
      if (k == m || !(G[U(k)] > 0.0)) continue;
      const double g = G[U(k)] / meanArea;
      currents[U(n + m)] -= g * (potentials[U(n + m)] - potentials[U(n + k)]);
      AddToJacobian(n + m, n + m, -g);
      AddToJacobian(n + m, n + k, g);
      jacobianDiagonal[U(n + m)] -= g;
    }
  }
}

void ReadNew::SurfacePotentials::CopyRadiationFluxes() {
  if (elementTable == nullptr) return;
  const int w = dielectricCount + conductorCount;
  for (int p = 0; p < w && U(p) < elementTable->size(); ++p) {
    SurfaceElement& record = ElementRecord(p);
    record.geant4Flux = (*elementTable)[U(p)].geant4Flux;
    record.plumeFlux = (*elementTable)[U(p)].plumeFlux;
  }
}

void ReadNew::SurfacePotentials::StoreResults() {
  const int n = dielectricCount;
  const int w = n + conductorCount;
  if (femSolverSurface) {
    potentials.at(U(n)) = sim.fem->groundPotential;
    sim.environmentClock->time = sim.fem->currentTime;
  }
  groundPotential = potentials.at(U(n));
  elementPotential.resize(U(w), 0.0);
  auto tablePotential = [&](int p, double v) {
    if (elementTable != nullptr && U(p) < elementTable->size()) {
      (*elementTable)[U(p)].elementPotential = v;
    }
  };
  const bool shared = sim.sharedSurfaceMatrix;
  if (shared) {
    elementPotentialCopy.resize(U(w), 0.0);
    if (chassisGroundPotentials.empty()) chassisGroundPotentials.resize(1, 0.0);
    chassisGroundPotentials[0] = groundPotential;
    // Each chassis its own ground unknown.
    const int grounds = GroundCount();
    if (grounds > 1) {
      chassisGroundPotentials.resize(U(std::max(sim.chassisCount, grounds)), 0.0);
      for (int m = 1; m < grounds && U(n + m) < potentials.size(); ++m) {
        chassisGroundPotentials[U(m)] = potentials[U(n + m)];
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    elementPotential[U(i)] = potentials[U(i)];
    if (shared) elementPotentialCopy[U(i)] = potentials[U(i)];
    tablePotential(i, potentials[U(i)]);
  }
  for (int p = n; p < w; ++p) {
    double v = groundPotential;
    if (shared) {
      elementPotentialCopy[U(p)] = groundPotential;
      const int element = U(p) < elementOfLocalIndex.size() ? elementOfLocalIndex[U(p)] : p;
      const auto found = sim.surfaceTables.elementChassis.find(element);
      const int chassis = found == sim.surfaceTables.elementChassis.end() ? 1 : found->second;
      if (chassis >= 1 && U(chassis - 1) < chassisGroundPotentials.size()) {
        v = chassisGroundPotentials[U(chassis - 1)];
      }
    }
    elementPotential[U(p)] = v;
    tablePotential(p, v);
  }
}

void ReadNew::SurfacePotentials::RefreshNormalFields() {
  const auto w = U(elementCount);
  normalFieldLevels.resize(2);
  for (auto& level : normalFieldLevels) level.resize(w, 0.0);
  normalFieldLevels[U(previousLevel)] = normalFieldLevels[U(currentLevel)];
  allFieldsNegative = 1;
  for (std::size_t i = 0; i < w; ++i) {
    const double E = NormalFieldAt(static_cast<int>(i));
    normalFieldLevels[U(currentLevel)][i] = E;
    if (E >= 0.0) allFieldsNegative = 0;
  }
}
