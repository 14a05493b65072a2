// The decks of the Chemkin coupling: charge.chemkin.inp (the library's files, the electron and
// ion background, the reactor's solver settings and the default surface settings) and
// charge.chemkin.bnd (the surface types that charge.call assigns to boundaries).

#include <array>
#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Constants.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "decks/EnvironmentText.h"
#include "fluid/femFluid.h"

namespace {

// Reads the two Chemkin decks into the reactor and surfaceTypes. The input deck is read by key:
// defaults are set first, then each line is tried against a key table, so a missing key keeps its
// default and a repeated key takes its last value. The boundary deck is read by position, in
// blocks of eight lines. It is read second, and only with depositionOn, which QualityChecks sets
// from the surfaceChemistry flag of the first deck. Both readers log the reason and return false
// on bad input, and the caller then stops the set-up.
constexpr const char* kInputFile = "charge.chemkin.inp";
constexpr const char* kBoundaryFile = "charge.chemkin.bnd";

enum class ValueKind { none, text, integer, number };

// One key of charge.chemkin.inp: the text that selects a line, the 1-based word that holds the
// value and what it sets.
struct InputKey {
  std::string_view key;
  // Not used by the keys of kind none, which have 0 here. Where '=' stands as a word of its own,
  // "ReactorTime = 1e-3" has its value at word 3, and a key of three words has it at word 5.
  int word;
  ValueKind kind;
  // A plain function pointer suffices because the lambdas of the table capture nothing. Each gets
  // all three forms of the value and uses the one that fits its kind; the others are empty or 0.
  void (*apply)(CKReactor& k, std::string_view text, int i, double x);
  bool nonNegative = false;  // a temperature or a density: a value below 0 is refused
};

// In the order of the tests: the first key a line holds takes it.
const std::vector<InputKey>& InputKeys() {
  using K = ValueKind;
  // Built once, at the first call. The keys of kind none are matched with their value and exact
  // spacing, so "Surface Chemistry = False" matches nothing: it is listed as ignored and the
  // default 0 stays.
  static const std::vector<InputKey> keys = {
      {"Gas-phase kinetics file", 5, K::text,
       [](CKReactor& k, std::string_view t, int, double) { k.gasKineticsFile = t; }},
      {"Surface kinetics file", 5, K::text,
       [](CKReactor& k, std::string_view t, int, double) { k.surfaceKineticsFile = t; }},
      {"Thermodynamic file", 4, K::text,
       [](CKReactor& k, std::string_view t, int, double) { k.thermodynamicFile = t; }},
      {"Problem Type = 1", 0, K::none,
       [](CKReactor& k, std::string_view, int, double) { k.setupOptions[1] = 1; }},
      {"Surface Chemistry = True", 0, K::none,
       [](CKReactor& k, std::string_view, int, double) { k.surfaceChemistry = 1; }},
      {"Model electrons = True", 0, K::none,
       [](CKReactor& k, std::string_view, int, double) { k.electronsModelled = 1; }},
      {"Number of Species", 5, K::integer,
       [](CKReactor& k, std::string_view, int i, double) { k.speciesCount = i; }},
      // Checked below: -1 and 0 both mean "no electron species".
      {"Electron Species Number", 5, K::integer,
       [](CKReactor& k, std::string_view, int i, double) {
         // The deck counts species from 1 and the reactor from 0: 3 becomes 2. A 0 becomes -1 and
         // -1 is kept, so both end as the same "none" value.
         k.electronSpecies = i == -1 ? -1 : i - 1;
       }},
      {"Electron Background Temp", 5, K::number,
       [](CKReactor& k, std::string_view, int, double x) {
         // The deck gives eV and the reactor holds kelvin, so 2 eV is stored as about 23200 K. The
         // default in SetInputDefaults is already in kelvin and does not pass through here.
         k.electronTemperature = x * kelvinPerEv;
       },
       true},
      {"Electron Background Density", 5, K::number,
       [](CKReactor& k, std::string_view, int, double x) {
         // Turns the deck's number density into a mass density, the unit the summary prints as
         // kg/m^3. The default is formed the same way, from 1e19 per cubic metre.
         k.electronBackgroundDensity = x * electronMass;
       },
       true},
      {"Electron Tracking = Tracked", 0, K::none,
       [](CKReactor& k, std::string_view, int, double) { k.electronTracking = 1; }},
      {"Ion PIC Environment", 5, K::integer,
       [](CKReactor& k, std::string_view, int i, double) { k.ionEnvironment = i; }},
      {"Ion Background Temp", 5, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.ionTemperature = x; }, true},
      {"Ion Background Energy", 5, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.ionEnergy = x; }},
      {"Qlos", 3, K::number, [](CKReactor& k, std::string_view, int, double x) { k.qlos = x; }},
      {"HeatTransferCoefficient", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.heatTransferCoefficient = x; }},
      {"AmbientTemperature", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.ambientTemperature = x; }, true},
      {"AbsoluteTolerance", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.absoluteTolerance = x; }},
      {"RelativeTolerance", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.relativeTolerance = x; }},
      {"ForceNonnegativeSolution", 3, K::integer,
       [](CKReactor& k, std::string_view, int i, double) { k.forceNonnegativeSolution = i; }},
      {"InitialStepTime", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.initialStepTime = x; }},
      {"MaximumStepTime", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.maximumStepTime = x; }},
      {"ReactorTime", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.reactorTime = x; }},
      {"powerDeposition", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.powerDeposition = x; }},
      {"sheathLossFactor", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.sheathLossFactor = x; }},
      {"biasPower", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.biasPower = x; }},
      {"bohmFactor", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.bohmFactor = x; }},
      {"surfaceTemperature", 3, K::number,
       [](CKReactor& k, std::string_view, int, double x) { k.surfaceTemperature = x; }, true},
  };
  return keys;
}

