// Particles, ions and the track data of the stand-in.

#include <cmath>
#include <iomanip>
#include <sstream>

#include "G4DynamicParticle.hh"
#include "G4IonTable.hh"
#include "G4ParticleDefinition.hh"
#include "G4ParticleTable.hh"
#include "G4PhysicalConstants.hh"
#include "G4StandInParticles.hh"
#include "G4SystemOfUnits.hh"
#include "G4Track.hh"

// Every argument is stored as given, with mass and charge already in internal units; callers scale
// their numbers by MeV and eplus first. Atomic number and mass are not arguments, so GetIon and
// G4ConstructStandInParticles set them afterwards.
G4ParticleDefinition::G4ParticleDefinition(const G4String& name, G4double mass, G4double charge,
                                           const G4String& type, G4int encoding, G4bool shortLived)
    : particleName(name),
      pdgMass(mass),
      pdgCharge(charge),
      particleType(type),
      pdgEncoding(encoding),
      shortLived(shortLived) {}

G4ParticleTable::G4ParticleTable() : ionTable(std::make_unique<G4IonTable>()) {}
G4ParticleTable::~G4ParticleTable() = default;

// The instance is created on the first call and not destroyed at exit, so code that runs during
// static destruction can still look up particles.
G4ParticleTable* G4ParticleTable::GetParticleTable() {
  static G4ParticleTable* const instance = new G4ParticleTable();
  return instance;
}

G4ParticleDefinition* G4ParticleTable::FindParticle(const G4String& particleName) const {
  const auto found = byName.find(particleName);
  return found == byName.end() ? nullptr : found->second.get();
}

// Scans in insertion order and returns the first match. Code 0 is refused because geantino,
// chargedgeantino and GenericIon share it, so it identifies no single particle. Ions that differ
// just in excitation energy share a code too, and the one inserted first wins.
G4ParticleDefinition* G4ParticleTable::FindParticle(G4int pdgEncoding) const {
  if (pdgEncoding == 0) return nullptr;
  for (G4ParticleDefinition* particle : order) {
    if (particle->GetPDGEncoding() == pdgEncoding) return particle;
  }
  return nullptr;
}

G4ParticleDefinition* G4ParticleTable::GetParticle(G4int index) const {
  if (index < 0 || index >= entries()) return nullptr;
  return order[index];
}

// Takes ownership of the particle in every case. If the name is taken, the new definition is
// deleted on return and the result is null, so a caller must go on with the returned pointer and
// not with the one it passed in.
G4ParticleDefinition* G4ParticleTable::Insert(G4ParticleDefinition* particle) {
  std::unique_ptr<G4ParticleDefinition> owned(particle);
  if (byName.count(particle->GetParticleName()) != 0) {
    G4ExceptionDescription message;
    message << "a particle named " << particle->GetParticleName() << " exists already";
    G4Exception("G4ParticleTable::Insert", "StandInParticleExists", JustWarning, message);
    return nullptr;
  }
  order.push_back(particle);
  // byName owns the definitions while order holds plain pointers for indexed and ordered access.
  // The count check above guarantees a new key; without it emplace could drop the definition and
  // leave a dangling pointer in order.
  byName.emplace(particle->GetParticleName(), std::move(owned));
  return particle;
}

namespace {
// Element symbols by proton number.
constexpr const char* elementSymbols[] = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};
// Upper limit for Z in GetElementName and GetIon. It follows the table's length, 118 entries, so
// the two cannot drift apart.
constexpr int elementCount = static_cast<int>(std::size(elementSymbols));
}  // namespace

G4IonTable* G4IonTable::GetIonTable() { return G4ParticleTable::GetParticleTable()->GetIonTable(); }

// Symbols are stored from index 0, so Z = 26 reads entry 25, "Fe". A Z outside the table gives an
// empty name instead of reading past the array.
G4String G4IonTable::GetElementName(G4int Z) {
  return Z >= 1 && Z <= elementCount ? elementSymbols[Z - 1] : "";
}

// The excitation energy goes into the name in keV with three decimals: Z = 27, A = 60 and E =
// 0.05859 MeV give "Co60[58.590]", while an E of zero or less gives plain "Co60". GetIon uses this
// text as its lookup key.
G4String G4IonTable::GetIonName(G4int Z, G4int A, G4double E) {
  std::ostringstream name;
  name << GetElementName(Z) << A;
  if (E > 0.0) name << '[' << std::fixed << std::setprecision(3) << E / keV << ']';
  return name.str();
}

