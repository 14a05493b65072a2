// Isotopes, elements, materials and the table of naturally occurring isotopes of the stand-in.

#include <cmath>
#include <numeric>

#include "G4Element.hh"
#include "G4IonTable.hh"
#include "G4Isotope.hh"
#include "G4Material.hh"
#include "G4PhysicalConstants.hh"
#include "G4StableIsotopes.hh"
#include "G4SystemOfUnits.hh"

// Builds matter from the bottom up: isotopes go into elements, elements into materials, and a
// separate constant table answers questions about natural isotopes. Elements and materials enter a
// global table on construction and leave it on destruction, with their index kept equal to their
// position. Both are filled stepwise: the number of parts is announced first, and the derived
// values are computed when the last part arrives. An element therefore has to be finished before a
// material takes it in. An isotope given no positive molar mass gets its nucleon number in g/mole,
// so n = 12 becomes 12 g/mole.
G4Isotope::G4Isotope(const G4String& name, G4int z, G4int n, G4double a)
    : name(name), z(z), n(n), a(a > 0.0 ? a : n * g / mole) {}

namespace {
// Appends first and derives the index from the new size, so the third element in the table gets
// index 2.
std::size_t NextElementIndex(G4Element* element) {
  G4ElementTable* table = G4Element::GetElementTable();
  table->push_back(element);
  return table->size() - 1;
}
}  // namespace

// Sets the effective values directly, without isotopes. Dividing by g/mole turns the molar mass
// into a plain number: 12.011 g/mole gives neff = 12.011.
G4Element::G4Element(const G4String& name, const G4String& symbol, G4double zeff, G4double aeff)
    : name(name), symbol(symbol), zeff(zeff), neff(aeff / (g / mole)), aeff(aeff) {
  index = NextElementIndex(this);
}

// The element is in the table at once, but its effective Z, N and A are worked out in AddIsotope
// when the last announced isotope is accepted.
G4Element::G4Element(const G4String& name, const G4String& symbol, G4int nIsotopes)
    : name(name), symbol(symbol), announcedIsotopes(nIsotopes) {
  index = NextElementIndex(this);
}

G4Element::~G4Element() {
  G4ElementTable* table = GetElementTable();
  std::erase(*table, this);
  // Closes the gap left by the erased element: with three elements, deleting index 1 moves the
  // former index 2 to 1. An index copied elsewhere before that is out of date.
  for (std::size_t i = 0; i < table->size(); ++i) (*table)[i]->index = i;
}

// The isotope must not be null, as it is read before any check. A refused isotope leaves the
// element unchanged and still waiting for the announced number.
void G4Element::AddIsotope(G4Isotope* isotope, G4double relativeAbundance) {
  const bool sameZ = isotopes.empty() || isotope->GetZ() == isotopes.front()->GetZ();
  // Written as a negated comparison so that NaN is refused along with negative values; an
  // abundance of zero is accepted.
  if (static_cast<G4int>(isotopes.size()) >= announcedIsotopes || !sameZ ||
      !(relativeAbundance >= 0.0)) {
    G4ExceptionDescription message;
    message << "isotope " << isotope->GetName() << " refused by element " << name;
    G4Exception("G4Element::AddIsotope", "mat012", JustWarning, message);
    return;
  }
  isotopes.push_back(isotope);
  abundances.push_back(relativeAbundance);
  // Until the last announced isotope is in, the abundances stay as given, because their sum is not
  // yet known.
  if (static_cast<G4int>(isotopes.size()) < announcedIsotopes) return;
  const G4double sum = std::accumulate(abundances.begin(), abundances.end(), 0.0);
  // Any isotope would do here, since the check above lets in one Z per element.
  zeff = isotope->GetZ();
  neff = 0.0;
  aeff = 0.0;
  for (std::size_t i = 0; i < isotopes.size(); ++i) {
    // The abundances may come in any common scale. For chlorine, 75.78 and 24.22 become 0.7578 and
    // 0.2422, and neff is 0.7578 * 35 + 0.2422 * 37 = 35.4844. If all are zero, the isotopes share
    // equally instead of dividing by zero.
    abundances[i] = sum > 0.0 ? abundances[i] / sum : 1.0 / isotopes.size();
    neff += abundances[i] * isotopes[i]->GetN();
    aeff += abundances[i] * isotopes[i]->GetA();
  }
}

