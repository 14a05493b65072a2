#pragma once
// Entry types of the charge.call condition lists: volume sources, boundary conditions,
// vector-potential boundaries and fluid boundaries.

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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

// One condition of the deck: a small ordered map from a literal type name ("Regular",
// "BoundFile", "Null", "Analytic", "RegFile", ...) to its number. A deck line stores one key; a
// record may hold several (for example a "Regular" value and a "BoundFile" table), and every
// reader tests the keys by exact name in its own fixed order, an absent key counting as zero.
template <typename Value>
class TypeValueMap {
public:
  TypeValueMap() = default;
  TypeValueMap(std::string type, Value value) { entries_.emplace(std::move(type), value); }
  TypeValueMap(std::initializer_list<std::pair<const std::string, Value>> entries)
      : entries_(entries) {}

  // Whether the record holds the key `type` (the whole name, exactly).
  bool Is(std::string_view type) const { return entries_.find(type) != entries_.end(); }
  // The number stored under `type`; Value{} when the key is absent.
  Value Get(std::string_view type) const {
    const auto found = entries_.find(type);
    return found == entries_.end() ? Value{} : found->second;
  }
  // Adds the key or replaces its number.
  void Set(std::string type, Value value) { entries_.insert_or_assign(std::move(type), value); }
  bool Empty() const { return entries_.empty(); }

  // The keys in name order with their numbers.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  bool operator==(const TypeValueMap&) const = default;

private:
  std::map<std::string, Value, std::less<>> entries_;
};

using DeckCondition = TypeValueMap<double>;
