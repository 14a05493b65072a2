#pragma once
// Sheath models built directly, as the particle model's boundary set-up builds them, with a
// random engine of their own.

#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "plasma/SheathModel.h"

// An engine with the program's fixed seed and the two distributions of the sheath's draws.
struct TestDraws {
  std::mt19937_64 rng{5489};
  std::uniform_real_distribution<double> uniform01{0.0, 1.0};
  std::uniform_real_distribution<double> uniformSigned{-1.0, 1.0};
  SheathDraws Draws() { return SheathDraws{&rng, &uniform01, &uniformSigned}; }
};

inline PlasmaEnvironment Population(int species, double density, double temperatureEv,
                                    double massMultiplier, double chargeMultiplier = 1.0) {
  PlasmaEnvironment e;
  e.species = species;
  e.density = density;
  e.temperature = temperatureEv;
  e.massMultiplier = massMultiplier;
  e.chargeMultiplier = chargeMultiplier;
  return e;
}

// Hydrogen plasma of 1e12 m^-3 with 1 eV electrons and 0.1 eV protons: a Debye length of 7.4 mm.
inline std::vector<PlasmaEnvironment> HydrogenPlasma() {
  return {Population(1, 1e12, 1.0, 1.0), Population(2, 1e12, 0.1, 1.0)};
}

// The members the creator sets, in its order; 1 cm to the first volume nodes.
inline SheathModel CreatedSheath(unsigned particles, unsigned cells = 20,
                                 std::vector<PlasmaEnvironment> environments = HydrogenPlasma()) {
  SheathModel model;
  model.probeDistance = 1e-2;
  model.surfaceArea = 1e-4;
  model.surfaceNormal = {0.0, 1.0, 0.0};
  model.particleCount = particles;
  model.environments = std::move(environments);
  model.lastCell = cells - 1;
  model.cellSize = model.probeDistance / cells;
  model.kinetic = particles != 0;
  return model;
}

// A set-up model (asserting that the set-up was accepted).
inline SheathModel SetUpSheath(TestDraws& draws, unsigned particles, unsigned cells = 20,
                               double firstStep = 1e-9) {
  SheathModel model = CreatedSheath(particles, cells);
  std::ostringstream log;
  const bool accepted = model.Setup(draws.Draws(), firstStep, log);
  if (!accepted) throw std::runtime_error(log.str());
  return model;
}

// A grid of `cells` cells of width `dx` with the fixture's environments and no particles and no
// per-cell quota, for pushing particles placed by hand.
inline SheathModel EmptyGrid(TestDraws& draws, unsigned cells, double dx) {
  SheathModel model = CreatedSheath(0, cells);
  std::ostringstream log;
  if (!model.Setup(draws.Draws(), 1e-9, log)) throw std::runtime_error(log.str());
  model.kinetic = true;
  model.cellSize = dx;
  model.sheathLength = cells * dx;
  return model;
}

inline void PlaceParticle(SheathModel& model, double x, double vx, double q, double m, double w,
                          int environment, double vy = 0.0, double vz = 0.0) {
  if (model.position.size() <= model.particleCount) {
    const std::size_t size = model.particleCount + 1;
    model.position.resize(size, 0.0);
    model.velocityX.resize(size, 0.0);
    model.velocityY.resize(size, 0.0);
    model.velocityZ.resize(size, 0.0);
    model.particleCharge.resize(size, 0.0);
    model.particleMass.resize(size, 0.0);
    model.particleWeight.resize(size, 0.0);
    model.timeFactor.resize(size, 1.0);
    model.particleEnvironment.resize(size, 1);
  }
  const unsigned i = model.particleCount++;
  model.position[i] = x;
  model.velocityX[i] = vx;
  model.velocityY[i] = vy;
  model.velocityZ[i] = vz;
  model.particleCharge[i] = q;
  model.particleMass[i] = m;
  model.particleWeight[i] = w;
  model.timeFactor[i] = 1.0;
  model.particleEnvironment[i] = environment;
}
