#pragma once
// The screened nuclear recoil process the physics list attaches when the run asks for
// "FTFP_BERT": named "ScreenedElastic", ZBL screening, recoils made above 100 eV per amu, a table
// cut-off of 10 eV, and scattering up to 500 MeV per amu.

#include <memory>

#include "G4VProcess.hh"

std::unique_ptr<G4VProcess> MakeScreenedElasticProcess();
