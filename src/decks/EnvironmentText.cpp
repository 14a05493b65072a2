/*
 * Splits a line into tokens and reduces the results of ParseNumber and OpenInputFile to true or
 * false, so a caller that needs the reason for a bad number must call ParseNumber itself.
 */
#include "decks/EnvironmentText.h"

#include "core/InputText.h"

// The views point into the caller's buffer, which must outlive them; a blank line gives an empty
// list.
std::vector<std::string_view> EnvironmentTokens(std::string_view line) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  std::vector<std::string_view> tokens;
  std::size_t start = line.find_first_not_of(blanks);
  while (start != std::string_view::npos) {
    const std::size_t end = line.find_first_of(blanks, start);
    tokens.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = line.find_first_not_of(blanks, end);
  }
  return tokens;
}

// The one number parser and input-file helper of every reader.
bool ParseEnvironmentInt(std::string_view token, int& value) {
  return ParseNumber(token, value) == NumberCheck::ok;
}

bool ParseEnvironmentNumber(std::string_view token, double& value) {
  return ParseNumber(token, value) == NumberCheck::ok;
}

bool OpenEnvironmentInput(const std::string& name, InputFile& file) {
  file = OpenInputFile(name);
  return file.is_open();
}
