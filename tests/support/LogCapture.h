#pragma once
// Points the log (and, when asked, the console) at strings for the lifetime of the object, so tests
// can read the exact lines.

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"

class LogCapture {
public:
  enum class Console { keep, capture };

  explicit LogCapture(Console console = Console::keep)
      : savedLog_(logStream), savedConsole_(consoleStream), console_(console) {
    logStream = &text_;
    if (console_ == Console::capture) consoleStream = &consoleText_;
  }
  ~LogCapture() {
    logStream = savedLog_;
    if (console_ == Console::capture) consoleStream = savedConsole_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string str() const { return text_.str(); }
  // What went to the console (empty unless it is captured).
  std::string ConsoleText() const { return consoleText_.str(); }
  void Clear() { text_.str(""); }
  std::ostringstream& stream() { return text_; }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool HasLine(const std::string& line) const {
    for (const auto& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  // How often `needle` occurs in the log, overlapping occurrences included.
  int Count(const std::string& needle) const {
    const std::string s = text_.str();
    int n = 0;
    for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
    return n;
  }

private:
  std::ostringstream text_;
  std::ostringstream consoleText_;
  std::ostream* savedLog_;
  std::ostream* savedConsole_;
  Console console_;
};
