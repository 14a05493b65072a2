#pragma once
// Points the log at a string for the life of the object, so tests can read the exact lines.

#include <sstream>
#include <string>
#include <vector>

#include "driver/Log.h"

class LogCapture {
public:
  LogCapture() : saved_(logStream) { logStream = &text; }
  ~LogCapture() { logStream = saved_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::ostringstream text;

private:
  std::ostream* saved_;
};
