/*
 * Generates G4hMultipleScattering from the shared process macro, over G4VMultipleScattering, as
 * "msc".
 */
#pragma once

#include "G4VMultipleScattering.hh"

G4_STANDIN_EM_PROCESS(G4hMultipleScattering, G4VMultipleScattering, "msc")