// The settings that hold before the file is read.
void SetInputDefaults(CKReactor& k) {
  const std::string rank = std::to_string(worldRank);
  k.gasKineticsFile = "chem.inp";
  k.surfaceKineticsFile = "surf.inp";
  k.thermodynamicFile = "therm.dat";
  k.transportFile = "tran.dat";
  // The rank in the output names keeps the processes, which all run this set-up, from writing over
  // each other's files: rank 3 gets chem_3.asc.
  k.gasOutputFile = "chem_" + rank + ".asc";
  k.surfaceOutputFile = "surf_" + rank + ".asc";
  k.transportOutputFile = "tran_" + rank + ".asc";
  k.diagnosticsFile = "diagnostics_" + rank + ".out";
  // electronsModelled and modelIons are left out of these defaults on purpose of order:
  // QualityChecks has set them before the deck is read, and a reset here would lose its finding
  // about the electrons.
  k.surfaceChemistry = 0;
  k.preProcessOption = 0;
  k.firstCall = 1;
  k.unitSystem = 1;
  k.siteSpeciesTotal = k.bulkSpeciesTotal = 0;
  k.materialSizes = {};
  k.setupOptions = {1, 1, 1, 1, 0, 0};
  k.workArrayIndex = worldRank;
  k.speciesCount = 0;
  k.electronSpecies = 0;
  k.electronTracking = 0;
  k.electronTemperature = 44000.0;
  k.electronBackgroundDensity = 1e19 * electronMass;
  k.ionEnvironment = 0;
  k.ionTemperature = 5000.0;
  k.ionEnergy = 10.0;
  k.qlos = 1e-6;
  k.heatTransferCoefficient = 0.000466;
  k.ambientTemperature = 298.15;
  k.absoluteTolerance = 1e-15;
  k.relativeTolerance = 1e-6;
  k.forceNonnegativeSolution = 0;
  k.initialStepTime = 1e-10;
  k.maximumStepTime = 5e-7;
  // Not a usable default: ReadChemkinInput refuses 0, so the deck has to give the reactor time.
  k.reactorTime = 0.0;
  k.powerDeposition = 3000.0;
  k.sheathLossFactor = 6.0;
  k.biasPower = 0.0;
  k.bohmFactor = 0.6;
  k.surfaceTemperature = 300.0;
}

const char* KindText(ValueKind kind) {
  switch (kind) {
    case ValueKind::text:
      return "a file name";
    case ValueKind::integer:
      return "an integer";
    case ValueKind::number:
      return "a number";
    case ValueKind::none:
      // ApplyInputLine returns before any value is read for this kind, so its text does not reach
      // an error message.
      break;
  }
  return "nothing";
}

