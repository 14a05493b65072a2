/*
 * Generates G4eSingleCoulombScatteringModel from the shared model macro, as "eSingleCoulombScat".
 */
#pragma once

#include "G4VEmModel.hh"

G4_STANDIN_EM_MODEL(G4eSingleCoulombScatteringModel, "eSingleCoulombScat")
