// Tools shared by the charge.call condition keys: words of a line, value words, data files and the
// error blocks.

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "core/InputText.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {
// Start value of both row entries in ReadTimeTable. An entry still at it, or a number at or below
// it, fails the strict > test there, so its row is not stored.
constexpr double kUnread = -1e30;
}

// Splits at whitespace only, and the handlers index the result: in "Vector Boundary X 2 = 5" the
// number is words[3] and the value words[5]. Written "2=5" it is a single word, and the later
// positions shift.
std::vector<std::string> LineWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Case-sensitive and matched anywhere in the word: "a.dat.old" counts as a file, "a.DAT" is read
// as a number.
bool NamesDataFile(std::string_view word) { return word.find(".dat") != std::string_view::npos; }

namespace {
// A refused word yields 0, the same as a written 0; only the noted bad value tells them apart.
template <typename T>
T WordValue(const std::string& word) {
  T value{};
  const NumberCheck check = ParseNumber(word, value);
  if (check == NumberCheck::ok) return value;
  NoteBadCallValue(word, check);
  return T{};
}
}  // namespace

double WordNumber(const std::string& word) { return WordValue<double>(word); }

int WordInt(const std::string& word) { return WordValue<int>(word); }

// Unlike WordInt, notes no bad value: the -1 fails the callers' range check, which ends the pass
// with their own message.
int LeadingComponent(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  int component = -1;
  in >> word;
  return ParseNumber(word, component) == NumberCheck::ok ? component : -1;
}

// Appends to the table without clearing it. A refused row does not stop the reading; only the
// first problem is kept.
TimeTableRead ReadTimeTable(const std::string& name, TimeTable& table) {
  TimeTableRead result;
  InputFile file = OpenInputFile(name);
  if (!file) return result;
  result.opened = true;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    double row[2] = {kUnread, kUnread};
    const NumberRow read = ReadNumberRow(line, row);
    if (read.kind == NumberRow::Kind::refused && result.problem.empty()) {
      result.problem = name + " line " + std::to_string(number) + ": " + read.problem;
    }
    if (read.kind == NumberRow::Kind::row && row[0] > kUnread && row[1] > kUnread) {
      table.push_back({row[0], row[1]});
    }
  }
  return result;
}

// The result tells whether the file opened, not whether its rows were good: a refused row sets
// deckError but still returns true.
bool LoadDataFile(ReadNew& r, DataFileUse use, const std::string& name, TimeTable& table) {
  const TimeTableRead read = ReadTimeTable(name, table);
  if (read.opened && read.problem.empty()) return true;
  if (!read.opened) {
    const char* what = use == DataFileUse::Source     ? "Error opening source "
                       : use == DataFileUse::Boundary ? "Error opening boundary "
                                                      : "Error opening background ";
    WriteBlockB(*logStream, what, "data file: ", name);
    NoteRefusalCause(std::string(what) + "data file: " + name +
                     " (named in charge.call): put the file in the working directory or correct "
                     "its name");
  } else {
    WriteBlockB(*logStream, read.problem);
    NoteRefusalCause(read.problem);
  }
  r.deckError = true;
  return read.opened;
}

// With "Regular" and "BoundFile", "5" gives {"Regular", 5}, an opened "w.dat" gives {"BoundFile",
// 0} with its rows in the table, and one that cannot be opened gives {"Regular", 0} with deckError
// set.
DeckCondition ValueOrFile(ReadNew& r, DataFileUse use, const std::string& word,
                          std::string_view valueType, std::string_view fileType, TimeTable& table) {
  if (!NamesDataFile(word)) return {std::string(valueType), WordNumber(word)};
  if (LoadDataFile(r, use, word, table)) return {std::string(fileType), 0.0};
  return {std::string(valueType), 0.0};
}

// Does not end the pass. KeyBoundary still stores a placeholder afterwards, so that later
// boundaries keep their positions.
void ReportIncompleteLine(ReadNew& r, const CallLine& line) {
  WriteBlockB(*logStream, "Missing value on charge.call line ", line.number, ": ",
              EchoedLine(line.text));
  NoteRefusalCause("charge.call line " + std::to_string(line.number) +
                   ": a value is missing: " + EchoedLine(line.text));
  r.deckError = true;
}

void RefuseCallLine(ReadNew& r, const CallLine& line, std::string_view problem) {
  WriteBlockB(*logStream, "charge.call line ", line.number, ": ", problem, '\n',
              EchoedLine(line.text));
  NoteRefusalCause("charge.call line " + std::to_string(line.number) + ": " + std::string(problem) +
                   ": " + EchoedLine(line.text));
  r.deckError = true;
}

namespace {
std::string formatError;  // the message of the last EndPassOnFormat
}  // namespace

// Replaces any message not yet taken.
void NoteFormatError(std::string cause) { formatError = std::move(cause); }

std::string TakeFormatError() { return std::exchange(formatError, {}); }

// The closing frame follows the message directly, so the message must end with its own newline,
// unlike those given to WriteBlockB.
CallOutcome EndPassOnFormat(ReadNew& r, std::string_view message) {
  *logStream << '\n' << logFrame << '\n' << message << logFrame << '\n' << '\n';
  formatError = message;
  r.deckError = true;
  return CallOutcome::EndPass;
}
