/*
 * Turns the text of the NIEL tables into rows and interpolates linearly in them. A "table" line
 * selects where the rows after it go, and the first fault ends the parse with a message. A set is
 * returned only once each particle has been named; a table named without rows is accepted and
 * looks up as 0.
 */
#include "transport/NielTables.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <string_view>

double NielTableLookup(const NielTable& table, double x) {
  if (table.empty()) return 0.0;
  if (table.size() == 1 || x <= table.front().x) return table.front().y;
  if (x >= table.back().x) return table.back().y;
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    const NielRow& a = table[i];
    const NielRow& b = table[i + 1];
    // Rows (1, 10) and (3, 20) at x = 2 give 10 + 10 * 1 / 2 = 15. Two rows with equal x never
    // satisfy the condition, so the divisor is not 0.
    if (a.x <= x && x < b.x) return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  }
  return 0.0;
}

namespace {

// A table of this many rows is not a NIEL table but a damaged file.
constexpr std::size_t maxRowsPerTable = 100000;

// The words are views into the caller's line and last only until it is next overwritten. A
// carriage return counts as a blank, so CRLF files parse alike.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool ParseNumber(std::string_view word, double& value) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be consumed, so "1.5x" is refused; from_chars accepts "inf" and "nan",
  // which isfinite then rejects.
  return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

}  // namespace

std::optional<NielTableSet> ParseNielTables(std::istream& in, const std::string& source,
                                            std::string& error) {
  NielTableSet set;
  std::array<bool, 6> seen{};
  int current = -1;
  std::string line;
  int lineNumber = 0;
  const auto fail = [&](const std::string& fault) {
    error = source + ":" + std::to_string(lineNumber) + ": " + fault;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    std::string_view text(line);
    if (const auto hash = text.find('#'); hash != std::string_view::npos)
      text = text.substr(0, hash);
    const std::vector<std::string_view> words = Words(text);
    if (words.empty()) continue;
    if (words[0] == "table") {
      if (words.size() != 2) return fail("\"table\" takes one particle name");
      // Cleared first so that an unknown name is reported instead of leaving the previous table
      // selected.
      current = -1;
      for (std::size_t p = 0; p < nielParticleNames.size(); ++p) {
        if (words[1] == nielParticleNames[p]) current = static_cast<int>(p);
      }
      if (current < 0) return fail("no NIEL table for particle \"" + std::string(words[1]) + "\"");
      if (seen[current]) return fail("table \"" + std::string(words[1]) + "\" given twice");
      seen[current] = true;
      continue;
    }
    if (current < 0) return fail("a row before the first \"table\" line");
    NielRow row{};
    if (words.size() != 2 || !ParseNumber(words[0], row.x) || !ParseNumber(words[1], row.y)) {
      return fail("a row is two finite numbers: energy [GeV] and NIEL [keV cm2/g]");
    }
    if (set.tables[current].size() >= maxRowsPerTable) {
      return fail("more than " + std::to_string(maxRowsPerTable) + " rows in one table");
    }
    set.tables[current].push_back(row);
  }
  // getline stops the loop on a read error just as at the end of the text; without this test a
  // partial read could pass as complete.
  if (in.bad()) return fail("read error");
  for (std::size_t p = 0; p < seen.size(); ++p) {
    if (!seen[p]) {
      return fail("no table \"" + std::string(nielParticleNames[p]) + "\"");
    }
  }
  return set;
}
