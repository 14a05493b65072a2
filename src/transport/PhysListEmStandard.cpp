/*
 * Sets up electromagnetic physics in two stages: the constructor adjusts the parameters Geant4
 * shares between its electromagnetic processes, and ConstructProcess later walks the defined
 * particles and registers processes by particle name. Particles must therefore be defined before
 * ConstructProcess runs. It ends by installing one atomic de-excitation object for the processes
 * to share.
 */
#include "transport/PhysListEmStandard.h"

#include "G4ComptonScattering.hh"
#include "G4EmParameters.hh"
#include "G4GammaConversion.hh"
#include "G4IonParametrisedLossModel.hh"
#include "G4KleinNishinaModel.hh"
#include "G4LossTableManager.hh"
#include "G4MuBremsstrahlung.hh"
#include "G4MuIonisation.hh"
#include "G4MuMultipleScattering.hh"
#include "G4MuPairProduction.hh"
#include "G4NuclearStopping.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhotoElectricEffect.hh"
#include "G4PhysicsListHelper.hh"
#include "G4SystemOfUnits.hh"
#include "G4UAtomicDeexcitation.hh"
#include "G4eBremsstrahlung.hh"
#include "G4eIonisation.hh"
#include "G4eMultipleScattering.hh"
#include "G4eplusAnnihilation.hh"
#include "G4hBremsstrahlung.hh"
#include "G4hIonisation.hh"
#include "G4hMultipleScattering.hh"
#include "G4hPairProduction.hh"
#include "G4ionIonisation.hh"

PhysListEmStandard::PhysListEmStandard(const G4String& name) : G4VPhysicsConstructor(name) {
  G4EmParameters* param = G4EmParameters::Instance();
  // The reset comes first because it would discard the settings made below.
  param->SetDefaults();
  param->SetMinEnergy(10 * eV);
  param->SetMaxEnergy(10 * TeV);
  // From 10 eV to 10 TeV is 12 decades, so tables over the full range have 120 bins.
  param->SetNumberOfBinsPerDecade(10);
  param->SetMscStepLimitType(fUseSafetyPlus);
  SetPhysicsType(bElectromagnetic);
}

void PhysListEmStandard::ConstructProcess() {
  G4PhysicsListHelper* ph = G4PhysicsListHelper::GetPhysicsListHelper();

  // The rows are tried in order and the first whose condition holds is taken, so the named ion
  // rows come before the general charged row.
  auto* particleIterator = GetParticleIterator();
  // The iterator is shared, so it is rewound before the walk.
  particleIterator->reset();
  while ((*particleIterator)()) {
    G4ParticleDefinition* particle = particleIterator->value();
    const G4String& particleName = particle->GetParticleName();

    if (particleName == "gamma") {
      ph->RegisterProcess(new G4PhotoElectricEffect(), particle);
      auto* compton = new G4ComptonScattering();
      compton->SetEmModel(new G4KleinNishinaModel(), 0);
      ph->RegisterProcess(compton, particle);
      ph->RegisterProcess(new G4GammaConversion(), particle);
    } else if (particleName == "e-" || particleName == "e+") {
      ph->RegisterProcess(new G4eMultipleScattering(), particle);
      auto* eIoni = new G4eIonisation();
      // Limits the step by the remaining range R: above the final range of 100 um it is 0.1 R +
      // 0.9 * 100 um * (2 - 100 um / R), so R = 1 mm allows 0.271 mm. At or below the final range
      // the particle may cover the rest in one step.
      eIoni->SetStepFunction(0.1, 100 * um);
      ph->RegisterProcess(eIoni, particle);
      ph->RegisterProcess(new G4eBremsstrahlung(), particle);
      // Positrons also annihilate, at rest as well as in flight.
      if (particleName == "e+") ph->RegisterProcess(new G4eplusAnnihilation(), particle);
    } else if (particleName == "mu+" || particleName == "mu-") {
      ph->RegisterProcess(new G4MuMultipleScattering(), particle);
      auto* muIoni = new G4MuIonisation();
      muIoni->SetStepFunction(0.1, 50 * um);
      ph->RegisterProcess(muIoni, particle);
      ph->RegisterProcess(new G4MuBremsstrahlung(), particle);
      ph->RegisterProcess(new G4MuPairProduction(), particle);
    } else if (particleName == "proton" || particleName == "pi-" || particleName == "pi+") {
      ph->RegisterProcess(new G4hMultipleScattering(), particle);
      auto* hIoni = new G4hIonisation();
      hIoni->SetStepFunction(0.1, 20 * um);
      ph->RegisterProcess(hIoni, particle);
      ph->RegisterProcess(new G4hBremsstrahlung(), particle);
      ph->RegisterProcess(new G4hPairProduction(), particle);
    } else if (particleName == "alpha" || particleName == "He3") {
      ph->RegisterProcess(new G4hMultipleScattering(), particle);
      auto* ionIoni = new G4ionIonisation();
      // The shorter final range keeps steps fine almost to the end of the track: at R = 100 um the
      // limit is about 11.8 um, where the electron setting would allow the full 100 um.
      ionIoni->SetStepFunction(0.1, 1 * um);
      ph->RegisterProcess(ionIoni, particle);
      // Adds the energy lost to nuclei along the step, which the ionisation process leaves out.
      ph->RegisterProcess(new G4NuclearStopping(), particle);
    } else if (particleName == "GenericIon") {
      ph->RegisterProcess(new G4hMultipleScattering(), particle);
      auto* ionIoni = new G4ionIonisation();
      // Replaces the default first model. Ions without a definition of their own share the
      // processes of GenericIon, so this choice reaches them too.
      ionIoni->SetEmModel(new G4IonParametrisedLossModel(), 0);
      ionIoni->SetStepFunction(0.1, 1 * um);
      ph->RegisterProcess(ionIoni, particle);
      ph->RegisterProcess(new G4NuclearStopping(), particle);
    } else if (!particle->IsShortLived() && particle->GetPDGCharge() != 0.0 &&
               particleName != "chargedgeantino") {
      // Other long-lived charged particles, such as kaons and deuterons, get scattering and
      // ionisation with the default step function.
      ph->RegisterProcess(new G4hMultipleScattering(), particle);
      ph->RegisterProcess(new G4hIonisation(), particle);
    }
  }

  auto* de = new G4UAtomicDeexcitation();
  // Only fluorescence photons are emitted; with Auger emission off, the remaining vacancy energy
  // stays in the local deposit.
  de->SetFluo(true);
  de->SetAuger(false);
  de->SetPIXE(false);
  // The manager takes ownership of the object.
  G4LossTableManager::Instance()->SetAtomDeexcitation(de);
}
