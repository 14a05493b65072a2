// The Geant4 stand-in's discrete process, particle change, elements, materials and natural
// isotopes, against numbers from outside the code: the atom density of silicon and of water, the
// natural composition of silicon and uranium, and the exponential law of free paths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "G4DynamicParticle.hh"
#include "G4Element.hh"
#include "G4Isotope.hh"
#include "G4Material.hh"
#include "G4ParticleTable.hh"
#include "G4Proton.hh"
#include "G4StableIsotopes.hh"
#include "G4StandInParticles.hh"
#include "G4Step.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"
#include "G4VDiscreteProcess.hh"
#include "Randomize.hh"

namespace {

// A process with a fixed mean free path that may force its action.
class FixedPathProcess : public G4VDiscreteProcess {
public:
  FixedPathProcess(double path, bool force)
      : G4VDiscreteProcess("fixed"), path(path), force(force) {}
  double lengthsLeft() const { return GetNumberOfInteractionLengthLeft(); }

protected:
  G4double GetMeanFreePath(const G4Track&, G4double, G4ForceCondition* condition) override {
    if (force) *condition = Forced;
    return path;
  }

private:
  double path;
  bool force;
};

std::unique_ptr<G4Track> ProtonTrack(double energy) {
  return std::make_unique<G4Track>(
      new G4DynamicParticle(G4Proton::Proton(), G4ThreeVector(0, 0, 1), energy), 0.0,
      G4ThreeVector(1, 2, 3));
}

TEST(Geant4ProcessStandIn, DiscreteProcessStepsFollowTheExponentialLawOfFreePaths) {
  CLHEP::HepRandom::getTheEngine()->setSeed(12345, 0);
  auto track = ProtonTrack(1.0);
  FixedPathProcess process(2.0 * mm, false);
  // Each interaction draws a fresh distance; their mean is the mean free path.
  const int samples = 20000;
  double sum = 0.0;
  G4ForceCondition condition = Forced;
  for (int i = 0; i < samples; ++i) {
    sum += process.PostStepGetPhysicalInteractionLength(*track, -1.0, &condition);
    EXPECT_EQ(condition, NotForced);
    G4Step step;
    process.PostStepDoIt(*track, step);
  }
  EXPECT_NEAR(sum / samples, 2.0, 0.05);

  // Between interactions the distance left shrinks by the steps taken.
  const double first = process.PostStepGetPhysicalInteractionLength(*track, -1.0, &condition);
  const double second =
      process.PostStepGetPhysicalInteractionLength(*track, 0.25 * first, &condition);
  EXPECT_NEAR(second, 0.75 * first, 1e-12 * first);
  EXPECT_EQ(process.GetCurrentInteractionLength(), 2.0);

  FixedPathProcess forced(std::numeric_limits<double>::max(), true);
  EXPECT_EQ(forced.PostStepGetPhysicalInteractionLength(*track, -1.0, &condition),
            std::numeric_limits<double>::max());
  EXPECT_EQ(condition, Forced);
}

TEST(Geant4ProcessStandIn, ParticleChangeStartsFromTheTrackAndOwnsItsSecondaries) {
  auto track = ProtonTrack(5.0);
  track->SetTrackID(7);
  G4ParticleChange change;
  change.ProposeEnergy(1.0);
  change.ProposeLocalEnergyDeposit(3.0);
  change.Initialize(*track);
  EXPECT_EQ(change.GetEnergy(), 5.0);
  EXPECT_EQ(change.GetLocalEnergyDeposit(), 0.0);
  EXPECT_EQ(*change.GetMomentumDirection(), G4ThreeVector(0, 0, 1));

  change.SetNumberOfSecondaries(1);
  change.AddSecondary(new G4DynamicParticle(G4Proton::Proton(), G4ThreeVector(1, 0, 0), 0.5));
  change.AddSecondary(new G4DynamicParticle(G4Proton::Proton(), G4ThreeVector(1, 0, 0), 0.5));
  ASSERT_EQ(change.GetNumberOfSecondaries(), 1);  // the second was not announced
  const G4Track* secondary = change.GetSecondary(0);
  EXPECT_EQ(secondary->GetPosition(), G4ThreeVector(1, 2, 3));
  EXPECT_EQ(secondary->GetParentID(), 7);
  EXPECT_EQ(secondary->GetKineticEnergy(), 0.5);
  change.Initialize(*track);
  EXPECT_EQ(change.GetNumberOfSecondaries(), 0);
}

TEST(Geant4ProcessStandIn, MaterialsCountTheirAtomsPerVolume) {
  // Silicon: 4.994e22 atoms per cm3. Water: two hydrogen atoms per oxygen, 11.19 % hydrogen by
  // mass, 3.343e22 molecules per cm3.
  G4Material silicon("StandInSilicon", 14.0, 28.0855 * g / mole, 2.33 * g / cm3);
  ASSERT_EQ(silicon.GetNumberOfElements(), 1u);
  EXPECT_NEAR(silicon.GetTotNbOfAtomsPerVolume() * cm3, 4.996e22, 0.003e22);
  EXPECT_EQ(silicon.GetElement(0)->GetZasInt(), 14);

  G4Element hydrogen("StandInH", "H", 1.0, 1.00794 * g / mole);
  G4Element oxygen("StandInO", "O", 8.0, 15.9994 * g / mole);
  G4Material water("StandInWater", 1.0 * g / cm3, 2);
  EXPECT_EQ(water.GetNumberOfElements(), 0u);  // not complete yet
  water.AddElement(&hydrogen, 2);
  water.AddElement(&oxygen, 1);
  ASSERT_EQ(water.GetNumberOfElements(), 2u);
  const double* n = water.GetVecNbOfAtomsPerVolume();
  EXPECT_NEAR(n[0] / n[1], 2.0, 1e-12);
  EXPECT_NEAR(n[1] * cm3, 3.343e22, 0.002e22);
  EXPECT_NEAR(water.GetFractionVector()[0], 0.1119, 0.0001);
  water.AddElement(&oxygen, 1);  // one too many: refused
  EXPECT_EQ(water.GetNumberOfElements(), 2u);

  G4Material byMass("StandInWaterByMass", 1.0 * g / cm3, 2);
  byMass.AddElement(&hydrogen, 0.111894);
  byMass.AddElement(&oxygen, 0.888106);
  EXPECT_NEAR(byMass.GetVecNbOfAtomsPerVolume()[0] / n[0], 1.0, 1e-4);
}

TEST(Geant4ProcessStandIn, ElementsFromIsotopesTakeTheMeanComposition) {
  G4Isotope si28("Si28", 14, 28, 27.9769265 * g / mole);
  G4Isotope si29("Si29", 14, 29, 28.9764947 * g / mole);
  G4Isotope si30("Si30", 14, 30, 29.9737702 * g / mole);
  G4Isotope c12("C12", 6, 12);
  G4Element silicon("StandInSi", "Si", 3);
  silicon.AddIsotope(&si28, 92.2297);
  silicon.AddIsotope(&c12, 1.0);  // another element's isotope: refused
  silicon.AddIsotope(&si29, 4.6832);
  silicon.AddIsotope(&si30, 3.0872);
  ASSERT_EQ(silicon.GetNumberOfIsotopes(), 3u);
  EXPECT_EQ(silicon.GetZasInt(), 14);
  EXPECT_NEAR(silicon.GetA() / (g / mole), 28.0855, 0.0003);  // the standard atomic weight
  EXPECT_NEAR(silicon.GetN(), 28.109, 0.001);
}

TEST(Geant4ProcessStandIn, StableIsotopesGiveTheNaturalComposition) {
  const G4StableIsotopes isotopes;
  struct Case {
    int z;
    std::map<int, double> abundance;  // nucleon count -> percent
  };
  const Case cases[] = {
      {1, {{1, 99.9885}, {2, 0.0115}}},
      {14, {{28, 92.2297}, {29, 4.6832}, {30, 3.0872}}},
      {92, {{234, 0.0054}, {235, 0.7204}, {238, 99.2742}}},
      {43, {}},  // technetium has no stable isotope
      {93, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    ASSERT_EQ(isotopes.GetNumberOfIsotopes(c.z), static_cast<int>(c.abundance.size()));
    const int first = isotopes.GetFirstIsotope(c.z);
    if (c.abundance.empty()) {
      EXPECT_EQ(first, -1);
      continue;
    }
    int i = first;
    for (const auto& [n, percent] : c.abundance) {
      EXPECT_EQ(isotopes.GetIsotopeNucleonCount(i), n);
      EXPECT_NEAR(isotopes.GetAbundance(i), percent, 1e-3);
      ++i;
    }
  }
  // Every element's abundances add up to 100 %.
  for (int z = 1; z <= 92; ++z) {
    const int first = isotopes.GetFirstIsotope(z);
    double sum = 0.0;
    for (int i = 0; i < isotopes.GetNumberOfIsotopes(z); ++i)
      sum += isotopes.GetAbundance(first + i);
    if (first >= 0) {
      EXPECT_NEAR(sum, 100.0, 0.01) << "Z = " << z;
    }
  }
  EXPECT_EQ(isotopes.GetName(14), "Si");
}

}  // namespace
