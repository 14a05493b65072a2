// The screened nuclear recoil process on the Geant4 stand-in: which particles it serves, the mean
// free paths it proposes, the NIEL-table deposits, the choice of target nucleus, and whole
// collisions, whose deposits and kinetic energies add up to the energy brought in.

#include <CLHEP/Random/NonRandomEngine.h>
#include <CLHEP/Random/Random.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "G4DynamicParticle.hh"
#include "G4Element.hh"
#include "G4IonTable.hh"
#include "G4Isotope.hh"
#include "G4Material.hh"
#include "G4MaterialCutsCouple.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4StandInParticles.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4VExceptionHandler.hh"
#include "Randomize.hh"
#include "core/TransportSettings.h"
#include "platform/geant4/ReplayEventFile.h"
#include "transport/G4ScreenedNuclearRecoil.h"
#include "transport/NielTables.h"

namespace {

// The tests call the process directly, without a run: ListProcess makes it, Steps puts a particle
// with an energy into one of the shared materials, and the mean free path and the post-step action
// are then asked for by hand. For a collision the order matters, since the path call prepares the
// tables and the interaction length that the action relies on. The choice between NIEL tables and
// collisions is a global flag, and so is the random engine; Setting puts both back. Energies are
// in MeV and lengths in mm, the toolkit's units.
constexpr double amu = 931.494028;

// Materials shared by the tests of this program (the material table is the process's).
struct Materials {
  // Elements refer to isotopes and materials to elements by raw pointer, so all of them have to
  // live as long as the materials are in use.
  std::unique_ptr<G4Isotope> si28, si29, si30;
  std::unique_ptr<G4Element> silicon, oxygen, technetium, plutonium;
  std::unique_ptr<G4Isotope> tc98, pu244;
  std::unique_ptr<G4Material> si, silica, tc, pu;
  Materials() {
    // The particles must exist before any test looks one up, and every lookup passes through
    // Shared, so this is the place where they are made.
    G4ConstructStandInParticles();
    si28 = std::make_unique<G4Isotope>("Si28", 14, 28, 27.9769265 * g / mole);
    si29 = std::make_unique<G4Isotope>("Si29", 14, 29, 28.9764947 * g / mole);
    si30 = std::make_unique<G4Isotope>("Si30", 14, 30, 29.9737702 * g / mole);
    // The last argument announces how many isotopes follow; the element is complete only when that
    // many have been added.
    silicon = std::make_unique<G4Element>("Silicon", "Si", 3);
    silicon->AddIsotope(si28.get(), 92.2297);
    silicon->AddIsotope(si29.get(), 4.6832);
    silicon->AddIsotope(si30.get(), 3.0872);
    oxygen = std::make_unique<G4Element>("Oxygen", "O", 8.0, 15.9994 * g / mole);  // no isotopes
    tc98 = std::make_unique<G4Isotope>("Tc98", 43, 98);
    technetium = std::make_unique<G4Element>("Technetium", "Tc", 1);
    technetium->AddIsotope(tc98.get(), 1.0);
    pu244 = std::make_unique<G4Isotope>("Pu244", 94, 244);
    plutonium = std::make_unique<G4Element>("Plutonium", "Pu", 1);
    plutonium->AddIsotope(pu244.get(), 1.0);
    si = std::make_unique<G4Material>("RecoilSilicon", 2.33 * g / cm3, 1);
    si->AddElement(silicon.get(), 1);
    silica = std::make_unique<G4Material>("RecoilSilica", 2.2 * g / cm3, 2);
    // Integer arguments mean atoms per formula unit. A floating-point number would select the
    // overload for mass fractions and change the composition.
    silica->AddElement(silicon.get(), 1);
    silica->AddElement(oxygen.get(), 2);
    tc = std::make_unique<G4Material>("RecoilTechnetium", 11.0 * g / cm3, 1);
    tc->AddElement(technetium.get(), 1);
    pu = std::make_unique<G4Material>("RecoilPlutonium", 19.8 * g / cm3, 1);
    pu->AddElement(plutonium.get(), 1);
  }
};

Materials& Shared() {
  // Built on first use and never deleted, so the pointers held by the toolkit's global tables stay
  // valid until the program ends.
  static Materials* const materials = new Materials();
  return *materials;
}

G4ParticleDefinition* Particle(const std::string& name) {
  // Called for its side effect: the table is empty until the shared materials have been
  // constructed.
  Shared();
  return G4ParticleTable::GetParticleTable()->FindParticle(name);
}

// A track in a material, with a step of the given length.
struct Steps {
  // The track points to the step and the couple, and the step points back to the track. These are
  // addresses of members, so a Steps object has to stay where it was built.
  std::unique_ptr<G4Track> track;
  G4Step step;
  G4MaterialCutsCouple couple;
  Steps(const G4ParticleDefinition* particle, double energy, G4Material* material,
        double length = 1.0 * mm)
      : couple(material) {
    // The track takes ownership of the dynamic particle. Every projectile starts along +z, which
    // lets the tests read a deflection off the z component alone.
    track = std::make_unique<G4Track>(
        new G4DynamicParticle(particle, G4ThreeVector(0, 0, 1), energy), 0.0, G4ThreeVector());
    track->SetMaterial(material);
    track->SetMaterialCutsCouple(&couple);
    step.SetStepLength(length);
    step.SetTrack(track.get());
    track->SetStep(&step);
  }
};

// The physics list's settings.
std::unique_ptr<G4ScreenedNuclearRecoil> ListProcess(bool recoils = true) {
  // The 90 eV protons used below lie under the 100 eV given here, which is what makes them slow
  // for this process. With recoils false no secondaries are produced and the energy is deposited
  // instead.
  auto process = std::make_unique<G4ScreenedNuclearRecoil>("ScreenedElastic", "zbl", recoils,
                                                           100.0 * eV, 10.0 * eV);
  // The limit is per nucleon: a proton is compared with 500 MeV times its mass in amu, about 503.6
  // MeV.
  process->SetMaxEnergyForScattering(500.0 * MeV);
  process->SetVerboseLevel(0);
  return process;
}

// Restores the NIEL model and the random engine after a test.
struct Setting {
  // Declare a Setting first in a test. Locals are destroyed in reverse order, so it then restores
  // the engine after a ScriptedRandom, whose own engine dies with it, has gone.
  bool saved = defaultNielModel;
  CLHEP::HepRandomEngine* engine = CLHEP::HepRandom::getTheEngine();
  // Runs on every way out of the test, including the early return of a failed ASSERT.
  ~Setting() {
    defaultNielModel = saved;
    CLHEP::HepRandom::setTheEngine(engine);
  }
};

// Draws the given numbers in turn, then counts on from the last.
struct ScriptedRandom {
  CLHEP::NonRandomEngine engine;
  std::vector<double> values;
  explicit ScriptedRandom(std::vector<double> v) : values(std::move(v)) {
    engine.setRandomSequence(values.data(), static_cast<int>(values.size()));
    // The generator keeps the address of the member engine, so this object must outlive every draw
    // that is meant to come from the script.
    CLHEP::HepRandom::setTheEngine(&engine);
  }
};

// Returns the path alone and drops the condition. Some tests call it only because asking for a
// path builds the tables for the projectile's charge.
double Direct(G4ScreenedNuclearRecoil& process, const G4Track& track) {
  G4ForceCondition condition = InActivated;
  return process.GetMeanFreePath(track, 0.0, &condition);
}

TEST(ScreenedNuclearRecoil, ServesTheNamedParticlesAndNuclei) {
  auto process = ListProcess();
  const G4IonTable* ions = G4IonTable::GetIonTable();
  struct Case {
    const char* name;
    bool applicable;
  };
  const Case cases[] = {{"e-", true},         {"neutron", true},      {"gamma", true},
                        {"proton", true},     {"alpha", true},        {"deuteron", true},
                        {"GenericIon", true}, {"e+", false},          {"mu-", false},
                        {"pi+", false},       {"anti_proton", false}, {"geantino", false}};
  for (const Case& c : cases)
    EXPECT_EQ(process->IsApplicable(*Particle(c.name)), c.applicable) << c.name;
  // The ground state of Si28 is fetched from the ion table, so it tests nuclei that are not in the
  // list of names.
  EXPECT_TRUE(process->IsApplicable(*const_cast<G4IonTable*>(ions)->GetIon(14, 28, 0.0)));
  EXPECT_EQ(process->GetProcessType(), fElectromagnetic);
  EXPECT_EQ(process->GetProcessSubType(), 1);

  std::ostringstream out;
  // The output is diverted into a string, and the old buffer is put back before the comparison so
  // that the stream never outlives its target. The alpha prints its line even at verbosity 0,
  // while the electron prints nothing.
  std::streambuf* saved = G4cout.rdbuf(out.rdbuf());
  process->BuildPhysicsTable(*Particle("alpha"));
  process->BuildPhysicsTable(*Particle("e-"));
  G4cout.rdbuf(saved);
  EXPECT_EQ(out.str(), "\nScreenedElastic:   for  alpha    SubType= 1    maxEnergy(MeV)= 500\n");
}

TEST(ScreenedNuclearRecoil, MeanFreePaths) {
  Setting setting;
  auto process = ListProcess();
  G4Material* si = Shared().si.get();
  // The proton's mass in amu, about 1.007. Energies written as a number times protonA are
  // therefore energies per amu, to be compared with the 500 MeV limit.
  const double protonA = Particle("proton")->GetPDGMass() / amu;
  struct Case {
    const char* what;
    const char* particle;
    double energy;
    bool nielModel;
    bool forced;
    double path;  // < 0: from the charge-1 table at energy -path; 0: the largest double
  };
  const double largest = std::numeric_limits<double>::max();
  // At 2 MeV the electron's path scales with 2 x 2 = 4. The slow proton gets a forced 1e-6 mm, or
  // 1 nm, only when collisions are simulated. A gamma is looked up at 1.007 x 500 = 503.5 MeV
  // whatever its low energy, and at 504 MeV it is past the limit and gets the largest double.
  const Case cases[] = {
      {"electron: E^2 law", "e-", 2.0, true, false, 4.0 * 7.91174e14 * 1e-12},
      {"slow proton, collision path", "proton", 90e-6, false, true, 1e-6},
      {"slow proton, table path: not held to 1 nm", "proton", 90e-6, true, false, -90e-6},
      {"fast proton: no collisions", "proton", 501.0 * protonA, false, false, largest},
      {"proton below the freeze energy", "proton", 400.0 * protonA, false, false, -400.0 * protonA},
      {"gamma takes the freeze energy", "gamma", 10e-6, false, false, -1.007 * 500.0},
      {"gamma above the largest energy", "gamma", 1.008 * 500.0, false, false, largest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defaultNielModel = c.nielModel;
    Steps s(Particle(c.particle), c.energy, si);
    G4ForceCondition condition = InActivated;
    const double path = process->GetMeanFreePath(*s.track, 0.0, &condition);
    if (std::string(c.particle) == "e-") {
      // The electron branch returns without touching the condition, so the initial value has to
      // survive.
      EXPECT_EQ(condition, InActivated);  // left alone
    } else {
      EXPECT_EQ(condition, c.forced ? Forced : NotForced);
    }
    if (c.path < 0.0) {
      const c2_ptr table = process->GetCrossSectionHandler(1)->GetMeanFreePath(si->GetIndex());
      // The table is asked within its own range only: an energy beyond either end takes the value
      // at that end. The gamma shares the charge-1 table with the proton.
      EXPECT_DOUBLE_EQ(path, table(std::clamp(-c.path, table->xmin(), table->xmax())));
    } else {
      EXPECT_DOUBLE_EQ(path, c.path);
    }
  }
}

TEST(ScreenedNuclearRecoil, MeanFreePathIsOneOverTheSummedCrossSections) {
  Setting setting;
  defaultNielModel = false;
  auto process = ListProcess();
  G4Material* silica = Shared().silica.get();
  Steps s(Particle("alpha"), 2.0, silica);
  const double path = Direct(*process, *s.track);
  const G4ScreenedCoulombCrossSection* handler = process->GetCrossSectionHandler(2);
  ASSERT_NE(handler, nullptr);
  // The densities follow the order in which the elements were added, so n[0] belongs to silicon
  // and n[1] to oxygen. Swapping them would give a plausible but wrong path.
  const double* n = silica->GetVecNbOfAtomsPerVolume();
  const double expected =
      1.0 / (handler->GetCrossSection(14)(2.0) * n[0] + handler->GetCrossSection(8)(2.0) * n[1]);
  // The path comes from its own interpolated table, not from this sum, so the two agree only to
  // the interpolation error.
  EXPECT_NEAR(path / expected, 1.0, 1e-3);
  EXPECT_GT(path, 0.0);

  // A material made after the tables were built is tabulated when first met.
  G4Element germanium("RecoilGe", "Ge", 32.0, 72.63 * g / mole);
  // The alpha tables already exist at this point. The handler fetched earlier is still the one in
  // use and gains element 32 during the next path call.
  G4Material ge("RecoilGermanium", 5.323 * g / cm3, 1);
  ge.AddElement(&germanium, 1);
  Steps t(Particle("alpha"), 2.0, &ge);
  const double gePath = Direct(*process, *t.track);
  // For one element, path x cross section x atom density must be 1.
  EXPECT_NEAR(gePath * handler->GetCrossSection(32)(2.0) * ge.GetTotNbOfAtomsPerVolume(), 1.0,
              1e-3);
}

TEST(ScreenedNuclearRecoil, NielTablePathDeposits) {
  Setting setting;
  auto process = ListProcess();
  G4Material* si = Shared().si.get();
  const NielTable& neutron = G4ScreenedNuclearRecoil::neutronNielTable;
  struct Case {
    const char* what;
    const char* particle;
    bool nielModel;
    double energy, length, perCm;  // perCm: NIEL [keV cm2/g] expected
  };
  // The neutron energy sits exactly on a table row, so no interpolation enters, and the neutron
  // uses its table even with the collision model chosen. The proton's 20 GeV gets the same value
  // as the row at 9.97 GeV: energies above the table are held at its end.
  const Case cases[] = {
      {"neutron, screened model chosen", "neutron", false, 4.648929, 1.0 * cm, 4.056820928},
      {"neutron, zero step", "neutron", true, 4.648929, 0.0, 0.0},
      {"proton, default model", "proton", true, 20000.0, 2.0 * cm, 1.827303814},
      {"alpha has no table", "alpha", true, 10.0, 1.0 * cm, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defaultNielModel = c.nielModel;
    Steps s(Particle(c.particle), c.energy, si, c.length);
    const auto* change = static_cast<G4ParticleChange*>(process->PostStepDoIt(*s.track, s.step));
    // keV cm2/g times g/cm3 times cm gives keV, and the 1000 turns it into MeV: 4.0568 x 2.33 x 1
    // / 1000 = 0.00945 MeV for the first case.
    const double expected = c.perCm * 2.33 * (c.length / cm) / 1000.0;
    // The 1 in the tolerance keeps it above zero for the cases that expect no deposit.
    EXPECT_NEAR(change->GetLocalEnergyDeposit(), expected, 1e-12 * (1 + expected));
    EXPECT_EQ(change->GetNonIonizingEnergyDeposit(), change->GetLocalEnergyDeposit());
    // This path only scores: the projectile keeps its energy and direction although a deposit is
    // reported.
    EXPECT_EQ(change->GetEnergy(), c.energy);
    EXPECT_EQ(*change->GetMomentumDirection(), G4ThreeVector(0, 0, 1));
    EXPECT_EQ(change->GetNumberOfSecondaries(), 0);
  }
  EXPECT_EQ(neutron.front().x, 9.94372e-05);
}

TEST(ScreenedNuclearRecoil, TargetsFollowAtomsAndNaturalAbundance) {
  Setting setting;
  auto process = ListProcess();
  defaultNielModel = false;
  // Build the charge-2 tables for every material.
  Steps warm(Particle("alpha"), 1.0, Shared().si.get());
  // The returned path is ignored; without this call there would be no charge-2 handler to fetch on
  // the next line.
  Direct(*process, *warm.track);
  G4ScreenedCoulombCrossSection& handler = *process->GetCrossSectionHandler(2);
  struct Case {
    const char* what;
    G4Material* material;
    std::vector<double> draws;
    int z, a;
    int used;  // random numbers drawn
  };
  Materials& m = Shared();
  // Silicon's limits are the running sums of the abundances, about 0.922 and 0.969, so 0.95
  // selects Si29 and 0.99 Si30. A single-element material spends no draw on the element. In silica
  // 0.3 is below 1/3 and means silicon, 0.5 means oxygen, and a second draw goes to the isotope
  // even for oxygen. Plutonium needs no draw at all.
  const Case cases[] = {
      {"silicon: Si28", m.si.get(), {0.5, 0.7}, 14, 28, 1},
      {"silicon: Si29", m.si.get(), {0.95, 0.7}, 14, 29, 1},
      {"silicon: Si30", m.si.get(), {0.99, 0.7}, 14, 30, 1},
      {"silica: one atom in three is silicon", m.silica.get(), {0.3, 0.5, 0.7}, 14, 28, 2},
      {"silica: oxygen, without isotopes", m.silica.get(), {0.5, 0.5, 0.7}, 8, 16, 2},
      {"technetium: no stable isotope", m.tc.get(), {0.5, 0.7}, 43, 98, 1},
      {"plutonium: beyond the stable table", m.pu.get(), {0.7}, 94, 244, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRandom random(c.draws);
    const G4MaterialCutsCouple couple(c.material);
    const G4ParticleDefinition* target = handler.SelectTarget(&couple);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetAtomicNumber(), c.z);
    EXPECT_EQ(target->GetAtomicMass(), c.a);
    // The next number of the script shows how many were taken: one draw too many or too few would
    // return a different value or the wrong place in the list.
    EXPECT_EQ(G4UniformRand(), c.draws[c.used]);
  }
}

TEST(ScreenedNuclearRecoil, CollisionsConserveEnergy) {
  Setting setting;
  defaultNielModel = false;
  G4Material* si = Shared().si.get();
  // A fixed seed makes the collisions, and so the counts at the end, the same in each execution of
  // this test on its own.
  CLHEP::HepRandom::getTheEngine()->setSeed(2718, 0);
  struct Case {
    const char* particle;
    double energy;
    bool recoils;
  };
  const Case cases[] = {{"proton", 0.05, true}, {"alpha", 2.0, true}, {"alpha", 0.02, false}};
  int collisions = 0, secondaries = 0;
  for (const Case& c : cases) {
    auto process = ListProcess(c.recoils);
    for (int i = 0; i < 300; ++i) {
      Steps s(Particle(c.particle), c.energy, si);
      G4ForceCondition condition;
      // The negative previous step tells the toolkit to start a new count of interaction lengths.
      // The call also sets the current interaction length, from which the collision takes its
      // range of impact parameters.
      process->PostStepGetPhysicalInteractionLength(*s.track, -1.0, &condition);
      const auto* change = static_cast<G4ParticleChange*>(process->PostStepDoIt(*s.track, s.step));
      // What remains with the projectile, what is deposited locally and what the secondaries carry
      // must add up to the energy brought in. The nonionizing part is contained in the local
      // deposit and must not be added again.
      double total = change->GetEnergy() + change->GetLocalEnergyDeposit();
      for (int k = 0; k < change->GetNumberOfSecondaries(); ++k) {
        total += change->GetSecondary(k)->GetKineticEnergy();
        ++secondaries;
      }
      EXPECT_NEAR(total, c.energy, 1e-12 * c.energy) << c.particle << " " << i;
      EXPECT_LE(change->GetNonIonizingEnergyDeposit(), change->GetLocalEnergyDeposit() + 1e-18);
      if (!c.recoils) {
        EXPECT_EQ(change->GetNumberOfSecondaries(), 0);
      }
      // The flag counts as 0 or 1. The totals after the loops show that collisions really took
      // place, since a process that did nothing would also conserve energy.
      collisions += process->validCollision;
      if (process->validCollision) {
        // The projectile came in along (0, 0, 1), so any change of direction brings z below 1.
        EXPECT_LT(change->GetMomentumDirection()->z(), 1.0);  // deflected
      }
    }
  }
  EXPECT_GT(collisions, 100);
  EXPECT_GT(secondaries, 0);
}

TEST(ScreenedNuclearRecoil, SlowAndNearlyHeadOnProjectilesStop) {
  Setting setting;
  defaultNielModel = false;
  auto process = ListProcess();
  G4Material* si = Shared().si.get();
  // 90 eV proton: stopped, its energy split by the partition.
  {
    Steps s(Particle("proton"), 90e-6, si);
    // No path is asked for first: at 90 eV the proton is stopped without a collision, so no
    // interaction length is needed.
    const auto* change = static_cast<G4ParticleChange*>(process->PostStepDoIt(*s.track, s.step));
    const G4LindhardRobinsonPartition partition;
    // The fraction of the 90 eV that goes into displacements. The whole energy is deposited
    // locally, and only this part of it counts as nonionizing.
    const double f = partition.NielFraction(1, Particle("proton")->GetPDGMass() / amu, si, 90e-6);
    EXPECT_EQ(change->GetEnergy(), 0.0);
    EXPECT_NEAR(change->GetLocalEnergyDeposit(), 90e-6, 1e-18);
    EXPECT_NEAR(change->GetNonIonizingEnergyDeposit(), f * 90e-6, 1e-18);
    EXPECT_FALSE(process->validCollision);
  }
  // A 3 keV Si28 ion striking a silicon nucleus almost head-on gives it nearly all its energy:
  // the ion stops with what is left, the struck nucleus recoils straight ahead.
  const G4ParticleDefinition* ion = G4IonTable::GetIonTable()->GetIon(14, 28, 0.0);
  Steps s(ion, 3e-3, si);
  G4ForceCondition condition;
  CLHEP::HepRandom::getTheEngine()->setSeed(99, 0);
  // Has to come before the script is installed: it sets the interaction length read below, and
  // starting a new count of interaction lengths draws a random number, which would use up the
  // scripted impact parameter.
  process->PostStepGetPhysicalInteractionLength(*s.track, -1.0, &condition);
  const double n = si->GetTotNbOfAtomsPerVolume();
  // With the cross section 1 / (n x path) taken as a disc pi b^2, this is the square of its
  // radius.
  const double bmax2 = 1.0 / (3.141592653589793 * n * process->GetCurrentInteractionLength());
  // Half the mean distance between atoms. Whether it exceeds the disc's radius decides which end
  // of the draw means a small impact parameter: close to 1 if it does, close to 0 if not.
  const double spacing = 0.5 * std::pow(n, -1.0 / 3.0);
  // The impact parameter's draw, chosen for a tiny b; then Si28 and an azimuth.
  ScriptedRandom random({spacing * spacing > bmax2 ? 1.0 - 1e-15 : 1e-12, 0.5, 0.25});
  const auto* change = static_cast<G4ParticleChange*>(process->PostStepDoIt(*s.track, s.step));
  ASSERT_TRUE(process->validCollision);
  EXPECT_EQ(change->GetEnergy(), 0.0);
  ASSERT_EQ(change->GetNumberOfSecondaries(), 1);
  const G4Track* recoil = change->GetSecondary(0);
  // More than 2.97 keV goes to the struck nucleus, so less than 30 eV is left to the ion, too
  // little for it to go on.
  EXPECT_GT(recoil->GetKineticEnergy(), 0.99 * 3e-3);
  EXPECT_GT(recoil->GetMomentumDirection().z(), 0.999);
  EXPECT_NEAR(recoil->GetKineticEnergy() + change->GetLocalEnergyDeposit(), 3e-3, 1e-15);
}

TEST(ScreenedNuclearRecoil, NuclearContactDistance) {
  auto process = ListProcess();
  // 1.1 fm per cube root of each mass number plus 1.4 fm.
  const double contact = ((std::cbrt(28.0) + 1.0) * 1.1 + 1.4) * 1e-12;
  EXPECT_TRUE(process->IsNuclearCollision(28.0, 1.0, 0.999 * contact));
  EXPECT_FALSE(process->IsNuclearCollision(28.0, 1.0, 1.001 * contact));
}

// Records exceptions instead of ending the program.
struct ExceptionLog : G4VExceptionHandler {
  // Constructing a handler is enough to register it with the toolkit, so a test only has to
  // declare a log before the call expected to report.
  std::vector<std::string> entries;
  G4bool Notify(const char* origin, const char* code, G4ExceptionSeverity,
                const char* description) override {
    entries.push_back(std::string(origin) + " " + code + " " + description);
    // False tells the toolkit not to abort, so the code that reported carries on and the test can
    // look at what it did next.
    return false;
  }
};

TEST(ScreenedNuclearRecoil, CrossSectionLoading) {
  // Loading walks the table of materials, so they must exist even though no material is named in
  // this test.
  Shared();
  const auto lines = [](const std::string& text, const std::string& start) {
    int count = 0;
    std::istringstream in(text);
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test; the result adds 0 or 1.
    for (std::string line; std::getline(in, line);) count += line.rfind(start, 0) == 0;
    return count;
  };
  {
    // Silicon is in two materials and is tabulated once; z1 = 117 takes 2.5 z1 amu.
    G4NativeScreenedCoulombCrossSection handler;
    std::ostringstream out;
    std::streambuf* saved = G4cout.rdbuf(out.rdbuf());
    // A mass of 0 leaves the choice to the handler: 2.5 x 117 = 292.5. Verbosity is left at its
    // default here because the printed lines are what is counted.
    handler.LoadData("zbl", 117, 0.0, 1e-5);
    G4cout.rdbuf(saved);
    EXPECT_EQ(lines(out.str(), "Native Screening: zbl 117 292.5 14 "), 1);
    EXPECT_EQ(handler.GetScreening(14).m1, 292.5);
    EXPECT_EQ(handler.GetScreening(14).emin, 1e-5);
  }
  {
    G4NativeScreenedCoulombCrossSection handler;
    handler.SetVerbosity(0);
    handler.LoadData("ljzbl", 2, 0.0, 1e-5);
    const ScreeningFunction zbl = ScreeningFunctionZ023(2, 8, 200, 5e-6);
    const ScreeningFunction lj = ScreeningFunctionZ23(2, 8, 200, 5e-6);
    // The joined screening uses the mean of the two screening lengths. Both references are built
    // with the same charges, point count and range, so the values can be compared directly.
    EXPECT_DOUBLE_EQ(handler.GetScreening(8).au, 0.5 * (zbl.au + lj.au));
    // A clone takes over the verbosity but none of the tables: the cross section is an invalid
    // handle, and evaluating its empty screening function throws. It has to load its own data
    // before use.
    const auto clone = handler.Clone();
    EXPECT_FALSE(clone->GetCrossSection(8).valid());
    EXPECT_EQ(clone->GetVerbosity(), 0);
    EXPECT_THROW(clone->GetScreening(8).screening(1e-8), c2_exception);
  }
  {
    ExceptionLog log;
    G4NativeScreenedCoulombCrossSection handler;
    handler.LoadData("tf", 1, 0.0, 1e-5);
    // Checked with ASSERT because the next line indexes the list.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0],
              "G4NativeScreenedCoulombCrossSection::LoadData em0003 No such screening key <tf>");
  }
}

TEST(ScreenedNuclearRecoil, PartitionUsesTheMostNumerousAtomsAndReportsOddNumbersOnce) {
  const G4LindhardRobinsonPartition partition;
  // Molar masses come back from toolkit units (silicon here from its isotopes: 28.08553).
  const auto ExpectClose = [](double a, double b) { EXPECT_NEAR(a / b, 1.0, 1e-5); };
  const LindhardPowers z23 = LindhardTwoThirdsPowers();
  // Silica has two oxygen atoms to each silicon atom: the partition takes oxygen.
  ExpectClose(partition.NielFraction(14, 28.0, Shared().silica.get(), 0.01),
              LindhardRobinsonFraction(z23, 14, 28.0, 8, 15.9994, 0.01));
  ExpectClose(partition.NielFraction(14, 28.0, Shared().si.get(), 0.01),
              LindhardRobinsonFraction(z23, 14, 28.0, 14, 28.0855, 0.01));
  // Declared after the ordinary calls, so it holds only what the out-of-range charge numbers
  // report.
  ExceptionLog log;
  // A charge number of 0 is raised to 1, so the result must match that of a hydrogen projectile
  // with the same mass.
  const double clamped = partition.NielFraction(0, 1.0, Shared().si.get(), 0.01);
  ExpectClose(clamped, LindhardRobinsonFraction(z23, 1, 1.0, 14, 28.0855, 0.01));
  partition.NielFraction(0, 1.0, Shared().si.get(), 0.01);
  // Also out of range, but the report has already been made: three odd calls leave one entry, and
  // it names the first number.
  partition.NielFraction(130, 300.0, Shared().si.get(), 0.01);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_NE(log.entries[0].find("charge number 0"), std::string::npos);
}

TEST(ScreenedNuclearRecoil, NielTablePathOnReplayedSteps) {
  Setting setting;
  // The proton uses its NIEL table only with this model; otherwise its step would be treated as a
  // possible collision.
  defaultNielModel = true;
  auto process = ListProcess();
  G4Material* si = Shared().si.get();
  // A neutron and a proton crossing silicon; each step ends with the process's action.
  std::istringstream events(
      "event 0\n"
      "step 1 neutron 0  0 0 0  0 0 20   4.6 0 0 RecoilSilicon\n"
      "step 1 neutron 0  0 0 20  0 30 60  4.0 0 0 RecoilSilicon\n"
      "step 2 proton 1  0 0 0  0 3 4   9.0 0.5 0.01 RecoilSilicon\n");
  G4ReplayFile file;
  // An empty string means that the events were read without an error.
  ASSERT_EQ(ReadReplayEvents(events, "events.dat", file), "");
  // NIEL [keV cm2/g] read off the tables' rows at each step's energy.
  const NielRow n0{9.94372e-05, 0.04334926}, n1{0.004648929, 4.056820928};
  const NielRow p0{0.000999601, 57.80210408}, p1{9.970871016, 1.827303814};
  const auto between = [](double x, NielRow a, NielRow b) {
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  };
  // The step lengths are 2, 5 and 0.5 cm; the second comes from sqrt(30^2 + 40^2) = 50 mm. For the
  // first, 4.6e-3 lies 98.9 % of the way between the rows and gives 4.0137, so the deposit is
  // 4.0137 x 2.33 x 2 / 1000 = 0.0187 MeV.
  const std::vector<double> expected = {
      between(4.6e-3, n0, n1) * 2.33 * 2.0 / 1000.0,
      between(4.0e-3, n0, n1) * 2.33 * 5.0 / 1000.0,
      between(9.0e-3, p0, p1) * 2.33 * 0.5 / 1000.0,
  };
  std::size_t k = 0;
  for (const G4ReplayTrack& replayed : file.events.at(0).tracks) {
    for (const G4ReplayStep& r : replayed.steps) {
      const G4ThreeVector pre(r.pre[0], r.pre[1], r.pre[2]), post(r.post[0], r.post[1], r.post[2]);
      // The step length is the straight distance between the two recorded points, and the energy
      // is the recorded one: nothing is carried over from one step to the next.
      Steps s(Particle(replayed.particle), r.kineticEnergy, G4Material::GetMaterial(r.material),
              (post - pre).mag());
      G4ForceCondition condition;
      const double distance =
          process->PostStepGetPhysicalInteractionLength(*s.track, -1.0, &condition);
      EXPECT_EQ(condition, NotForced);
      EXPECT_GT(distance, 0.0);
      const auto* change = static_cast<G4ParticleChange*>(process->PostStepDoIt(*s.track, s.step));
      // Guards the index into the expected values, while the count after the loops catches steps
      // that were never replayed.
      ASSERT_LT(k, expected.size());
      EXPECT_NEAR(change->GetNonIonizingEnergyDeposit(), expected[k], 1e-12 * expected[k]);
      EXPECT_EQ(change->GetEnergy(), r.kineticEnergy);
      ++k;
    }
  }
  EXPECT_EQ(k, expected.size());
  // The name in the event text leads to the shared silicon itself, so the density used in the
  // expected values is that of the material crossed.
  EXPECT_EQ(G4Material::GetMaterial("RecoilSilicon"), si);
}

}  // namespace
