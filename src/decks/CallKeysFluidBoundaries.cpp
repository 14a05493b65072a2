// charge.call keys of the fluid boundary conditions: Chemkin surfaces, temperature, density and
// velocity per fluid component.

#include <algorithm>
#include <sstream>
#include <string>

#include "core/FluidSettings.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {
// Turns deck lines for fluid boundaries into lists of conditions held per component, with a time
// table at the same position for temperature, density and velocity. SizeFluidCallLists has to run
// before the handlers of those three, because they index the per-component lists after checking
// the number against the component count alone. Such a handler finds its component, appends one
// table and one condition, and returns Continue; a bad component number ends the pass before
// anything is appended. Since position stands for the boundary, an incomplete line still adds an
// entry. Chemkin surfaces go to one list shared by the whole deck.
constexpr auto kContinue = CallOutcome::Continue;

// Matches the text anywhere in the word and with case respected, so the keyword tests have to come
// before the word is read as a number or a file name.
bool Holds(const std::string& word, const char* text) {
  return word.find(text) != std::string::npos;
}

// The component number that begins the line, as an index into the per-component lists; -1 when it
// is not a component of the deck.
int ComponentIndex(const ReadNew& r, const CallLine& line) {
  // With 3 components, a leading 3 gives index 2, while 0 and 4 both give -1.
  const int component = LeadingComponent(line.text);
  return component >= 1 && component <= r.fluidSettings.fluidComponentCount ? component - 1 : -1;
}

// c Velocity Boundary X b = value word
CallOutcome ReadVelocityBoundary(ReadNew& r, const CallLine& line, bool xAxis,
                                 std::vector<std::vector<DeckCondition>>& lists,
                                 std::vector<std::vector<TimeTable>>& tableLists,
                                 std::vector<std::unordered_map<int, int>>& indexes) {
  // The three axes share this reader, and the caller picks the axis by passing its lists, tables
  // and indexes. All three arguments must belong to the same axis, or the positions stop matching.
  const int c = ComponentIndex(r, line);
  if (c < 0) return EndPassOnFormat(r, "Incorrect Format: Velocity (charge.call)");
  const auto component = static_cast<std::size_t>(c);
  const auto words = LineWords(line.text);  // words[0] is the component
  std::vector<TimeTable>& tables = tableLists[component];
  // The table is added before the line is checked, so tables and conditions grow together even for
  // an incomplete line. The reference holds only until the next table is added to this component.
  TimeTable& table = tables.emplace_back();
  // Maps the boundary number on the line to its position counted from 1, because the size is taken
  // after the append. If the first line of a component names boundary 7, the entry is 7 -> 1, and
  // its condition sits at list index 0. A repeated boundary number moves the entry to the newer
  // line.
  indexes[component][words.size() > 4 ? WordInt(words[4]) : 0] = static_cast<int>(tables.size());
  std::vector<DeckCondition>& list = lists[component];
  if (words.size() < 7) {
    ReportIncompleteLine(r, line);
    list.push_back({"Regular", 0.0});
    return kContinue;
  }
  const std::string& word = words[6];
  // The keyword branches leave the new table empty; it is there only to hold the position.
  if (Holds(word, "Null")) {
    // Normal is a keyword on the X axis alone, where it also raises a flag for the whole deck. On
    // Y and Z the same word goes on to ValueOrFile.
    list.push_back({"Null", 0.0});
  } else if (xAxis && Holds(word, "Normal")) {
    r.fluidSettings.normalVelocityPresent = true;
    list.push_back({"Normal", 0.0});
  } else {
    list.push_back(ValueOrFile(r, DataFileUse::Boundary, word, "Regular", "BoundFile", table));
  }
  return kContinue;
}
}  // namespace

void SizeFluidCallLists(ReadNew& r) {
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned size.
  const auto count = static_cast<std::size_t>(std::max(r.fluidSettings.fluidComponentCount, 0));
  // Assigning rather than resizing drops what an earlier read left behind, so a second pass starts
  // from empty lists instead of appending to old ones.
  r.fluidSettings.fluidMaterials.assign(count, {});
  r.fluidSettings.fluidBodies.assign(count, {});
  r.fluidSettings.fluidParticleMass.assign(count, 5.1e-26);
  r.fluidSettings.fluidParticleCharge.assign(count, 0.0);
  // Only the inner lists are emptied here; the number of outer entries stays as it is.
  for (auto& list : r.fluidSettings.fluidInitialValues) list.clear();
  r.fluidSettings.fluidTemperatureBoundaries.assign(count, {});
  r.fluidSettings.fluidTemperatureTables.assign(count, {});
  r.fluidSettings.fluidDensityBoundaries.assign(count, {});
  r.fluidSettings.fluidDensityTables.assign(count, {});
  r.fluidSettings.fluidVelocityBoundaryX.assign(count, {});
  r.fluidSettings.fluidVelocityBoundaryY.assign(count, {});
  r.fluidSettings.fluidVelocityBoundaryZ.assign(count, {});
  r.fluidSettings.fluidVelocityTablesX.assign(count, {});
  r.fluidSettings.fluidVelocityTablesY.assign(count, {});
  r.fluidSettings.fluidVelocityTablesZ.assign(count, {});
  r.fluidSettings.fluidVelocityIndexX.assign(count, {});
  r.fluidSettings.fluidVelocityIndexY.assign(count, {});
  r.fluidSettings.fluidVelocityIndexZ.assign(count, {});
}

