#pragma once
// Elastic collisions of a moving particle with screened target nuclei, the recoil nuclei they set
// in motion, and the non-ionising energy loss (NIEL) that goes with them. A particle takes one of
// two paths at an interaction point:
//   - the NIEL-table path ("e-", "gamma" and "neutron" always, every particle while
//     defaultNielModel is set): a deposit from the particle's NIEL table, proportional to the
//     step length; the particle itself is unchanged;
//   - the screened Coulomb collision path: an impact parameter and a target nucleus are drawn,
//     the classical collision is solved, the projectile is deflected and slowed, the struck
//     nucleus becomes a secondary or deposits its energy, and every deposit is split into
//     non-ionising and ionising parts.
// Energies in MeV, lengths in mm, masses as mass numbers (mass / 931.494028 MeV).

#include <map>
#include <memory>
#include <vector>

#include "G4ParticleChange.hh"
#include "G4SystemOfUnits.hh"
#include "G4VDiscreteProcess.hh"
#include "transport/G4LindhardRobinsonPartition.h"
#include "transport/G4ScreenedCoulombClassicalKinematics.h"
#include "transport/G4ScreenedCoulombCrossSection.h"
#include "transport/NielTables.h"

class G4Material;
class G4ParticleDefinition;

class G4ScreenedNuclearRecoil : public G4VDiscreteProcess {
public:
  // recoilThreshold [MeV per amu]: slower projectiles stop, slower recoils deposit in place;
  // tableCutoff [MeV]: the recoil cut-off energy of the cross sections, and below it a particle
  // on the collision path takes 1 nm steps.
  G4ScreenedNuclearRecoil(const G4String& processName = "ScreenedElastic",
                          const G4String& screeningKey = "zbl", G4bool makeRecoils = true,
                          G4double recoilThreshold = 100.0 * eV, G4double tableCutoff = 10.0 * eV);
  ~G4ScreenedNuclearRecoil() override;

  G4VParticleChange* PostStepDoIt(const G4Track& track, const G4Step& step) override;
  G4bool IsApplicable(const G4ParticleDefinition& particle) override;
  // Builds nothing; names the process for the ions it serves.
  void BuildPhysicsTable(const G4ParticleDefinition& particle) override;
  G4double GetMeanFreePath(const G4Track& track, G4double previousStepSize,
                           G4ForceCondition* condition) override;

  // Whether nuclei of mass numbers a and a1 touch at `distance` [mm]: 1.1 fm per cube root of the
  // mass number each, plus 1.4 fm.
  virtual G4bool IsNuclearCollision(G4double a, G4double a1, G4double distance);
  virtual std::unique_ptr<G4ScreenedCoulombCrossSection> NewCrossSection();

  // Adds `energy` deposited by a nucleus (z, a) in `material` to this interaction, split by the
  // Lindhard-Robinson partition.
  void DepositEnergy(G4int z, G4double a, const G4Material* material, G4double energy);

  // Above this energy per amu the mean free path is infinite.
  void SetMaxEnergyForScattering(G4double energyPerAmu) { maxEnergyPerAmu = energyPerAmu; }
  G4double GetMaxEnergyForScattering() const { return maxEnergyPerAmu; }
  G4ParticleChange& GetParticleChange() { return aParticleChange; }
  // The handler of a projectile charge number; null before its first mean-free-path request.
  G4ScreenedCoulombCrossSection* GetCrossSectionHandler(G4int z1) const;

  // The NIEL tables, filled once from the built-in data by the first process made.
  static void BuildNielTables();
  static G4double TableLookup(const NielTable& table, G4double x);
  // NIEL [keV cm2/g] of the track's particle at its kinetic energy; 0 for a particle without a
  // table.
  static G4double ParticleTableValue(const G4Track& track);

  static bool nielTablesBuilt;
  static NielTable electronNielTable, pionNielTable, protonNielTable, muonNielTable,
      photonNielTable, neutronNielTable;

  G4double mfpFreezeEnergy;  // [MeV per amu]: mean free paths above it are taken at it
  G4double maxEnergyPerAmu;  // [MeV per amu]
  const G4String screeningKey;
  const G4bool makeRecoils;
  const G4double recoilThreshold;  // [MeV per amu]
  const G4double tableCutoff;      // [MeV]

  // The present interaction, written by PostStepDoIt and the collision stages.
  G4double ionizingDeposit = 0.0;
  G4double nielDeposit = 0.0;
  G4bool validCollision = false;
  G4double impactParameter = 0.0;
  G4ScreenedCoulombCrossSection* currentCrossSection = nullptr;
  G4double projectileMass = 0.0;  // a1
  G4double recoilMass = 0.0;      // a2
  G4double sinRecoilAngle = 0.0, cosRecoilAngle = 1.0;
  G4double recoilEnergy = 0.0;
  const G4ParticleDefinition* recoilDefinition = nullptr;  // null: no recoil secondary
  const G4Material* currentMaterial = nullptr;

private:
  // The handler of charge number z1, made and tabulated at its first request; materials made
  // since are tabulated when first met.
  G4ScreenedCoulombCrossSection& Handler(G4int z1, G4double a1);
  bool TakesNielTablePath(const G4ParticleDefinition& particle) const;

  G4LindhardRobinsonPartition nielPartition;
  std::vector<std::unique_ptr<G4ScreenedCollisionStage>> collisionStages;
  std::map<G4int, std::unique_ptr<G4ScreenedCoulombCrossSection>> crossSectionHandlers;
};
