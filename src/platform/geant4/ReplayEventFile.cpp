/*
 * Turns the text of a replay file into materials and events in one pass, line by line. The first
 * word of a line selects the record, and each step joins the last track of the last event, so the
 * order of lines carries meaning. Checks that need just the file are made here: field counts,
 * number ranges, duplicate materials and unbroken tracks. Whether particles and materials exist in
 * the toolkit is left to the run manager. The first bad line ends the reading with a message, and
 * records before it stay in the result.
 */
#include "platform/geant4/ReplayEventFile.h"

#include <iterator>
#include <set>
#include <sstream>

#include "platform/geant4/CommandText.h"

namespace {
using g4standin::ParseDouble;
using g4standin::ParseInt;

// The word "step", the track, the particle, ten numbers and the material: 1 + 1 + 1 + 10 + 1 = 14.
constexpr std::size_t stepFieldCount = 14;

std::string Where(const std::string& fileName, int line) {
  return fileName + " line " + std::to_string(line) + ": ";
}

}  // namespace

std::string ReadReplayEvents(std::istream& in, const std::string& fileName, G4ReplayFile& file) {
  file = {};
  std::set<std::string> materialNames;
  std::set<int> tracksOfEvent;  // track ids already finished in the current event
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    const std::size_t hash = line.find('#');
    // A comment may follow data on the same line. Blank and comment lines are skipped below but
    // still counted, so messages give the line number an editor shows.
    if (hash != std::string::npos) line.erase(hash);
    const std::vector<std::string> t = g4standin::SplitTokens(line);
    if (t.empty()) continue;
    const std::string where = Where(fileName, lineNumber);

    if (t[0] == "material") {
      G4ReplayMaterial material;
      // Written as a negated comparison so that a density that is not a number fails as well as
      // zero and negative ones.
      if (t.size() != 3 || !ParseDouble(t[2], material.density) || !(material.density > 0.0)) {
        return where +
               "a material line is \"material <name> <density in g/cm3>\" with a "
               "positive density";
      }
      material.name = t[1];
      material.line = lineNumber;
      if (!materialNames.insert(material.name).second) {
        return where + "material \"" + material.name + "\" is defined twice";
      }
      file.materials.push_back(std::move(material));
    } else if (t[0] == "event") {
      G4ReplayEvent event;
      // The rank may be left out and then stays -1, which lets every rank replay the event; "event
      // 3 1" is source event 3 for rank 1 alone. A rank written in the file must be 0 or more, so
      // -1 cannot be given explicitly.
      if (t.size() < 2 || t.size() > 3 || !ParseInt(t[1], event.sourceIndex) ||
          event.sourceIndex < 0 ||
          (t.size() == 3 && (!ParseInt(t[2], event.rank) || event.rank < 0))) {
        return where +
               "an event line is \"event <source index> [<rank>]\" with a source index "
               "and rank of 0 or more";
      }
      event.line = lineNumber;
      file.events.push_back(std::move(event));
      // Track numbers are unique just within one event, so the next event may start at 1 again.
      tracksOfEvent.clear();
    } else if (t[0] == "step") {
      if (file.events.empty()) return where + "a step comes before the first event line";
      G4ReplayStep step;
      int trackId = 0;
      const std::string form =
          "a step line is \"step <track> <particle> <charge> <x0> <y0> <z0> <x1> <y1> <z1> "
          "<kinetic energy> <energy deposit> <non-ionising deposit> <material>\" with a track "
          "number of 1 or more and finite numbers";
      // The exact count is checked before any field is read, which keeps the indices up to t[13]
      // below within range.
      if (t.size() != stepFieldCount) {
        return where + form + "; this one has " + std::to_string(t.size()) + " fields, not " +
               std::to_string(stepFieldCount);
      }
      if (!ParseInt(t[1], trackId) || trackId < 1) {
        return where + "the track \"" + t[1] + "\" is not a number of 1 or more; " + form;
      }
      // This order is the order of the fields in the line and must match names below. Entry k is
      // read from t[3 + k], so the kinetic energy at k = 7 comes from t[10].
      double* const numbers[] = {&step.charge,        &step.pre[0],
                                 &step.pre[1],        &step.pre[2],
                                 &step.post[0],       &step.post[1],
                                 &step.post[2],       &step.kineticEnergy,
                                 &step.energyDeposit, &step.nonIonizingDeposit};
      const char* const names[] = {"charge",
                                   "x0",
                                   "y0",
                                   "z0",
                                   "x1",
                                   "y1",
                                   "z1",
                                   "kinetic energy",
                                   "energy deposit",
                                   "non-ionising deposit"};
      for (std::size_t k = 0; k < std::size(numbers); ++k) {
        const std::string& text = t[3 + k];
        if (!ParseDouble(text, *numbers[k])) {
          return where + "the " + names[k] + " \"" + text + "\" is not a finite number; " + form;
        }
      }
      if (step.kineticEnergy < 0.0 || step.energyDeposit < 0.0 || step.nonIonizingDeposit < 0.0 ||
          step.nonIonizingDeposit > step.energyDeposit) {
        return where +
               "energies cannot be negative, and the non-ionising deposit cannot exceed "
               "the energy deposit";
      }
      step.material = t[13];
      step.line = lineNumber;
      G4ReplayEvent& event = file.events.back();
      // A new track number closes the track before it. For steps of tracks 1, 1, 2, 1 the third
      // line marks track 1 as finished, and the fourth is rejected because 1 is already in the
      // set.
      if (event.tracks.empty() || event.tracks.back().trackId != trackId) {
        if (!event.tracks.empty()) tracksOfEvent.insert(event.tracks.back().trackId);
        if (tracksOfEvent.count(trackId) != 0) {
          return where + "track " + std::to_string(trackId) +
                 " continues after another track's steps; a track's steps must follow each other";
        }
        // The step is appended below with no return in between, so every track has at least one
        // step. The run manager relies on this when it takes steps.front().
        event.tracks.push_back({trackId, t[2], {}});
      } else if (event.tracks.back().particle != t[2]) {
        // Steps of one track must name the same particle. Their charge may differ, as it is
        // recorded per step.
        return where + "track " + std::to_string(trackId) + " was a " +
               event.tracks.back().particle + ", not a " + t[2];
      }
      event.tracks.back().steps.push_back(std::move(step));
    } else {
      return where + "unknown record \"" + t[0] + "\" (expected material, event or step)";
    }
  }
  return {};
}
