/*
 * Defines the electromagnetic constructor named "G4EmStandard_opt3" through the same shared macro.
 */
#pragma once

#include "G4VPhysicsConstructorStandIn.hh"

G4_STANDIN_PHYSICS_CONSTRUCTOR(G4EmStandardPhysics_option3, "G4EmStandard_opt3", bElectromagnetic)
