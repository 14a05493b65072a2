#pragma once
// Character-exact pieces of the result text files (fields, number formats) and the result text
// streams, which report a failure once in the log instead of dropping records silently.

#include <fstream>
#include <string>
#include <string_view>

// Appends item left-justified in a field of width: the item, then spaces up to width. An item of
// width characters or more is appended whole, with no padding and no separator.
void AppendLeft(std::string& out, std::string_view item, int width);

// Appends v as printf's "%.<digits>e" would: one digit, a point, digits digits, "e", a sign and at
// least two exponent digits.
void AppendScientific(std::string& out, double v, int digits);
void AppendScientificField(std::string& out, double v, int digits, int width);
void AppendIntField(std::string& out, long long v, int width);

// printf's "%g": six significant digits, trailing zeros removed, scientific below 1e-4 or from 1e6.
std::string FormatGeneral(double v);
std::string FormatScientific(double v, int digits);

// A node marker read as an int the way a truncating cast would, with the cases that cast cannot
// represent (NaN, values beyond the int range) mapped to 0 and the range ends.
int TruncateToInt(double v);

// Writes one line, to the log and to standard error, for a result file that could not be written,
// the first time only for that file (later failures of the same file stay silent so that a full
// disk does not flood the log), and marks the run failed: it stops at the end of the step.
void ReportOutputFailure(const std::string& file, std::string_view what);
// Forgets which files were reported (tests, and a file that is created anew).
void ResetOutputFailureReports();

// One result text file for the whole run. Opened in two moves (truncate, then append) so that a
// run starts the file empty and every record is appended. A stream that was never opened, or that
// was closed on purpose, drops what it is given; a stream whose opening or writing failed reports
// that once in the log.
class ResultStream {
public:
  ResultStream() = default;
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;

  // Truncates the file, closes it and opens it again for appending.
  bool Open(const std::string& path);
  // Opens the file for writing, truncating it, and keeps it open.
  bool OpenTruncating(const std::string& path);
  void Close();
  bool IsOpen() const { return out.is_open(); }
  const std::string& Path() const { return path; }

  // Appends text when the stream is open; reports a failed open or write once.
  void Write(std::string_view text);

private:
  void Fail(std::string_view what);

  std::ofstream out;
  std::string path;
  bool openFailed = false;
};
