/*
 * Turns text tokens into checked numbers and opens input files behind a buffer that bounds the
 * length of a line. The whole-number overloads go through ParseWhole, which falls back on the
 * double parser, and ReadNumberRow applies the double parser token by token. A number's problem
 * goes back to the caller as a NumberCheck or as text, whereas a file's problem is noted as a
 * failure of the run and shows in the stream as a fail state or an early end.
 */
#include "core/InputText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>

#include "core/Log.h"
#include "core/RunFailure.h"
#include "platform/InputBounds.h"

// The libraries below the core that read input files themselves hold them to the same bound.
static_assert(maxInputLineLength == plexa_platform::maxInputLineLength);

namespace {

// from_chars takes no leading '+'; a second sign after it is still refused.
std::string_view WithoutPlus(std::string_view token) {
  // "+-5" keeps its plus and so fails in from_chars; stripped, it would pass as -5. A lone "+" is
  // kept too and is refused as not a number.
  if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') {
    token.remove_prefix(1);
  }
  return token;
}

template <typename Int>
NumberCheck ParseWhole(std::string_view token, Int& value) {
  const std::string_view text = WithoutPlus(token);
  const char* const end = text.data() + text.size();
  Int whole = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, whole);
  if (stop == end) {
    if (error == std::errc()) {
      value = whole;
      return NumberCheck::ok;
    }
    // Needed for long long: "-9223372036854775809" becomes exactly -2^63 as a double and would
    // pass the range test below as the smallest value.
    if (error == std::errc::result_out_of_range) return NumberCheck::outOfRange;
  }
  // "1e3" or "4.0": a whole value written as a real number.
  double real = 0.0;
  const NumberCheck check = ParseNumber(token, real);
  if (check != NumberCheck::ok) return check;
  if (real != std::trunc(real)) return NumberCheck::notWhole;
  // Both limits are exact in a double for int; for long long the upper one rounds up to 2^63,
  // which the strict comparison excludes.
  if (real < static_cast<double>(std::numeric_limits<Int>::min()) ||
      real >= -static_cast<double>(std::numeric_limits<Int>::min())) {
    // For an int the upper limit is 2147483648, so "2147483647.0" passes and "2147483648.0" is
    // refused here.
    return NumberCheck::outOfRange;
  }
  value = static_cast<Int>(real);
  return NumberCheck::ok;
}

}  // namespace

NumberCheck ParseNumber(std::string_view token, double& value) {
  const std::string_view text = WithoutPlus(token);
  const char* const end = text.data() + text.size();
  double real = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), end, real);
  if (stop != end || text.empty()) return NumberCheck::notNumber;
  if (error == std::errc::result_out_of_range) return NumberCheck::outOfRange;
  if (error != std::errc()) return NumberCheck::notNumber;
  // from_chars reads "inf" and "nan" without an error, so they need a test of their own.
  if (!std::isfinite(real)) return NumberCheck::notFinite;
  value = real;
  return NumberCheck::ok;
}

NumberCheck ParseNumber(std::string_view token, int& value) { return ParseWhole(token, value); }

NumberCheck ParseNumber(std::string_view token, long long& value) {
  return ParseWhole(token, value);
}

bool StartsLikeNumber(std::string_view token) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t k = 0;
  if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
  if (k < token.size() && token[k] == '.') ++k;
  return k < token.size() && digit(token[k]);
}

NumberCheck ParseNumber(std::string_view token, unsigned& value) {
  // Read as a wider signed type, so that "-1" is seen as negative and refused instead of wrapping
  // to a large value.
  long long whole = 0;
  const NumberCheck check = ParseWhole(token, whole);
  if (check != NumberCheck::ok) return check;
  if (whole < 0 || whole > std::numeric_limits<unsigned>::max()) return NumberCheck::outOfRange;
  value = static_cast<unsigned>(whole);
  return NumberCheck::ok;
}

std::string_view NumberProblem(NumberCheck check) {
  switch (check) {
    case NumberCheck::ok:
      return "is a number";
    case NumberCheck::notNumber:
      break;
    case NumberCheck::notWhole:
      return "is not a whole number";
    case NumberCheck::notFinite:
      return "is not finite";
    case NumberCheck::outOfRange:
      return "is out of range";
  }
  return "is not a number";
}

std::string QuotedToken(std::string_view token) {
  std::string text = "\"";
  if (token.size() <= maxQuotedLength) {
    text += token;
    text += '"';
  } else {
    text += token.substr(0, maxQuotedLength);
    text += "\"... (" + std::to_string(token.size()) + " characters)";
  }
  return text;
}

