/*
 * Converts command text into tokens, numbers, flags and unit factors, and formats numbers back
 * into text. The parsers report success through their return value and write the output only then,
 * so a caller's default survives a bad token. They expect a token without blanks around it, as
 * SplitTokens delivers.
 */
#include "platform/geant4/CommandText.h"

#include <CLHEP/Units/SystemOfUnits.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>
#include <utility>

namespace g4standin {

std::vector<std::string> SplitTokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Trailing blanks leave start at the end of the text, and this test keeps them from adding an
    // empty token.
    if (i > start) tokens.emplace_back(text.substr(start, i - start));
  }
  return tokens;
}

bool ParseDouble(std::string_view token, double& value) {
  // from_chars does not accept a leading plus sign, so one is removed first.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  // "12abc" stops before the token's end, "1e999" is out of range, and "inf" parses but is not
  // finite; all three are refused.
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

bool ParseInt(std::string_view token, int& value) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  int parsed = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  // "3.0" stops at the point and is refused rather than truncated, as is a number too large for
  // int.
  if (error != std::errc() || end != token.data() + token.size()) return false;
  value = parsed;
  return true;
}

bool ParseBool(std::string_view token, bool& value) {
  std::string lower(token);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "1" || lower == "true") {
    value = true;
    return true;
  }
  if (lower == "0" || lower == "false") {
    value = false;
    return true;
  }
  return false;
}

double UnitValue(std::string_view unitName) {
  using namespace CLHEP;
  // Names match exactly, including case. Values are in CLHEP's internal units, where mm is 1, so
  // "cm" gives 10; multiplying a number by its factor converts it.
  static const std::pair<std::string_view, double> units[] = {
      {"pc", parsec},
      {"km", km},
      {"m", m},
      {"cm", cm},
      {"mm", mm},
      {"um", um},
      {"nm", nm},
      {"Ang", angstrom},
      {"fm", fermi},
      {"eV", eV},
      {"keV", keV},
      {"MeV", MeV},
      {"GeV", GeV},
      {"TeV", TeV},
      {"PeV", PeV},
      {"J", joule},
      {"rad", rad},
      {"mrad", mrad},
      {"deg", deg},
      {"sr", sr},
      {"s", s},
      {"ms", ms},
      {"us", microsecond},
      {"ns", ns},
      {"ps", picosecond},
      {"kg", kg},
      {"g", g},
      {"mg", mg},
      {"g/cm3", g / cm3},
      {"mg/cm3", mg / cm3},
      {"kg/m3", kg / m3},
      {"V", volt},
      {"kV", kilovolt},
      {"MV", megavolt},
      {"V/m", volt / m},
      {"kV/m", kilovolt / m},
      {"MV/mm", megavolt / mm},
      {"T", tesla},
      {"gauss", gauss},
      {"e+", eplus},
      {"C", coulomb},
  };
  for (const auto& [name, value] : units) {
    if (name == unitName) return value;
  }
  return 0.0;
}

std::string DefaultFormat(double value) {
  // A fresh stream carries no earlier format settings, so 1234567 gives 1.23457e+06.
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace g4standin
