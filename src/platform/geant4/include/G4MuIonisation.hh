/*
 * Builds the muon ionisation process on G4VEnergyLossProcess, named "muIoni".
 */
#pragma once

#include "G4VEnergyLossProcess.hh"

G4_STANDIN_EM_PROCESS(G4MuIonisation, G4VEnergyLossProcess, "muIoni")
