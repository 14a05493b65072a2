#include "decks/DeckChecks.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"
#include "decks/CallKeys.h"
#include "decks/MaterialCheck.h"
#include "decks/ScheduleChecks.h"

namespace {

// The message line, then a line with the two counts.
bool CountFailure(std::string_view message, long long expected, long long found) {
  *logStream << message << '\n' << expected << " " << found << '\n';
  NoteRefusalCause(std::string(message) + " " + std::to_string(expected) + " " +
                   std::to_string(found));
  return false;
}

bool Failure(std::string_view message) {
  *logStream << message << '\n';
  NoteRefusalCause(message);
  return false;
}

long long Count(const auto& list) { return static_cast<long long>(list.size()); }

// The edit distance of two words, ignoring case: a misspelled key is a short distance from it.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> Words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A list key of charge.call ("Boundary", "Body") numbers its entries by their order: the k-th
// line that holds the key is entry k, whatever number it writes. When the mesh file references
// more entries than the deck has lines, the message names the entry that has no line: the first
// number from 1 that no line writes (a line missing or misspelled), else the one after the last;
// where a line's written number is not its place, it says which entry the line became; and it
// names an ignored line whose first word looks like the key.
std::string NoLineMessage(const ReadNew& r, std::string_view key, std::string_view what,
                          std::string_view meshFile, long long references, long long entries,
                          std::string_view valueHint) {
  const auto& lines = r.scheduleSettings.callLines;
  std::vector<std::pair<int, long long>> written;  // (line number, number written, or 0)
  std::string lookalike;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& text = lines[k];
    const int number = static_cast<int>(k) + 1;
    const std::vector<const CallKey*> keys = KeysForLine(text);
    const std::vector<std::string> words = Words(text);
    if (std::any_of(keys.begin(), keys.end(), [&](const CallKey* c) { return c->key == key; })) {
      long long value = 0;
      if (words.size() < 2 || ParseNumber(words[1], value) != NumberCheck::ok) value = 0;
      written.emplace_back(number, value);
    } else if (keys.empty() && lookalike.empty() && !ReadOutsideMainPass(text) && !words.empty() &&
               EditDistance(words[0], key) <= 2) {
      lookalike = "charge.call line " + std::to_string(number) + " \"" + EchoedLine(text) +
                  "\" holds no key and is ignored";
    }
  }
  // The written numbers tell which entry is missing only when they number the lines one way:
  // each between 1 and the count referenced, none twice.
  std::vector<long long> numbers;
  for (const auto& w : written) numbers.push_back(w.second);
  std::sort(numbers.begin(), numbers.end());
  const bool numbered = !numbers.empty() && numbers.front() >= 1 && numbers.back() <= references &&
                        std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end();
  long long missing = entries + 1;
  if (numbered) {
    for (long long b = 1; b <= references; ++b) {
      if (!std::binary_search(numbers.begin(), numbers.end(), b)) {
        missing = b;
        break;
      }
    }
  }
  std::ostringstream out;
  out << "charge.call has no \"" << key << " " << missing << "\" line: " << meshFile
      << " references " << what << " 1 to " << references << ", and charge.call has " << entries
      << " \"" << key << "\" lines, the k-th of them " << key << " k. Add the line \"" << key << " "
      << missing << " = " << valueHint << "\"";
  for (std::size_t k = 0; numbered && k < written.size(); ++k) {
    const auto place = static_cast<long long>(k) + 1;
    if (written[k].second != place) {
      out << "; charge.call line " << written[k].first << " writes \"" << key << " "
          << written[k].second << "\" and is " << key << " " << place;
      break;
    }
  }
  if (!lookalike.empty()) out << "; " << lookalike;
  return out.str();
}

