/*
 * Attaches electromagnetic processes to the particles by walking the particle table once and
 * choosing a branch by name or charge. Each AddProcess call passes three orders, for the at-rest,
 * along-step and post-step stages, where -1 leaves the stage out. Continuous losses take
 * along-step orders from 1 upwards, behind transportation at 0, and discrete processes use 1000,
 * the Geant4 default order. The particles must exist before ConstructProcess runs.
 */
#include "transport/PhysListEmStandardSSM.h"

#include "G4ComptonScattering.hh"
#include "G4CoulombScattering.hh"
#include "G4GammaConversion.hh"
#include "G4IonCoulombScatteringModel.hh"
#include "G4MuBremsstrahlung.hh"
#include "G4MuIonisation.hh"
#include "G4MuPairProduction.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhotoElectricEffect.hh"
#include "G4ProcessManager.hh"
#include "G4eBremsstrahlung.hh"
#include "G4eIonisation.hh"
#include "G4eSingleCoulombScatteringModel.hh"
#include "G4eplusAnnihilation.hh"
#include "G4hCoulombScatteringModel.hh"
#include "G4hIonisation.hh"
#include "G4ionIonisation.hh"

namespace {
// Coulomb scattering of ions through the ion model alone: the process builds no lambda table of its
// own, so its cross sections are those of the ion model.
G4CoulombScattering* IonCoulombScattering() {
  auto* cs = new G4CoulombScattering();
  cs->AddEmModel(0, new G4IonCoulombScatteringModel());
  cs->SetBuildTableFlag(false);
  return cs;
}
}  // namespace

void PhysListEmStandardSSM::ConstructProcess() {
  auto* particleIterator = GetParticleIterator();
  particleIterator->reset();
  while ((*particleIterator)()) {
    G4ParticleDefinition* particle = particleIterator->value();
    G4ProcessManager* pmanager = particle->GetProcessManager();
    const G4String& particleName = particle->GetParticleName();

    if (particleName == "gamma") {
      pmanager->AddProcess(new G4PhotoElectricEffect(), -1, -1, 1000);
      pmanager->AddProcess(new G4ComptonScattering(), -1, -1, 1000);
      pmanager->AddProcess(new G4GammaConversion(), -1, -1, 1000);
    } else if (particleName == "e-" || particleName == "e+") {
      pmanager->AddProcess(new G4eIonisation(), -1, 1, 1);
      pmanager->AddProcess(new G4eBremsstrahlung(), -1, 2, 2);
      // Order 0 at rest lets a stopped positron annihilate; an electron has no such process.
      if (particleName == "e+") pmanager->AddProcess(new G4eplusAnnihilation(), 0, -1, 3);
      auto* model = new G4eSingleCoulombScatteringModel();
      // A limit of 0 opens the model to scattering from zero angle upwards. No multiple scattering
      // is attached here, so nothing else would supply the small deflections.
      model->SetPolarAngleLimit(0.0);
      auto* cs = new G4CoulombScattering();
      cs->AddEmModel(0, model);
      pmanager->AddProcess(cs, -1, -1, 1000);
    } else if (particleName == "mu+" || particleName == "mu-") {
      pmanager->AddProcess(new G4MuIonisation(), -1, 1, 1);
      pmanager->AddProcess(new G4MuBremsstrahlung(), -1, 2, 2);
      pmanager->AddProcess(new G4MuPairProduction(), -1, 3, 3);
      auto* model = new G4hCoulombScatteringModel(true);
      model->SetPolarAngleLimit(0.0);
      auto* cs = new G4CoulombScattering();
      cs->AddEmModel(0, model);
      pmanager->AddProcess(cs, -1, -1, 1000);
    } else if (particleName == "alpha" || particleName == "He3" || particleName == "GenericIon") {
      pmanager->AddProcess(new G4ionIonisation(), -1, 1, 1);
      pmanager->AddProcess(IonCoulombScattering(), -1, -1, 1000);
    } else if (!particle->IsShortLived() && particle->GetPDGCharge() != 0.0 &&
               particleName != "chargedgeantino") {
      // Catches the remaining charged particles, such as protons and pions. Electrons, muons and
      // alphas would match this test too, so their branches have to stand above it. The charged
      // geantino is a tracking probe without interactions and is kept out by name.
      pmanager->AddProcess(new G4hIonisation(), -1, 1, 1);
      pmanager->AddProcess(new G4CoulombScattering(), -1, -1, 1000);
    }
  }
}
