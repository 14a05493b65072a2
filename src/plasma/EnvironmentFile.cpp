/*
 * Turns the lines of an environment file into PlasmaEnvironment records, under two sets of rules:
 * one for surface charging, one for the particle models. A single EnvironmentFileLines cursor is
 * shared by the readers, so calls must follow the file: the count is checked while the cursor
 * stands just after its line, then the blocks are read in turn. A block is a header, two to four
 * value lines and a species line, and a value may be a number or the name of a time table file.
 * Bad input is logged once where it is found and passed up as an outcome or false, while a table
 * that cannot be opened only yields a default.
 */
#include "plasma/EnvironmentFile.h"

#include <fstream>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <utility>

#include "core/Log.h"
#include "decks/EnvironmentText.h"

// The whole stream is taken in at once, because the count check needs to know how many lines are
// left before the first block is read.
EnvironmentFileLines::EnvironmentFileLines(std::istream& in, std::string fileName)
    : fileName_(std::move(fileName)) {
  for (std::string line; std::getline(in, line);) lines_.push_back(std::move(line));
}

// At the end of the lines `line` keeps its old content, so callers must test the result before
// using it.
bool EnvironmentFileLines::Next(std::string& line) {
  if (next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

// `tokens` must come from the line last taken from `lines`: the messages use the cursor's line
// number, and the room is measured from the cursor. `count` is written only on success.
bool ReadEnvironmentCount(const std::vector<std::string_view>& tokens,
                          const EnvironmentFileLines& lines, int& count, std::ostream& log) {
  const auto refuse = [&](const std::string& what) {
    return RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(), what);
  };
  if (tokens.size() < 2) return refuse("no environment count after the first word");
  int value = 0;
  // Negative counts are turned away here, so the cast to an unsigned type below cannot wrap to a
  // huge value.
  if (!ParseEnvironmentInt(tokens[1], value) || value < 0) {
    return refuse("the environment count \"" + std::string(tokens[1]) +
                  "\" is not a whole number of zero or more");
  }
  // The division rounds down: at 4 lines per block, 10 remaining lines have room for 2
  // environments, and a count of 3 is refused before any record is made. The bound is necessary,
  // not sufficient, since longer blocks can still run out of lines; ReadEnvironmentBlocks reports
  // that case.
  const std::size_t room = lines.Remaining() / shortestEnvironmentBlock;
  if (static_cast<std::size_t>(value) > room) {
    return refuse("the environment count " + std::to_string(value) + " is more than the " +
                  std::to_string(lines.Remaining()) + " lines after it can hold (at least " +
                  std::to_string(shortestEnvironmentBlock) + " per environment)");
  }
  count = value;
  return true;
}

// Always returns false, so a bool reader can log and fail in one return statement. Readers with a
// richer outcome ignore the result and return their own refused value.
bool RefuseEnvironmentLine(std::ostream& log, std::string_view fileName, int lineNumber,
                           std::string_view what) {
  const std::string message =
      std::string(fileName) + " line " + std::to_string(lineNumber) + ": " + std::string(what);
  log << message << '\n';
  NoteRefusalCause(message);
  return false;
}

// The match is case-sensitive and may lie anywhere in the line. A header with none of the three
// phrases, even an empty one, is taken as a Maxwellian or kappa block, so this function cannot
// fail.
EnvironmentBlockKind EnvironmentHeaderKind(std::string_view header) {
  if (header.find("Zeta Max") != std::string_view::npos) return EnvironmentBlockKind::zetaMax;
  if (header.find("Zeta Gauss") != std::string_view::npos) return EnvironmentBlockKind::zetaGauss;
  if (header.find("Zeta Power Law") != std::string_view::npos) {
    return EnvironmentBlockKind::zetaPowerLaw;
  }
  return EnvironmentBlockKind::maxwellianOrKappa;
}

namespace {

const char* Prefix(EnvironmentFileVariant variant) {
  return variant == EnvironmentFileVariant::particle ? "PIC: " : "";
}

// The whole line is searched, label included; the callers then take the file name from a fixed
// token position, not from where \".dat\" was found.
bool NamesDataFile(std::string_view line) { return line.find(".dat") != std::string_view::npos; }

// One parameter of a value line: its name in messages, where it lives, and what it becomes when
// its data file cannot be opened.
struct Parameter {
  // The reference members point into one PlasmaEnvironment, so a Parameter must not be used after
  // the vector holding that record has grown.
  const char* name;
  double& constant;
  bool& fromFile;
  TimeTable& table;
  double fallback;
  // Repeats the number in `fallback` as text, so the two have to be changed together.
  const char* fallbackLine;
  bool nonNegative = false;  // a value below 0 is refused (a density, a temperature)
  // Takes full effect only along with `nonNegative`: the table reader skips its zero test unless
  // the sign test is on, and on a value line this flag alone would let a negative number through.
  bool positive = false;     // 0 is refused as well (a temperature the currents divide by)
};

// The three zeta kinds have separate constants but share one flag and one table, so the caller
// passes the constant that belongs to the block's kind.
Parameter ZetaParameter(PlasmaEnvironment& e, double& zeta) {
  return {"zeta", zeta, e.zetaFromFile, e.zetaTable, 1.0, "Using default zeta (1.0)."};
}
// Surface charging divides by the temperature of every population it collects; the particle
// models take 0 as a cold population.
Parameter TemperatureParameter(PlasmaEnvironment& e, EnvironmentFileVariant variant) {
  return {"temperature",
          e.temperature,
          e.temperatureFromFile,
          e.temperatureTable,
          1.0e4,
          "Using default temperature (1.0e4).",
          true,
          variant == EnvironmentFileVariant::surface};
}
// Zero is a valid density in both variants, so only the sign is restricted.
Parameter DensityParameter(PlasmaEnvironment& e) {
  return {"density",
          e.density,
          e.densityFromFile,
          e.densityTable,
          1.0e5,
          "Using default density (1.0e5).",
          true};
}
Parameter WidthParameter(PlasmaEnvironment& e) {
  return {"width", e.width, e.widthFromFile, e.widthTable, 1.0, "Using default width (1.0)."};
}
Parameter EzeroParameter(PlasmaEnvironment& e) {
  return {"ezero", e.ezero, e.ezeroFromFile, e.ezeroTable, 1.0, "Using default ezero (1.0)."};
}
Parameter EupperParameter(PlasmaEnvironment& e) {
  return {"eupper", e.eupper, e.eupperFromFile, e.eupperTable, 1.5, "Using default eupper (1.5)."};
}
Parameter ElowerParameter(PlasmaEnvironment& e) {
  return {"elower", e.elower, e.elowerFromFile, e.elowerTable, 0.5, "Using default elower (0.5)."};
}
Parameter AlphaParameter(PlasmaEnvironment& e) {
  return {"alpha", e.alpha, e.alphaFromFile, e.alphaTable, 1.1, "Using default alpha (1.1)."};
}
// The fallback of 2.0 applies only when a named kappa file cannot be opened. A species line
// without a kappa keeps the 0 preset by ReadEnvironmentBlock, which means a Maxwellian.
Parameter KappaParameter(PlasmaEnvironment& e) {
  return {"kappa", e.kappa, e.kappaFromFile, e.kappaTable, 2.0, "Using default kappa (2.0)."};
}

// `number`, `dataFile` and `fallback` all count as a successful read, but stay apart because
// ReadEnvironmentBlock copies zeta into the density only for `number`.
enum class ValueSource { number, dataFile, fallback, refused, fileEnded };

std::string NegativeValue(std::string_view name, std::string_view token) {
  return "the " + std::string(name) + " " + std::string(token) + " is below 0 (a " +
         std::string(name) + " is 0 or more)";
}

std::string ZeroValue(std::string_view name, std::string_view token) {
  return "the " + std::string(name) + " " + std::string(token) + " must be above 0: the " +
         "collected currents divide by it";
}

// A kappa distribution has a finite energy only above 3/2; 0 asks for a Maxwellian.
constexpr double lowestKappa = 1.5;
// The bound itself is excluded: 0 and 1.6 pass, 1.5 and 1.0 do not.
bool KappaInRange(double kappa) { return kappa == 0.0 || kappa > lowestKappa; }
std::string KappaOutOfRange(std::string_view token) {
  return "the kappa " + std::string(token) +
         " is out of range: a kappa distribution needs kappa above 3/2 (0 for a Maxwellian)";
}

// Reads the parameter's table from `fileName`; a file that cannot be opened is reported and
// gives the parameter its fallback constant.
ValueSource LoadParameterFile(const Parameter& p, const std::string& fileName, bool kappa,
                              EnvironmentFileVariant variant, std::ostream& log) {
  p.fromFile = true;
  // The name passed for a non-negative parameter does two jobs: it switches on the sign test and
  // gives the word for its message. A null name switches the test off.
  switch (ReadEnvironmentTable(fileName, p.table, kappa, variant, log,
                               p.nonNegative ? p.name : nullptr, p.positive)) {
    case EnvironmentTableOutcome::read:
      return ValueSource::dataFile;
    case EnvironmentTableOutcome::refused:
      return ValueSource::refused;
    case EnvironmentTableOutcome::notOpened:
      break;
  }
  log << Prefix(variant) << "Error opening " << p.name << " data file: " << fileName << '\n';
  log << p.fallbackLine << '\n';
  // The flag was raised before the attempt and has to be lowered again, or the summary would
  // announce a data file instead of the fallback constant.
  p.fromFile = false;
  p.constant = p.fallback;
  return ValueSource::fallback;
}

// One value line: a label and a number, or a label and a data file name.
ValueSource ReadValueLine(EnvironmentFileLines& lines, const Parameter& p,
                          EnvironmentFileVariant variant, std::ostream& log) {
  // Handles one line per call. The value is always the second token, so the label has to be a
  // single token, and further tokens are ignored.
  std::string line;
  if (!lines.Next(line)) return ValueSource::fileEnded;
  const auto tokens = EnvironmentTokens(line);
  const auto refuse = [&](const std::string& what) {
    RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(), what);
    return ValueSource::refused;
  };
  if (NamesDataFile(line)) {
    if (tokens.size() < 2) return refuse(std::string("the ") + p.name + " line names no data file");
    return LoadParameterFile(p, std::string(tokens[1]), false, variant, log);
  }
  if (tokens.size() < 2) return refuse(std::string("the ") + p.name + " line gives no value");
  double value = 0.0;
  if (!ParseEnvironmentNumber(tokens[1], value)) {
    return refuse(std::string("the ") + p.name + " value \"" + std::string(tokens[1]) +
                  "\" is not a finite number");
  }
  // The sign test comes first so that each fault gets its own message: for a surface temperature,
  // -5 is reported as below 0 and 0 as a divisor. The record is changed only after both tests
  // pass.
  if (p.nonNegative && value < 0.0) return refuse(NegativeValue(p.name, tokens[1]));
  if (p.positive && value == 0.0) return refuse(ZeroValue(p.name, tokens[1]));
  p.fromFile = false;
  p.constant = value;
  return ValueSource::number;
}

// A fallback counts as read: the default has been logged and the block goes on with it.
EnvironmentReadOutcome OutcomeOf(ValueSource source) {
  if (source == ValueSource::refused) return EnvironmentReadOutcome::refused;
  if (source == ValueSource::fileEnded) return EnvironmentReadOutcome::fileEnded;
  return EnvironmentReadOutcome::read;
}

// The optional numbers of a species line from token `first` on, into `targets` in order; a missing
// one keeps its value.
bool ReadOptionalNumbers(const std::vector<std::string_view>& tokens, std::size_t first,
                         std::initializer_list<std::pair<const char*, double*>> targets,
                         const EnvironmentFileLines& lines, std::ostream& log) {
  // Columns are positional, so the first missing token ends the loop and the later targets keep
  // their presets. A malformed token refuses the line, though targets before it have already been
  // overwritten.
  std::size_t at = first;
  for (const auto& [name, target] : targets) {
    if (at >= tokens.size()) break;
    if (!ParseEnvironmentNumber(tokens[at], *target)) {
      return RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(),
                                   std::string("the ") + name + " \"" + std::string(tokens[at]) +
                                       "\" is not a finite number");
    }
    ++at;
  }
  return true;
}

