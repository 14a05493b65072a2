/*
 * Cuts a rate file into lines and turns fixed positions in them into counts, species, partner
 * codes, product slots and data rows. A reader checks the header first, then takes each block from
 * its species line: the slots three lines below, the rows from six below. The row readers return
 * the index of their terminator row, which NextSpeciesLine needs to find the next block. Partner
 * and slot numbers are then tested in two ways: CheckRate stops at the first failure, while
 * UnknownSpeciesReferences gathers them all. RateFileLines holds the text; the free functions keep
 * no state between calls.
 */
#include "plasma/RateFileGrammar.h"

#include <istream>
#include <ostream>

#include "core/Log.h"
#include "decks/EnvironmentText.h"

RateFileLines::RateFileLines(std::istream& in) {
  // Moving out of `line` is fine because getline clears the string before it fills it again.
  for (std::string line; std::getline(in, line);) lines_.push_back(std::move(line));
  // size() counts these two lines as well, so an empty file has size 2. The header check and its
  // message allow for them by adding and subtracting 2.
  lines_.emplace_back();
  lines_.emplace_back();
}

std::optional<std::size_t> RateFileLines::FindRateLine(std::size_t from) const {
  for (std::size_t i = from; i < lines_.size(); ++i) {
    // A case-sensitive substring match: "Rates" or "RateFile" anywhere in the line counts too.
    if (lines_[i].find("Rate") != std::string::npos) return i;
  }
  return std::nullopt;
}

bool ReadIntToken(std::string_view line, std::size_t index, int& value) {
  const auto tokens = EnvironmentTokens(line);
  // Indexes start at 0. The bounds test comes first, so a line with too few tokens gives false and
  // leaves `value` as the caller set it.
  return index < tokens.size() && ParseEnvironmentInt(tokens[index], value);
}

bool ReadNumberToken(std::string_view line, std::size_t index, double& value) {
  const auto tokens = EnvironmentTokens(line);
  return index < tokens.size() && ParseEnvironmentNumber(tokens[index], value);
}

std::vector<double> LeadingNumbers(std::string_view line) {
  std::vector<double> numbers;
  for (const auto token : EnvironmentTokens(line)) {
    double value = 0.0;
    if (!ParseEnvironmentNumber(token, value)) break;
    numbers.push_back(value);
  }
  return numbers;
}

RateSpeciesLine ReadRateSpeciesLine(std::string_view line) {
  RateSpeciesLine result;
  // Set before the tokens are looked at, so it holds even when the line turns out incomplete.
  result.energyOnly = line.find("Energy") != std::string_view::npos;
  const auto tokens = EnvironmentTokens(line);
  // On this early return `species` may already have been filled in, so callers must test
  // `complete` before they use any other field.
  if (tokens.size() < 2 || !ParseEnvironmentInt(tokens[0], result.species) ||
      !ParseEnvironmentNumber(tokens[1], result.threshold)) {
    return result;
  }
  result.complete = true;
  // Partner fields are read in order up to the first token that is not an integer.
  int* partners[] = {&result.background, &result.fluid, &result.particle};
  // A short line leaves the later partners at -1. With "1 0.0 -1 2" there are four tokens:
  // background becomes -1, fluid becomes 2, and the loop ends before particle, which keeps its -1.
  for (std::size_t k = 0; k < 3 && 2 + k < tokens.size(); ++k) {
    if (!ParseEnvironmentInt(tokens[2 + k], *partners[k])) break;
  }
  return result;
}

CollisionRateTables::FinalStates ReadFinalStates(std::string_view line) {
  CollisionRateTables::FinalStates slots;
  // -1 marks an unused slot. Filling first means a short or empty line still gives eleven defined
  // slots.
  slots.fill({-1, -1});
  const auto tokens = EnvironmentTokens(line);
  for (std::size_t i = 0; i < 22 && i < tokens.size(); ++i) {
    int value = -1;
    if (!ParseEnvironmentInt(tokens[i], value)) break;
    // Two tokens share a slot, the even one being the species. "1 2 -1 -1 3 1" gives slot 1 = (1,
    // 2), slot 2 = (-1, -1) and slot 3 = (3, 1).
    auto& slot = slots[i / 2];
    (i % 2 == 0 ? slot.first : slot.second) = value;
  }
  return slots;
}

