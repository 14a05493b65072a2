#pragma once
// Reading text input: whole-token numbers and input files. Every reader of a deck, a mesh file or
// a data file takes its numbers and opens its files through these, so that a value is either a
// finite number of its type written whole, or refused with the reason, and so that a path naming
// a directory or an unreadable file is handled like a missing file.

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

// How a token parsed.
enum class NumberCheck {
  ok,
  notNumber,   // not a number at all, or a number followed by other characters ("2e7x")
  notWhole,    // a finite number with a fraction where a whole number is read ("2.5")
  notFinite,   // "nan", "inf", "infinity" in any spelling
  outOfRange,  // beyond the type's range ("1e400" for a double, "3000000000" for an int)
};

// Parses the whole token, which may start with '+' or '-'. A double takes any finite decimal
// number; an int or a long long a decimal integer, or a number in exponent or point form whose
// value is whole ("1e3", "4.0"), within its range. `value` changes only when the result is ok.
NumberCheck ParseNumber(std::string_view token, double& value);
NumberCheck ParseNumber(std::string_view token, int& value);
NumberCheck ParseNumber(std::string_view token, long long& value);
NumberCheck ParseNumber(std::string_view token, unsigned& value);  // below 0 is out of range

// Whether a token is written like a number: a digit first, or a sign or a point followed by one
// ("2e7x", "-.5.5"). Lists of numbers end at the first word; a token written like a number that
// does not parse is a mistyped value, not the end of the list.
bool StartsLikeNumber(std::string_view token);

// The reason, to follow the quoted token: "is not a number", "is not a whole number",
// "is not finite", "is out of range".
std::string_view NumberProblem(NumberCheck check);

// "\"<token>\" <problem>", and with its place "<file> line <line>: \"<token>\" <problem>": the one
// form in which every reader names a value it refuses.
std::string BadNumberText(std::string_view token, NumberCheck check);
std::string BadNumberMessage(std::string_view file, int line, std::string_view token,
                             NumberCheck check);

// One row of a numeric table file: the first values.size() tokens of a line, each a finite number.
// A line that ends early or holds a word not written like a number among them (a blank line, a
// heading, a cut-off row) is no row: the table files skip such lines. A token written like a
// number that does not parse ("2e7x"), is not finite or is out of range refuses the row with its
// problem ("\"nan\" is not finite"). Tokens after the row are not read.
struct NumberRow {
  enum class Kind { row, noRow, refused } kind = Kind::noRow;
  std::string problem;  // when refused
};
NumberRow ReadNumberRow(std::string_view line, std::span<double> values);

// The shortest text that reads back as v ("-2", "1e-12"), for messages that quote a value.
std::string NumberText(double v);

// Opens `path` for reading. A path that does not exist, names a directory or cannot be read gives
// a stream that is not open, so every caller's "Error opening ..." path covers all three.
std::ifstream OpenInputFile(const std::filesystem::path& path);
