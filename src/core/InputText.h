#pragma once
// Reading text input: whole-token numbers and input files. Every reader of a deck, a mesh file or
// a data file takes its numbers and opens its files through these, so that a value is either a
// finite number of its type written whole, or refused with the reason, and so that an input file
// is a regular file of bounded lines, or refused with the reason.

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

// A token quoted for a message: "\"<token>\"", or for a token longer than maxQuotedLength its first
// maxQuotedLength characters and its length ("\"2e7x...\"... (10485760 characters)"), so that a
// token of a damaged file cannot flood the log.
inline constexpr std::size_t maxQuotedLength = 64;
std::string QuotedToken(std::string_view token);
// A line of input echoed in a message: whole up to maxEchoedLength characters, else its start and
// its length ("Material 1 = 7777... (1000028 characters)").
inline constexpr std::size_t maxEchoedLength = 200;
std::string EchoedLine(std::string_view line);

// "<quoted token> <problem>", and with its place "<file> line <line>: \"<token>\" <problem>": the
// one form in which every reader names a value it refuses. A value refused with its place refuses
// the run: BadNumberMessage also notes the message as the cause of the refusal (Log.h).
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

// The longest line an input file may hold. Decks, mesh and data files are lines of a few values;
// a file without line ends (a device, a binary file) would otherwise grow one line until memory
// runs out.
inline constexpr std::size_t maxInputLineLength = std::size_t{4} << 20;

// The file buffer of an input file: a line longer than maxInputLineLength ends the input there,
// and the file, the line and the reason are noted as a failure of the run (see RunFailure.h).
class BoundedLineBuffer : public std::filebuf {
public:
  BoundedLineBuffer() = default;
  BoundedLineBuffer(BoundedLineBuffer&&) = default;
  BoundedLineBuffer& operator=(BoundedLineBuffer&&) = default;
  void SetName(std::string name) { name_ = std::move(name); }
  // Whether a line was too long: the input ended there.
  bool Overlong() const { return overlong_; }

protected:
  int_type underflow() override;
  // Bulk reads go through underflow as well, so that no read bypasses the count.
  std::streamsize xsgetn(char_type* s, std::streamsize n) override;

private:
  std::string name_;
  std::size_t run_ = 0;     // characters since the last line end
  long long lineEnds_ = 0;  // line ends passed
  bool overlong_ = false;
};

// An input file open for reading through a BoundedLineBuffer; a stream like std::ifstream.
class InputFile : public std::istream {
public:
  InputFile() : std::istream(nullptr) { init(&buffer_); }
  InputFile(InputFile&& other) noexcept
      : std::istream(std::move(other)),
        buffer_(std::move(other.buffer_)),
        refused_(other.refused_) {
    set_rdbuf(&buffer_);
  }
  InputFile& operator=(InputFile&& other) noexcept {
    std::istream::operator=(std::move(other));
    buffer_ = std::move(other.buffer_);
    refused_ = other.refused_;
    set_rdbuf(&buffer_);
    return *this;
  }
  bool is_open() const { return buffer_.is_open(); }
  void close() {
    if (!buffer_.close()) setstate(std::ios::failbit);
  }
  bool Overlong() const { return buffer_.Overlong(); }
  // Whether the path names something that is not read (not a regular file, or a file that cannot
  // be read): the reason is noted as a failure of the run, and the file is not taken for missing.
  bool Refused() const { return refused_; }

private:
  friend InputFile OpenInputFile(const std::filesystem::path& path);
  BoundedLineBuffer buffer_;
  bool refused_ = false;
};

// Opens `path` for reading. A path that does not exist gives a stream that is not open, for the
// caller's "Error opening ..." or its defaults. A path that names anything but a regular file once
// links are followed (a directory, a device such as /dev/zero, a named pipe that would wait for a
// writer), or a file that cannot be read (permission denied, a loop of links), is not opened
// either: it is noted as a failure of the run with its name and the reason, and the stream says
// Refused(), so that no reader takes it for a missing file and runs on its defaults. The run stops
// before any result file is written.
InputFile OpenInputFile(const std::filesystem::path& path);
