#pragma once
// The charge.call key table and the tools its handlers share.
//
// The main pass tests the keys of the table in order. A line holding '#' is ignored. Of the first
// group (keys 1 to 105) the first key the line holds takes the line; only when none does, every key
// of the tail group (106 to 150) that the line holds runs, in table order.
//
// Adding a key's behaviour: declare its handler in CallKeyHandlers.h, define it in the topic file
// of its subsystem (CallKeys<Topic>.cpp) and put it in the key's row of CallKeyTable() in
// CallKeys.cpp. A row that has no behaviour yet uses TakeLine.

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Log.h"

class ReadNew;

// One charge.call line and its 1-based position in the file.
struct CallLine {
  const std::string& text;
  int number;

  bool Holds(std::string_view key) const { return text.find(key) != std::string::npos; }
};

enum class CallOutcome {
  Continue,  // go on with the next line
  EndPass,   // a format error: stop reading and skip the work after the last line
};

using CallKeyHandler = CallOutcome (*)(ReadNew&, const CallLine&);

struct CallKey {
  std::string_view key;
  // The key matches only when the line holds none of these.
  std::vector<std::string_view> exclusions;
  CallKeyHandler handler;
};

inline constexpr std::size_t firstGroupKeyCount = 105;

// The 150 keys in the order of the tests.
const std::vector<CallKey>& CallKeyTable();

// Whether `line` holds `key` (case-sensitive substring) and none of its exclusions.
bool LineHoldsKey(const CallKey& key, std::string_view line);

// The handlers to run for one line, in order (empty for a line holding '#' or no key).
std::vector<const CallKey*> KeysForLine(std::string_view line);

// Formatted stream extraction over one line: words are discarded, values read with operator>>.
// As with any string stream, a missing value leaves its target unchanged, a token that is not a
// number of the type stores 0 and stops every later extraction of the line.
class CallValues {
public:
  CallValues(const std::string& line, int discardedWords);

  template <typename T>
  bool Read(T& target) {
    return static_cast<bool>(stream_ >> target);
  }
  // Reads values of type T until the first token that is not one, or the end of the line.
  template <typename T>
  std::vector<T> ReadList() {
    std::vector<T> values;
    T value{};
    while (stream_ >> value) values.push_back(value);
    return values;
  }

private:
  std::istringstream stream_;
};

// Reads the value after the line's first `discardedWords` words into target; a missing or bad
// value leaves it as it was.
template <typename T>
void ReadOne(T& target, const CallLine& line, int discardedWords) {
  CallValues(line.text, discardedWords).Read(target);
}

// Log block "A": frame, message, frame, empty line. Block "B" is the same after an empty line.
// The message is written with the log stream's current number format.
template <typename... Parts>
void WriteBlockA(std::ostream& log, const Parts&... parts) {
  log << logFrame << '\n';
  (log << ... << parts);
  log << '\n' << logFrame << '\n' << '\n';
}

template <typename... Parts>
void WriteBlockB(std::ostream& log, const Parts&... parts) {
  log << '\n';
  WriteBlockA(log, parts...);
}
