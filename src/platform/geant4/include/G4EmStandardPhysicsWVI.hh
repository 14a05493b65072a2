/*
 * Declares an electromagnetic physics constructor by macro, named "G4EmStandardWVI".
 */
#pragma once

#include "G4VPhysicsConstructorStandIn.hh"

G4_STANDIN_PHYSICS_CONSTRUCTOR(G4EmStandardPhysicsWVI, "G4EmStandardWVI", bElectromagnetic)
