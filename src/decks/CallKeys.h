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

#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/InputText.h"
#include "core/Log.h"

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

// The keys of charge.call that other readers than the main pass look for: the pre-scan's and the
// volume-mesh context's ("Deterministic = True" is read by both passes).
std::span<const std::string_view> OtherPassKeys();

// Whether a line that no key of the main pass takes is still read: by the pre-scan ("FluidComps",
// "Deterministic = True", ...) or by the volume-mesh context ("Timestep Controls A", ...), or holds
// a key in a form its exclusions skip. A line holding '#' and a blank line are not settings at all.
// Every other line holds no key: ignored.
bool ReadOutsideMainPass(std::string_view line);

// A value of a charge.call line that is refused: where a number is read, a token that is not a
// finite number of the type written whole. The handler goes on as if the value were missing; the
// main pass (and the pre-scan) then reports the line and sets deckError, so that the deck checks
// stop the run before anything is computed with the value.
struct BadCallValue {
  std::string token;
  NumberCheck check = NumberCheck::notNumber;
};
// Keeps the first refused value since the last TakeBadCallValue.
void NoteBadCallValue(std::string_view token, NumberCheck check);
// The refused value kept, if any; forgets it.
std::optional<BadCallValue> TakeBadCallValue();

// The values of one line after its first words. A number is taken only when its token is a whole,
// finite number of the type; another token is noted as a bad value (NoteBadCallValue) and ends the
// reading of the line. A word (std::string) takes any token. A value missing at the end of the line
// leaves its target unchanged.
class CallValues {
public:
  CallValues(const std::string& line, int discardedWords);

  // False, with the target unchanged, when the line has no further token or the token was refused.
  template <typename T>
  bool Read(T& target) {
    std::string token;
    if (stopped_ || !(stream_ >> token)) return false;
    if constexpr (std::is_same_v<T, std::string>) {
      target = std::move(token);
      return true;
    } else {
      const NumberCheck check = ParseNumber(token, target);
      if (check == NumberCheck::ok) return true;
      NoteBadCallValue(token, check);
      stopped_ = refused_ = true;
      return false;
    }
  }
  // Reads the targets in order until one is missing or refused, as a chain of >> would.
  template <typename... T>
  bool ReadEach(T&... targets) {
    return (Read(targets) && ...);
  }
  // Reads values of type T until the first word or the end of the line. A token that is written
  // like a number but is not a valid T ("nan", "1e400", "2.5" for an int) is a bad value.
  template <typename T>
  std::vector<T> ReadList() {
    std::vector<T> values;
    for (std::string token; !stopped_ && stream_ >> token;) {
      T value{};
      const NumberCheck check = ParseNumber(token, value);
      if (check == NumberCheck::ok) {
        values.push_back(value);
        continue;
      }
      if (check != NumberCheck::notNumber || StartsLikeNumber(token)) {
        NoteBadCallValue(token, check);
        refused_ = true;
      }
      stopped_ = true;
    }
    return values;
  }

  // Whether a value of the line was refused.
  bool Refused() const { return refused_; }

private:
  std::istringstream stream_;
  bool stopped_ = false;
  bool refused_ = false;
};

// Reads the value after the line's first `discardedWords` words into target; a missing or refused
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