// The lines of list key `key` beyond the `references` entries the mesh file has: each takes no
// effect, and a user who wrote it meant a boundary the mesh does not have. Named on the console.
void WarnSurplusLines(const ReadNew& r, std::string_view key, std::string_view what,
                      std::string_view meshFile, long long references) {
  const auto& lines = r.scheduleSettings.callLines;
  long long entry = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::vector<const CallKey*> keys = KeysForLine(lines[k]);
    if (std::none_of(keys.begin(), keys.end(), [&](const CallKey* c) { return c->key == key; }))
      continue;
    if (++entry <= references) continue;
    std::ostringstream out;
    out << "Warning: charge.call line " << k + 1 << " \"" << EchoedLine(lines[k]) << "\" is " << key
        << " " << entry << ", and " << meshFile << " references " << what << " 1 to " << references
        << " only: the line takes no effect (the k-th \"" << key << "\" line is " << key << " k)";
    WriteWarning(*logStream, out.str());
  }
}

// The failure of a list key with too few lines: the fixed message and the counts, then the line
// that names the entry without a line, which is also the cause of the refusal.
bool NoLineFailure(const ReadNew& r, std::string_view message, std::string_view key,
                   std::string_view what, std::string_view meshFile, long long references,
                   long long entries, std::string_view valueHint) {
  const std::string named = NoLineMessage(r, key, what, meshFile, references, entries, valueHint);
  *logStream << message << '\n' << references << " " << entries << '\n' << named << '\n';
  NoteRefusalCause(named);
  return false;
}

bool CheckBodies(const ReadNew& r) {
  const long long sources = Count(r.femSettings.volumeSources);
  const long long materials = Count(r.femSettings.materials);
  const auto sourceOk = [sources](int number) { return number >= 0 && number <= sources; };
  for (const auto& body : r.femSettings.bodies) {
    for (std::size_t k = 0; k < body.size(); ++k) {
      const int number = body[k];
      if (k == 1) {
        if (number < 0 || number > materials) {
          return CountFailure(
              "There are less materials than those referenced in the volume information", number,
              materials);
        }
      } else if (!sourceOk(number)) {
        return CountFailure(
            "There are less sources than those referenced in the volume information", number,
            sources);
      }
    }
  }
  return true;
}

bool CheckFluid(const ReadNew& r, long long volumes) {
  if (r.femSettings.fluidSource && !r.fluidOn) {
    return Failure(
        "Fluid_Source is listed in charge.call, but Fluid is set to FALSE in globalSim.dat");
  }
  if (!r.fluidOn) return true;
  static constexpr const char* initialNames[] = {" temperature", " density", " VX", " VY", " VZ"};
  for (int c = 0; c < r.fluidSettings.fluidComponentCount; ++c) {
    const auto component = static_cast<std::size_t>(c);
    const std::vector<FluidBody> none;
    const auto& bodies = component < r.fluidSettings.fluidBodies.size()
                             ? r.fluidSettings.fluidBodies[component]
                             : none;
    if (Count(bodies) < volumes) {
      return CountFailure(
          "There are less fluid volumes in charge.call than what is referenced in charge.elmt:",
          volumes, Count(bodies));
    }
    for (const FluidBody& body : bodies) {
      for (std::size_t list = 0; list < 5; ++list) {
        const int entry = body[list];
        if (entry < 0 || entry > Count(r.fluidSettings.fluidInitialValues[list])) {
          *logStream << "Not enough fluid initial conditions:" << initialNames[list] << '\n';
          return false;
        }
      }
    }
    const long long pairs = component < r.fluidSettings.fluidMaterials.size()
                                ? Count(r.fluidSettings.fluidMaterials[component])
                                : 0;
    if (pairs != Count(r.femSettings.materials)) {
      *logStream << "Not enough fluid material inputs:"
                 << " " << pairs << " instead of " << Count(r.femSettings.materials) << '\n';
      return false;
    }
  }
  return true;
}

bool CheckMeshMotion(ReadNew& r) {
  if (r.transportSettings.transportOn)
    return Failure("Mesh Motion is not compatible with transport simulations");
  for (int volume : r.meshSettings.movingVolumes) {
    if (volume < 0 || volume > r.maxVolumeId) {
      *logStream << "Mesh Motion volume selection " << volume + 1 << " does not exist" << '\n';
      return false;
    }
    for (const auto& element : r.elements) {
      if (element.empty() || element.back() != volume) continue;
      r.meshSettings.movingNodes.insert(element.begin(), element.end() - 1);
    }
  }
  return true;
}

}  // namespace

