#pragma once
// The toolkit's random numbers: CLHEP's engine, shared by the process.

#include <CLHEP/Random/Random.h>
#include <CLHEP/Random/RandomEngine.h>

#define G4UniformRand() CLHEP::HepRandom::getTheEngine()->flat()
