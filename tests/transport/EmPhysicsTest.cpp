// The program's two electromagnetic constructors, read back from what they attached to each
// particle of a full particle table: the row a particle falls into, the processes of the row in
// order with their orderings, models and step functions, and the shared EM settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "G4BaryonConstructor.hh"
#include "G4BosonConstructor.hh"
#include "G4CoulombScattering.hh"
#include "G4EmParameters.hh"
#include "G4IonConstructor.hh"
#include "G4LeptonConstructor.hh"
#include "G4LossTableManager.hh"
#include "G4MesonConstructor.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4ProcessManager.hh"
#include "G4ProcessTable.hh"
#include "G4ShortLivedConstructor.hh"
#include "G4SystemOfUnits.hh"
#include "G4VEmProcess.hh"
#include "G4VEnergyLossProcess.hh"
#include "G4hCoulombScatteringModel.hh"
#include "transport/PhysListEmStandard.h"
#include "transport/PhysListEmStandardSSM.h"

namespace {

// The callers use the result without a check, so they may ask only for particles that SetUp has
// put in the table.
G4ParticleDefinition* Particle(const std::string& name) {
  return G4ParticleTable::GetParticleTable()->FindParticle(name);
}

// Names come out in the order in which the processes were attached, so comparing the lists checks
// the order as well as the contents.
std::vector<std::string> ProcessNames(const std::string& particle) {
  std::vector<std::string> names;
  for (const G4StandInProcessEntry& e :
       Particle(particle)->GetProcessManager()->GetStandInEntries()) {
    names.push_back(e.process->GetProcessName());
  }
  return names;
}

// A missing process is recorded as a failure and the caller gets an empty entry in its place. That
// entry is static because the function returns a reference, which must stay valid after the call.
const G4StandInProcessEntry& Entry(const std::string& particle, const std::string& process) {
  const G4ProcessManager* manager = Particle(particle)->GetProcessManager();
  const G4StandInProcessEntry* entry = manager->GetStandInEntry(manager->GetProcess(process));
  EXPECT_NE(entry, nullptr) << particle << " has no " << process;
  static const G4StandInProcessEntry none;
  return entry ? *entry : none;
}

// The particle definitions, process table and loss table manager are shared by the whole program.
// Processes and settings left by one test would show up in the next unless they are cleared around
// each one.
class EmPhysicsTest : public testing::Test {
protected:
  void SetUp() override {
    G4ProcessTable::Clean();
    // With the pointer cleared, a de-excitation found later must have been installed by the
    // physics set under test.
    G4LossTableManager::Instance()->SetAtomDeexcitation(nullptr);
    G4BosonConstructor::ConstructParticle();
    G4LeptonConstructor::ConstructParticle();
    G4MesonConstructor::ConstructParticle();
    G4BaryonConstructor::ConstructParticle();
    G4IonConstructor::ConstructParticle();
    G4ShortLivedConstructor::ConstructParticle();
  }
  void TearDown() override { G4ProcessTable::Clean(); }
};

using Names = std::vector<std::string>;

TEST_F(EmPhysicsTest, StandardSetGivesEachParticleItsRowThroughTheOrderingTable) {
  PhysListEmStandard physics("local");
  physics.ConstructProcess();

  // The general row, shared by the charged particles that have no row of their own.
  const Names charged = {"msc", "hIoni"};
  const struct {
    const char* particle;
    Names processes;
  } rows[] = {
      {"gamma", {"phot", "compt", "conv"}},
      {"e-", {"msc", "eIoni", "eBrem"}},
      {"e+", {"msc", "eIoni", "eBrem", "annihil"}},
      {"mu-", {"muMsc", "muIoni", "muBrems", "muPairProd"}},
      {"mu+", {"muMsc", "muIoni", "muBrems", "muPairProd"}},
      {"proton", {"msc", "hIoni", "hBrems", "hPairProd"}},
      {"pi-", {"msc", "hIoni", "hBrems", "hPairProd"}},
      {"pi+", {"msc", "hIoni", "hBrems", "hPairProd"}},
      {"alpha", {"msc", "ionIoni", "nuclearStopping"}},
      {"He3", {"msc", "ionIoni", "nuclearStopping"}},
      {"GenericIon", {"msc", "ionIoni", "nuclearStopping"}},
      // Only alpha, He3 and GenericIon have ion rows: the light ions fall to the general row.
      {"deuteron", charged},
      {"triton", charged},
      {"kaon-", charged},
      {"anti_proton", charged},
      {"sigma+", charged},
      {"tau+", charged},
      // Nothing for the charged geantino, the neutrals other than the photon, and the
      // short-lived, charged or not.
      {"chargedgeantino", {}},
      {"geantino", {}},
      {"neutron", {}},
      {"pi0", {}},
      {"nu_e", {}},
      {"delta++", {}},
      {"rho-", {}},
      {"u_quark", {}},
  };
  for (const auto& row : rows) {
    // The whole list is compared, so an empty row demands that nothing at all was attached to the
    // particle.
    EXPECT_EQ(ProcessNames(row.particle), row.processes) << row.particle;
    for (const G4StandInProcessEntry& e :
         Particle(row.particle)->GetProcessManager()->GetStandInEntries()) {
      // This flag separates processes registered through the helper from those added directly to
      // the process manager. The single-scattering set is held to the opposite value below.
      EXPECT_TRUE(e.viaHelper) << row.particle << " " << e.process->GetProcessName();
    }
  }

  // Step functions: (final-range ratio, final range); the general row keeps the default.
  const struct {
    const char* particle;
    const char* process;
    double ratio, range;
  } steps[] = {
      {"e-", "eIoni", 0.1, 0.1 * mm},      {"e+", "eIoni", 0.1, 0.1 * mm},
      {"mu+", "muIoni", 0.1, 0.05 * mm},   {"proton", "hIoni", 0.1, 0.02 * mm},
      {"pi-", "hIoni", 0.1, 0.02 * mm},    {"alpha", "ionIoni", 0.1, 0.001 * mm},
      {"He3", "ionIoni", 0.1, 0.001 * mm}, {"GenericIon", "ionIoni", 0.1, 0.001 * mm},
  };
  for (const auto& s : steps) {
    // Step functions exist on energy-loss processes only, hence the cast. A process of another
    // kind gives null, and the assertion stops the test before the pointer is used.
    const auto* p = dynamic_cast<const G4VEnergyLossProcess*>(Entry(s.particle, s.process).process);
    ASSERT_NE(p, nullptr) << s.particle;
    EXPECT_TRUE(p->IsStandInStepFunctionSet()) << s.particle;
    EXPECT_DOUBLE_EQ(p->GetStandInFinalRangeRatio(), s.ratio) << s.particle;
    EXPECT_DOUBLE_EQ(p->GetStandInFinalRange(), s.range) << s.particle;
  }
  // The deuteron stands for the general row: it has the same hIoni process as the proton, but no
  // step function was set on it.
  EXPECT_FALSE(dynamic_cast<const G4VEnergyLossProcess*>(Entry("deuteron", "hIoni").process)
                   ->IsStandInStepFunctionSet());

  // Models set before registration: Klein-Nishina Compton, ICRU73 ion losses for GenericIon only.
  const auto* compton = dynamic_cast<const G4VEmProcess*>(Entry("gamma", "compt").process);
  // The first model must exist before its name can be read, so a null pointer ends the test here.
  ASSERT_NE(compton->EmModel(0), nullptr);
  EXPECT_EQ(compton->EmModel(0)->GetName(), "KleinNishina");
  const auto* genericIoni =
      dynamic_cast<const G4VEnergyLossProcess*>(Entry("GenericIon", "ionIoni").process);
  ASSERT_NE(genericIoni->EmModel(0), nullptr);
  EXPECT_EQ(genericIoni->EmModel(0)->GetName(), "ParamICRU73");
  // Alpha has the same ionIoni process as GenericIon, and the null shows that the ion model was
  // given to the latter's process and not to this one.
  EXPECT_EQ(
      dynamic_cast<const G4VEnergyLossProcess*>(Entry("alpha", "ionIoni").process)->EmModel(0),
      nullptr);
}

TEST_F(EmPhysicsTest, StandardSetResetsTheSharedParametersAndInstallsFluorescenceOnly) {
  G4EmParameters* param = G4EmParameters::Instance();
  param->SetApplyCuts(true);  // not one of the set's own settings: the reset must clear it
  // Any value other than the expected 10 would do. It makes sure that the 10 found below was
  // written by the set and not left from before.
  param->SetNumberOfBinsPerDecade(3);
  PhysListEmStandard physics("FTFP_BERT");
  EXPECT_EQ(physics.GetPhysicsName(), "FTFP_BERT");
  EXPECT_EQ(physics.GetPhysicsType(), bElectromagnetic);
  // These checks come before ConstructProcess because creating the physics object is already
  // enough to reset and fill the shared parameters.
  EXPECT_FALSE(param->ApplyCuts());
  EXPECT_DOUBLE_EQ(param->MinKinEnergy(), 1e-5 * MeV);
  EXPECT_DOUBLE_EQ(param->MaxKinEnergy(), 1e7 * MeV);
  EXPECT_EQ(param->NumberOfBinsPerDecade(), 10);
  EXPECT_EQ(param->MscStepLimitType(), fUseSafetyPlus);

  physics.ConstructProcess();
  const G4VAtomDeexcitation* de = G4LossTableManager::Instance()->AtomDeexcitation();
  // The de-excitation, unlike the parameters, is looked for after ConstructProcess has run.
  ASSERT_NE(de, nullptr);
  EXPECT_TRUE(de->IsFluoActive());
  EXPECT_FALSE(de->IsAugerActive());
  EXPECT_FALSE(de->IsPIXEActive());
  // The locks are separate from the switches: Auger and PIXE are off, yet they must be locked like
  // fluorescence.
  EXPECT_TRUE(de->IsFluoLocked() && de->IsAugerLocked() && de->IsPIXELocked());
}

TEST_F(EmPhysicsTest, SingleScatteringSetAddsCoulombScatteringWithItsOrderings) {
  // The standard set would turn this 3 into 10. This set must not touch the shared parameters, so
  // the 3 has to survive.
  G4EmParameters::Instance()->SetNumberOfBinsPerDecade(3);
  PhysListEmStandardSSM physics("standardSSM");
  physics.ConstructProcess();
  EXPECT_EQ(G4EmParameters::Instance()->NumberOfBinsPerDecade(), 3);  // left alone

  // A process with its three orderings, flattened so that whole lists can be compared. In Geant4
  // an ordering of -1 means that the process takes no part in that stage and 1000 is the default
  // place, so {-1, -1, 1000} acts after the step only. The defaulted comparison covers all four
  // fields, which lets EXPECT_EQ work on the vectors.
  struct Added {
    std::string process;
    int atRest, along, post;
    bool operator==(const Added&) const = default;
  };
  const std::vector<Added> gamma = {
      {"phot", -1, -1, 1000}, {"compt", -1, -1, 1000}, {"conv", -1, -1, 1000}};
  const std::vector<Added> electron = {
      {"eIoni", -1, 1, 1}, {"eBrem", -1, 2, 2}, {"CoulombScat", -1, -1, 1000}};
  // Annihilation is the one process here with an at-rest ordering, 0, since a stopped positron
  // still annihilates. It has no along-step part and follows eBrem after the step.
  const std::vector<Added> positron = {{"eIoni", -1, 1, 1},
                                       {"eBrem", -1, 2, 2},
                                       {"annihil", 0, -1, 3},
                                       {"CoulombScat", -1, -1, 1000}};
  const std::vector<Added> muon = {{"muIoni", -1, 1, 1},
                                   {"muBrems", -1, 2, 2},
                                   {"muPairProd", -1, 3, 3},
                                   {"CoulombScat", -1, -1, 1000}};
  const std::vector<Added> ion = {{"ionIoni", -1, 1, 1}, {"CoulombScat", -1, -1, 1000}};
  // The general row differs from the ion row in the ionisation process alone. Protons and pions
  // fall into it too, whereas the standard set gives them rows with bremsstrahlung and pair
  // production.
  const std::vector<Added> charged = {{"hIoni", -1, 1, 1}, {"CoulombScat", -1, -1, 1000}};
  const struct {
    const char* particle;
    std::vector<Added> added;
    const char* scatteringModel;  // the model added to CoulombScat; null: its default models
  } rows[] = {
      {"gamma", gamma, nullptr},
      {"e-", electron, "eSingleCoulombScat"},
      {"e+", positron, "eSingleCoulombScat"},
      {"mu-", muon, "hCoulombScattering"},
      {"mu+", muon, "hCoulombScattering"},
      {"alpha", ion, "IonCoulombScattering"},
      {"He3", ion, "IonCoulombScattering"},
      {"GenericIon", ion, "IonCoulombScattering"},
      {"proton", charged, nullptr},
      {"deuteron", charged, nullptr},
      {"triton", charged, nullptr},
      {"pi+", charged, nullptr},
      {"chargedgeantino", {}, nullptr},
      {"neutron", {}, nullptr},
      {"delta++", {}, nullptr},
      {"rho+", {}, nullptr},
  };
  for (const auto& row : rows) {
    std::vector<Added> added;
    for (const G4StandInProcessEntry& e :
         Particle(row.particle)->GetProcessManager()->GetStandInEntries()) {
      // Processes of this set are added to the manager directly with explicit orderings, so none
      // may carry the helper's mark.
      EXPECT_FALSE(e.viaHelper) << row.particle;
      added.push_back({e.process->GetProcessName(), e.ordering[0], e.ordering[1], e.ordering[2]});
    }
    EXPECT_EQ(added, row.added) << row.particle;
    // The model checks below apply to particles with Coulomb scattering, which leaves out the
    // photon and the empty rows. Emptiness is tested first because back() needs at least one
    // element.
    if (row.added.empty() || row.added.back().process != "CoulombScat") continue;

    const auto* cs =
        dynamic_cast<const G4CoulombScattering*>(Entry(row.particle, "CoulombScat").process);
    ASSERT_NE(cs, nullptr);
    const auto& models = cs->GetStandInAddedModels();
    if (!row.scatteringModel) {
      // With no model added the process relies on its defaults, and it must still build its own
      // table.
      EXPECT_TRUE(models.empty()) << row.particle;
      EXPECT_TRUE(cs->IsBuildTableFlag()) << row.particle;
      continue;
    }
    // Exactly one model is required, and the assertion also guards the indexing by 0 that follows.
    ASSERT_EQ(models.size(), 1u) << row.particle;
    EXPECT_EQ(models[0].order, 0);
    EXPECT_EQ(models[0].model->GetName(), row.scatteringModel) << row.particle;
    const bool ionRow = std::string(row.scatteringModel) == "IonCoulombScattering";
    // Forward scattering is not cut off for e± and muons; ion scattering follows the ion model
    // alone, without a lambda table of the process.
    if (ionRow) {
      EXPECT_FALSE(cs->IsBuildTableFlag()) << row.particle;
    } else {
      EXPECT_EQ(models[0].model->PolarAngleLimit(), 0.0) << row.particle;
      EXPECT_TRUE(cs->IsBuildTableFlag()) << row.particle;
    }
  }
  // The combined setting exists on this concrete model class only, so both the process and its
  // model are cast. The order matters: the loop above has already checked that mu- has exactly one
  // added model.
  const auto* muonModel = dynamic_cast<const G4hCoulombScatteringModel*>(
      dynamic_cast<const G4CoulombScattering*>(Entry("mu-", "CoulombScat").process)
          ->GetStandInAddedModels()[0]
          .model);
  ASSERT_NE(muonModel, nullptr);
  EXPECT_TRUE(muonModel->IsStandInCombined());
  // No de-excitation from this set.
  EXPECT_EQ(G4LossTableManager::Instance()->AtomDeexcitation(), nullptr);
}

}  // namespace
