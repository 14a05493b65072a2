// The particle constructors of the stand-in, the particles' process managers, the table's
// iterator, the process table and the physics-list helper.

#include <algorithm>

#include "G4AntiNeutrinoE.hh"
#include "G4AntiNeutrinoMu.hh"
#include "G4AntiNeutrinoTau.hh"
#include "G4BaryonConstructor.hh"
#include "G4BosonConstructor.hh"
#include "G4IonConstructor.hh"
#include "G4LeptonConstructor.hh"
#include "G4MesonConstructor.hh"
#include "G4NeutrinoE.hh"
#include "G4NeutrinoMu.hh"
#include "G4NeutrinoTau.hh"
#include "G4OpticalPhoton.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4PhysicalConstants.hh"
#include "G4PhysicsListHelper.hh"
#include "G4ProcessManager.hh"
#include "G4ProcessTable.hh"
#include "G4ShortLivedConstructor.hh"
#include "G4SystemOfUnits.hh"
#include "G4VProcess.hh"

// Fills the particle table and ties processes to particles. The constructors pass rows to a shared
// routine, and the neutrino and optical photon accessors run theirs when the name is missing. A
// process registered through the helper goes to the particle's own manager, which records its
// orderings and hands it to the process table. That table owns the processes while the managers
// keep plain pointers, so managers have to be replaced before the processes are deleted.
G4ParticleDefinition::~G4ParticleDefinition() = default;

G4ProcessManager* G4ParticleDefinition::GetProcessManager() const {
  // The flag is tested instead of the pointer, so a manager set to null on purpose stays null and
  // is not made anew.
  if (!processManagerSet) {
    processManager = std::make_unique<G4ProcessManager>(this);
    processManagerSet = true;
  }
  return processManager.get();
}

// Takes ownership and deletes the manager held before, so pointers to the old one end here. The
// manager already held must not be passed in again.
void G4ParticleDefinition::SetProcessManager(G4ProcessManager* aProcessManager) {
  processManager.reset(aProcessManager);
  processManagerSet = true;
}

G4bool G4ParticleTable::G4PTblDicIterator::operator()() {
  // The first call moves to the first particle and later calls step on, which suits a while loop:
  // with two particles the results are true, true, false. Once at the end it stays there, as
  // stepping further would be undefined.
  if (!started) {
    position = table.byName.begin();
    started = true;
  } else if (position != table.byName.end()) {
    ++position;
  }
  current = position == table.byName.end() ? nullptr : position->second.get();
  return current != nullptr;
}

namespace {

// One row of the constructors' lists, filled by position in plain numbers; Construct applies the
// units.
struct Kind {
  const char* name;
  double mass;    // [MeV]
  double charge;  // [e]
  const char* type;
  int encoding;
  double lifetime;  // [ns]; negative for stable
  bool shortLived;
  // Atomic number and mass, such as 2 and 4 for alpha; zero in rows that give none.
  int z, a;
};

// Adds the kinds the table does not hold; a kind held already (made by another constructor) gets
// its mean life.
void Construct(std::initializer_list<Kind> kinds) {
  G4ParticleTable* table = G4ParticleTable::GetParticleTable();
  for (const Kind& k : kinds) {
    G4ParticleDefinition* particle = table->FindParticle(k.name);
    if (!particle) {
      particle = table->Insert(new G4ParticleDefinition(k.name, k.mass * MeV, k.charge * eplus,
                                                        k.type, k.encoding, k.shortLived));
      particle->SetAtomicNumber(k.z);
      particle->SetAtomicMass(k.a);
    }
    // Stands outside the block above so that it reaches particles already held. The negative mark
    // for stable stays negative after scaling by ns.
    particle->SetPDGLifeTime(k.lifetime * ns);
  }
}

constexpr double stable = -1.0;

// Returns early when the name is known, which spares running the constructor and setting the mean
// lives again. The result is null if the constructor does not make that name.
G4ParticleDefinition* Find(const char* name, void (*construct)()) {
  G4ParticleTable* table = G4ParticleTable::GetParticleTable();
  if (G4ParticleDefinition* particle = table->FindParticle(name)) return particle;
  construct();
  return table->FindParticle(name);
}

}  // namespace

