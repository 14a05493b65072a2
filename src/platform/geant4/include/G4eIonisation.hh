/*
 * Generates G4eIonisation from the shared process macro, over G4VEnergyLossProcess, as "eIoni".
 */
#pragma once

#include "G4VEnergyLossProcess.hh"

G4_STANDIN_EM_PROCESS(G4eIonisation, G4VEnergyLossProcess, "eIoni")
