/*
 * Splits lines into blank-separated tokens, turns a token into a number only when the whole token
 * is one, and opens an input by name. The parsers write their output only on success, so a
 * caller's preset survives a refused token.
 */
#include "plasma/EnvironmentText.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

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

namespace {
template <typename T>
bool ParseWhole(std::string_view token, T& value) {
  // std::from_chars accepts a leading minus but no plus, so one plus is dropped first and "+5"
  // reads as 5.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  T parsed{};
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  if (error != std::errc() || end != token.data() + token.size()) return false;
  value = parsed;
  return true;
}
}  // namespace

bool ParseEnvironmentInt(std::string_view token, int& value) { return ParseWhole(token, value); }

bool ParseEnvironmentNumber(std::string_view token, double& value) {
  double parsed = 0.0;
  if (!ParseWhole(token, parsed) || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool OpenEnvironmentInput(const std::string& name, std::ifstream& file) {
  std::error_code ignored;
  // On some platforms a directory opens as a stream and fails only when read, so it is refused
  // here; the error_code overload reports trouble without throwing.
  if (std::filesystem::is_directory(name, ignored)) return false;
  file.open(name);
  return file.is_open();
}