bool DeckChecks(ReadNew& r) {
  const long long boundaries = static_cast<long long>(r.maxBoundaryId) + 1;
  const long long volumes = static_cast<long long>(r.maxVolumeId) + 1;

  if (Count(r.femSettings.boundaryConditions) < boundaries) {
    return NoLineFailure(
        r, "There are less boundaries in charge.call than what is referenced in charge.bnd:",
        "Boundary", "boundaries", "charge.bnd", boundaries, Count(r.femSettings.boundaryConditions),
        "<condition>");
  }
  WarnSurplusLines(r, "Boundary", "boundaries", "charge.bnd", boundaries);
  if (r.setupSwitches.picFemSey) {
    if (Count(r.femSettings.seyBoundaries) != Count(r.femSettings.boundaryConditions)) {
      return CountFailure(
          "There are less SEY Boundaries in charge.call than what is referenced in charge.bnd:",
          boundaries, Count(r.femSettings.seyBoundaries));
    }
    if (!ReadMaterialsDefined(r)) return Failure("Problem processing materials_defined.dat");
  }
  const std::pair<const char*, const std::vector<TimeTable>*> axes[] = {
      {"There are less vector (x) boundaries ", &r.femSettings.vectorBoundaryTablesX},
      {"There are less vector (y) boundaries ", &r.femSettings.vectorBoundaryTablesY},
      {"There are less vector (z) boundaries ", &r.femSettings.vectorBoundaryTablesZ}};
  for (const auto& [label, tables] : axes) {
    if (!tables->empty() && Count(*tables) < boundaries) {
      *logStream << label << "in charge.call than what is referenced in charge.bnd:" << '\n'
                 << boundaries << " " << Count(*tables) << '\n';
      return false;
    }
  }
  if (Count(r.femSettings.bodies) < volumes) {
    return NoLineFailure(
        r, "There are less volumes in charge.call than what is referenced in charge.elmt:", "Body",
        "volumes", "charge.elmt", volumes, Count(r.femSettings.bodies), "<source> <material>");
  }
  if (!CheckBodies(r)) return false;

  // The last source: fluid volumes whose heat source is -1 use it.
  r.femSettings.volumeSources.push_back({"NoSource", 0.0});
  r.femSettings.volumeSourceTables.emplace_back();
  if (r.femSettings.sourceNodeSets.size() + 1 == r.femSettings.volumeSources.size())
    r.femSettings.sourceNodeSets.emplace_back();

  if (r.deckError) {
    // The mesh files are named only when one of them failed: a refused charge.call line or data
    // file has been named above with its own line.
    if (r.meshFileMissing) {
      *logStream << "The initial parsing of mesh files was unable to complete correctly." << '\n'
                 << "Required mesh files may be missing or have an unexpected naming convention."
                 << '\n';
    } else if (r.meshFileError) {
      *logStream << "The mesh files could not be read correctly; "
                 << "the messages above name the file and line." << '\n';
    } else if (r.meshPartitionFailed) {
      *logStream << "The volume mesh could not be split between the processes; "
                 << "the messages above name the cause." << '\n';
    } else {
      *logStream << "charge.call or a file it names could not be read correctly; "
                 << "the messages above name the file and line." << '\n';
    }
    return false;
  }
  if (r.femSettings.picSource && !r.picOn) {
    return Failure("PIC_Source is listed in charge.call, but PIC is set to FALSE in globalSim.dat");
  }
  if (!CheckFluid(r, volumes)) return false;
  if (r.fluidSettings.coupledFluidCycles) {
    r.fluidSettings.strictCycles = false;
    if (!CheckFluidRfDeck(r)) return Failure("Problem in Fluid RF Modeling");
  }
  if (r.fluidSettings.eFluxPresent && !r.picOn)
    return Failure("Electron Flux Boundary is on but PIC is off");
  if (r.setupSwitches.meshMotion && !CheckMeshMotion(r)) return false;
  if (r.esdOn && r.femSettings.roughSurfacesOn) {
    for (int boundary : r.femSettings.roughSurfaceBoundaries) {
      if (boundary > r.maxBoundaryId) return Failure("Roughing surface for ESD does not exist.");
    }
  }
  return true;
}