int PartnerCode(const RateSpeciesLine& line, int backgroundCodeBase, int fluidCodeBase) {
  // File numbers start at 1, codes at 0 within their range. With a base of 1000, background 2
  // becomes 1001, and particle 3 becomes plain 2. The order decides when several fields are given:
  // background wins over fluid, fluid over particle.
  if (line.background != -1) return backgroundCodeBase + line.background - 1;
  if (line.fluid != -1) return fluidCodeBase + line.fluid - 1;
  if (line.particle != -1) return line.particle - 1;
  // The same value the background formula gives for b = -1. It lies below the background range, so
  // the checks treat it as a particle code.
  return backgroundCodeBase - 2;
}

bool IsElasticRate(double threshold, const CollisionRateTables::FinalStates& slots) {
  if (threshold != 0.0) return false;
  // Only the counts matter here: a slot that names a species with count 0 or -1 does not make the
  // rate inelastic.
  for (const auto& [species, count] : slots) {
    if (count > 0) return false;
  }
  return true;
}

namespace {

std::optional<RateCheckFailure> CheckFluidSlot(const CollisionRateTables::FinalStates& slots,
                                               std::size_t position, const std::string& tier,
                                               const RateCheckBounds& bounds) {
  const int f = slots[position].first;
  // Species numbers start at 1, so 0 and the -1 of an unused slot have nothing to check.
  if (f <= 0) return std::nullopt;
  const std::string slot = "product slot " + std::to_string(position + 1);
  if (!bounds.fluidOn) {
    return RateCheckFailure{
        "E" + tier, 3,
        slot + " names fluid species " + std::to_string(f) + " while the fluid model is off"};
  }
  // With 2 allocated components, f = 2 passes (1 < 2) and f = 3 fails (2 >= 2).
  if (f - 1 >= bounds.fluidAllocated) {
    return RateCheckFailure{"F" + tier, 3,
                            slot + " names fluid species " + std::to_string(f) + "; the fluid " +
                                "model has " + std::to_string(bounds.fluidAllocated)};
  }
  return std::nullopt;
}

std::optional<RateCheckFailure> CheckParticleSlot(const CollisionRateTables::FinalStates& slots,
                                                  std::size_t position, const std::string& tier,
                                                  const RateCheckBounds& bounds) {
  const int p = slots[position].first;
  // A negative particleRows switches the bound off, so it must be tested before the comparison,
  // which would otherwise reject every positive p.
  if (p <= 0 || bounds.particleRows < 0 || p - 1 < bounds.particleRows) return std::nullopt;
  return RateCheckFailure{"G" + tier, 3,
                          "product slot " + std::to_string(position + 1) +
                              " names particle species " + std::to_string(p) +
                              "; the particle model has " + std::to_string(bounds.particleRows)};
}

}  // namespace

