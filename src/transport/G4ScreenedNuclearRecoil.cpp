/*
 * Implements a discrete process that deposits non-ionising energy along one of two paths.
 * Particles on the table path get a deposit proportional to step length, looked up by name and
 * energy. The others undergo screened nuclear collisions: GetMeanFreePath sets the step from
 * tables made on demand per projectile charge, and PostStepDoIt draws an impact parameter, selects
 * a target, runs the collision stages and proposes the summed deposits. The stages read and write
 * per-interaction members of this object, so PostStepDoIt resets them all before the stages run.
 */
#include "transport/G4ScreenedNuclearRecoil.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "G4Material.hh"
#include "G4MaterialCutsCouple.hh"
#include "G4ParticleDefinition.hh"
#include "G4PhysicalConstants.hh"
#include "G4Proton.hh"
#include "G4Step.hh"
#include "G4Track.hh"
#include "Randomize.hh"
#include "core/TransportSettings.h"

// The flag and tables are static, shared by all instances and filled by the first one constructed.
bool G4ScreenedNuclearRecoil::nielTablesBuilt = false;
NielTable G4ScreenedNuclearRecoil::electronNielTable;
NielTable G4ScreenedNuclearRecoil::pionNielTable;
NielTable G4ScreenedNuclearRecoil::protonNielTable;
NielTable G4ScreenedNuclearRecoil::muonNielTable;
NielTable G4ScreenedNuclearRecoil::photonNielTable;
NielTable G4ScreenedNuclearRecoil::neutronNielTable;

namespace {
G4int ChargeNumber(const G4ParticleDefinition& particle) {
  // Rounds positive charges to the nearest integer. Truncation is toward zero, so a charge of -1
  // becomes -0.5 and then 0, which is why callers substitute charge 1.
  return static_cast<G4int>(particle.GetPDGCharge() / eplus + 0.5);
}
G4double MassNumber(const G4ParticleDefinition& particle) {
  // A mass in atomic mass units, not a nucleon count: a proton gives about 1.007.
  return particle.GetPDGMass() / amuEnergy;
}
const G4Material* TrackMaterial(const G4Track& track) {
  if (track.GetMaterial()) return track.GetMaterial();
  const G4MaterialCutsCouple* couple = track.GetMaterialCutsCouple();
  return couple ? couple->GetMaterial() : nullptr;
}
}  // namespace

G4ScreenedNuclearRecoil::G4ScreenedNuclearRecoil(const G4String& processName,
                                                 const G4String& screeningKey, G4bool makeRecoils,
                                                 G4double recoilThreshold, G4double tableCutoff)
    : G4VDiscreteProcess(processName, fElectromagnetic),
      screeningKey(screeningKey),
      makeRecoils(makeRecoils),
      recoilThreshold(recoilThreshold),
      tableCutoff(tableCutoff) {
  if (!nielTablesBuilt) BuildNielTables();
  // Both limits are per mass unit and are multiplied by the projectile's mass number where they
  // are used.
  maxEnergyPerAmu = 50000.0 * MeV;
  mfpFreezeEnergy = 500.0 * MeV;
  // Order matters: the kinematics stage writes the recoil angle and energy that the scatter stage
  // reads.
  collisionStages.push_back(std::make_unique<G4ScreenedCoulombClassicalKinematics>());
  collisionStages.push_back(std::make_unique<G4SingleScatter>());
  SetProcessSubType(1);
}

G4ScreenedNuclearRecoil::~G4ScreenedNuclearRecoil() = default;

