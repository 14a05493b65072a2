/*
 * Builds the particles and processes of the simulation around one exchangeable EM constructor. The
 * class constructor installs a default set, AddPhysicsList swaps it by name, and ConstructProcess
 * takes its processes from the set held when it runs. The flag ftfpBertRequested steers both
 * stages, so it needs its final value before the list is made. Decay, step limiter and screened
 * recoil are each one object shared by the particles that take it.
 */
#include "transport/PhysicsList.h"

#include <memory>
#include <ostream>

#include "G4BaryonConstructor.hh"
#include "G4BosonConstructor.hh"
#include "G4Decay.hh"
#include "G4EmLivermorePhysics.hh"
#include "G4EmLowEPPhysics.hh"
#include "G4EmPenelopePhysics.hh"
#include "G4EmStandardPhysics.hh"
#include "G4EmStandardPhysicsGS.hh"
#include "G4EmStandardPhysicsSS.hh"
#include "G4EmStandardPhysicsWVI.hh"
#include "G4EmStandardPhysics_option1.hh"
#include "G4EmStandardPhysics_option2.hh"
#include "G4EmStandardPhysics_option3.hh"
#include "G4EmStandardPhysics_option4.hh"
#include "G4HadronElasticPhysics.hh"
#include "G4IonConstructor.hh"
#include "G4LeptonConstructor.hh"
#include "G4LossTableManager.hh"
#include "G4MesonConstructor.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhysicsListHelper.hh"
#include "G4ProcessManager.hh"
#include "G4ShortLivedConstructor.hh"
#include "G4UAtomicDeexcitation.hh"
#include "core/Log.h"
#include "transport/PhysListEmStandard.h"
#include "transport/PhysListEmStandardSSM.h"
#include "transport/PhysicsListMessenger.h"
#include "transport/ScreenedElasticProcess.h"
#include "transport/StepMax.h"

namespace {

// Attaches one process, shared by every particle, to each long-lived particle it applies to;
// `attach` adds it to one particle's process manager and says whether the manager took it. The
// process table owns the process from the first particle that takes it; when none does, it is
// deleted here.
template <typename Particles, typename Process, typename Attach>
void AddToLongLived(Particles* particles, std::unique_ptr<Process> process, Attach attach) {
  // The raw pointer is needed because release() empties the unique_ptr at the first particle that
  // takes the process, while later particles still have to be offered the same object.
  Process* shared = process.get();
  particles->reset();
  while ((*particles)()) {
    G4ParticleDefinition* particle = particles->value();
    G4ProcessManager* pmanager = particle->GetProcessManager();
    if (!shared->IsApplicable(*particle) || particle->IsShortLived() || !pmanager) continue;
    // Further calls of release() on the emptied pointer do nothing.
    if (attach(*pmanager, shared)) process.release();
  }
}

}  // namespace

PhysicsList::PhysicsList() {
  messenger = std::make_unique<PhysicsListMessenger>(this);
  SetVerboseLevel(1);
  // A set and its name are in place before AddPhysicsList compares names. The last line then
  // replaces this one, by "emlowenergy" unless FTFP_BERT was requested.
  emName = "local";
  emPhysicsList = std::make_unique<PhysListEmStandard>(emName);
  G4LossTableManager::Instance();
  SetDefaultCutValue(g4CutValue);
  AddPhysicsList(ftfpBertRequested ? "FTFP_BERT" : "emlowenergy");
}

// Defined here because the header only forward-declares PhysicsListMessenger, and a unique_ptr
// needs the full type to delete it.
PhysicsList::~PhysicsList() = default;

// Builds the particle families whatever EM set is chosen, since ConstructParticle of that set is
// not called. The ion constructor also supplies GenericIon, which the EM sets look up by name.
void PhysicsList::ConstructParticle() {
  G4BosonConstructor::ConstructParticle();
  G4LeptonConstructor::ConstructParticle();
  G4MesonConstructor::ConstructParticle();
  G4BaryonConstructor::ConstructParticle();
  G4IonConstructor::ConstructParticle();
  G4ShortLivedConstructor::ConstructParticle();
}

