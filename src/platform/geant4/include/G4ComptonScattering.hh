/*
 * Declares the Compton process by macro, with the name "compt".
 */
#pragma once

#include "G4VEmProcess.hh"

G4_STANDIN_EM_PROCESS(G4ComptonScattering, G4VEmProcess, "compt")