void G4ScreenedNuclearRecoil::BuildNielTables() {
  std::istringstream in(BuiltInNielTableText());
  std::string error;
  const std::optional<NielTableSet> set = ParseNielTables(in, builtInNielTableName, error);
  if (!set) {
    G4Exception("G4ScreenedNuclearRecoil::BuildNielTables", "em_niel02", FatalException,
                error.c_str());
    return;
  }
  electronNielTable = (*set)[NielParticle::electron];
  pionNielTable = (*set)[NielParticle::pion];
  protonNielTable = (*set)[NielParticle::proton];
  muonNielTable = (*set)[NielParticle::muon];
  photonNielTable = (*set)[NielParticle::photon];
  neutronNielTable = (*set)[NielParticle::neutron];
  // Set last, so a failed parse leaves the tables marked as not built.
  nielTablesBuilt = true;
}

G4double G4ScreenedNuclearRecoil::TableLookup(const NielTable& table, G4double x) {
  return NielTableLookup(table, x);
}

G4double G4ScreenedNuclearRecoil::ParticleTableValue(const G4Track& track) {
  const G4String& name = track.GetDefinition()->GetParticleName();
  const NielTable* table = nullptr;
  if (name == "proton") {
    table = &protonNielTable;
  } else if (name == "neutron") {
    table = &neutronNielTable;
  } else if (name == "e-") {
    table = &electronNielTable;
  } else if (name == "photon" || name == "gamma") {
    table = &photonNielTable;
  } else if (name == "muon") {
    table = &muonNielTable;
  } else if (name == "pion") {
    table = &pionNielTable;
  }
  // The tables are entered with energy in GeV; a name without a table yields 0 and so no deposit.
  return table ? TableLookup(*table, track.GetKineticEnergy() / GeV) : 0.0;
}

// Asked by both GetMeanFreePath and PostStepDoIt, so that the step length and the action taken
// follow the same path. With defaultNielModel set, every particle takes the table path.
bool G4ScreenedNuclearRecoil::TakesNielTablePath(const G4ParticleDefinition& particle) const {
  const G4String& name = particle.GetParticleName();
  return name == "e-" || name == "gamma" || name == "neutron" || defaultNielModel;
}

G4bool G4ScreenedNuclearRecoil::IsApplicable(const G4ParticleDefinition& particle) {
  const G4String& name = particle.GetParticleName();
  const G4String& type = particle.GetParticleType();
  return name == "e-" || name == "neutron" || name == "photon" || name == "gamma" ||
         name == "muon" || name == "pion" || type == "proton" || type == "nucleus" ||
         type == "static_nucleus" || &particle == G4Proton::Proton();
}

// Prints a summary for a few particles and builds nothing; the cross sections are made when
// Handler first needs them.
void G4ScreenedNuclearRecoil::BuildPhysicsTable(const G4ParticleDefinition& particle) {
  const G4String& name = particle.GetParticleName();
  if (name == "GenericIon" || name == "proton" || name == "deuteron" || name == "triton" ||
      name == "alpha" || name == "He3") {
    G4cout << G4endl << GetProcessName() << ":   for  " << name
           << "    SubType= " << GetProcessSubType() << "    maxEnergy(MeV)= " << maxEnergyPerAmu
           << G4endl;
  }
}

// Looks up without creating, unlike Handler, so null means that no tables have been needed for
// this charge yet.
G4ScreenedCoulombCrossSection* G4ScreenedNuclearRecoil::GetCrossSectionHandler(G4int z1) const {
  const auto found = crossSectionHandlers.find(z1);
  return found == crossSectionHandlers.end() ? nullptr : found->second.get();
}

// Handlers are keyed by charge alone, so isotopes of one element share tables and a1 matters just
// for the call that creates them. LoadData must come first, because the mean free path step raises
// for an element without a cross section.
G4ScreenedCoulombCrossSection& G4ScreenedNuclearRecoil::Handler(G4int z1, G4double a1) {
  auto& handler = crossSectionHandlers[z1];
  if (!handler) {
    handler = NewCrossSection();
    handler->LoadData(screeningKey, z1, a1, tableCutoff);
    handler->BuildMeanFreePathTables();
  }
  return *handler;
}