void PhysicsList::AddPhysicsList(const G4String& name) {
  std::ostream& log = *logStream;
  // Tested before the name comparison, so under a request each call makes a fresh set and ignores
  // the name.
  if (ftfpBertRequested) {
    log << "\n*****************************\nAdding physics FTFP_BERT\n"
           "*****************************\n"
        << std::endl;
    emName = "FTFP_BERT";
    emPhysicsList.reset();
    emPhysicsList = std::make_unique<PhysListEmStandard>(emName);
    return;
  }
  if (verboseLevel > -1) log << "PhysicsList::AddPhysicsList: <" << name << ">" << std::endl;
  // Asking for the installed set again keeps the existing object.
  if (name == emName) return;

  // The old constructor goes before the new one is made: constructors share the EM parameters,
  // and a standard set resets them when it is made.
  auto install = [&](auto make) {
    emName = name;
    emPhysicsList.reset();
    emPhysicsList = make();
  };
  if (name == "local") {
    install([&] { return std::make_unique<PhysListEmStandard>(name); });
  } else if (name == "emstandard_opt0") {
    install([] { return std::make_unique<G4EmStandardPhysics>(); });
  } else if (name == "emstandard_opt1") {
    install([] { return std::make_unique<G4EmStandardPhysics_option1>(); });
  } else if (name == "emstandard_opt2") {
    install([] { return std::make_unique<G4EmStandardPhysics_option2>(); });
  } else if (name == "emstandard_opt3") {
    install([] { return std::make_unique<G4EmStandardPhysics_option3>(); });
  } else if (name == "emstandard_opt4") {
    install([] { return std::make_unique<G4EmStandardPhysics_option4>(); });
  } else if (name == "emstandardSS") {
    install([] { return std::make_unique<G4EmStandardPhysicsSS>(); });
  } else if (name == "standardSSM") {
    install([] { return std::make_unique<PhysListEmStandardSSM>("standardSSM"); });
  } else if (name == "emstandardWVI") {
    install([] { return std::make_unique<G4EmStandardPhysicsWVI>(); });
  } else if (name == "standardGS") {
    install([] { return std::make_unique<G4EmStandardPhysicsGS>(); });
  } else if (name == "empenelope") {
    install([] { return std::make_unique<G4EmPenelopePhysics>(); });
  } else if (name == "emlowenergy") {
    install([] { return std::make_unique<G4EmLowEPPhysics>(); });
  } else if (name == "emlivermore") {
    install([] { return std::make_unique<G4EmLivermorePhysics>(); });
  } else if (name == "had_elastic" && !hadronElasticPhysics) {
    // Added beside the EM set, not in its place, so emName stays as it was.
    hadronElasticPhysics = std::make_unique<G4HadronElasticPhysics>();
  } else {
    // An unknown name leaves the installed EM set in force.
    log << "PhysicsList::AddPhysicsList: <" << name << ">"
        << " is not defined" << std::endl;
  }
}

// Transportation goes first, as Geant4 expects it to lead the along-step stage.
void PhysicsList::ConstructProcess() {
  AddTransportation();
  emPhysicsList->ConstructProcess();
  if (hadronElasticPhysics) hadronElasticPhysics->ConstructProcess();
  AddDecay();
  AddStepMax();
  if (ftfpBertRequested) AddScreenedNuclearRecoil();
}

void PhysicsList::AddDecay() {
  AddToLongLived(GetParticleIterator(), std::make_unique<G4Decay>("Decay"),
                 [](G4ProcessManager& pmanager, G4Decay* decay) {
                   // Added with the three stages inactive; the two calls below switch on
                   // post-step, for decay in flight, and at rest. A negative index means the
                   // manager refused the process, so no order is set and ownership stays with the
                   // caller.
                   if (pmanager.AddProcess(decay, -1, -1, -1) < 0) return false;
                   pmanager.SetProcessOrdering(decay, idxPostStep);
                   pmanager.SetProcessOrdering(decay, idxAtRest);
                   return true;
                 });
}

void PhysicsList::AddStepMax() {
  AddToLongLived(GetParticleIterator(), std::make_unique<StepMax>("UserStepMax"),
                 [](G4ProcessManager& pmanager, StepMax* stepMax) {
                   // Active after the step only, where it can propose a limit on the step length.
                   return pmanager.AddProcess(stepMax, -1, -1, 1000) >= 0;
                 });
}

void PhysicsList::AddScreenedNuclearRecoil() {
  std::unique_ptr<G4VProcess> recoil = MakeScreenedElasticProcess();
  G4VProcess* shared = recoil.get();
  G4PhysicsListHelper* ph = G4PhysicsListHelper::GetPhysicsListHelper();
  auto* particleIterator = GetParticleIterator();
  particleIterator->reset();
  while ((*particleIterator)()) {
    // Each particle is offered the process without the filter of AddToLongLived; the helper takes
    // the stage orders from its own table and returns false when it does not register it.
    // Ownership passes on at the first success.
    if (ph->RegisterProcess(shared, particleIterator->value())) recoil.release();
  }
  G4LossTableManager::Instance()->SetAtomDeexcitation(new G4UAtomicDeexcitation());
}