G4ElementTable* G4Element::GetElementTable() {
  // The table is not deleted at exit, so elements destroyed that late can still remove themselves
  // and renumber the rest.
  static G4ElementTable* const table = new G4ElementTable();
  return table;
}

std::size_t G4Element::GetNumberOfElements() { return GetElementTable()->size(); }

// Names need not be unique; the one earliest in the table is returned. Null means not found, with
// or without the printed warning.
G4Element* G4Element::GetElement(const G4String& name, G4bool warning) {
  for (G4Element* element : *GetElementTable()) {
    if (element->GetName() == name) return element;
  }
  if (warning) G4cout << "G4Element::GetElement() WARNING: no element " << name << G4endl;
  return nullptr;
}

G4MaterialTable* G4Material::GetMaterialTable() {
  static G4MaterialTable* const table = new G4MaterialTable();
  return table;
}

G4Material::G4Material(const G4String& name, G4double density, G4int nComponents, G4State state)
    : name(name), density(density), numberOfComponents(nComponents), state(state) {
  G4MaterialTable* table = GetMaterialTable();
  // Taken before the push, so it is the position the material is about to get. The material can be
  // found by name from here on, even before it has components.
  index = table->size();
  table->push_back(this);
}

// An element made by the material itself is destroyed after this body, when ownElement goes, and
// then leaves the element table too.
G4Material::~G4Material() {
  G4MaterialTable* table = GetMaterialTable();
  std::erase(*table, this);
  for (std::size_t i = 0; i < table->size(); ++i) (*table)[i]->index = i;
}

std::size_t G4Material::GetNumberOfMaterials() { return GetMaterialTable()->size(); }

G4Material* G4Material::GetMaterial(const G4String& name, G4bool warning) {
  for (G4Material* material : *GetMaterialTable()) {
    if (material->GetName() == name) return material;
  }
  if (warning) G4cout << "G4Material::GetMaterial() WARNING: no material " << name << G4endl;
  return nullptr;
}

G4Material::G4Material(const G4String& name, G4double z, G4double a, G4double density,
                       G4State state)
    : G4Material(name, density, 1, state) {
  // Rounds to the nearest whole Z for the symbol lookup, so 13.6 asks for 14; the element itself
  // keeps the unrounded z.
  const G4int zi = static_cast<G4int>(z + 0.5);
  // The element carries the material's name and appears in the global element table, but the
  // material owns it: pointers to it end with the material.
  ownElement = std::make_unique<G4Element>(name, G4IonTable::GetElementName(zi), z, a);
  // The integer 1 picks the atom count overload. As the sole announced component it completes the
  // material at once, with a mass fraction of 1.
  AddElement(ownElement.get(), 1);
}

// The type of the second argument decides the meaning: AddElement(e, 1) is one atom, AddElement(e,
// 1.0) is a mass fraction.
void G4Material::AddElement(G4Element* element, G4int nAtoms) { AddComponent(element, nAtoms, 1); }

void G4Material::AddElement(G4Element* element, G4double massFraction) {
  AddComponent(element, massFraction, 2);
}

void G4Material::AddComponent(G4Element* element, G4double weight, G4int kind) {
  // Complete() is what fills elements, so a non-empty list marks a finished material that takes no
  // more components.
  const bool complete = !elements.empty();
  // Counts and fractions cannot be mixed in one material. The negated comparisons also refuse NaN,
  // and a positive A is required because Complete() divides by it.
  if (complete || static_cast<G4int>(componentWeights.size()) >= numberOfComponents ||
      (componentKind != 0 && componentKind != kind) || !(weight > 0.0) || !element ||
      !(element->GetA() > 0.0)) {
    G4ExceptionDescription message;
    message << "component refused by material " << name;
    G4Exception("G4Material::AddElement", "mat031", JustWarning, message);
    return;
  }
  // The first accepted component fixes the kind for those that follow; a refused one does not get
  // this far.
  componentKind = kind;
  componentWeights.push_back(weight);
  pendingElements.push_back(element);
  if (static_cast<G4int>(componentWeights.size()) == numberOfComponents) Complete();
}

