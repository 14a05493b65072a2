/*
 * Parses material decks into SurfaceMaterial records, with every complaint tied to a file name and
 * line number. The constructor takes in the whole text, and ReadCount then checks the stated count
 * against the lines that are left. After that, each ReadBlock call consumes one material from the
 * shared position next_, so the count must be read first and the blocks in file order. A malformed
 * line is reported and reading goes on, so one pass can name several mistakes, while a file that
 * ends inside a block stops at once. Tribo data may sit in the block or in a separate table file.
 */
#include "decks/MaterialDeck.h"

#include <array>
#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "core/SurfaceMaterial.h"
#include "decks/EnvironmentText.h"

namespace {

using Field = double SurfaceMaterial::*;
constexpr int valueCount = 16;

// The field of each value of a block, under the first and under the second yield form.
constexpr std::array<Field, valueCount> firstFormFields{&SurfaceMaterial::dielectricConstant,
                                                        &SurfaceMaterial::thickness,
                                                        &SurfaceMaterial::bulkConductivity,
                                                        &SurfaceMaterial::atomicNumber,
                                                        &SurfaceMaterial::deltaMax,
                                                        &SurfaceMaterial::eMax,
                                                        &SurfaceMaterial::range1,
                                                        &SurfaceMaterial::exponent1,
                                                        &SurfaceMaterial::range2,
                                                        &SurfaceMaterial::exponent2,
                                                        &SurfaceMaterial::protonYield,
                                                        &SurfaceMaterial::protonMax,
                                                        &SurfaceMaterial::photoemission,
                                                        &SurfaceMaterial::surfaceResistivity,
                                                        &SurfaceMaterial::density,
                                                        &SurfaceMaterial::extraValue};

// Both forms share the file layout and differ only in values 7 to 10 (indices 6 to 9), so this
// table is a copy of the first with those four replaced. A change to any other value's field
// belongs in the first table alone.
constexpr std::array<Field, valueCount> secondFormFields = [] {
  auto fields = firstFormFields;
  fields[6] = &SurfaceMaterial::form2Coefficient1;
  fields[7] = &SurfaceMaterial::form2Exponent;
  fields[8] = &SurfaceMaterial::form2Coefficient2;
  fields[9] = &SurfaceMaterial::form2ExponentOffset;
  return fields;
}();

constexpr int permittivityValue = 0;  // 0-based
constexpr int conductivityValue = 2;
constexpr int photoemissionValue = 12;
constexpr int resistivityValue = 13;
constexpr double clampUpper = 1e-8;   // [ohm^-1 m^-1] conductors lie above
constexpr double clampValue = 1e-12;  // [ohm^-1 m^-1]
// Surface resistivities from 0 up to this are raised to it; negative ones are kept as given.
constexpr double resistivityFloor = 1e13;

// Every line reported refuses the deck: noted as the cause of the refusal as well.
void Report(std::ostream& log, const std::string& file, std::size_t line, std::string_view what) {
  WriteRefusal(log, file + " line " + std::to_string(line) + ": " + std::string(what));
}

}  // namespace

// Holding all lines in memory lets ReadCount know how many remain and lets ReadBlock step back one
// line when no tribo line follows.
MaterialDeck::MaterialDeck(std::istream& in, std::string fileName)
    : fileName_(std::move(fileName)) {
  for (std::string line; std::getline(in, line);) lines_.push_back(std::move(line));
}

