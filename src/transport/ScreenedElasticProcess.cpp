#include "transport/ScreenedElasticProcess.h"

#include "G4SystemOfUnits.hh"
#include "transport/G4ScreenedNuclearRecoil.h"

std::unique_ptr<G4VProcess> MakeScreenedElasticProcess() {
  auto recoil =
      std::make_unique<G4ScreenedNuclearRecoil>("ScreenedElastic", "zbl", true, 100 * eV, 10 * eV);
  // The process's own ceiling is 50000 MeV per amu; the transport uses 500.
  recoil->SetMaxEnergyForScattering(500 * MeV);
  return recoil;
}