std::optional<RateCheckFailure> CheckRate(int partner,
                                          const CollisionRateTables::FinalStates& slots,
                                          const RateCheckBounds& bounds, int backgroundCodeBase,
                                          int fluidCodeBase) {
  const std::string code = "partner code " + std::to_string(partner);
  // The ranges are tested from the highest down, which relies on fluidCodeBase lying above
  // backgroundCodeBase. Swapping the branches would take fluid codes for background gases.
  if (partner >= fluidCodeBase) {
    const int k = partner - fluidCodeBase;
    if (!bounds.fluidOn) {
      return RateCheckFailure{
          "A", 0,
          code + " names fluid species " + std::to_string(k + 1) + " while the fluid model is off"};
    }
    if (k >= bounds.fluidAllocated) {
      return RateCheckFailure{"B", 0,
                              code + " names fluid species " + std::to_string(k + 1) +
                                  "; the fluid model has " + std::to_string(bounds.fluidAllocated)};
    }
  } else if (partner >= backgroundCodeBase) {
    const int k = partner - backgroundCodeBase;
    if (k >= bounds.backgrounds) {
      return RateCheckFailure{"C", 0,
                              code + " names background gas " + std::to_string(k + 1) +
                                  "; the file gives " + std::to_string(bounds.backgrounds)};
    }
  } else if (partner >= 0 && bounds.particleRows >= 0 && partner >= bounds.particleRows) {
    // A rate without a partner field lands here as 998 once the row bound is known and is no
    // larger than 998; with particleRows at -1 it passes.
    return RateCheckFailure{"D", 0,
                            code + " names particle species " + std::to_string(partner + 1) +
                                "; the particle model has " + std::to_string(bounds.particleRows) +
                                (partner == backgroundCodeBase - 2
                                     ? " (a rate without any partner field gets this code)"
                                     : "")};
  }
  // Slot 1, the fluid slots 2 to 10, then the particle slots 3 to 11.
  if (auto failure = CheckParticleSlot(slots, 0, "", bounds)) return failure;
  // Each pair holds a 0-based position and the digit that follows the letter in the error code.
  // Position 3 is slot 4 and gives "E2" or "F2". Slots 8 and 10 share the digit 4, so only the
  // detail text tells them apart.
  const std::pair<std::size_t, const char*> fluidSlots[] = {
      {1, ""}, {3, "2"}, {5, "3"}, {7, "4"}, {9, "4"}};
  for (const auto& [position, tier] : fluidSlots) {
    if (auto failure = CheckFluidSlot(slots, position, tier, bounds)) return failure;
  }
  const std::pair<std::size_t, const char*> particleSlots[] = {
      {2, ""}, {4, "2"}, {6, "3"}, {8, "4"}, {10, "4"}};
  for (const auto& [position, tier] : particleSlots) {
    if (auto failure = CheckParticleSlot(slots, position, tier, bounds)) return failure;
  }
  return std::nullopt;
}

std::vector<RateCheckFailure> UnknownSpeciesReferences(
    int partner, const CollisionRateTables::FinalStates& slots, int particles, int backgrounds,
    int fluids, int backgroundCodeBase, int fluidCodeBase) {
  std::vector<RateCheckFailure> problems;
  const auto add = [&](std::size_t offset, std::string text) {
    problems.push_back(RateCheckFailure{"", offset, std::move(text)});
  };
  const std::string code = "partner code " + std::to_string(partner);
  const std::string leftOut = "; the rate is left out when the rates are applied";
  if (partner >= fluidCodeBase) {
    if (partner - fluidCodeBase >= fluids) {
      add(0, code + " names fluid species " + std::to_string(partner - fluidCodeBase + 1) + " of " +
                 std::to_string(fluids) + leftOut);
    }
  } else if (partner >= backgroundCodeBase) {
    if (partner - backgroundCodeBase >= backgrounds) {
      add(0, code + " names background gas " + std::to_string(partner - backgroundCodeBase + 1) +
                 " of " + std::to_string(backgrounds) + leftOut);
    }
  } else if (partner >= particles) {
    add(0, code + " names particle species " + std::to_string(partner + 1) + " of " +
               std::to_string(particles) + leftOut);
  }
  // Even positions (slots 1, 3, ... 11) hold particle species and odd ones fluid species, the same
  // split that CheckRate lists by hand. The two must change together.
  for (std::size_t position = 0; position < slots.size(); ++position) {
    const int species = slots[position].first;
    const bool particleSlot = position % 2 == 0;
    const int bound = particleSlot ? particles : fluids;
    if (species <= 0 || species - 1 < bound) continue;
    // Offset 3 is the product line of the block; the partner problems above use 0, the species
    // line.
    add(3, "product slot " + std::to_string(position + 1) + " names " +
               (particleSlot ? "particle" : "fluid") + " species " + std::to_string(species) +
               " of " + std::to_string(bound) +
               "; the slot is left out when the rates are applied");
  }
  return problems;
}

