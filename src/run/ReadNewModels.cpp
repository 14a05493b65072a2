/*
 * Creates the concrete models behind the global object's pointers and links the field model to the
 * surface-charging solution through callbacks. InstallModels has to run before anything reads a
 * model, because the set-up forwarders at the end dereference these pointers directly.
 */
#include "run/ReadNewModels.h"

#include "core/ReadNew.h"
#include "fem/SurfaceFieldCoupling.h"
#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"

// Calling this again on the same object destroys its earlier models, so raw pointers to them
// become invalid.
void MakeModels(ReadNew& r) {
  r.pic = std::make_unique<picCharge>();
  r.fem = std::make_unique<femCharge>();
  r.fluid = std::make_unique<femFluid>();
  r.g4Control = std::make_unique<G4Control>();
  r.surfaceDriver = std::make_unique<SurfaceChargingDriver>();
  r.octree = std::make_unique<OctTree>();
  r.volumetrics = std::make_unique<VolumetricsContext>();
  r.environmentClock = std::make_unique<EnvironmentClock>();
  r.rates = std::make_unique<CollisionRateTables>();
}

void InstallModels() {
  // A repeated call stops here and keeps the models of sim with their state.
  if (ReadNew::modelMaker) return;
  ReadNew::modelMaker = &MakeModels;
  MakeModels(sim);
  // The surface-charging model sits above the field model: the field model reads the
  // whole-vehicle solution through this view, which follows whatever sim.surfaceDriver holds.
  surfaceSolutionView.coupling = []() -> SurfaceFieldCoupling* {
    // The driver is looked up at each call, so replacing it needs no new hook; without one the
    // result is null.
    return sim.surfaceDriver ? &sim.surfaceDriver->wholeSolution : nullptr;
  };
  surfaceSolutionView.environments = []() -> const std::vector<PlasmaEnvironment>* {
    return sim.surfaceDriver ? &sim.surfaceDriver->wholeSolution.environments : nullptr;
  };
  surfaceSolutionView.potential = [](int key) {
    // Without a driver the potential reads 0.0, which a caller cannot tell from a real zero.
    return sim.surfaceDriver ? LookupSurfacePotential(*sim.surfaceDriver, key) : 0.0;
  };
  surfaceSolutionView.nodePotential = [](int node) {
    return sim.surfaceDriver ? MatchedNodePotential(*sim.surfaceDriver, node) : 0.0;
  };
}

void ReadNew::SetupEnvironmentClock() { environmentClock->Setup(); }

void ReadNew::SetupRates() { rates->Setup(); }