// Masses, charges and mean lives of the Review of Particle Physics.
void G4BosonConstructor::ConstructParticle() {
  // Both geantinos have encoding 0, so the name, not the encoding, tells them apart.
  Construct({
      {"gamma", 0.0, 0.0, "gamma", 22, stable, false, 0, 0},
      {"opticalphoton", 0.0, 0.0, "opticalphoton", -22, stable, false, 0, 0},
      {"geantino", 0.0, 0.0, "geantino", 0, stable, false, 0, 0},
      {"chargedgeantino", 0.0, 1.0, "geantino", 0, stable, false, 0, 0},
  });
}

void G4LeptonConstructor::ConstructParticle() {
  // Mean lives are in ns: 2196.9811 is about 2.2 microseconds for the muon, and 2.903e-4 is 290.3
  // fs for the tau.
  Construct({
      {"e-", 0.51099895000, -1.0, "lepton", 11, stable, false, 0, 0},
      {"e+", 0.51099895000, 1.0, "lepton", -11, stable, false, 0, 0},
      {"mu-", 105.6583755, -1.0, "lepton", 13, 2196.9811, false, 0, 0},
      {"mu+", 105.6583755, 1.0, "lepton", -13, 2196.9811, false, 0, 0},
      {"tau-", 1776.86, -1.0, "lepton", 15, 2.903e-4, false, 0, 0},
      {"tau+", 1776.86, 1.0, "lepton", -15, 2.903e-4, false, 0, 0},
      {"nu_e", 0.0, 0.0, "lepton", 12, stable, false, 0, 0},
      {"anti_nu_e", 0.0, 0.0, "lepton", -12, stable, false, 0, 0},
      {"nu_mu", 0.0, 0.0, "lepton", 14, stable, false, 0, 0},
      {"anti_nu_mu", 0.0, 0.0, "lepton", -14, stable, false, 0, 0},
      {"nu_tau", 0.0, 0.0, "lepton", 16, stable, false, 0, 0},
      {"anti_nu_tau", 0.0, 0.0, "lepton", -16, stable, false, 0, 0},
  });
}

void G4MesonConstructor::ConstructParticle() {
  Construct({
      {"pi+", 139.57039, 1.0, "meson", 211, 26.033, false, 0, 0},
      {"pi-", 139.57039, -1.0, "meson", -211, 26.033, false, 0, 0},
      {"pi0", 134.9768, 0.0, "meson", 111, 8.43e-8, false, 0, 0},
      {"eta", 547.862, 0.0, "meson", 221, 5.0e-10, false, 0, 0},
      {"kaon+", 493.677, 1.0, "meson", 321, 12.380, false, 0, 0},
      {"kaon-", 493.677, -1.0, "meson", -321, 12.380, false, 0, 0},
      {"kaon0L", 497.611, 0.0, "meson", 130, 51.16, false, 0, 0},
      {"kaon0S", 497.611, 0.0, "meson", 310, 0.08954, false, 0, 0},
  });
}

void G4BaryonConstructor::ConstructParticle() {
  // The neutron's 878.4e9 ns are 878.4 s, so it counts as unstable here, unlike the proton.
  Construct({
      {"proton", 938.27208816, 1.0, "baryon", 2212, stable, false, 1, 1},
      {"anti_proton", 938.27208816, -1.0, "baryon", -2212, stable, false, 0, 0},
      {"neutron", 939.56542052, 0.0, "baryon", 2112, 878.4e9, false, 0, 1},
      {"anti_neutron", 939.56542052, 0.0, "baryon", -2112, 878.4e9, false, 0, 0},
      {"lambda", 1115.683, 0.0, "baryon", 3122, 0.2632, false, 0, 0},
      {"sigma+", 1189.37, 1.0, "baryon", 3222, 0.08018, false, 0, 0},
      {"sigma-", 1197.449, -1.0, "baryon", 3112, 0.1479, false, 0, 0},
      {"xi-", 1321.71, -1.0, "baryon", 3312, 0.1639, false, 0, 0},
      {"omega-", 1672.45, -1.0, "baryon", 3334, 0.0821, false, 0, 0},
  });
}