// The species line: the species of a zeta block, or species, kappa (or a kappa data file) and the
// two multipliers of a Maxwellian or kappa block.
EnvironmentReadOutcome ReadSpeciesLine(EnvironmentFileLines& lines, PlasmaEnvironment& e,
                                       bool zetaKind, EnvironmentFileVariant variant,
                                       std::ostream& log) {
  // `line` must live to the end of the function, because the tokens are views into its text.
  std::string line;
  if (!lines.Next(line)) return EnvironmentReadOutcome::fileEnded;
  const auto tokens = EnvironmentTokens(line);
  const auto refuse = [&](const std::string& what) {
    RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(), what);
    return EnvironmentReadOutcome::refused;
  };
  if (tokens.size() < 2) return refuse("the species line gives no species");
  if (!ParseEnvironmentInt(tokens[1], e.species)) {
    return refuse("the species \"" + std::string(tokens[1]) + "\" is not an integer");
  }
  // A zeta block uses only the species and returns before the column checks: further columns are
  // ignored, and kappa and the multipliers keep their presets of 0, 1 and 1. A species other than
  // 1 is corrected with a message, not refused.
  if (zetaKind) {
    if (e.species != 1) {
      log << Prefix(variant) << "Zeta environments can only be"
          << " applied to electrons" << '\n';
      e.species = 1;
    }
    return EnvironmentReadOutcome::read;
  }
  const std::initializer_list<std::pair<const char*, double*>> multipliers = {
      {"charge multiplier", &e.chargeMultiplier}, {"mass multiplier", &e.massMultiplier}};
  // The columns after the species come whole or not at all: a line cut short would otherwise take
  // the preset of the columns it lacks, and a column left out shift the others.
  const std::size_t kappaColumns = NamesDataFile(line) ? 1 : 0;
  // Counts the tokens after the label and the species. With a numeric kappa, 0 or at least 3 are
  // accepted; with a kappa file, 1 is accepted too, the name alone. For example, a label followed
  // by \"1 0 1.0\" gives 2 columns and is refused, as the mass multiplier is missing.
  const std::size_t given = tokens.size() - 2;
  if (given > kappaColumns && given < 3) {
    return refuse("the species line \"" + EchoedLine(line) + "\" gives " + std::to_string(given) +
                  " of the 3 columns after the species (kappa, charge multiplier, mass "
                  "multiplier): give all three, or the species alone");
  }
  // Surface charging takes the multipliers under a root and as divisors, the particle models the
  // mass as a divisor: a multiplier of 0 or below makes every current or velocity a NaN.
  const bool surface = variant == EnvironmentFileVariant::surface;
  // Has to run after the multipliers have been parsed, since it tests the stored values. Only
  // columns present on the line are tested; absent ones hold the preset 1. The charge limit
  // applies to surface charging alone, the mass limit to both variants.
  const auto multipliersInRange = [&]() -> bool {
    constexpr std::size_t first = 3;  // after the label, the species and kappa
    if (surface && tokens.size() > first && !(e.chargeMultiplier > 0.0)) {
      refuse("the charge multiplier " + std::string(tokens[first]) +
             " must be above 0 (the particle charge in elementary charges)");
      return false;
    }
    if (tokens.size() > first + 1 && !(e.massMultiplier > 0.0)) {
      refuse("the mass multiplier " + std::string(tokens[first + 1]) +
             " must be above 0 (the particle mass in electron or proton masses)");
      return false;
    }
    return true;
  };
  if (!NamesDataFile(line)) {
    e.kappaFromFile = false;
    // Kappa is token 2 and the multipliers start at token 3. The short circuit stops at the first
    // bad token, so one line yields one message.
    if (!ReadOptionalNumbers(tokens, 2, {{"kappa", &e.kappa}}, lines, log) ||
        !ReadOptionalNumbers(tokens, 3, multipliers, lines, log)) {
      return EnvironmentReadOutcome::refused;
    }
    // The particle models accept a numeric kappa without this range test, so 1.2 is kept there and
    // refused for surface charging.
    if (surface && tokens.size() > 2 && !KappaInRange(e.kappa)) {
      return refuse(KappaOutOfRange(tokens[2]));
    }
    if (!multipliersInRange()) return EnvironmentReadOutcome::refused;
    return EnvironmentReadOutcome::read;
  }
  // Reached when \".dat\" occurs in the label but nothing follows the species.
  if (tokens.size() < 3) return refuse("the species line names no kappa data file");
  // The multipliers are checked before the kappa file is opened, so a bad multiplier is refused
  // without reading any table.
  if (!ReadOptionalNumbers(tokens, 3, multipliers, lines, log) || !multipliersInRange()) {
    return EnvironmentReadOutcome::refused;
  }
  return OutcomeOf(
      LoadParameterFile(KappaParameter(e), std::string(tokens[2]), true, variant, log));
}

}  // namespace

