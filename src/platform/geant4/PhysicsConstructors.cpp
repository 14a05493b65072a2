// Physics constructors and their registry, the modular physics list, transportation, the
// electromagnetic parameters and the loss-table manager of the stand-in.

#include <algorithm>

#include "G4EmParameters.hh"
#include "G4LossTableManager.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhysicsConstructorFactory.hh"
#include "G4PhysicsConstructorRegistry.hh"
#include "G4ProcessManager.hh"
#include "G4SystemOfUnits.hh"
#include "G4Transportation.hh"
#include "G4VModularPhysicsList.hh"
#include "G4VPhysicsConstructor.hh"

// Each constructor object enters itself in the registry and its destructor takes it out again, so
// the registry keeps no pointer to a destroyed constructor.
G4VPhysicsConstructor::G4VPhysicsConstructor(const G4String& name) : namePhysics(name) {
  G4PhysicsConstructorRegistry::Instance()->Register(this);
}

// A negative type is stored as bUnknown; zero and positive values are kept unchanged.
G4VPhysicsConstructor::G4VPhysicsConstructor(const G4String& name, G4int physics_type)
    : namePhysics(name), typePhysics(physics_type < 0 ? bUnknown : physics_type) {
  G4PhysicsConstructorRegistry::Instance()->Register(this);
}

G4VPhysicsConstructor::~G4VPhysicsConstructor() {
  G4PhysicsConstructorRegistry::Instance()->DeRegister(this);
}

G4ParticleTable::G4PTblDicIterator* G4VPhysicsConstructor::GetParticleIterator() const {
  return G4ParticleTable::GetParticleTable()->GetIterator();
}

// The list is a function-local static, so it exists from the first call on, even when that call
// comes from a static initialiser in another file. Callers get the list itself, not a copy, and
// their changes are seen by all later callers.
std::vector<G4String>& G4StandInConstructedPhysics() {
  static std::vector<G4String> constructed;
  return constructed;
}

// The registry is not destroyed at exit, so physics constructors that die during static
// destruction can still deregister.
G4PhysicsConstructorRegistry* G4PhysicsConstructorRegistry::Instance() {
  static G4PhysicsConstructorRegistry* const instance = new G4PhysicsConstructorRegistry();
  return instance;
}

// Null and already registered pointers are ignored, so the list holds each constructor once.
void G4PhysicsConstructorRegistry::Register(G4VPhysicsConstructor* p) {
  if (p && std::find(physConstr.begin(), physConstr.end(), p) == physConstr.end()) {
    physConstr.push_back(p);
  }
}

void G4PhysicsConstructorRegistry::DeRegister(G4VPhysicsConstructor* p) {
  std::erase(physConstr, p);
}

// A later factory under the same name replaces the earlier entry.
void G4PhysicsConstructorRegistry::AddFactory(const G4String& name,
                                              G4VBasePhysConstrFactory* factory) {
  factories[name] = factory;
}

// The name selects a factory, which supplies the constructor. An unknown name gives a warning and
// null, so callers must test the result before registering it with a physics list.
G4VPhysicsConstructor* G4PhysicsConstructorRegistry::GetPhysicsConstructor(const G4String& name) {
  const auto found = factories.find(name);
  if (found == factories.end()) {
    G4ExceptionDescription message;
    message << "The factory for the physics constructor [" << name << "] does not exist.";
    G4Exception("G4PhysicsConstructorRegistry::GetPhysicsConstructor", "PhysicsList001",
                JustWarning, message);
    return nullptr;
  }
  return found->second->Instantiate();
}

G4bool G4PhysicsConstructorRegistry::IsKnownPhysicsConstructor(const G4String& name) const {
  return factories.count(name) != 0;
}

std::vector<G4String> G4PhysicsConstructorRegistry::AvailablePhysicsConstructors() const {
  std::vector<G4String> names;
  for (const auto& [name, factory] : factories) names.push_back(name);
  return names;
}

// One transportation process is shared by all particles. The walk covers the particles in the
// table at this moment, so ConstructParticle has to run first; particles without a process manager
// are skipped.
void G4VUserPhysicsList::AddTransportation() {
  auto* transportation = new G4Transportation(verboseLevel);
  G4bool attached = false;
  auto* iterator = GetParticleIterator();
  // The iterator comes from the shared particle table and may have been left partway by an earlier
  // walk, so it is rewound first.
  iterator->reset();
  while ((*iterator)()) {
    G4ProcessManager* manager = iterator->value()->GetProcessManager();
    // The three order arguments are for at-rest, along-step and post-step actions: transportation
    // is inactive at rest and takes order 0 in the other two. A negative return means the manager
    // did not take the process.
    if (manager && manager->AddProcess(transportation, ordInActive, 0, 0) >= 0) attached = true;
  }
  // If no manager took the process nobody else refers to it, so it is deleted here. After even one
  // success it must stay alive for the managers that hold it.
  if (!attached) delete transportation;
}

void G4VModularPhysicsList::ConstructParticle() {
  for (const auto& physics : physicsVector) physics->ConstructParticle();
}

// Transportation goes in before the registered constructors add their processes, which then run in
// the order of registration.
void G4VModularPhysicsList::ConstructProcess() {
  AddTransportation();
  for (const auto& physics : physicsVector) physics->ConstructProcess();
}

// The list takes ownership, so a constructor may be registered once and with one list. It has to
// be registered before ConstructParticle runs, or its particles are missed.
void G4VModularPhysicsList::RegisterPhysics(G4VPhysicsConstructor* physics) {
  physicsVector.emplace_back(physics);
}

// An index outside the list gives null. The returned constructor stays owned by the list.
const G4VPhysicsConstructor* G4VModularPhysicsList::GetPhysics(G4int index) const {
  return index >= 0 && index < static_cast<G4int>(physicsVector.size()) ? physicsVector[index].get()
                                                                        : nullptr;
}

const G4VPhysicsConstructor* G4VModularPhysicsList::GetPhysics(const G4String& name) const {
  for (const auto& physics : physicsVector) {
    if (physics->GetPhysicsName() == name) return physics.get();
  }
  return nullptr;
}

G4EmParameters* G4EmParameters::Instance() {
  static G4EmParameters* const instance = new G4EmParameters();
  return instance;
}

// Restores these six settings to their starting values in internal units. The energy range from
// 0.1 keV to 100 TeV spans 12 decades, so 7 bins per decade correspond to 84 bins.
void G4EmParameters::SetDefaults() {
  minKinEnergy = 0.1 * keV;
  maxKinEnergy = 100.0 * TeV;
  nbinsPerDecade = 7;
  mscStepLimit = fUseSafety;
  applyCuts = false;
  fluo = false;
}

G4LossTableManager* G4LossTableManager::Instance() {
  static G4LossTableManager* const instance = new G4LossTableManager();
  return instance;
}