std::string EchoedLine(std::string_view line) {
  if (line.size() <= maxEchoedLength) return std::string(line);
  return std::string(line.substr(0, maxEchoedLength)) + "... (" + std::to_string(line.size()) +
         " characters)";
}

std::string BadNumberText(std::string_view token, NumberCheck check) {
  std::string text = QuotedToken(token);
  text += ' ';
  text += NumberProblem(check);
  return text;
}

std::string BadNumberMessage(std::string_view file, int line, std::string_view token,
                             NumberCheck check) {
  std::string message(file);
  message += " line " + std::to_string(line) + ": " + BadNumberText(token, check);
  NoteRefusalCause(message);
  return message;
}

// The kind starts as noRow, so the plain returns below mean a line to skip. Numbers are stored as
// they parse: "1 2 x" read for three values has already overwritten the first two, so callers must
// look at the kind before using them.
NumberRow ReadNumberRow(std::string_view line, std::span<double> values) {
  NumberRow result;
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  std::size_t at = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    while (at < line.size() && space(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !space(line[end])) ++end;
    const std::string_view token = line.substr(at, end - at);
    at = end;
    if (token.empty()) return result;
    const NumberCheck check = ParseNumber(token, values[k]);
    if (check == NumberCheck::ok) continue;
    // A word such as "Time" makes the line no row, while "2e7x" goes on to be refused. "nan" is
    // refused as well, because its check is notFinite and not notNumber.
    if (check == NumberCheck::notNumber && !StartsLikeNumber(token)) return result;
    result.kind = NumberRow::Kind::refused;
    result.problem = BadNumberText(token, check);
    return result;
  }
  result.kind = NumberRow::Kind::row;
  return result;
}

std::string NumberText(double v) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Refills the get area through the base class and scans the new characters once, so run_ and
// lineEnds_ describe the input up to the end of the area, not up to the reader's position.
BoundedLineBuffer::int_type BoundedLineBuffer::underflow() {
  // After an overlong line the characters left below the limit are still handed out; then the
  // input stays at its end.
  if (overlong_) return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  // Characters still waiting were counted when they were read.
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const int_type next = std::filebuf::underflow();
  if (traits_type::eq_int_type(next, traits_type::eof())) return next;
  // The characters just read: count the run since the last line end, and end the input where a
  // run passes the limit.
  char* const begin = gptr();
  char* const end = egptr();
  for (char* c = begin; c != end;) {
    char* const newline =
        static_cast<char*>(std::memchr(c, '\n', static_cast<std::size_t>(end - c)));
    const std::size_t stretch = static_cast<std::size_t>((newline ? newline : end) - c);
    if (run_ + stretch > maxInputLineLength) {
      overlong_ = true;
      std::ostringstream message;
      message << name_ << " line " << lineEnds_ + 1 << ": a line of more than "
              << maxInputLineLength << " characters; the file is not read past it";
      NoteRunFailure(message.str(), FailureScope::shared);
      // Cuts the get area at the limit of 4194304: with 4194300 characters carried over, four more
      // stay readable. run_ never exceeds the limit, so the difference cannot wrap.
      setg(eback(), begin, c + (maxInputLineLength - run_));
      run_ = maxInputLineLength;
      return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }
    if (!newline) {
      run_ += stretch;
      break;
    }
    run_ = 0;
    ++lineEnds_;
    c = newline + 1;
  }
  return next;
}

std::streamsize BoundedLineBuffer::xsgetn(char_type* s, std::streamsize n) {
  // The stream buffer's version copies from the get area and refills it through uflow, which by
  // default calls underflow; the file buffer's own may copy straight from the file.
  return std::streambuf::xsgetn(s, n);
}

InputFile OpenInputFile(const std::filesystem::path& path) {
  InputFile file;
  file.buffer_.SetName(path.string());
  // A path that does not exist is left to the open below, whose failure the caller reports as a
  // missing file; anything else that is not read is refused here.
  if (const std::string problem = plexa_platform::UnreadableInput(path.string());
      !problem.empty()) {
    // Said once, however many readers look for the file.
    static std::set<std::string> refused;
    // The set guards the note alone: opening the same path again still returns a refused, failed
    // stream.
    if (refused.insert(path.string()).second) NoteRunFailure(problem, FailureScope::shared);
    file.refused_ = true;
    file.setstate(std::ios::failbit);
    return file;
  }
  // A missing file fails here with Refused() still false, which is how callers tell the two cases
  // apart.
  if (!file.buffer_.open(path, std::ios::in)) file.setstate(std::ios::failbit);
  return file;
}