// Expects the cursor at a header line. On a refusal or an early end the record is left partly
// filled, and the cursor stays where reading stopped.
EnvironmentBlockResult ReadEnvironmentBlock(EnvironmentFileLines& lines,
                                            PlasmaEnvironment& environment,
                                            EnvironmentFileVariant variant, std::ostream& log) {
  PlasmaEnvironment& e = environment;
  const bool particle = variant == EnvironmentFileVariant::particle;
  // The presets must be set before any line is read, because optional columns that are missing
  // simply leave them in place.
  e.kappa = 0.0;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  // All three are cleared so that at most the zeta of this block's own kind is nonzero afterwards.
  e.zetaMax = e.zetaGauss = e.zetaPowerLaw = 0.0;
  // Gaussian and power-law blocks have no temperature line and zeta blocks no density line, so in
  // the particle variant these values of 1 can remain in the finished record.
  if (particle) e.density = e.temperature = 1.0;

  EnvironmentBlockResult result;
  std::string header;
  if (!lines.Next(header)) {
    result.outcome = EnvironmentReadOutcome::fileEnded;
    return result;
  }
  result.kind = EnvironmentHeaderKind(header);

  // The order of each list is the order of the value lines in the file; labels are not compared
  // with the names. Zeta must stay first in its lists, because the loop below treats index 0 as
  // zeta.
  const std::vector<Parameter> values = [&]() -> std::vector<Parameter> {
    switch (result.kind) {
      case EnvironmentBlockKind::zetaMax:
        return {ZetaParameter(e, e.zetaMax), TemperatureParameter(e, variant)};
      case EnvironmentBlockKind::zetaGauss:
        return {ZetaParameter(e, e.zetaGauss), WidthParameter(e), EzeroParameter(e)};
      case EnvironmentBlockKind::zetaPowerLaw:
        return {ZetaParameter(e, e.zetaPowerLaw), EupperParameter(e), ElowerParameter(e),
                AlphaParameter(e)};
      case EnvironmentBlockKind::maxwellianOrKappa:
        break;
    }
    return {DensityParameter(e), TemperatureParameter(e, variant)};
  }();
  const bool zetaKind = result.kind != EnvironmentBlockKind::maxwellianOrKappa;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ValueSource source = ReadValueLine(lines, values[i], variant, log);
    result.outcome = OutcomeOf(source);
    if (result.outcome != EnvironmentReadOutcome::read) return result;
    // The particle models take a numeric zeta as the population's density as well.
    if (zetaKind && i == 0 && particle && source == ValueSource::number) {
      // A zeta line giving 0.3 makes the density 0.3. With a zeta table the density stays at its
      // preset 1, and the fallback zeta of 1.0 already equals that preset.
      e.density = values[0].constant;
    }
  }
  result.outcome = ReadSpeciesLine(lines, e, zetaKind, variant, log);
  return result;
}