// Must run once per material, since it appends to the result lists and adds to the total. The
// elements' molar masses are read now, so later changes to an element are not followed.
void G4Material::Complete() {
  // Mass fractions from the atom counts when given by atoms; then n_i = N_A rho w_i / A_i.
  std::vector<G4double> fractions(componentWeights.size());
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    // For water by atoms, 2 * 1.008 = 2.016 and 1 * 15.999 give a sum of 18.015, hence mass
    // fractions of about 0.112 and 0.888.
    fractions[i] =
        componentKind == 1 ? componentWeights[i] * pendingElements[i]->GetA() : componentWeights[i];
  }
  const G4double sum = std::accumulate(fractions.begin(), fractions.end(), 0.0);
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    const G4Element* element = pendingElements[i];
    // Fractions by mass are normalised as well, so 70 and 30 work like 0.7 and 0.3. The sum is
    // positive because AddComponent accepts positive weights and masses only.
    massFractions.push_back(fractions[i] / sum);
    atomsPerVolume.push_back(Avogadro * density * massFractions.back() / element->GetA());
    totalAtomsPerVolume += atomsPerVolume.back();
    elements.push_back(element);
  }
}

namespace {
struct NaturalIsotope {
  // n counts all nucleons, not just neutrons: carbon has rows 6, 12 and 6, 13.
  int z, n;
  double abundance;  // [percent]
};
// Rows of one Z must stay next to each other, because a first index and a count describe them as
// one run. Inserting a row shifts the numbers of those behind it. Some Z, such as 43 and 61, have
// no row.
constexpr NaturalIsotope naturalIsotopes[] = {
    {1, 1, 99.9885},   {1, 2, 0.0115},    {2, 3, 0.000137},   {2, 4, 99.999863}, {3, 6, 7.59},
    {3, 7, 92.41},     {4, 9, 100.0},     {5, 10, 19.9},      {5, 11, 80.1},     {6, 12, 98.93},
    {6, 13, 1.07},     {7, 14, 99.632},   {7, 15, 0.368},     {8, 16, 99.757},   {8, 17, 0.038},
    {8, 18, 0.205},    {9, 19, 100.0},    {10, 20, 90.48},    {10, 21, 0.27},    {10, 22, 9.25},
    {11, 23, 100.0},   {12, 24, 78.99},   {12, 25, 10.0},     {12, 26, 11.01},   {13, 27, 100.0},
    {14, 28, 92.2297}, {14, 29, 4.6832},  {14, 30, 3.0872},   {15, 31, 100.0},   {16, 32, 94.93},
    {16, 33, 0.76},    {16, 34, 4.29},    {16, 36, 0.02},     {17, 35, 75.78},   {17, 37, 24.22},
    {18, 36, 0.3365},  {18, 38, 0.0632},  {18, 40, 99.6003},  {19, 39, 93.2581}, {19, 40, 0.0117},
    {19, 41, 6.7302},  {20, 40, 96.941},  {20, 42, 0.647},    {20, 43, 0.135},   {20, 44, 2.086},
    {20, 46, 0.004},   {20, 48, 0.187},   {21, 45, 100.0},    {22, 46, 8.25},    {22, 47, 7.44},
    {22, 48, 73.72},   {22, 49, 5.41},    {22, 50, 5.18},     {23, 50, 0.25},    {23, 51, 99.75},
    {24, 50, 4.345},   {24, 52, 83.789},  {24, 53, 9.501},    {24, 54, 2.365},   {25, 55, 100.0},
    {26, 54, 5.845},   {26, 56, 91.754},  {26, 57, 2.119},    {26, 58, 0.282},   {27, 59, 100.0},
    {28, 58, 68.0769}, {28, 60, 26.2231}, {28, 61, 1.1399},   {28, 62, 3.6345},  {28, 64, 0.9256},
    {29, 63, 69.17},   {29, 65, 30.83},   {30, 64, 48.63},    {30, 66, 27.9},    {30, 67, 4.1},
    {30, 68, 18.75},   {30, 70, 0.62},    {31, 69, 60.108},   {31, 71, 39.892},  {32, 70, 20.84},
    {32, 72, 27.54},   {32, 73, 7.73},    {32, 74, 36.28},    {32, 76, 7.61},    {33, 75, 100.0},
    {34, 74, 0.89},    {34, 76, 9.37},    {34, 77, 7.63},     {34, 78, 23.77},   {34, 80, 49.61},
    {34, 82, 8.73},    {35, 79, 50.69},   {35, 81, 49.31},    {36, 78, 0.35},    {36, 80, 2.28},
    {36, 82, 11.58},   {36, 83, 11.49},   {36, 84, 57.0},     {36, 86, 17.3},    {37, 85, 72.17},
    {37, 87, 27.83},   {38, 84, 0.56},    {38, 86, 9.86},     {38, 87, 7.0},     {38, 88, 82.58},
    {39, 89, 100.0},   {40, 90, 51.45},   {40, 91, 11.22},    {40, 92, 17.15},   {40, 94, 17.38},
    {40, 96, 2.8},     {41, 93, 100.0},   {42, 92, 14.84},    {42, 94, 9.25},    {42, 95, 15.92},
    {42, 96, 16.68},   {42, 97, 9.55},    {42, 98, 24.13},    {42, 100, 9.63},   {44, 96, 5.54},
    {44, 98, 1.87},    {44, 99, 12.76},   {44, 100, 12.6},    {44, 101, 17.06},  {44, 102, 31.55},
    {44, 104, 18.62},  {45, 103, 100.0},  {46, 102, 1.02},    {46, 104, 11.14},  {46, 105, 22.33},
    {46, 106, 27.33},  {46, 108, 26.46},  {46, 110, 11.72},   {47, 107, 51.839}, {47, 109, 48.161},
    {48, 106, 1.25},   {48, 108, 0.89},   {48, 110, 12.49},   {48, 111, 12.8},   {48, 112, 24.13},
    {48, 113, 12.22},  {48, 114, 28.73},  {48, 116, 7.49},    {49, 113, 4.29},   {49, 115, 95.71},
    {50, 112, 0.97},   {50, 114, 0.66},   {50, 115, 0.34},    {50, 116, 14.54},  {50, 117, 7.68},
    {50, 118, 24.22},  {50, 119, 8.59},   {50, 120, 32.58},   {50, 122, 4.63},   {50, 124, 5.79},
    {51, 121, 57.21},  {51, 123, 42.79},  {52, 120, 0.09},    {52, 122, 2.55},   {52, 123, 0.89},
    {52, 124, 4.74},   {52, 125, 7.07},   {52, 126, 18.84},   {52, 128, 31.74},  {52, 130, 34.08},
    {53, 127, 100.0},  {54, 124, 0.09},   {54, 126, 0.09},    {54, 128, 1.92},   {54, 129, 26.44},
    {54, 130, 4.08},   {54, 131, 21.18},  {54, 132, 26.89},   {54, 134, 10.44},  {54, 136, 8.87},
    {55, 133, 100.0},  {56, 130, 0.106},  {56, 132, 0.101},   {56, 134, 2.417},  {56, 135, 6.592},
    {56, 136, 7.854},  {56, 137, 11.232}, {56, 138, 71.698},  {57, 138, 0.09},   {57, 139, 99.91},
    {58, 136, 0.185},  {58, 138, 0.251},  {58, 140, 88.45},   {58, 142, 11.114}, {59, 141, 100.0},
    {60, 142, 27.2},   {60, 143, 12.2},   {60, 144, 23.8},    {60, 145, 8.3},    {60, 146, 17.2},
    {60, 148, 5.7},    {60, 150, 5.6},    {62, 144, 3.07},    {62, 147, 14.99},  {62, 148, 11.24},
    {62, 149, 13.82},  {62, 150, 7.38},   {62, 152, 26.75},   {62, 154, 22.75},  {63, 151, 47.81},
    {63, 153, 52.19},  {64, 152, 0.2},    {64, 154, 2.18},    {64, 155, 14.8},   {64, 156, 20.47},
    {64, 157, 15.65},  {64, 158, 24.84},  {64, 160, 21.86},   {65, 159, 100.0},  {66, 156, 0.06},
    {66, 158, 0.1},    {66, 160, 2.34},   {66, 161, 18.91},   {66, 162, 25.51},  {66, 163, 24.9},
    {66, 164, 28.18},  {67, 165, 100.0},  {68, 162, 0.14},    {68, 164, 1.61},   {68, 166, 33.61},
    {68, 167, 22.93},  {68, 168, 26.78},  {68, 170, 14.93},   {69, 169, 100.0},  {70, 168, 0.13},
    {70, 170, 3.04},   {70, 171, 14.28},  {70, 172, 21.83},   {70, 173, 16.13},  {70, 174, 31.83},
    {70, 176, 12.76},  {71, 175, 97.41},  {71, 176, 2.59},    {72, 174, 0.16},   {72, 176, 5.26},
    {72, 177, 18.6},   {72, 178, 27.28},  {72, 179, 13.62},   {72, 180, 35.08},  {73, 180, 0.012},
    {73, 181, 99.988}, {74, 180, 0.12},   {74, 182, 26.5},    {74, 183, 14.31},  {74, 184, 30.64},
    {74, 186, 28.43},  {75, 185, 37.4},   {75, 187, 62.6},    {76, 184, 0.02},   {76, 186, 1.59},
    {76, 187, 1.96},   {76, 188, 13.24},  {76, 189, 16.15},   {76, 190, 26.26},  {76, 192, 40.78},
    {77, 191, 37.3},   {77, 193, 62.7},   {78, 190, 0.014},   {78, 192, 0.782},  {78, 194, 32.967},
    {78, 195, 33.832}, {78, 196, 25.242}, {78, 198, 7.163},   {79, 197, 100.0},  {80, 196, 0.15},
    {80, 198, 9.97},   {80, 199, 16.87},  {80, 200, 23.1},    {80, 201, 13.18},  {80, 202, 29.86},
    {80, 204, 6.87},   {81, 203, 29.524}, {81, 205, 70.476},  {82, 204, 1.4},    {82, 206, 24.1},
    {82, 207, 22.1},   {82, 208, 52.4},   {83, 209, 100.0},   {90, 232, 100.0},  {91, 231, 100.0},
    {92, 234, 0.0055}, {92, 235, 0.72},   {92, 238, 99.2745},
};
constexpr int naturalIsotopeCount = static_cast<int>(std::size(naturalIsotopes));
}  // namespace

