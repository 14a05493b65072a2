/*
 * Builds the gamma conversion process on G4VEmProcess through the shared macro, named "conv".
 */
#pragma once

#include "G4VEmProcess.hh"

G4_STANDIN_EM_PROCESS(G4GammaConversion, G4VEmProcess, "conv")