// On failure `environments` still holds the record being read, while `kinds` has no entry for it,
// so the two lists match only when the result is true.
bool ReadEnvironmentBlocks(EnvironmentFileLines& lines, int count,
                           std::vector<PlasmaEnvironment>& environments,
                           EnvironmentFileVariant variant, std::ostream& log,
                           std::vector<EnvironmentBlockKind>* kinds) {
  environments.clear();
  if (kinds != nullptr) kinds->clear();
  for (int k = 0; k < count; ++k) {
    // The reference from emplace_back is used up within this call, before the next pass can grow
    // the vector and move the records.
    const EnvironmentBlockResult block =
        ReadEnvironmentBlock(lines, environments.emplace_back(), variant, log);
    // A refusal was logged where it was found, so it is passed on silently. An early end has not
    // been reported yet and gets its message below.
    if (block.outcome == EnvironmentReadOutcome::refused) return false;
    if (block.outcome == EnvironmentReadOutcome::fileEnded) {
      return RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(),
                                   "the file ends inside environment " + std::to_string(k + 1) +
                                       " of the " + std::to_string(count) + " it announces");
    }
    if (kinds != nullptr) kinds->push_back(block.kind);
  }
  return true;
}

// Rows are appended in file order and the table is not cleared first, so a refusal midway leaves
// the earlier rows in it. A file without data rows still ends as read.
EnvironmentTableOutcome ReadEnvironmentTable(const std::string& fileName, TimeTable& table,
                                             bool kappa, EnvironmentFileVariant variant,
                                             std::ostream& log, const char* nonNegative,
                                             bool positive) {
  InputFile file;
  if (!OpenEnvironmentInput(fileName, file)) {
    // A data file that is there but cannot be read is refused (its reason is noted), not
    // replaced by the default of a missing one.
    return file.Refused() ? EnvironmentTableOutcome::refused : EnvironmentTableOutcome::notOpened;
  }
  int lineNumber = 0;
  for (std::string line; std::getline(file, line);) {
    // Counted before blank lines are skipped, so messages give the position in the file and not
    // the number of the data row.
    ++lineNumber;
    const auto tokens = EnvironmentTokens(line);
    if (tokens.empty()) continue;
    TimeRow row;
    if (tokens.size() < 2 || !ParseEnvironmentNumber(tokens[0], row.time) ||
        !ParseEnvironmentNumber(tokens[1], row.value)) {
      RefuseEnvironmentLine(log, fileName, lineNumber,
                            "a data row needs a time and a value, both finite numbers");
      return EnvironmentTableOutcome::refused;
    }
    if (nonNegative != nullptr && row.value < 0.0) {
      RefuseEnvironmentLine(log, fileName, lineNumber, NegativeValue(nonNegative, tokens[1]));
      return EnvironmentTableOutcome::refused;
    }
    if (nonNegative != nullptr && positive && row.value == 0.0) {
      RefuseEnvironmentLine(log, fileName, lineNumber, ZeroValue(nonNegative, tokens[1]));
      return EnvironmentTableOutcome::refused;
    }
    // A row below 1 is replaced by 2.0 in both variants, so 0 does not mean a Maxwellian here as
    // it does on the species line. For example, 0.5 becomes 2.0, 1.2 is refused for surface
    // charging but kept for the particle models, and 1.6 is kept by both.
    if (kappa && row.value < 1.0) {
      log << Prefix(variant) << "From data file, interpreted kappa "
          << "value of : " << row.value << '\n';
      log << "Using default kappa (2.0)." << '\n';
      row.value = 2.0;
    } else if (kappa && variant == EnvironmentFileVariant::surface && !KappaInRange(row.value)) {
      RefuseEnvironmentLine(log, fileName, lineNumber, KappaOutOfRange(tokens[1]));
      return EnvironmentTableOutcome::refused;
    }
    table.push_back(row);
  }
  return EnvironmentTableOutcome::read;
}