// Applies one line; false with the reason in `why` when its value cannot be read. `known` is
// false for a setting line (no '#', not blank) that holds no key: ignored.
bool ApplyInputLine(CKReactor& k, const std::string& line, std::string& why, bool& known) {
  known = true;
  // A '#' anywhere drops the whole line, not just the part after it: a setting followed by a
  // remark is skipped, and it is not listed as ignored either, because known stays true.
  if (line.find('#') != std::string::npos) return true;
  // The '\r' counts as blank so that the empty lines of a file with Windows line ends are not
  // reported as unknown settings.
  if (line.find_first_not_of(" \t\r\v\f") == std::string::npos) return true;
  for (const InputKey& key : InputKeys()) {
    // The key may stand anywhere in the line and must match in case. A shortened key also takes
    // the longer spelling, so "Electron Background Temp" matches "Electron Background
    // Temperature", with the same word positions.
    if (line.find(key.key) == std::string::npos) continue;
    if (key.kind == ValueKind::none) {
      key.apply(k, {}, 0, 0.0);
      return true;
    }
    const std::vector<std::string_view> words = EnvironmentTokens(line);
    const auto w = static_cast<std::size_t>(key.word);
    int i = 0;
    double x = 0.0;
    // Guards words[w - 1] below. The kind with word 0 has already returned, so w - 1 cannot wrap
    // around.
    const bool present = words.size() >= w;
    // Only the parser of the key's own kind runs, so i stays 0 for a number or a text and x stays
    // 0 for an integer or a text.
    const bool read =
        present && (key.kind == ValueKind::text ||
                    (key.kind == ValueKind::integer && ParseEnvironmentInt(words[w - 1], i)) ||
                    (key.kind == ValueKind::number && ParseEnvironmentNumber(words[w - 1], x)));
    if (!read) {
      why = std::string(key.key) + " takes " + KindText(key.kind) + " as word " +
            std::to_string(key.word) + ", found ";
      if (present) {
        why += '"';
        why += words[w - 1];
        why += '"';
      } else {
        why += "none";
      }
      return false;
    }
    // Without this test -3 would be stored as -4. The upper end is not tested here, since the
    // species count may stand on a later line; QualityChecks compares the two once the deck is
    // complete.
    if (key.key == "Electron Species Number" && i < -1) {
      why =
          "Electron Species Number must be -1 (no electron species) or a species number from 1, "
          "not " +
          std::to_string(i);
      return false;
    }
    // Tested before the conversion in apply, so the message quotes the value as the deck writes
    // it.
    if (key.nonNegative && x < 0.0) {
      why = std::string(key.key) + " " + std::string(words[w - 1]) +
            " is below 0; a temperature or a density is 0 or more";
      return false;
    }
    key.apply(k, key.kind == ValueKind::text ? words[w - 1] : std::string_view{}, i, x);
    return true;
  }
  // An unknown line is not an error: the result stays true, and the caller uses known to list the
  // line.
  known = false;
  return true;
}

// A line of charge.chemkin.bnd as: `skip` words, then a number (or an integer).
bool ReadBoundaryValue(const std::string& line, std::size_t skip, double& value) {
  // The value is the 1-based word skip + 1, and the size test comes first so that a short line
  // gives false instead of an access past the end. With skip 2, "ionEnergy = 10" gives 10.
  const std::vector<std::string_view> words = EnvironmentTokens(line);
  return words.size() > skip && ParseEnvironmentNumber(words[skip], value);
}

bool ReadBoundaryInt(const std::string& line, std::size_t skip, int& value) {
  const std::vector<std::string_view> words = EnvironmentTokens(line);
  return words.size() > skip && ParseEnvironmentInt(words[skip], value);
}

// Takes the 1-based line number, while the callers index lines from 0. The same sentence goes to
// the log and to NoteRefusalCause, so the two cannot differ.
void BoundaryFormatError(std::ostream& log, std::size_t line, const std::string& what) {
  const std::string cause =
      std::string(kBoundaryFile) + " line " + std::to_string(line) + ": " + what;
  log << "Error in charge.chemkin.bnd format" << '\n' << cause << '\n';
  NoteRefusalCause(cause);
}

}  // namespace