// Gives a position in the table, not a nucleon number. For Z = 6 it is 9, and with a count of 2
// the carbon isotopes are numbers 9 and 10.
G4int G4StableIsotopes::GetFirstIsotope(G4int Z) const {
  for (int i = 0; i < naturalIsotopeCount; ++i) {
    if (naturalIsotopes[i].z == Z) return i;
  }
  return -1;
}

G4int G4StableIsotopes::GetNumberOfIsotopes(G4int Z) const {
  int count = 0;
  // The comparison adds 1 or 0, so a Z without rows gives 0, and a loop over its isotopes does not
  // run.
  for (const NaturalIsotope& isotope : naturalIsotopes) count += isotope.z == Z;
  return count;
}

G4int G4StableIsotopes::GetIsotopeNucleonCount(G4int number) const {
  // The -1 that GetFirstIsotope returns for an absent Z lands here as 0 instead of reading outside
  // the table.
  return number >= 0 && number < naturalIsotopeCount ? naturalIsotopes[number].n : 0;
}

// The result is in percent, so number 10, carbon 13, gives 1.07; divide by 100 for a fraction.
G4double G4StableIsotopes::GetAbundance(G4int number) const {
  return number >= 0 && number < naturalIsotopeCount ? naturalIsotopes[number].abundance : 0.0;
}

G4String G4StableIsotopes::GetName(G4int Z) const { return G4IonTable::GetElementName(Z); }