// Chemkin Surface b = value: the k-th line is boundary k.
CallOutcome KeyChemkinSurface(ReadNew& r, const CallLine& line) {
  const auto words = LineWords(line.text);
  if (words.size() < 5) {
    ReportIncompleteLine(r, line);
    // The placeholder keeps later surfaces on their own boundary numbers.
    r.fluidSettings.chemkinSurfaces.push_back({"Null", 0});
    return kContinue;
  }
  const std::string& word = words[4];
  if (Holds(word, "Null")) {
    r.fluidSettings.chemkinSurfaces.push_back({"Null", 0});
  } else if (NamesDataFile(word)) {
    // A surface is a number, never a table; the line adds no entry and the deck is refused.
    WriteBlockB(*logStream, "Chemkin Surface takes a surface number, not a data file: ", word);
    r.deckError = true;
  } else {
    const int surface = WordInt(word);
    if (surface < 0) return EndPassOnFormat(r, "Incorrect Format: Chemkin Surface (charge.call)");
    // The deck counts surfaces from 1 and the stored number from 0, so 3 is kept as 2.
    r.fluidSettings.chemkinSurfaces.push_back({"Regular", surface - 1});
  }
  return kContinue;
}

// c Temperature b = value: the k-th line of component c is boundary k.
CallOutcome KeyTemperature(ReadNew& r, const CallLine& line) {
  const int c = ComponentIndex(r, line);
  if (c < 0) return EndPassOnFormat(r, "Incorrect Format: Temperature (charge.call)");
  const auto component = static_cast<std::size_t>(c);
  // Added ahead of the word count check so that table k and condition k describe the same boundary
  // whichever branch follows.
  TimeTable& table = r.fluidSettings.fluidTemperatureTables[component].emplace_back();
  auto& list = r.fluidSettings.fluidTemperatureBoundaries[component];
  const auto words = LineWords(line.text);
  if (words.size() < 5) {
    ReportIncompleteLine(r, line);
    list.push_back({"Regular", 0.0});
  } else if (Holds(words[4], "Null")) {
    list.push_back({"Null", 0.0});
  } else {
    list.push_back(ValueOrFile(r, DataFileUse::Boundary, words[4], "Regular", "BoundFile", table));
  }
  return kContinue;
}

// c Density b = value [fraction]: the k-th line of component c is boundary k.
CallOutcome KeyDensity(ReadNew& r, const CallLine& line) {
  const int c = ComponentIndex(r, line);
  if (c < 0) return EndPassOnFormat(r, "Incorrect Format: Density (charge.call)");
  const auto component = static_cast<std::size_t>(c);
  TimeTable& table = r.fluidSettings.fluidDensityTables[component].emplace_back();
  auto& list = r.fluidSettings.fluidDensityBoundaries[component];
  const auto words = LineWords(line.text);
  if (words.size() < 5) {
    ReportIncompleteLine(r, line);
    list.push_back({"Regular", 0.0});
    return kContinue;
  }
  // Stays at -1 when the line gives no fraction, which lies outside the partial range tested below
  // and is what a DFlux entry then carries.
  double fraction = -1.0;
  CallValues values(line.text, 5);
  values.Read(fraction);
  const std::string& word = words[4];
  if (Holds(word, "Null")) {
    // Only a fraction strictly between 0 and 1 makes a partial Null. For example, 0.3 is stored as
    // 0.3 and sets the deck flag, while 1, 0 or a missing fraction is stored as 0.
    const bool partial = fraction > 0.0 && fraction < 1.0;
    if (partial) r.fluidSettings.partialNullDensity = true;
    list.push_back({"Null", partial ? fraction : 0.0});
  } else if (Holds(word, "DFlux")) {
    // The fraction is stored as read, without the range test that Null applies.
    list.push_back({"DFlux", fraction});
  } else if (Holds(word, "DOpen")) {
    list.push_back({"DOpen", 0.0});
  } else if (Holds(word, "EFlux")) {
    r.fluidSettings.eFluxPresent = true;
    list.push_back({"EFlux", 0.0});
  } else {
    list.push_back(ValueOrFile(r, DataFileUse::Boundary, word, "Regular", "BoundFile", table));
  }
  return kContinue;
}

CallOutcome KeyVelocityBoundaryX(ReadNew& r, const CallLine& line) {
  return ReadVelocityBoundary(r, line, true, r.fluidSettings.fluidVelocityBoundaryX,
                              r.fluidSettings.fluidVelocityTablesX,
                              r.fluidSettings.fluidVelocityIndexX);
}

CallOutcome KeyVelocityBoundaryY(ReadNew& r, const CallLine& line) {
  return ReadVelocityBoundary(r, line, false, r.fluidSettings.fluidVelocityBoundaryY,
                              r.fluidSettings.fluidVelocityTablesY,
                              r.fluidSettings.fluidVelocityIndexY);
}

CallOutcome KeyVelocityBoundaryZ(ReadNew& r, const CallLine& line) {
  return ReadVelocityBoundary(r, line, false, r.fluidSettings.fluidVelocityBoundaryZ,
                              r.fluidSettings.fluidVelocityTablesZ,
                              r.fluidSettings.fluidVelocityIndexZ);
}