bool femFluid::ReadChemkinInput() {
  std::ostream& log = *logStream;
  // The values go straight into the member reactor, so after a refused line it holds the defaults
  // plus whatever the lines before it set.
  CKReactor& k = reactor;
  // 1.
  SetInputDefaults(k);
  // 2.
  InputFile file;
  if (!OpenEnvironmentInput(kInputFile, file)) {
    log << "Error opening charge.chemkin.inp" << '\n';
    return false;
  }
  // 3.
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  IgnoredDeckLines ignored(log, kInputFile);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string why;
    bool known = true;
    const bool applied = ApplyInputLine(k, lines[n], why, known);
    // Reported before the failure test, but no line takes both paths: an unknown line comes back
    // as applied.
    if (!known) ignored.Write(static_cast<int>(n) + 1, lines[n]);
    if (!applied) {
      const std::string cause =
          std::string(kInputFile) + " line " + std::to_string(n + 1) + ": " + why;
      log << "Error in " << cause << '\n';
      NoteRefusalCause(cause);
      return false;
    }
  }
  // The reactor's rates are means over the reactor time, and the deposition is scaled by the
  // cycle's share of it: without a reactor time there is nothing to integrate over.
  if (!(k.reactorTime > 0.0)) {
    // A deck without the key arrives here through the default of 0. The negated comparison also
    // catches a NaN, which a plain "<= 0" would let through.
    log << "Error in " << kInputFile << ": ReactorTime must be given and above 0 s, found "
        << k.reactorTime << '\n';
    return false;
  }
  // 4.
  log << '\n'
      << logFrame << '\n'
      << "Summary Information for Chemkin Coupling:" << '\n'
      << logFrame << '\n'
      << '\n'
      << "* Gas-phase kinetics file: " << k.gasKineticsFile << '\n'
      << "* Surface kinetics file: " << k.surfaceKineticsFile << '\n'
      << "* Thermodynamic file: " << k.thermodynamicFile << '\n'
      << "* Surface Chemistry: " << k.surfaceChemistry << '\n'
      << "* Problem Type (Pressure/Volume): " << k.setupOptions[1] << '\n'
      << "* Number of Species: " << k.speciesCount << '\n'
      << "* Model Ions: " << k.modelIons << '\n'
      << "* Electron Species Number: " << k.electronSpecies << '\n'
      << "* Qlos: " << k.qlos << '\n'
      << "* HeatTransferCoefficient: " << k.heatTransferCoefficient << '\n'
      << "* AmbientTemperature (K): " << k.ambientTemperature << '\n'
      << "* AbsoluteTolerance: " << k.absoluteTolerance << '\n'
      << "* RelativeTolerance: " << k.relativeTolerance << '\n'
      << "* ForceNonnegativeSolution: " << k.forceNonnegativeSolution << '\n'
      << "* InitialStepTime: " << k.initialStepTime << '\n'
      << "* MaximumStepTime: " << k.maximumStepTime << '\n'
      << "* powerDeposition: " << k.powerDeposition << '\n'
      << "* sheathLossFactor: " << k.sheathLossFactor << '\n'
      << "* biasPower: " << k.biasPower << '\n'
      << "* bohmFactor: " << k.bohmFactor << '\n'
      << "* surfaceTemperature (K): " << k.surfaceTemperature << '\n';
  // 5.
  if (k.electronsModelled == 0) {
    // Reached only if neither the caller nor a "Model electrons = True" line set the flag; the
    // electrons are then a fixed background.
    log << "* Electron Temperature (K): " << k.electronTemperature << '\n'
        << "* Electron Density (kg/m^3): " << k.electronBackgroundDensity << '\n';
    if (k.electronTracking == 1) log << "* Tracking Electron History" << '\n';
    // Copied after the whole deck is read, so it takes the deck's value, already in kelvin. With
    // modelled electrons the field is not touched here.
    k.electronBackgroundTemperature = k.electronTemperature;
  }
  // 6. Ions are never modelled.
  log << "* Ion Temperature (K): " << k.ionTemperature << '\n'
      << "* Ion Energy (eV): " << k.ionEnergy << '\n';
  // 7.
  log << '\n' << logFrame << '\n';
  return true;
}

