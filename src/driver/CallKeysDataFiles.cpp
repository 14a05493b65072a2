// Tools shared by the charge.call condition keys: words of a line, value words, data files and the
// error blocks.

#include <fstream>
#include <sstream>

#include "driver/CallKeyHandlers.h"
#include "driver/ReadNew.h"

namespace {
// Turns a condition's value word into a constant or a time table. ValueOrFile converts a plain
// word with WordNumber and sends a word holding ".dat" through LoadDataFile to ReadTimeTable.
// Failures do not throw: they write a log block and set deckError, and reading goes on unless the
// handler returns EndPassOnFormat's result.
constexpr double kUnread = -1e30;
}

std::vector<std::string> LineWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool NamesDataFile(std::string_view word) { return word.find(".dat") != std::string_view::npos; }

// Takes the leading number, so "20V" gives 20; a word without one gives 0.
double WordNumber(const std::string& word) {
  double value = 0.0;
  std::istringstream(word) >> value;
  return value;
}

int WordInt(const std::string& word) {
  int value = 0;
  std::istringstream(word) >> value;
  return value;
}

// Rows are added after those the table already holds. False means only that the file did not open;
// an empty file returns true.
bool ReadTimeTable(const std::string& name, TimeTable& table) {
  std::ifstream file(name);
  if (!file) return false;
  for (std::string line; std::getline(file, line);) {
    std::istringstream in(line);
    double time = kUnread;
    double value = kUnread;
    in >> time >> value;
    // A blank line, a text heading or a lone "5" leaves value at kUnread, because a failed stream
    // does not touch later targets, and the row is dropped.
    if (time > kUnread && value > kUnread) table.push_back({time, value});
  }
  return true;
}

bool LoadDataFile(ReadNew& r, DataFileUse use, const std::string& name, TimeTable& table) {
  if (ReadTimeTable(name, table)) return true;
  const char* what = use == DataFileUse::Source     ? "Error opening source "
                     : use == DataFileUse::Boundary ? "Error opening boundary "
                                                    : "Error opening background ";
  WriteBlockB(*logStream, what, "data file: ", name);
  r.deckError = true;
  return false;
}

DeckCondition ValueOrFile(ReadNew& r, DataFileUse use, const std::string& word,
                          std::string_view valueType, std::string_view fileType, TimeTable& table) {
  if (!NamesDataFile(word)) return {std::string(valueType), WordNumber(word)};
  if (LoadDataFile(r, use, word, table)) return {std::string(fileType), 0.0};
  // The value type with 0.0 is a placeholder here; deckError, set by LoadDataFile, marks the
  // failure.
  return {std::string(valueType), 0.0};
}

void ReportIncompleteLine(ReadNew& r, const CallLine& line) {
  WriteBlockB(*logStream, "Missing value on charge.call line ", line.number, ": ", line.text);
  r.deckError = true;
}

// The message must end with its own line break, since the closing frame follows it directly.
CallOutcome EndPassOnFormat(ReadNew& r, std::string_view message) {
  *logStream << '\n' << logFrame << '\n' << message << logFrame << '\n' << '\n';
  r.deckError = true;
  return CallOutcome::EndPass;
}
