// The last fluid set-up step: where the electrons come from and, with the Chemkin coupling, the
// creation of the reactor (its decks, the library's pre-processing, the per-node surface arrays,
// the species check and the surface nodes).

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>

#include "core/Constants.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "fluid/femFluid.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// Whether `passed` holds on every process of the world. Collective on the world communicator.
bool PassedOnEveryProcess(bool passed) {
  int ok = passed ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return ok == 1;
}

// The species-count rule for the electron source: the number of Chemkin species the deck must
// give for C fluid components, and the code that a mismatch reports.
struct SpeciesRule {
  int extra;  // Chemkin species beyond the components: 0 or 1
  const char* code;
};

SpeciesRule SpeciesCountRule(int electronsModelled, int electronComponent, int electronSpecies) {
  const bool none = electronSpecies == -1;
  if (electronsModelled == 1 && electronComponent != 0) {
    return none ? SpeciesRule{1, "Code 051923b."} : SpeciesRule{0, "Code 051923a."};
  }
  if (electronsModelled == 1) {
    return none ? SpeciesRule{0, "Code 051923d."} : SpeciesRule{1, "Code 051923c."};
  }
  return none ? SpeciesRule{0, "Code 051923f."} : SpeciesRule{1, "Code 051923e."};
}

}  // namespace

bool femFluid::QualityChecks() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  CKReactor& k = reactor;
  // Every process runs the checks, also those off the main host where the fluid set-up does not
  // run: the component count comes from the deck.
  const int components = std::max(r.fluidSettings.fluidComponentCount, 0);
  // 1. The run's set-up copied the particle model's environments into picEnvironments.
  if (r.picOn) {
    for (std::size_t i = 0; i < picEnvironments.size(); ++i) {
      if (picEnvironments[i].species == 1) {
        picElectronEnvironment = static_cast<int>(i);
        picElectrons = true;
      }
    }
  }
  // 2. A component of charge -1 within 10 % of the electron mass is the electron.
  if (!picElectrons) {
    for (int i = 0; i < components; ++i) {
      const double m = U(i) < r.fluidSettings.fluidParticleMass.size()
                           ? r.fluidSettings.fluidParticleMass[U(i)]
                           : 0.0;
      const double q = U(i) < r.fluidSettings.fluidParticleCharge.size()
                           ? r.fluidSettings.fluidParticleCharge[U(i)]
                           : 0.0;
      if (std::fabs(m - electronMass) / electronMass < 0.1 && std::fabs(q + 1.0) < 1e-12) {
        electronFluid = true;
        electronComponent = i;
        log << "Treating electron as fluid, "
            << "component " << i << '\n';
      }
    }
  }
  // 3.
  if (!r.chemkinOn) return true;
  // 4.
  k.electronsModelled = k.modelIons = k.chemkinElectronEnvironment = k.ionEnvironment = 0;
  depositionOn = false;
  if (electronFluid) {
    k.electronsModelled = 1;
  } else {
    for (std::size_t i = 0; i < picEnvironments.size(); ++i) {
      if (picEnvironments[i].species != 1) continue;
      k.electronsModelled = 1;
      picElectronEnvironment = k.chemkinElectronEnvironment = static_cast<int>(i);
    }
  }
  // 5. Every process reads the decks and the library's files itself; the verdict is combined
  // before the barriers of step 6, so that a process that failed alone does not leave the others
  // waiting there.
  log << "CreateReactor" << '\n';
  bool created = ReadChemkinInput();
  if (created) {
    if (k.surfaceChemistry == 1) depositionOn = true;
    created = ReadChemkinBoundaries();
  }
  if (created) created = k.PreProcess(nodeSiteFractions);
  if (!PassedOnEveryProcess(created)) {
    if (created) log << "The Chemkin reactor could not be created on another process" << '\n';
    return false;
  }
  const auto nodes = r.nodes.size();
  // 6.
  if (depositionOn) {
    const int sites = k.siteSpeciesTotal;
    for (auto& v : nodeSiteFractions) v.assign(nodes, 1.0 / sites);
    // chemSURFACE_results.dat and its header wait for the set-up's last check.
    r.fluidHandOver.depositionValues.assign(U(k.bulkSpeciesTotal), NodeVector(nodes, 0.0));
  }
  // 7.
  const int e = k.electronSpecies;
  const int S = k.speciesCount;
  const SpeciesRule rule = SpeciesCountRule(k.electronsModelled, electronComponent, e);
  if (S != components + rule.extra) {
    log << "Mismatch between number of fluid " << '\n'
        << "species and number of "
        << " Chemkin species." << '\n'
        << "Exit Failure" << '\n'
        << rule.code << '\n';
    return false;
  }
  // 8. Species are numbered 0 to S - 1.
  if (e >= S) {
    log << "Problem with electron species number." << '\n'
        << "Code 0204J." << '\n'
        << "Exit Failure" << '\n';
    return false;
  }
  // 9.
  if (k.electronsModelled == 0 && k.electronTracking == 1) {
    reactorElectronTemperature.assign(nodes, k.electronTemperature);
    reactorElectronMassDensity.assign(nodes, k.electronBackgroundDensity);
  }
  // 10. The first boundary face of a node decides its surface.
  surfaceReactorNodes.clear();
  if (depositionOn) {
    for (const int node : r.boundaryNodeSet) {
      if (node < 0 || U(node) >= r.nodeBoundaryFaces.size() ||
          r.nodeBoundaryFaces[U(node)].empty()) {
        continue;
      }
      const int face = r.nodeBoundaryFaces[U(node)].front().first;
      const int boundary = r.boundaryFaces[U(face)].back();
      if (boundary >= 0 && U(boundary) < r.fluidSettings.chemkinSurfaces.size() &&
          r.fluidSettings.chemkinSurfaces[U(boundary)].Is("Regular")) {
        surfaceReactorNodes.insert(node);
      }
    }
  }
  return true;
}