void G4IonConstructor::ConstructParticle() {
  // The encodings of nuclei hold Z and A: 1000020040 reads as Z = 2, A = 4. GenericIon has
  // encoding 0 and no Z or A of its own.
  Construct({
      {"deuteron", 1875.61294257, 1.0, "nucleus", 1000010020, stable, false, 1, 2},
      {"triton", 2808.92113298, 1.0, "nucleus", 1000010030, stable, false, 1, 3},
      {"He3", 2808.39160743, 2.0, "nucleus", 1000020030, stable, false, 2, 3},
      {"alpha", 3727.3794066, 2.0, "nucleus", 1000020040, stable, false, 2, 4},
      {"GenericIon", 931.49410242, 1.0, "nucleus", 0, stable, false, 0, 0},
      {"anti_deuteron", 1875.61294257, -1.0, "anti_nucleus", -1000010020, stable, false, 0, 0},
      {"anti_alpha", 3727.3794066, -2.0, "anti_nucleus", -1000020040, stable, false, 0, 0},
  });
}

void G4ShortLivedConstructor::ConstructParticle() {
  // All rows set the short-lived flag. The quark charges are divided as floating-point numbers,
  // since 2 / 3 in integers would be 0.
  Construct({
      {"delta++", 1232.0, 2.0, "baryon", 2224, 5.6e-15, true, 0, 0},
      {"delta0", 1232.0, 0.0, "baryon", 2114, 5.6e-15, true, 0, 0},
      {"rho+", 775.11, 1.0, "meson", 213, 4.4e-15, true, 0, 0},
      {"rho-", 775.11, -1.0, "meson", -213, 4.4e-15, true, 0, 0},
      {"rho0", 775.26, 0.0, "meson", 113, 4.4e-15, true, 0, 0},
      {"J/psi", 3096.900, 0.0, "meson", 443, 7.1e-12, true, 0, 0},
      {"u_quark", 2.16, 2.0 / 3.0, "quarks", 2, stable, true, 0, 0},
      {"d_quark", 4.67, -1.0 / 3.0, "quarks", 1, stable, true, 0, 0},
  });
}

// A lookup that misses builds the whole family: asking for nu_e in an empty table adds all twelve
// leptons.
G4ParticleDefinition* G4NeutrinoE::Definition() {
  return Find("nu_e", G4LeptonConstructor::ConstructParticle);
}
G4ParticleDefinition* G4AntiNeutrinoE::Definition() {
  return Find("anti_nu_e", G4LeptonConstructor::ConstructParticle);
}
G4ParticleDefinition* G4NeutrinoMu::Definition() {
  return Find("nu_mu", G4LeptonConstructor::ConstructParticle);
}
G4ParticleDefinition* G4AntiNeutrinoMu::Definition() {
  return Find("anti_nu_mu", G4LeptonConstructor::ConstructParticle);
}
G4ParticleDefinition* G4NeutrinoTau::Definition() {
  return Find("nu_tau", G4LeptonConstructor::ConstructParticle);
}
G4ParticleDefinition* G4AntiNeutrinoTau::Definition() {
  return Find("anti_nu_tau", G4LeptonConstructor::ConstructParticle);
}
// Unlike the neutrinos, this one falls back on the boson constructor, which also brings the gamma
// and the geantinos.
G4ParticleDefinition* G4OpticalPhoton::Definition() {
  return Find("opticalphoton", G4BosonConstructor::ConstructParticle);
}

// Returns a negative number for a refusal, which the helper relies on. A process refused here is
// not handed to the process table, so its ownership stays as it was.
G4int G4ProcessManager::AddProcess(G4VProcess* aProcess, G4int ordAtRestDoIt,
                                   G4int ordAlongSteptDoIt, G4int ordPostStepDoIt) {
  if (!aProcess || !theParticleType) return -1;
  if (!aProcess->IsApplicable(*theParticleType)) {
    // The toolkit refuses quietly below a verbose level; so does the stand-in.
    return -1;
  }
  // Compares addresses, so two different process objects with the same name may both be
  // registered.
  if (GetStandInEntry(aProcess)) {
    G4ExceptionDescription message;
    message << aProcess->GetProcessName() << " is already registered for "
            << theParticleType->GetParticleName();
    G4Exception("G4ProcessManager::AddProcess()", "ProcMan102", JustWarning, message);
    return -1;
  }
  G4StandInProcessEntry entry;
  entry.process = aProcess;
  entry.ordering[idxAtRest] = ordAtRestDoIt;
  entry.ordering[idxAlongStep] = ordAlongSteptDoIt;
  entry.ordering[idxPostStep] = ordPostStepDoIt;
  entries.push_back(entry);
  // From here the table owns the process, and the caller must not delete it.
  G4ProcessTable::GetProcessTable()->Insert(aProcess);
  return GetProcessListLength() - 1;
}

