/*
 * Builds the muon multiple scattering process on G4VMultipleScattering, named "muMsc".
 */
#pragma once

#include "G4VMultipleScattering.hh"

G4_STANDIN_EM_PROCESS(G4MuMultipleScattering, G4VMultipleScattering, "muMsc")