bool ReadRateFileHeader(const RateFileLines& lines, std::string_view file, int& blocks,
                        int& backgrounds, std::string& why) {
  const std::string name(file);
  // Two of the lines are the added empty ones, so fewer than 3 means that the stream gave none.
  if (lines.size() < 3) {
    why = name + ": the file is empty";
    return false;
  }
  if (!ReadIntToken(lines[0], 3, blocks) || blocks < 0) {
    why = name + " line 1: no rate count (a whole number of 0 or more after three words)";
    return false;
  }
  if (!ReadIntToken(lines[2], 2, backgrounds) || backgrounds < 0) {
    why = name + " line 3: no background gas count (a whole number of 0 or more after two words)";
    return false;
  }
  // Computed in 64 bits, since 10 times a large block count would overflow an int. For 2 gases and
  // 3 blocks it is 2 + 30 + 4 = 36, which the message reports as 34 lines of the file's own.
  const long long needed = static_cast<long long>(backgrounds) + 10LL * blocks + 4;
  if (static_cast<long long>(lines.size()) < needed) {
    why = name + ": " + std::to_string(blocks) + " rate blocks and " + std::to_string(backgrounds) +
          " background gases need at least " + std::to_string(needed - 2) +
          " lines; the file has " + std::to_string(lines.size() - 2);
    return false;
  }
  return true;
}

std::optional<std::size_t> NextSpeciesLine(const RateFileLines& lines, std::size_t terminator) {
  const auto rate = lines.FindRateLine(terminator + 1);
  if (!rate || *rate + 2 >= lines.size()) return std::nullopt;
  return *rate + 2;
}

std::size_t ReadCrossSectionRows(const RateFileLines& lines, std::size_t first,
                                 std::vector<double>& energies, std::vector<double>& sections) {
  std::size_t i = first;
  // The last line is never taken as a row, so without a terminator the result is still a valid
  // index.
  for (; i + 1 < lines.size(); ++i) {
    // Both start below the -10 limit, so a missing token ends the table just as a written
    // terminator does.
    double energy = -11.0, section = -11.0;
    if (ReadNumberToken(lines[i], 0, energy)) ReadNumberToken(lines[i], 1, section);
    // Values from -10 up to 0 are kept as data. The scattering reader depends on this to recognise
    // a Coulomb rate by its negative cross-section.
    if (energy < -10.0 || section < -10.0) break;
    energies.push_back(energy);
    sections.push_back(section);
  }
  return i;
}

std::size_t ReadCoefficientRows(const RateFileLines& lines, std::size_t first,
                                std::vector<double>& coefficients) {
  std::size_t i = first;
  for (; i + 1 < lines.size(); ++i) {
    const auto numbers = LeadingNumbers(lines[i]);
    // Only the first number is tested; a later one below -10 is stored as data. Rows may differ in
    // length, and the flattened result does not keep where each one ended.
    if (numbers.empty() || numbers.front() < -10.0) break;
    coefficients.insert(coefficients.end(), numbers.begin(), numbers.end());
  }
  return i;
}

// The views are read only during the call, so callers may pass temporary strings.
void WriteRateBanner(std::ostream& log, std::initializer_list<std::string_view> lines) {
  log << '\n' << logFrame << '\n';
  for (const auto line : lines) log << line << '\n';
  log << logFrame << '\n' << '\n';
}

std::string RateLineMessage(std::string_view file, std::size_t line, int block,
                            std::string_view text) {
  // `line` is a 0-based index and gets 1 added, while `block` is expected to count from 1 already.
  return std::string(file) + " line " + std::to_string(line + 1) + " (rate block " +
         std::to_string(block) + "): " + std::string(text);
}

void WriteRateSummary(std::ostream& log, double threshold, int partner,
                      const CollisionRateTables::FinalStates& slots) {
  log << "Inelastic: " << threshold << '\n';
  log << "Scattering Partner " << partner << '\n';
  log << "Final State Information";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    log << ' ' << slots[i].first << ' ' << slots[i].second << '\n';
  }
  log << '\n';
}