// The result points into this manager's entries and must not be used after the manager is
// replaced.
const G4StandInProcessEntry* G4ProcessManager::GetStandInEntry(const G4VProcess* aProcess) const {
  for (const G4StandInProcessEntry& entry : entries) {
    if (entry.process == aProcess) return &entry;
  }
  return nullptr;
}

void G4ProcessManager::SetProcessOrdering(G4VProcess* aProcess, G4ProcessVectorDoItIndex idDoIt,
                                          G4int ordDoIt) {
  for (G4StandInProcessEntry& entry : entries) {
    // The range test keeps idDoIt from indexing outside the ordering array. A bad index or an
    // unknown process changes nothing and gives no message.
    if (entry.process != aProcess || idDoIt < idxAtRest || idDoIt > idxPostStep) continue;
    entry.ordering[idDoIt] = ordDoIt;
    // An explicit number cancels an earlier SetProcessOrderingToLast for this stage.
    entry.last[idDoIt] = false;
  }
}

void G4ProcessManager::SetProcessOrderingToLast(G4VProcess* aProcess,
                                                G4ProcessVectorDoItIndex idDoIt) {
  for (G4StandInProcessEntry& entry : entries) {
    if (entry.process != aProcess || idDoIt < idxAtRest || idDoIt > idxPostStep) continue;
    entry.ordering[idDoIt] = ordLast;
    // The flag sets this call apart from a plain SetProcessOrdering that happens to pass the same
    // number.
    entry.last[idDoIt] = true;
  }
}

// Searches this particle's processes alone, and the one registered first wins if names repeat.
G4VProcess* G4ProcessManager::GetProcess(const G4String& processName) const {
  for (const G4StandInProcessEntry& entry : entries) {
    if (entry.process->GetProcessName() == processName) return entry.process;
  }
  return nullptr;
}

void G4ProcessManager::SetStandInViaHelper(G4VProcess* aProcess) {
  for (G4StandInProcessEntry& entry : entries) {
    if (entry.process == aProcess) entry.viaHelper = true;
  }
}

G4ProcessTable* G4ProcessTable::GetProcessTable() {
  static G4ProcessTable* const instance = new G4ProcessTable();
  return instance;
}

void G4ProcessTable::Insert(G4VProcess* aProcess) {
  // One process may serve several particles and arrive here once for each. A second owning pointer
  // to it would delete it twice, hence the check.
  if (!Contains(aProcess)) processes.emplace_back(aProcess);
}

G4bool G4ProcessTable::Contains(const G4VProcess* aProcess) const {
  return std::any_of(processes.begin(), processes.end(),
                     [aProcess](const auto& held) { return held.get() == aProcess; });
}

void G4ProcessTable::Clean() {
  G4ParticleTable* particles = G4ParticleTable::GetParticleTable();
  for (G4int i = 0; i < particles->entries(); ++i) {
    G4ParticleDefinition* particle = particles->GetParticle(i);
    // The old managers go first because their entries point at the processes deleted below. Each
    // particle gets an empty manager, not null, so that processes can be registered again.
    particle->SetProcessManager(new G4ProcessManager(particle));
  }
  // Deletes the processes themselves; pointers to them kept by callers are invalid from here on.
  GetProcessTable()->processes.clear();
}

G4PhysicsListHelper* G4PhysicsListHelper::GetPhysicsListHelper() {
  static G4PhysicsListHelper instance;
  return &instance;
}

G4bool G4PhysicsListHelper::RegisterProcess(G4VProcess* process, G4ParticleDefinition* particle) {
  // GetProcessManager makes a manager on first use, so it is null only after null was set on
  // purpose.
  if (!process || !particle || !particle->GetProcessManager()) return false;
  // The ordering table of the toolkit: a discrete process acts after the step only.
  if (particle->GetProcessManager()->AddProcess(process, ordInActive, ordInActive, ordDefault) <
      0) {
    return false;
  }
  // Has to follow a successful AddProcess, since it marks an existing entry and does nothing if
  // there is none.
  particle->GetProcessManager()->SetStandInViaHelper(process);
  return true;
}
