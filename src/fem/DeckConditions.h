#pragma once
// Entry types of the charge.call condition lists: volume sources, boundary conditions,
// vector-potential boundaries and fluid boundaries.

#include <string>
#include <string_view>
#include <vector>

// One row of a time table.
struct TimeRow {
  double time = 0.0;  // [s]
  double value = 0.0;
  bool operator==(const TimeRow&) const = default;
};

// Rows in file order, neither sorted nor validated; readers interpolate linearly in time and hold
// the end values.
using TimeTable = std::vector<TimeRow>;

// One condition line of the deck: a literal type name ("Regular", "BoundFile", "Null", "Analytic",
// "RegFile", ...) and its number. Readers look conditions up by the type name.
template <typename Value>
struct TypedValue {
  std::string type;
  Value value{};

  bool Is(std::string_view name) const { return type == name; }
  bool operator==(const TypedValue&) const = default;
};

using DeckCondition = TypedValue<double>;
