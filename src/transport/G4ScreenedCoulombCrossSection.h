#pragma once
// Screened Coulomb cross sections of one projectile charge number against every element of
// every material: the screening of each projectile-target pair, the cross section for giving the
// struck nucleus more than the cut-off energy, each material's mean free path, and the choice of
// the nucleus struck. Energies in MeV, lengths in mm.

#include <map>
#include <memory>

#include "globals.hh"
#include "transport/C2Function.h"
#include "transport/ScreenedCrossSectionTables.h"
#include "transport/ScreeningFunctions.h"

class G4MaterialCutsCouple;
class G4ParticleDefinition;

class G4ScreenedCoulombCrossSection {
public:
  G4ScreenedCoulombCrossSection() = default;
  // Copies the verbosity only; the tables start empty.
  G4ScreenedCoulombCrossSection(const G4ScreenedCoulombCrossSection& other)
      : verbosity(other.verbosity) {}
  G4ScreenedCoulombCrossSection& operator=(const G4ScreenedCoulombCrossSection&) = delete;
  virtual ~G4ScreenedCoulombCrossSection() = default;

  // Fills the screening records and cross sections of every element of every material not
  // tabulated yet, for projectile charge number z1 and recoil cut-off energy [MeV].
  virtual void LoadData(const G4String& screeningKey, G4int z1, G4double projectileMass,
                        G4double recoilCutoff) = 0;
  virtual std::unique_ptr<G4ScreenedCoulombCrossSection> Clone() const = 0;

  // A mean-free-path table for every material whose elements all have cross sections (replacing
  // any earlier one). Raises "c2_ptr accessed uninitialized" for an element without one.
  void BuildMeanFreePathTables();

  // The nucleus struck in the couple's material: an element by its share of the atoms, then an
  // isotope by natural abundance. Null when the material has no elements or the ion is unknown.
  const G4ParticleDefinition* SelectTarget(const G4MaterialCutsCouple* couple);

  // The record of target atomic number z2; an empty one (whose function raises "c2_ptr accessed
  // uninitialized" when used) for an element not tabulated.
  const ScreeningRecord& GetScreening(G4int z2) const;
  // The mean free path [mm] against energy [MeV] of a material; empty when it has none.
  c2_ptr GetMeanFreePath(std::size_t materialIndex) const;
  c2_ptr GetCrossSection(G4int z2) const;

  void SetVerbosity(G4int value) { verbosity = value; }
  G4int GetVerbosity() const { return verbosity; }

protected:
  std::map<G4int, ScreeningRecord> screeningRecords;
  std::map<G4int, const G4ParticleDefinition*> ionCache;  // by 1000 Z + A
  G4int verbosity = 1;
  std::map<G4int, c2_ptr> crossSections;    // sigma(E) [mm2] by z2
  std::map<std::size_t, c2_ptr> mfpTables;  // lambda(E) [mm] by material index
};

class G4NativeScreenedCoulombCrossSection : public G4ScreenedCoulombCrossSection {
public:
  // Registers "zbl", "lj", "mol" and "ljzbl".
  G4NativeScreenedCoulombCrossSection();
  // Copies the verbosity and the screening builders; the tables start empty.
  G4NativeScreenedCoulombCrossSection(const G4NativeScreenedCoulombCrossSection& other);

  // An unknown screening key, or a cut-off for which an impact parameter cannot be found, ends
  // the run (fatal G4Exception). The projectile mass is taken from the standard mass table.
  void LoadData(const G4String& screeningKey, G4int z1, G4double projectileMass,
                G4double recoilCutoff) override;
  std::unique_ptr<G4ScreenedCoulombCrossSection> Clone() const override;

  // Adds a screening under `key`, or replaces the one there.
  void AddScreening(const G4String& key, ScreeningBuilder builder) {
    screeningBuilders[key] = builder;
  }

private:
  std::map<G4String, ScreeningBuilder> screeningBuilders;
};
