/*
 * Reads the source deck line by line in two independent passes that share the same tokenising and
 * intensity parsing, so both agree on what counts as a source line. One pass copies the deck with
 * its intensities in a fixed format, the other collects sources and sections. Either stops at the
 * first bad value and reports it with its line number, counted from 1.
 */
#include "transport/SourceDeck.h"

#include <iomanip>
#include <sstream>

#include "core/InputText.h"

namespace {
std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

// The deck's own command of a line: its first token, unless the line is a comment. A command named
// inside a comment ("# /gps/source/add 2") is no source.
std::string Command(const std::vector<std::string>& tokens) {
  // Blank lines and comments both give an empty command, which matches no source command; the
  // section markers start with '#' and are therefore looked for in the raw line.
  if (tokens.empty() || tokens[0].front() == '#') return {};
  return tokens[0];
}

bool SetsIntensity(const std::string& command) {
  return command == "/gps/source/intensity" || command == "/gps/source/add";
}

std::string Problem(int line, const std::string& text) {
  return std::string(sourceDeckName) + " line " + std::to_string(line) + ": " + text;
}

// The intensity a source line gives, or the problem with it.
std::optional<std::string> ReadIntensity(const std::vector<std::string>& tokens, int line,
                                         double& value) {
  // tokens[0] exists here because callers come only with a recognised command.
  if (tokens.size() < 2) return Problem(line, tokens[0] + " needs an intensity");
  const NumberCheck check = ParseNumber(tokens[1], value);
  if (check != NumberCheck::ok) return BadNumberMessage(sourceDeckName, line, tokens[1], check);
  return std::nullopt;
}
}  // namespace

NormalisedDeck NormaliseSourceDeck(std::istream& deck) {
  NormalisedDeck result;
  std::ostringstream out;
  int number = 0;
  for (std::string line; std::getline(deck, line);) {
    ++number;
    const std::vector<std::string> tokens = Tokens(line);
    const std::string command = Command(tokens);
    if (SetsIntensity(command)) {
      double value = 0.0;
      if (auto problem = ReadIntensity(tokens, number, value)) {
        result.problem = std::move(problem);
        // The text gathered so far is dropped, so a refused deck has an empty text.
        return result;
      }
      // Rebuilt from the tokens, so leading blanks go too: "  /gps/source/add 2 x" becomes
      // "/gps/source/add 2.00000000e+00".
      out << command << ' ' << std::scientific << std::setprecision(8) << value << '\n';
    } else {
      out << line << '\n';
    }
  }
  result.text = out.str();
  return result;
}

DeckScan ScanSourceDeck(std::istream& deck) {
  DeckScan scan;
  SpectrumSection section;
  int number = 0;
  const auto addSource = [&](double intensity) {
    scan.intensities.push_back(intensity);
    // The open section is not in the list yet, so the list's size is its index: 0 before the first
    // section line, 1 after it.
    scan.sourceSection.push_back(static_cast<int>(scan.sections.size()));
  };
  for (std::string line; std::getline(deck, line);) {
    ++number;
    const std::vector<std::string> tokens = Tokens(line);
    const std::string command = Command(tokens);
    if (command == "/run/initialize" && !section.pointCloud) {
      addSource(1.0);
    } else if (SetsIntensity(command)) {
      double value = 0.0;
      // The assignment is the test: a problem ends the scan with the open section still unlisted.
      if ((scan.problem = ReadIntensity(tokens, number, value))) return scan;
      addSource(value);
    } else if (line.find("#pointcloud") != std::string::npos) {
      const std::string count = tokens.size() > 1 ? tokens[1] : std::string();
      int points = 0;
      const NumberCheck check = ParseNumber(count, points);
      // A count of 0 passes; a missing one is refused like a malformed or negative one.
      if (count.empty() || check != NumberCheck::ok || points < 0) {
        scan.problem =
            Problem(number, "#pointcloud needs a point count of 0 or more, not \"" + count + "\"");
        return scan;
      }
      section = {true, points};
    } else if (line.find("#new spectrum section") != std::string::npos) {
      scan.sections.push_back(section);
      // The reset keeps a point cloud from carrying over into the next section.
      section = {};
    }
  }
  // No marker closes the last section, so it is added here; an empty deck yields one default
  // section.
  scan.sections.push_back(section);
  return scan;
}
