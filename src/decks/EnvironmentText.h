#pragma once
// Text helpers of the environment readers: tokens, whole-token numbers and input files.

#include <string>
#include <string_view>
#include <vector>

#include "core/InputText.h"

// The whitespace-separated tokens of a line (views into it).
std::vector<std::string_view> EnvironmentTokens(std::string_view line);

// The whole token as an int, or as a finite double (ParseNumber of core/InputText); a leading '+'
// is accepted. Anything left over, an overflow, NaN or an infinity fails.
bool ParseEnvironmentInt(std::string_view token, int& value);
bool ParseEnvironmentNumber(std::string_view token, double& value);

// Opens `name` for reading (OpenInputFile); false when it cannot be opened or is not a regular
// file.
bool OpenEnvironmentInput(const std::string& name, InputFile& file);