G4double G4ScreenedNuclearRecoil::GetMeanFreePath(const G4Track& track, G4double,
                                                  G4ForceCondition* condition) {
  const G4ParticleDefinition& particle = *track.GetDefinition();
  const G4String& name = particle.GetParticleName();
  G4double energy = track.GetKineticEnergy();
  // The path grows with the square of the energy, so doubling the energy makes it four times as
  // long. No cross section tables are involved.
  if (name == "muon" || name == "e-") return energy * energy * 7.91174e14 * 1e-12;

  *condition = NotForced;
  G4int z1 = ChargeNumber(particle);
  G4double a1 = MassNumber(particle);
  // Neutral and negative particles have no tables of their own and borrow those of charge 1, with
  // a mass to match.
  if (particle.GetPDGCharge() <= 0.0 || name == "gamma") {
    z1 = 1;
    a1 = 1.007;
  }
  // A slow particle on the collision path steps 1 nm at a time so that its next step stops it.
  // One on the NIEL-table path would not stop, so it keeps its ordinary steps.
  const bool slow = energy < tableCutoff || (name != "gamma" && energy < a1 * recoilThreshold);
  if (slow && !TakesNielTablePath(particle)) {
    *condition = Forced;
    return 1.0 * nm;
  }
  constexpr G4double infinite = std::numeric_limits<G4double>::max();
  // With a1 = 4 the process is switched off above 200000 MeV.
  if (energy > a1 * maxEnergyPerAmu) return infinite;
  // Above this energy the path stays constant: with a1 = 4, anything over 2000 MeV is looked up at
  // 2000 MeV. A gamma is looked up at the freeze energy whatever its own.
  if (energy > a1 * mfpFreezeEnergy || name == "gamma") energy = a1 * mfpFreezeEnergy;

  const G4Material* material = TrackMaterial(track);
  if (!material || material->GetNumberOfElements() == 0) return infinite;
  G4ScreenedCoulombCrossSection& handler = Handler(z1, a1);
  c2_ptr path = handler.GetMeanFreePath(material->GetIndex());
  if (!path.valid()) {
    // A material made after the handler's tables: tabulate its elements and paths now.
    handler.LoadData(screeningKey, z1, a1, tableCutoff);
    handler.BuildMeanFreePathTables();
    path = handler.GetMeanFreePath(material->GetIndex());
  }
  // Clamping keeps the argument inside the tabulated range, so energies beyond either end use the
  // value at that end.
  return path(std::clamp(energy, path->xmin(), path->xmax()));
}

G4bool G4ScreenedNuclearRecoil::IsNuclearCollision(G4double a, G4double a1, G4double distance) {
  // The limit is a sum of nuclear radii plus a margin, and 1e-12 mm is one femtometre. For two
  // nuclei of mass 27 it is (3 + 3) * 1.1 + 1.4 = 8 fm, or 8e-12 mm.
  return distance < ((std::cbrt(a) + std::cbrt(a1)) * 1.1 + 1.4) * 1e-12;
}

std::unique_ptr<G4ScreenedCoulombCrossSection> G4ScreenedNuclearRecoil::NewCrossSection() {
  auto handler = std::make_unique<G4NativeScreenedCoulombCrossSection>();
  handler->SetVerbosity(verboseLevel);
  return handler;
}

// Adds to the running sums instead of proposing a deposit, since a stopped projectile and an
// unreleased recoil can both contribute in one collision. The two parts together equal the energy
// passed in.
void G4ScreenedNuclearRecoil::DepositEnergy(G4int z, G4double a, const G4Material* material,
                                            G4double energy) {
  const G4double fraction = nielPartition.NielFraction(z, a, material, energy);
  nielDeposit += fraction * energy;
  ionizingDeposit += (1.0 - fraction) * energy;
}