// After a successful call next_ equals the 1-based number of the line just handed out, which is
// what Refuse reports. At the end of the file it does not move.
bool MaterialDeck::Next(std::string& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

bool MaterialDeck::Refuse(std::ostream& log, const std::string& what) const {
  Report(log, fileName_, next_, what);
  return false;
}

bool MaterialDeck::ReadCount(int& count, std::ostream& log) {
  std::string line;
  if (!Next(line)) {
    next_ = 1;
    return Refuse(log, "the file is empty; line 1 holds a word and the material count");
  }
  const auto tokens = EnvironmentTokens(line);
  if (tokens.size() < 2) return Refuse(log, "line 1 holds a word and then the material count");
  if (!ParseEnvironmentInt(tokens[1], count)) {
    return Refuse(log,
                  "the material count \"" + std::string(tokens[1]) + "\" is not a whole number");
  }
  const std::size_t remaining = lines_.size() - next_;
  // Dividing the remaining lines, rather than multiplying the count, cannot overflow however large
  // the count is. The check also keeps callers from sizing a table for materials the file cannot
  // hold.
  if (count > 0 && static_cast<std::size_t>(count) > remaining / shortestMaterialBlock) {
    return Refuse(log, std::to_string(count) + " materials need at least " +
                           std::to_string(shortestMaterialBlock) + " lines each, but " +
                           std::to_string(remaining) + " lines follow line 1");
  }
  return true;
}

MaterialDeck::Block MaterialDeck::ReadBlock(SurfaceMaterial& m, const MaterialBlockOptions& options,
                                            std::ostream& log) {
  Block status = Block::read;
  // Records the fault and lets the loop continue, since the line was consumed and the position
  // still fits the layout.
  const auto bad = [&](const std::string& what) {
    Refuse(log, what);
    status = Block::malformed;
  };
  // Takes precedence over malformed: once lines run out there is nothing left to read, whatever
  // was reported before. The last line of the file is named.
  const auto cut = [&] {
    Report(log, fileName_, lines_.size(),
           "the file ends inside the block of material \"" + m.name + "\"");
    return Block::cutShort;
  };
  std::string line;
  // next_ counts the lines already consumed, so the block's name line is one further on.
  blockStart_ = next_ + 1;
  if (!Next(line)) return cut();
  {
    const auto tokens = EnvironmentTokens(line);
    if (tokens.size() < 3) {
      bad("a material block starts with two words and the material name");
    } else {
      m.name = std::string(tokens[2]);
    }
  }
  const auto& fields = options.seyFormNumber == 2 ? secondFormFields : firstFormFields;
  for (int k = 0; k < valueCount; ++k) {
    if (!Next(line)) return cut();
    const auto tokens = EnvironmentTokens(line);
    double value = 0.0;
    const std::string what = "value " + std::to_string(k + 1) + " of material \"" + m.name + "\"";
    if (tokens.size() < 2) {
      bad(what + " is missing: a label and a number are expected");
    } else if (!ParseEnvironmentNumber(tokens[1], value)) {
      bad(what + ", \"" + std::string(tokens[1]) + "\", is not a number");
    } else {
      m.*fields[static_cast<std::size_t>(k)] = value;
      // The layer capacitance is the permittivity over the thickness: below 1 (the vacuum's) it
      // is no material's, and at 0 or below it charges the layer the wrong way.
      if (k == permittivityValue && !(value >= 1.0)) {
        bad(what + ", the relative permittivity " + std::string(tokens[1]) +
            ", is below 1: the relative permittivity of a material is 1 (vacuum) or more");
      }
      // A photoemission below 0 would draw electrons into a lit surface.
      if (k == photoemissionValue && value < 0.0) {
        bad(what + ", the photoemission current density " + std::string(tokens[1]) +
            " A/m^2, is below 0: give 0 for a material that emits no photoelectrons");
      }
    }
    if (k == conductivityValue) {
      // With the clamp on, a conductivity of 5e-10 becomes 1e-12 and the material is an insulator;
      // 2e-8 lies above the limit, stays unchanged and marks a conductor. A negative value also
      // marks a conductor. The clamp never raises a value, as those at or below 1e-12 are left
      // alone.
      double& sigma = m.bulkConductivity;
      if (options.conductivityClamp && sigma > clampValue && sigma <= clampUpper) {
        sigma = clampValue;
      }
      m.isConductor = sigma > clampUpper || sigma < 0;
    }
    if (k == resistivityValue && m.surfaceResistivity >= 0 &&
        m.surfaceResistivity < resistivityFloor) {
      m.surfaceResistivity = resistivityFloor;
    }
  }

  // The tribo line is optional, so one line is read ahead and the position restored if it is
  // something else. At the end of the file the read fails and the block is still complete.
  const std::size_t before = next_;
  if (!Next(line) || line.find("Tribo") == std::string::npos) {
    // Not a tribo line: the next block's name line, read again from there.
    next_ = before;
    m.triboValue = 0.0;
    return status;
  }
  const auto tokens = EnvironmentTokens(line);
  if (tokens.size() < 2) {
    bad("the tribo line of material \"" + m.name +
        "\" needs a tribo current or a data file as its second field");
    return status;
  }
  // The text ".dat" anywhere in the line means that the second field names a table file; otherwise
  // that field must be the current itself.
  if (line.find(".dat") == std::string::npos) {
    m.hasTriboTable = false;
    if (!ParseEnvironmentNumber(tokens[1], m.triboValue)) {
      bad("the tribo current of material \"" + m.name + "\", \"" + std::string(tokens[1]) +
          "\", is not a number");
    }
    return status;
  }
  m.hasTriboTable = true;
  const std::string tableName(tokens[1]);
  InputFile table;
  // A table that cannot be opened does not refuse the deck: the material carries on with no tribo
  // current. Bad rows in a table that does open are treated more strictly and make the block
  // malformed.
  if (!OpenEnvironmentInput(tableName, table)) {
    log << "error opening tribo data file" << '\n';
    m.hasTriboTable = false;
    m.triboValue = 0.0;
    return status;
  }
  if (!ReadTriboRows(table, tableName, m, log)) status = Block::malformed;
  return status;
}

// Rows are appended to the material's table in file order. A bad row is reported and left out
// while reading continues, so all bad rows are named before the result turns false.
bool ReadTriboRows(std::istream& in, const std::string& fileName, SurfaceMaterial& material,
                   std::ostream& log) {
  bool sound = true;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines are skipped, so reported numbers match the lines seen in an
    // editor.
    ++number;
    const auto tokens = EnvironmentTokens(line);
    if (tokens.empty()) continue;
    TimeRow row;
    if (tokens.size() < 2 || !ParseEnvironmentNumber(tokens[0], row.time) ||
        !ParseEnvironmentNumber(tokens[1], row.value)) {
      Report(log, fileName, number, "a tribo row holds a time and a value, both numbers");
      sound = false;
      continue;
    }
    material.triboTable.push_back(row);
  }
  return sound;
}