// Ions are made on demand: the first request for a name creates and inserts the definition, and
// later ones return the same pointer. An unknown Z, or fewer nucleons than protons, gives a
// warning and null. The last argument is ignored.
G4ParticleDefinition* G4IonTable::GetIon(G4int Z, G4int A, G4double E, G4int) {
  if (Z < 1 || Z > elementCount || A < Z) {
    G4ExceptionDescription message;
    message << "no ion with Z = " << Z << " and A = " << A;
    G4Exception("G4IonTable::GetIon", "StandInNoSuchIon", JustWarning, message);
    return nullptr;
  }
  G4ParticleTable* table = G4ParticleTable::GetParticleTable();
  const G4String name = GetIonName(Z, A, E);
  // Energies that round to the same three decimals in keV share one name, so the second request
  // gets the first one's definition, including its mass. "He3" also matches the entry from
  // G4ConstructStandInParticles when that has run, and then keeps that entry's mass.
  if (G4ParticleDefinition* known = table->FindParticle(name)) return known;
  // The mass is a nominal one, A atomic mass units plus the excitation energy, with no binding
  // correction for the nuclide. For Z = 6 and A = 12 the encoding is 1000000000 + 60000 + 120 =
  // 1000060120; its last digit stays 0 for excited states as well.
  auto* ion = new G4ParticleDefinition(name, A * amu_c2 + E, Z * eplus, "nucleus",
                                       1000000000 + Z * 10000 + A * 10, false);
  ion->SetAtomicNumber(Z);
  ion->SetAtomicMass(A);
  return table->Insert(ion);
}

// May be called repeatedly and in any order with ion creation, because names already in the table
// are skipped. G4Proton::Proton() relies on this when it fills the table on demand.
void G4ConstructStandInParticles() {
  struct Kind {
    const char* name;
    double mass;  // [MeV], CODATA 2018
    double charge;
    const char* type;
    int encoding;
    int z, a;
  };
  static constexpr Kind kinds[] = {
      {"geantino", 0.0, 0.0, "geantino", 0, 0, 0},
      {"chargedgeantino", 0.0, 1.0, "geantino", 0, 0, 0},
      {"gamma", 0.0, 0.0, "gamma", 22, 0, 0},
      {"e-", 0.51099895000, -1.0, "lepton", 11, 0, 0},
      {"e+", 0.51099895000, 1.0, "lepton", -11, 0, 0},
      {"mu-", 105.6583755, -1.0, "lepton", 13, 0, 0},
      {"mu+", 105.6583755, 1.0, "lepton", -13, 0, 0},
      {"pi+", 139.57039, 1.0, "meson", 211, 0, 0},
      {"pi-", 139.57039, -1.0, "meson", -211, 0, 0},
      {"proton", 938.27208816, 1.0, "baryon", 2212, 1, 1},
      {"anti_proton", 938.27208816, -1.0, "baryon", -2212, 0, 0},
      {"neutron", 939.56542052, 0.0, "baryon", 2112, 0, 1},
      {"deuteron", 1875.61294257, 1.0, "nucleus", 1000010020, 1, 2},
      {"triton", 2808.92113298, 1.0, "nucleus", 1000010030, 1, 3},
      {"He3", 2808.39160743, 2.0, "nucleus", 1000020030, 2, 3},
      {"alpha", 3727.3794066, 2.0, "nucleus", 1000020040, 2, 4},
      {"GenericIon", 931.49410242, 1.0, "nucleus", 0, 0, 0},
  };
  G4ParticleTable* table = G4ParticleTable::GetParticleTable();
  for (const Kind& k : kinds) {
    // Without this test a second call would build each particle again, only for Insert to warn
    // about the duplicate name and delete it.
    if (table->FindParticle(k.name)) continue;
    auto* particle =
        new G4ParticleDefinition(k.name, k.mass * MeV, k.charge * eplus, k.type, k.encoding, false);
    particle->SetAtomicNumber(k.z);
    particle->SetAtomicMass(k.a);
    table->Insert(particle);
  }
}

// Charge and mass start as the definition's values but belong to this particle, so the replay can
// change the charge from step to step without touching the shared definition. A null definition
// gives zero for both.
G4DynamicParticle::G4DynamicParticle(const G4ParticleDefinition* definition,
                                     const G4ThreeVector& momentumDirection, G4double kineticEnergy)
    : definition(definition),
      momentumDirection(momentumDirection),
      kineticEnergy(kineticEnergy),
      charge(definition ? definition->GetPDGCharge() : 0.0),
      mass(definition ? definition->GetPDGMass() : 0.0) {}

// The starting position and kinetic energy are also kept as vertex values at construction, so the
// particle must already carry its initial energy when the track is made.
G4Track::G4Track(G4DynamicParticle* particle, G4double time, const G4ThreeVector& position)
    : dynamicParticle(particle), globalTime(time), position(position), vertexPosition(position) {
  vertexKineticEnergy = particle ? particle->GetKineticEnergy() : 0.0;
}
