#pragma once
// Reading command parameters and event-file fields on the stand-in: blank-separated tokens, numbers
// that parse whole and finite, unit names.

#include <string>
#include <string_view>
#include <vector>

namespace g4standin {

std::vector<std::string> SplitTokens(std::string_view text);
// Whole token, finite value.
bool ParseDouble(std::string_view token, double& value);
bool ParseInt(std::string_view token, int& value);
// "1", "0", "true", "false" (any case).
bool ParseBool(std::string_view token, bool& value);
// Value of a unit name ("mm", "MeV", "deg", "g/cm3", ...); 0 for an unknown name.
double UnitValue(std::string_view unitName);
// Formats a double as the default stream format does (six significant digits).
std::string DefaultFormat(double value);

}  // namespace g4standin
