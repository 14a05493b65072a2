// The transport physics list on the stand-in: the EM constructor chosen by name and by command,
// what ConstructProcess attaches to each particle for a default run and for an FTFP_BERT run, and
// the step limiter's command and its limit by volume and charge.

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "G4DynamicParticle.hh"
#include "G4LossTableManager.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4ProcessManager.hh"
#include "G4ProcessTable.hh"
#include "G4StateManager.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4UIcommandStatus.hh"
#include "G4UImanager.hh"
#include "G4VPhysicalVolume.hh"
#include "G4VPhysicsConstructor.hh"
#include "support/LogCapture.h"
#include "transport/G4ScreenedNuclearRecoil.h"
#include "transport/PhysicsList.h"
#include "transport/StepMax.h"

namespace {

// Callers use the result without checking it, so the particle must already be registered; the
// tests call ConstructParticle first.
G4ParticleDefinition* Particle(const std::string& name) {
  return G4ParticleTable::GetParticleTable()->FindParticle(name);
}

// The names come in the order in which the processes were attached, so comparing the lists checks
// that order as well as the contents.
std::vector<std::string> ProcessNames(const std::string& particle) {
  std::vector<std::string> names;
  for (const G4StandInProcessEntry& e :
       Particle(particle)->GetProcessManager()->GetStandInEntries()) {
    names.push_back(e.process->GetProcessName());
  }
  return names;
}

// Returns the status of the command. For a bad parameter the status also carries the parameter's
// index, as in fParameterUnreadable + 1 for the second one.
G4int Apply(const std::string& command) {
  return G4UImanager::GetUIpointer()->ApplyCommand(command);
}

// The physics list works through process-wide state: the process table, the record of constructed
// physics, the loss table manager, the application state and two global settings. The fixture
// resets it around each test so that the tests do not depend on their order.
class PhysicsListTest : public testing::Test {
protected:
  void SetUp() override {
    G4ProcessTable::Clean();
    G4StandInConstructedPhysics().clear();
    // One test expects no de-excitation after a default run and another expects a particular one,
    // so none may be left over from an earlier test.
    G4LossTableManager::Instance()->SetAtomDeexcitation(nullptr);
    G4StateManager::GetStateManager()->SetNewState(G4State_PreInit);
  }
  void TearDown() override {
    // The tests change these two globals before they build a list. Without the reset, an FTFP_BERT
    // request would carry over into every later test.
    ftfpBertRequested = false;
    g4CutValue = 0.0001;
    G4ProcessTable::Clean();
    G4StateManager::GetStateManager()->SetNewState(G4State_PreInit);
  }
  LogCapture log;
};

using Names = std::vector<std::string>;

TEST_F(PhysicsListTest, DefaultRunUsesLowEnergyEmWithTransportationDecayAndStepLimiter) {
  // The cut must be set before the list is built, since the list takes it over as its default cut
  // value.
  g4CutValue = 0.25 * mm;
  PhysicsList list;
  // Constructing the list already selects a set and logs it, before any command is given.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"PhysicsList::AddPhysicsList: <emlowenergy>"}));
  EXPECT_EQ(list.GetEmName(), "emlowenergy");
  EXPECT_EQ(list.GetEmPhysicsList()->GetPhysicsName(), "G4EmLowEP");
  EXPECT_DOUBLE_EQ(list.GetDefaultCutValue(), 0.25 * mm);
  EXPECT_EQ(list.GetVerboseLevel(), 1);

  list.ConstructParticle();
  list.ConstructProcess();
  EXPECT_EQ(G4StandInConstructedPhysics(), (Names{"G4EmLowEPPhysics"}));
  const struct {
    const char* particle;
    Names processes;
  } rows[] = {
      {"e-", {"Transportation", "UserStepMax"}},  // stable, charged
      {"gamma", {"Transportation"}},              // stable, neutral
      {"mu-", {"Transportation", "Decay", "UserStepMax"}},
      {"pi+", {"Transportation", "Decay", "UserStepMax"}},
      {"neutron", {"Transportation", "Decay"}},  // decays, but no step limit when neutral
      {"proton", {"Transportation", "UserStepMax"}},
      {"chargedgeantino", {"Transportation", "UserStepMax"}},  // charged; massless: no decay
      // Short-lived particles get neither decay nor the step limiter.
      {"rho+", {"Transportation"}},
      {"delta++", {"Transportation"}},
  };
  // Whole lists are compared, so a missing process, an extra one or a different order all fail.
  for (const auto& row : rows) EXPECT_EQ(ProcessNames(row.particle), row.processes) << row.particle;

  // Decay and the limiter are each one process shared by their particles, with the orderings
  // that make the limiter a post-step process and decay act at rest and after the step.
  const G4ProcessManager* muon = Particle("mu-")->GetProcessManager();
  const G4ProcessManager* pion = Particle("pi+")->GetProcessManager();
  // Pointers are compared here, not names: two separate Decay processes would have equal names and
  // still fail.
  EXPECT_EQ(muon->GetProcess("Decay"), pion->GetProcess("Decay"));
  EXPECT_EQ(muon->GetProcess("UserStepMax"), pion->GetProcess("UserStepMax"));
  const G4StandInProcessEntry* decay = muon->GetStandInEntry(muon->GetProcess("Decay"));
  // The ordering has one entry for each stage of a step, and -1 means the process takes no part in
  // that stage.
  EXPECT_EQ(decay->ordering[idxAtRest], 1000);
  EXPECT_EQ(decay->ordering[idxAlongStep], -1);
  EXPECT_EQ(decay->ordering[idxPostStep], 1000);
  const G4StandInProcessEntry* limiter = muon->GetStandInEntry(muon->GetProcess("UserStepMax"));
  EXPECT_EQ(limiter->ordering[idxAtRest], -1);
  EXPECT_EQ(limiter->ordering[idxAlongStep], -1);
  EXPECT_EQ(limiter->ordering[idxPostStep], 1000);
  EXPECT_EQ(G4LossTableManager::Instance()->AtomDeexcitation(), nullptr);
}

TEST_F(PhysicsListTest, AddPhysicsCommandChoosesTheEmConstructorByName) {
  PhysicsList list;
  log.Clear();
  // The rows form a sequence, and each starts from the state the previous one left. This is why
  // had_elastic is accepted the first time and reported as not defined the second, and why the
  // rows cannot be reordered freely.
  const struct {
    const char* name;
    const char* emName;       // afterwards
    const char* physicsName;  // of the EM constructor afterwards
    bool notDefined;
  } steps[] = {
      {"emstandard_opt4", "emstandard_opt4", "G4EmStandard_opt4", false},
      {"emstandard_opt4", "emstandard_opt4", "G4EmStandard_opt4", false},  // same: nothing new
      {"standardSSM", "standardSSM", "standardSSM", false},
      {"emlivermore", "emlivermore", "G4EmLivermore", false},
      {"local", "local", "local", false},
      {"emstandard_opt0", "emstandard_opt0", "G4EmStandard", false},
      {"empenelope", "empenelope", "G4EmPenelope", false},
      {"emstandardSS", "emstandardSS", "G4EmStandardSS", false},
      {"standardGS", "standardGS", "G4EmStandardGS", false},
      {"emstandardWVI", "emstandardWVI", "G4EmStandardWVI", false},
      {"had_elastic", "emstandardWVI", "G4EmStandardWVI", false},
      {"had_elastic", "emstandardWVI", "G4EmStandardWVI", true},  // only once
      {"QGSP_BIC", "emstandardWVI", "G4EmStandardWVI", true},
      {"emlowenergy", "emlowenergy", "G4EmLowEP", false},
  };
  for (const auto& step : steps) {
    log.Clear();
    const G4VPhysicsConstructor* before = list.GetEmPhysicsList();
    // The command succeeds even for a name the list does not know. Only the extra log line and the
    // unchanged selection show that the name was turned down.
    EXPECT_EQ(Apply(std::string("/testem/phys/addPhysics ") + step.name), fCommandSucceeded);
    std::vector<std::string> expected = {std::string("PhysicsList::AddPhysicsList: <") + step.name +
                                         ">"};
    if (step.notDefined) {
      expected.push_back(std::string("PhysicsList::AddPhysicsList: <") + step.name +
                         "> is not defined");
    }
    EXPECT_EQ(log.Lines(), expected) << step.name;
    EXPECT_EQ(list.GetEmName(), step.emName) << step.name;
    EXPECT_EQ(list.GetEmPhysicsList()->GetPhysicsName(), step.physicsName) << step.name;
    // Unknown names and had_elastic must leave the EM constructor alone, so the very same object
    // is expected, not just one with the same name.
    if (step.notDefined || std::string(step.name) == "had_elastic") {
      EXPECT_EQ(list.GetEmPhysicsList(), before) << step.name;
    }
  }
  ASSERT_NE(list.GetHadronElasticPhysics(), nullptr);
  EXPECT_EQ(list.GetHadronElasticPhysics()->GetPhysicsName(), "hElasticWEL_CHIPS_XS");

  // The command wants its name, and is refused once the geometry is closed.
  EXPECT_EQ(Apply("/testem/phys/addPhysics"), fParameterUnreadable);
  G4StateManager::GetStateManager()->SetNewState(G4State_GeomClosed);
  EXPECT_EQ(Apply("/testem/phys/addPhysics local"), fIllegalApplicationState);
  // The refused command must have had no effect: the choice from the last row still stands.
  EXPECT_EQ(list.GetEmName(), "emlowenergy");

  // Hadron elastic physics is constructed after the EM constructor.
  G4StateManager::GetStateManager()->SetNewState(G4State_Idle);
  list.ConstructParticle();
  list.ConstructProcess();
  EXPECT_EQ(G4StandInConstructedPhysics(), (Names{"G4EmLowEPPhysics", "G4HadronElasticPhysics"}));
}

TEST_F(PhysicsListTest, FtfpBertRequestOverridesEveryChoiceAndAddsScreenedRecoilAndDeexcitation) {
  // The request must be set before the list is built, because the constructor already acts on it.
  // It also governs each later addPhysics command, as the loop below checks.
  ftfpBertRequested = true;
  PhysicsList list;
  const std::vector<std::string> banner = {"", "*****************************",
                                           "Adding physics FTFP_BERT",
                                           "*****************************", ""};
  EXPECT_EQ(log.Lines(), banner);
  EXPECT_EQ(list.GetEmName(), "FTFP_BERT");
  EXPECT_EQ(list.GetEmPhysicsList()->GetPhysicsName(), "FTFP_BERT");

  for (const char* name : {"emstandard_opt4", "had_elastic", "nonsense"}) {
    log.Clear();
    // Only the address is kept. The command replaces the object, so the old pointer is compared
    // but not dereferenced.
    const G4VPhysicsConstructor* before = list.GetEmPhysicsList();
    EXPECT_EQ(Apply(std::string("/testem/phys/addPhysics ") + name), fCommandSucceeded);
    EXPECT_EQ(log.Lines(), banner) << name;
    EXPECT_EQ(list.GetEmName(), "FTFP_BERT") << name;
    EXPECT_EQ(list.GetEmPhysicsList()->GetPhysicsName(), "FTFP_BERT") << name;
    EXPECT_NE(list.GetEmPhysicsList(), before) << name;  // a new standard set each time
  }
  // The had_elastic command in the loop was overridden like the others, so no separate elastic
  // physics was created.
  EXPECT_EQ(list.GetHadronElasticPhysics(), nullptr);

  list.ConstructParticle();
  list.ConstructProcess();
  EXPECT_TRUE(G4StandInConstructedPhysics().empty());  // no toolkit EM or hadronic constructor
  // Alpha gets ionIoni and nuclearStopping, while deuteron and triton below get hIoni alone. The
  // recoil process comes last in all three lists.
  EXPECT_EQ(ProcessNames("alpha"), (Names{"Transportation", "msc", "ionIoni", "nuclearStopping",
                                          "UserStepMax", "ScreenedElastic"}));
  EXPECT_EQ(ProcessNames("deuteron"),
            (Names{"Transportation", "msc", "hIoni", "UserStepMax", "ScreenedElastic"}));
  EXPECT_EQ(ProcessNames("triton"),
            (Names{"Transportation", "msc", "hIoni", "UserStepMax", "ScreenedElastic"}));
  // One recoil process for every particle it serves, registered through the ordering table.
  const G4VProcess* recoil = Particle("alpha")->GetProcessManager()->GetProcess("ScreenedElastic");
  ASSERT_NE(recoil, nullptr);
  // The same pointer for proton and alpha shows that one process object serves both, so changing
  // its settings changes them for both.
  EXPECT_EQ(Particle("proton")->GetProcessManager()->GetProcess("ScreenedElastic"), recoil);
  EXPECT_TRUE(Particle("alpha")->GetProcessManager()->GetStandInEntry(recoil)->viaHelper);
  // Registered for every particle; the process's own applicability decides where it attaches.
  EXPECT_EQ(Particle("mu-")->GetProcessManager()->GetProcess("ScreenedElastic"), nullptr);
  EXPECT_EQ(Particle("pi+")->GetProcessManager()->GetProcess("ScreenedElastic"), nullptr);
  // The process manager hands out the base type; the cast makes the recoil settings reachable and
  // gives null if another class goes by that name.
  const auto* screened = dynamic_cast<const G4ScreenedNuclearRecoil*>(recoil);
  ASSERT_NE(screened, nullptr);
  EXPECT_EQ(screened->screeningKey, "zbl");
  EXPECT_TRUE(screened->makeRecoils);
  EXPECT_DOUBLE_EQ(screened->recoilThreshold, 100 * eV);
  EXPECT_DOUBLE_EQ(screened->tableCutoff, 10 * eV);
  EXPECT_DOUBLE_EQ(screened->GetMaxEnergyForScattering(), 500 * MeV);

  // The recoil physics' de-excitation, with default settings, replaces the one of the EM set
  // (which switched fluorescence on and locked it).
  const G4VAtomDeexcitation* de = G4LossTableManager::Instance()->AtomDeexcitation();
  ASSERT_NE(de, nullptr);
  // The EM set had switched fluorescence on, so finding it off and unlocked shows that the later
  // de-excitation object is the one in force.
  EXPECT_FALSE(de->IsFluoActive());
  EXPECT_FALSE(de->IsFluoLocked());
}

TEST_F(PhysicsListTest, StepMaxLimitsChargedTracksInTheAbsorberOnly) {
  PhysicsList list;
  list.ConstructParticle();
  // The command does not exist yet because the limiter that brings it is created only in
  // ConstructProcess.
  EXPECT_EQ(G4UImanager::GetUIpointer()->FindCommand("/testem/stepMax"), nullptr);
  list.ConstructProcess();
  auto* stepMax =
      dynamic_cast<StepMax*>(Particle("proton")->GetProcessManager()->GetProcess("UserStepMax"));
  ASSERT_NE(stepMax, nullptr);
  EXPECT_EQ(Particle("gamma")->GetProcessManager()->GetProcess("UserStepMax"), nullptr);
  EXPECT_EQ(Particle("neutron")->GetProcessManager()->GetProcess("UserStepMax"), nullptr);

  G4VPhysicalVolume absorber("Absorber");
  // This name begins with the absorber's full name, so a match on the prefix alone would wrongly
  // limit steps here.
  G4VPhysicalVolume other("Absorber_bv");
  // The track takes ownership of the dynamic particle and deletes it, so there is no matching
  // delete here.
  G4Track track(new G4DynamicParticle(Particle("proton"), G4ThreeVector(0, 0, 1), 10 * MeV), 0.0,
                G4ThreeVector());
  auto limit = [&](G4VPhysicalVolume* volume) {
    track.SetVolume(volume);
    // The condition starts with a different value from the expected one, so the check below passes
    // only if the limiter really writes NotForced.
    G4ForceCondition condition = Forced;
    const G4double length = stepMax->PostStepGetPhysicalInteractionLength(track, 0.0, &condition);
    EXPECT_EQ(condition, NotForced);
    return length;
  };
  EXPECT_EQ(limit(&absorber), DBL_MAX);  // no limit until one is set

  const struct {
    const char* command;
    // A status without an offset concerns the number, the parameter at index 0; + 1 concerns the
    // unit at index 1. MeV is not among the allowed units, and a missing unit cannot be read.
    G4int status;
    double maxStep;  // afterwards [mm]
  } commands[] = {
      {"/testem/stepMax 1 mm", fCommandSucceeded, 1.0},
      {"/testem/stepMax 0 mm", fParameterOutOfRange, 1.0},
      {"/testem/stepMax -2 mm", fParameterOutOfRange, 1.0},
      {"/testem/stepMax 2 MeV", fParameterOutOfCandidates + 1, 1.0},
      {"/testem/stepMax 2", fParameterUnreadable + 1, 1.0},
      {"/testem/stepMax 0.5 cm", fCommandSucceeded, 5.0},
      {"/testem/stepMax 1 mm", fCommandSucceeded, 1.0},
  };
  // The rows run in order on one limiter. Refused commands must leave the 1 mm set before them,
  // 0.5 cm must be stored as 5 mm, and the last row restores the 1 mm that the limit checks below
  // rely on.
  for (const auto& c : commands) {
    EXPECT_EQ(Apply(c.command), c.status) << c.command;
    EXPECT_DOUBLE_EQ(stepMax->GetMaxStep(), c.maxStep) << c.command;
  }
  EXPECT_DOUBLE_EQ(limit(&absorber), 1.0 * mm);
  EXPECT_EQ(limit(&other), DBL_MAX);  // the name must match exactly
  // A track with no volume must get no limit, so the limiter has to cope with a null volume before
  // it looks at a name.
  EXPECT_EQ(limit(nullptr), DBL_MAX);

  // Whatever happens, the limiter leaves the track as it is.
  track.SetVolume(&absorber);
  G4Step step;
  // The limiter acts only through the step length it proposes. Its action after the step must
  // return a change that keeps the track alive and deposits no energy.
  G4VParticleChange* change = stepMax->PostStepDoIt(track, step);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->GetTrackStatus(), fAlive);
  EXPECT_EQ(change->GetLocalEnergyDeposit(), 0.0);
}

}  // namespace