bool femFluid::ReadChemkinBoundaries() {
  std::ostream& log = *logStream;
  // 1.
  if (!depositionOn) return true;
  // 2.
  InputFile file;
  if (!OpenEnvironmentInput(kBoundaryFile, file)) {
    log << "Error opening charge.chemkin.bnd" << '\n';
    return false;
  }
  // 3.
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  int types = 0;
  // Word 2 of the first line is the number of types. An empty file skips this test with types at 0
  // and is then refused by the length test, which asks for at least one line.
  if (!lines.empty() && (!ReadBoundaryInt(lines[0], 1, types) || types < 0)) {
    BoundaryFormatError(log, 1, "the number of surface types (word 2) must be an integer from 0");
    return false;
  }
  // 4.
  log << '\n'
      << logFrame << '\n'
      << "Chemkin Surface Boundary Types: " << types << '\n'
      << logFrame << '\n'
      << '\n';
  // 5., 6. The line count bounds the number of types before anything is sized by it.
  const auto N = static_cast<std::size_t>(types);
  // Each type takes a title, six numbers and a material line, and the count line comes on top: two
  // types need 17 lines. Lines beyond that are not read.
  if (lines.size() < 8 * N + 1) {
    log << "Error in charge.chemkin.bnd format" << '\n';
    return false;
  }
  surfaceTypes.assign(N, ChemkinSurfaceType{});
  // 7.
  static constexpr std::array<const char*, 7> labels = {
      "* powerDeposition: ", "* ionEnergy: ",          "* sheathLossFactor: ",   "* biasPower: ",
      "* bohmFactor: ",      "* surfaceTemperature: ", "* Associated Material: "};
  for (std::size_t t = 0; t < N; ++t) {
    ChemkinSurfaceType& type = surfaceTypes[t];
    // The order of these pointers is the order of the value lines in the deck and of labels; a
    // change to one of the three needs the same change in the others.
    const std::array<double*, 6> fields = {&type.powerDeposition,  &type.ionEnergy,
                                           &type.sheathLossFactor, &type.biasPower,
                                           &type.bohmFactor,       &type.surfaceTemperature};
    // The first title is at index 1 and the second at 9, with its numbers at 10 to 15 and its
    // material at 16.
    const std::size_t title = 8 * t + 1;  // 0-based; the value lines follow it
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (!ReadBoundaryValue(lines[title + 1 + f], 2, *fields[f])) {
        BoundaryFormatError(log, title + 2 + f,
                            std::string(labels[f] + 2) + "needs a number as word 3");
        return false;
      }
    }
    // surfaceTemperature is the last of the six, at index title + 6, hence line title + 7 in the
    // message.
    if (type.surfaceTemperature < 0.0) {
      BoundaryFormatError(log, title + 7,
                          "the surfaceTemperature " + NumberText(type.surfaceTemperature) +
                              " K is below 0; a temperature is 0 or more");
      return false;
    }
    // The material value is word 4, one further than the numbers above, so skip is 3 here.
    if (!ReadBoundaryInt(lines[title + 7], 3, type.associatedMaterial)) {
      BoundaryFormatError(log, title + 8, "the associated material needs an integer as word 4");
      return false;
    }
    log << '\n' << "Summary Information for Boundary " << t + 1 << ":" << '\n' << '\n';
    for (std::size_t f = 0; f < fields.size(); ++f) log << labels[f] << *fields[f] << '\n';
    log << labels[6] << type.associatedMaterial << '\n';
  }
  // 8.
  for (const ChemkinSurface& surface : sim.fluidSettings.chemkinSurfaces) {
    // Surfaces of other kinds refer to no block of this deck and need no check.
    if (!surface.Is("Regular")) continue;
    const int k = surface.Get("Regular");
    // The reference counts from 0: with two types, 0 and 1 are valid and 2 is refused. The cause
    // below adds 1 and names it type 3. A deck with 0 types therefore fails as soon as one Regular
    // surface exists.
    if (k < 0 || k >= types) {
      log << "Error in charge.chemkin.bnd format" << '\n'
          << "Less Surfaces than referenced in "
          << "charge.call - Error code 23102" << '\n';
      NoteRefusalCause("charge.chemkin.bnd describes " + std::to_string(types) +
                       " surface types, and a \"Chemkin Surface\" line of charge.call names type " +
                       std::to_string(k + 1) +
                       ": add its block to charge.chemkin.bnd or correct the line");
      return false;
    }
  }
  return true;
}
