#pragma once
// Test helpers for the deck readers: a scratch working directory and a captured log.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Log.h"

// Makes a fresh directory, enters it, and on destruction returns and removes it.
class ScratchDirectory {
public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plexa-deck.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  // Enters an existing directory (shared by the processes of an MPI test) without owning it.
  explicit ScratchDirectory(const std::filesystem::path& existing)
      : previous_(std::filesystem::current_path()), path_(existing), owned_(false) {
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    if (owned_) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name) << text;
  }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  bool owned_ = true;
};

// Points logStream at a string while alive.
class LogCapture {
public:
  LogCapture() : saved_(logStream) { logStream = &text_; }
  ~LogCapture() { logStream = saved_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const { return text_.str(); }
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
  std::ostringstream& stream() { return text_; }

private:
  std::ostream* saved_;
  std::ostringstream text_;
};