G4VParticleChange* G4ScreenedNuclearRecoil::PostStepDoIt(const G4Track& track, const G4Step& step) {
  aParticleChange.Initialize(track);
  const G4ParticleDefinition& particle = *track.GetDefinition();
  if (TakesNielTablePath(particle)) {
    const G4double value = ParticleTableValue(track);
    const G4double length = step.GetStepLength() / cm;
    // NIEL [keV cm2/g] x silicon's 2.33 g/cm3 x length [cm], in MeV.
    const G4double deposit = length > 0.0 ? value * 2.33 * length / 1000.0 : 0.0;
    aParticleChange.ProposeLocalEnergyDeposit(deposit);
    aParticleChange.ProposeNonIonizingEnergyDeposit(deposit);
    // The base class clears the remaining interaction lengths, so a new one is sampled for the
    // next step, and returns the particle change filled above.
    return G4VDiscreteProcess::PostStepDoIt(track, step);
  }

  validCollision = true;
  nielDeposit = 0.0;
  ionizingDeposit = 0.0;
  const G4int z1 = ChargeNumber(particle);
  const G4double a1 = MassNumber(particle);
  const G4double energy = track.GetKineticEnergy();
  const G4MaterialCutsCouple* couple = track.GetMaterialCutsCouple();
  const G4Material* material = couple ? couple->GetMaterial() : TrackMaterial(track);
  G4double b = 0.0;
  // Too slow to collide: the whole energy is deposited here, and clearing validCollision keeps the
  // stages from acting.
  if (energy < a1 * recoilThreshold) {
    DepositEnergy(z1, a1, material, energy);
    aParticleChange.ProposeEnergy(0.0);
    validCollision = false;
  } else {
    const G4double n = material ? material->GetTotNbOfAtomsPerVolume() : 0.0;
    const G4double path = currentInteractionLength;
    if (n > 0.0 && path > 0.0) {
      // Impact parameters uniform in area out to the one of the mean free path, or out to half
      // the distance between atoms where that is the smaller.
      const G4double bmax2 = 1.0 / (std::numbers::pi * n * path);
      const G4double s = 0.5 * std::pow(n, -1.0 / 3.0);
      // In the first case b * b is exponentially distributed with mean bmax2, so the test below
      // rejects a share 1/e, about 37 percent. In the second case b cannot exceed s, and s * s is
      // at most bmax2, so nothing is rejected.
      b = s * s > bmax2 ? std::sqrt(-std::log(G4UniformRand()) * bmax2)
                        : s * std::sqrt(G4UniformRand());
      if (b * b > bmax2) validCollision = false;
    } else {
      validCollision = false;  // nothing to collide with
    }
  }
  // These members are the stages' input and must be set before the loop below. Clearing the target
  // fields keeps a previous collision's nucleus from carrying over.
  projectileMass = a1;
  currentMaterial = material;
  recoilDefinition = nullptr;
  impactParameter = 0.0;
  recoilMass = 0.0;
  if (validCollision) {
    // Negative projectiles use the charge-1 tables their mean free path came from.
    currentCrossSection = &Handler(z1 >= 1 ? z1 : 1, a1);
    if (couple) {
      recoilDefinition = currentCrossSection->SelectTarget(couple);
    } else {
      // SelectTarget takes a couple but uses just its material, so a temporary one serves a track
      // that has none.
      const G4MaterialCutsCouple own(material);
      recoilDefinition = currentCrossSection->SelectTarget(&own);
    }
    if (recoilDefinition) {
      impactParameter = b;
      recoilMass = MassNumber(*recoilDefinition);
    } else {
      validCollision = false;
    }
  }
  // The stages are called even for an invalid collision and return at once, leaving the sums as
  // they are: zero, or the full energy of a stopped particle.
  for (const auto& stage : collisionStages) stage->ProcessCollision(*this, track, step);
  // The local deposit is the total, and the non-ionising deposit proposed next is a part of it,
  // not an addition.
  aParticleChange.ProposeLocalEnergyDeposit(nielDeposit + ionizingDeposit);
  aParticleChange.ProposeNonIonizingEnergyDeposit(nielDeposit);
  return G4VDiscreteProcess::PostStepDoIt(track, step);
}
