/*
 * A line-based token reader feeds a loop that fills the node vectors one whole record at a time.
 * The header line is skipped first; then the numbers of a record gather in a local buffer and
 * reach the caller's vectors only once the last has arrived, so a record cut short leaves its node
 * untouched. Input that simply ends returns with badValue empty, while an unreadable token returns
 * with its line and text.
 */
#include "fluid/FluidInitialFile.h"

#include <sstream>
#include <string_view>

#include "core/InputText.h"

namespace {

// A whole token as a finite number.
bool ParseFinite(std::string_view token, double& value) {
  return ParseNumber(token, value) == NumberCheck::ok;
}

// The numbers of the input, line by line, with the line each came from.
class NumberStream {
public:
  explicit NumberStream(std::istream& in) : in_(in) {}

  enum class Next { number, end, bad };
  Next Read(double& value) {
    std::string token;
    while (!(tokens_ >> token)) {
      std::string text;
      if (!std::getline(in_, text)) return Next::end;
      ++line_;
      // The failed extraction left the end and fail bits set, and str() does not reset them;
      // without clear() no token of the new line could be read.
      tokens_.clear();
      tokens_.str(text);
    }
    if (ParseFinite(token, value)) return Next::number;
    badToken_ = token;
    return Next::bad;
  }
  // Drops what is left of the current line.
  void SkipLine() {
    tokens_.clear();
    tokens_.str("");
  }
  void SkipHeader() {
    std::string text;
    if (std::getline(in_, text)) ++line_;
  }
  int Line() const { return line_; }
  const std::string& BadToken() const { return badToken_; }

private:
  std::istream& in_;
  std::istringstream tokens_;
  int line_ = 0;
  std::string badToken_;
};

}  // namespace

FluidInitialRead ReadFluidInitialRecords(std::istream& in, bool elmerLayout, std::size_t nodeCount,
                                         std::vector<double>& temperature,
                                         std::vector<double>& massDensity,
                                         std::array<std::vector<double>, 3>& velocity) {
  FluidInitialRead result;
  NumberStream numbers(in);
  numbers.SkipHeader();
  const std::size_t width = elmerLayout ? 8 : 11;
  // Density follows the temperature and velocity starts five places after it: positions 0, 1 and 5
  // to 7 of eight, or 3, 4 and 8 to 10 of eleven.
  const std::size_t first = elmerLayout ? 0 : 3;  // position of the temperature
  double record[11];
  for (std::size_t node = 0; node < nodeCount; ++node) {
    for (std::size_t k = 0; k < width; ++k) {
      const auto next = numbers.Read(record[k]);
      if (next == NumberStream::Next::number) continue;
      if (next == NumberStream::Next::bad) {
        result.badValue = "line " + std::to_string(numbers.Line()) + ": \"" + numbers.BadToken() +
                          "\" is not a finite number";
      }
      return result;
    }
    // Surplus columns must go before the next record, or they would be taken for its first
    // numbers.
    numbers.SkipLine();
    temperature[node] = record[first];
    massDensity[node] = record[first + 1];
    for (std::size_t axis = 0; axis < 3; ++axis) velocity[axis][node] = record[first + 5 + axis];
    ++result.records;
  }
  return result;
}