namespace {
// `fileForm` is printed as the complete line, because a tabulated parameter has no single value to
// show.
void SummaryLine(std::ostream& log, std::string_view label, bool fromFile, double value,
                 std::string_view fileForm) {
  if (fromFile) {
    log << fileForm << '\n';
  } else {
    log << label << value << '\n';
  }
}
}  // namespace

void PrintEnvironmentSummary(std::ostream& log, const std::vector<PlasmaEnvironment>& environments,
                             std::string_view label) {
  for (std::size_t i = 0; i < environments.size(); ++i) {
    const PlasmaEnvironment& e = environments[i];
    // The branches below compare this text exactly, so they must match the strings SummaryKind
    // returns. A kind without its own branch is printed with density and temperature.
    const std::string_view kind = e.SummaryKind();
    log << logFrame << '\n' << label << i + 1 << ": " << kind << '\n';
    const auto density = [&] {
      SummaryLine(log, "Density: ", e.densityFromFile, e.density, "Density: Data file");
    };
    const auto temperature = [&] {
      SummaryLine(log, "Temperature: ", e.temperatureFromFile, e.temperature,
                  "Temperature: Data file");
    };
    const auto zeta = [&](double value) {
      SummaryLine(log, "Zeta: ", e.zetaFromFile, value, "Zeta: Data File");
    };
    if (kind == "Kappa") {
      density();
      temperature();
      SummaryLine(log, "Kappa: ", e.kappaFromFile, e.kappa, "Kappa: Data file");
    } else if (kind == "Zeta Maxwellian") {
      zeta(e.zetaMax);
      temperature();
    } else if (kind == "Gaussian") {
      zeta(e.zetaGauss);
      SummaryLine(log, "Gaussian Width: ", e.widthFromFile, e.width, "Gaussian Width: Data File");
      SummaryLine(log, "Gaussian Center: ", e.ezeroFromFile, e.ezero, "Gaussian Center: Data File");
    } else if (kind == "Power Law") {
      zeta(e.zetaPowerLaw);
      SummaryLine(log, "Upper Energy: ", e.eupperFromFile, e.eupper, "Upper Energy: Data File");
      SummaryLine(log, "Lower Energy: ", e.elowerFromFile, e.elower, "Lower Energy: Data File");
      SummaryLine(log, "Exponent: ", e.alphaFromFile, e.alpha, "Exponent: Data File");
    } else {
      density();
      temperature();
    }
    log << "Species: " << e.species << '\n';
    log << "Charge Multiplier: " << e.chargeMultiplier << '\n';
    log << "Mass Multiplier: " << e.massMultiplier << '\n';
  }
  log << logFrame << '\n' << '\n';
}

void SetFallbackEnvironment(std::vector<PlasmaEnvironment>& environments, std::string_view banner,
                            std::ostream& log) {
  // Writes 300 lines, the banner framed a hundred times over, so that the fallback is hard to miss
  // in a long log.
  for (int i = 0; i < 100; ++i) log << logFrame << '\n' << banner << '\n' << logFrame << '\n';
  // Creates a record when the list is empty and otherwise keeps the first one and drops the rest.
  // Only the five fields set below are changed in it.
  environments.resize(1);
  PlasmaEnvironment& e = environments.front();
  e.density = 100.0;
  e.temperature = 100.0;
  e.species = 1;
  // A fresh record's multipliers are 0: an electron population without mass or charge.
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
}
