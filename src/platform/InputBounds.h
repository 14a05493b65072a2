#pragma once
// The bounds of every input file of the run (core/InputText.h), for the libraries of this layer
// that open input files themselves (the kinetics library, the Geant4 stand-in): an input is a
// regular file (a named pipe would hold the run up waiting for a writer, a device would never
// end), and its lines are at most maxInputLineLength characters long (a file without line ends
// would otherwise grow one line until memory runs out).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

namespace plexa_platform {

inline constexpr std::size_t maxInputLineLength = std::size_t{4} << 20;

// Why path is not read, in the words every reader of the run uses ("<path>: a named pipe, not a
// regular file; it is not read"); empty for a regular file, and for a path that names nothing (its
// opening then fails as any missing file's does).
inline std::string NotRegularFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_type type = fs::status(path, error).type();
  if (error || type == fs::file_type::regular || type == fs::file_type::not_found) return {};
  std::string kind;
  switch (type) {
    case fs::file_type::directory:
      kind = "a directory, ";
      break;
    case fs::file_type::character:
      kind = "a character device, ";
      break;
    case fs::file_type::block:
      kind = "a block device, ";
      break;
    case fs::file_type::fifo:
      kind = "a named pipe, ";
      break;
    case fs::file_type::socket:
      kind = "a socket, ";
      break;
    default:
      break;
  }
  return path + ": " + kind + "not a regular file; it is not read";
}

// Why path, which names something, is not read: not a regular file (as NotRegularFile), or a file
// that cannot be opened for reading ("<path>: cannot be read (Permission denied)", a loop of
// links too). Empty for a readable regular file and for a path that names nothing: a missing
// input is for its reader to handle, an input that is there but cannot be read is never taken
// for a missing one.
inline std::string UnreadableInput(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_type type = fs::status(path, error).type();
  if (type == fs::file_type::not_found) return {};
  if (!error) {
    if (type != fs::file_type::regular) return NotRegularFile(path);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
      ::close(descriptor);
      return {};
    }
    error.assign(errno, std::generic_category());
  }
  return path + ": cannot be read (" + error.message() + ")";
}

// The characters of another stream buffer, ending at the first line longer than
// maxInputLineLength: the input stops there and Problem() says where.
class BoundedLines : public std::streambuf {
public:
  BoundedLines(std::streambuf& source, std::string name)
      : source_(source), name_(std::move(name)) {}
  bool Overlong() const { return overlong_; }
  std::string Problem() const {
    return name_ + " line " + std::to_string(lineEnds_ + 1) + ": a line of more than " +
           std::to_string(maxInputLineLength) + " characters; the file is not read past it";
  }

protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (overlong_) return traits_type::eof();
    std::streamsize n = source_.sgetn(buffer_, sizeof buffer_);
    if (n <= 0) return traits_type::eof();
    for (std::streamsize i = 0; i < n; ++i) {
      if (buffer_[i] == '\n') {
        run_ = 0;
        ++lineEnds_;
      } else if (++run_ > maxInputLineLength) {
        overlong_ = true;
        n = i;
        break;
      }
    }
    if (n == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

private:
  std::streambuf& source_;
  std::string name_;
  char buffer_[65536];
  std::size_t run_ = 0;     // characters since the last line end
  long long lineEnds_ = 0;  // line ends passed
  bool overlong_ = false;
};

}  // namespace plexa_platform
