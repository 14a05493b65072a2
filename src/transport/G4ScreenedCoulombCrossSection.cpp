/*
 * Keeps, for one projectile charge, the tables that decide how often a collision happens and which
 * nucleus it strikes. LoadData fills a screening record and a cross section per target element,
 * and BuildMeanFreePathTables combines those cross sections with atom densities per material, so
 * it has to follow LoadData. SelectTarget needs neither table: it works from the material's
 * composition and caches the ions it finds. Both filling steps can be repeated when materials are
 * added later.
 */
#include "transport/G4ScreenedCoulombCrossSection.h"

#include <cmath>
#include <vector>

#include "G4Element.hh"
#include "G4IonTable.hh"
#include "G4Material.hh"
#include "G4MaterialCutsCouple.hh"
#include "G4StableIsotopes.hh"
#include "G4SystemOfUnits.hh"
#include "Randomize.hh"

const ScreeningRecord& G4ScreenedCoulombCrossSection::GetScreening(G4int z2) const {
  // A static record lets the method return a reference even when nothing is found.
  static const ScreeningRecord empty;
  const auto found = screeningRecords.find(z2);
  return found == screeningRecords.end() ? empty : found->second;
}

c2_ptr G4ScreenedCoulombCrossSection::GetMeanFreePath(std::size_t materialIndex) const {
  const auto found = mfpTables.find(materialIndex);
  return found == mfpTables.end() ? c2_ptr() : found->second;
}

c2_ptr G4ScreenedCoulombCrossSection::GetCrossSection(G4int z2) const {
  const auto found = crossSections.find(z2);
  return found == crossSections.end() ? c2_ptr() : found->second;
}

void G4ScreenedCoulombCrossSection::BuildMeanFreePathTables() {
  const G4MaterialTable* materials = G4Material::GetMaterialTable();
  // The position in the material table is the key, matching the material index that callers look
  // up. Every material is tabulated again on each call.
  for (std::size_t i = 0; i < materials->size(); ++i) {
    const G4Material* material = (*materials)[i];
    const std::size_t count = material->GetNumberOfElements();
    if (count == 0) continue;  // nothing to collide with
    std::vector<c2_ptr> sigma;
    std::vector<G4double> atoms(material->GetVecNbOfAtomsPerVolume(),
                                material->GetVecNbOfAtomsPerVolume() + count);
    for (std::size_t j = 0; j < count; ++j) {
      const G4int z = material->GetElement(static_cast<G4int>(j))->GetZasInt();
      sigma.push_back(GetCrossSection(z));
      sigma.back().get();  // raises for an element without a cross section
    }
    mfpTables[i] = TabulateMeanFreePath(sigma, atoms);
  }
}

const G4ParticleDefinition* G4ScreenedCoulombCrossSection::SelectTarget(
    const G4MaterialCutsCouple* couple) {
  const G4Material* material = couple->GetMaterial();
  const std::size_t count = material->GetNumberOfElements();
  if (count == 0) return nullptr;
  std::size_t chosen = 0;
  if (count > 1) {
    const G4double* atoms = material->GetVecNbOfAtomsPerVolume();
    // Picks a point on the cumulative atom density. With densities 1 and 2 and a draw of 0.5, r is
    // 1.5; the first sum, 1, falls short and the second, 3, selects the second element. A
    // single-element material skips this draw.
    const G4double r = G4UniformRand() * material->GetTotNbOfAtomsPerVolume();
    G4double sum = 0.0;
    // Fallback to the last element if rounding leaves the full sum just below r.
    chosen = count - 1;
    for (std::size_t j = 0; j < count; ++j) {
      sum += atoms[j];
      if (sum >= r) {
        chosen = j;
        break;
      }
    }
  }
  const G4Element* element = material->GetElement(static_cast<G4int>(chosen));
  const G4int z = element->GetZasInt();
  G4int a = 0;
  if (element->GetNumberOfIsotopes() == 0) {
    G4UniformRand();  // the draw an isotope choice would take, kept so the sequence is unchanged
  } else if (z > 92) {
    a = static_cast<G4int>(std::lround(element->GetN()));
  } else {
    // Abundances are in percent, hence the factor 100. With abundances 92, 5 and 3, x = 95 passes
    // over the first isotope and stops at the second, where the sum is 97. Since a is assigned
    // before the test, a sum that rounds to slightly under x leaves the last isotope chosen; with
    // no isotopes listed, a stays 0.
    const G4double x = 100.0 * G4UniformRand();
    static const G4StableIsotopes stable;
    const G4int first = stable.GetFirstIsotope(z);
    const G4int n = stable.GetNumberOfIsotopes(z);
    G4double sum = 0.0;
    for (G4int i = 0; i < n; ++i) {
      a = stable.GetIsotopeNucleonCount(first + i);
      sum += stable.GetAbundance(first + i);
      if (sum >= x) break;
    }
  }
  // No isotope known (an element made without isotopes, or one without stable isotopes): the
  // element's own mean nucleon number.
  if (a == 0) a = static_cast<G4int>(std::lround(element->GetN()));
  // For example, Z = 14 and A = 28 give 14028; keys stay distinct while A is below 1000.
  const G4int key = 1000 * z + a;
  const auto cached = ionCache.find(key);
  if (cached != ionCache.end()) return cached->second;
  const G4ParticleDefinition* ion = G4IonTable::GetIonTable()->GetIon(z, a, 0.0, 0);
  // A null result is not cached, so a later call asks the ion table again.
  if (ion) ionCache.emplace(key, ion);
  return ion;
}

