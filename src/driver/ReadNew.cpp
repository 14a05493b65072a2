/*
 * Builds the global ReadNew with the models it owns and forwards clock and rate set-up to them.
 */
#include "driver/ReadNew.h"

#include "fem/femCharge.h"
#include "fluid/femFluid.h"
#include "mesh/OctTree.h"
#include "mesh/VolumetricsContext.h"
#include "pic/picCharge.h"
#include "plasma/CollisionRateTables.h"
#include "surface/EnvironmentClock.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"

// A namespace-scope object, so the model constructors run before the body of main.
ReadNew sim;

// The fixed default seed starts rng on the same sequence in every run.
ReadNew::ReadNew()
    : rng(std::mt19937_64::default_seed),
      pic(std::make_unique<picCharge>()),
      fem(std::make_unique<femCharge>()),
      fluid(std::make_unique<femFluid>()),
      g4Control(std::make_unique<G4Control>()),
      surfaceDriver(std::make_unique<SurfaceChargingDriver>()),
      octree(std::make_unique<OctTree>()),
      volumetrics(std::make_unique<VolumetricsContext>()),
      environmentClock(std::make_unique<EnvironmentClock>()),
      rates(std::make_unique<CollisionRateTables>()) {}

// Defined where the model headers are included, because unique_ptr needs complete types to delete.
ReadNew::~ReadNew() = default;

void ReadNew::SetupEnvironmentClock() { environmentClock->Setup(); }

void ReadNew::SetupRates() { rates->Setup(); }
