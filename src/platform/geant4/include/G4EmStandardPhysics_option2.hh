#pragma once

#include "G4VPhysicsConstructorStandIn.hh"

G4_STANDIN_PHYSICS_CONSTRUCTOR(G4EmStandardPhysics_option2, "G4EmStandard_opt2", bElectromagnetic)