G4NativeScreenedCoulombCrossSection::G4NativeScreenedCoulombCrossSection() {
  AddScreening("zbl", ScreeningFunctionZ023);
  AddScreening("lj", ScreeningFunctionZ23);
  AddScreening("mol", ScreeningFunctionMoliere);
  AddScreening("ljzbl", ConnectedScreeningFunction);
}

G4NativeScreenedCoulombCrossSection::G4NativeScreenedCoulombCrossSection(
    const G4NativeScreenedCoulombCrossSection& other)
    : G4ScreenedCoulombCrossSection(other), screeningBuilders(other.screeningBuilders) {}

std::unique_ptr<G4ScreenedCoulombCrossSection> G4NativeScreenedCoulombCrossSection::Clone() const {
  return std::make_unique<G4NativeScreenedCoulombCrossSection>(*this);
}

void G4NativeScreenedCoulombCrossSection::LoadData(const G4String& screeningKey, G4int z1, G4double,
                                                   G4double recoilCutoff) {
  const G4double m1 = StandardProjectileMass(z1);
  for (const G4Material* material : *G4Material::GetMaterialTable()) {
    for (const G4Element* element : *material->GetElementVector()) {
      const G4int z2 = element->GetZasInt();
      const G4double m2 = element->GetA() / (g / mole);
      // Elements shared by several materials are tabulated once, and a repeated call adds just the
      // new ones. Entries already present keep the screening and cut-off they were made with.
      if (crossSections.count(z2) != 0) continue;
      // The key is looked up per untabulated element, so an unknown key goes unreported when there
      // is nothing left to tabulate.
      const auto builder = screeningBuilders.find(screeningKey);
      if (builder == screeningBuilders.end()) {
        G4ExceptionDescription message;
        message << "No such screening key <" << screeningKey << ">";
        G4Exception("G4NativeScreenedCoulombCrossSection::LoadData", "em0003", FatalException,
                    message);
        return;
      }
      const ScreeningFunction screening =
          builder->second(z1, z2, screenedTablePoints, screeningRadiusMax);
      ScreeningRecord record{static_cast<double>(z1),
                             static_cast<double>(z2),
                             m1,
                             m2,
                             screening.au,
                             recoilCutoff,
                             screening.phi};
      if (verbosity >= 1) {
        G4cout << "Native Screening: " << screeningKey << " " << z1 << " " << m1 << " " << z2 << " "
               << m2 << " " << recoilCutoff << G4endl;
      }
      c2_ptr sigma;
      try {
        sigma = TabulateScreenedCrossSection(record);
      } catch (const c2_exception&) {
        G4Exception("G4ScreenedNuclearRecoil::LoadData", "em0003", FatalException,
                    "failure in inverse solution to generate MFP tables");
        return;
      }
      // Both maps are written only after the tabulation succeeds, so the test on crossSections
      // above also vouches for the screening record.
      screeningRecords[z2] = record;
      crossSections[z2] = sigma;
    }
  }
}
