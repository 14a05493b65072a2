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
// Whether a failure of the file was reported.
bool OutputFailed(const std::string& file);
// Forgets which files were reported (tests, and a file that is created anew).
void ResetOutputFailureReports();

// Appends text to the file at path (opened and closed for this one write). A failed opening or
// write is reported (ReportOutputFailure) and the file is cut back to its size before, so that no
// part of the text stays. Returns whether the text was written.
bool AppendToResultFile(const std::string& path, std::string_view text);

// One result text file for the whole run. Opening truncates the file; every record is then added
// at its end. A stream that was never opened, or that was closed on purpose, drops what it is
// given; a stream whose opening or writing failed reports that once in the log.
//
// A record is written so that a run killed while writing it does not leave a record that looks
// whole, however large or small it is: its first line is written last, into the bytes left for it
// at the record's start, which read as NUL characters until then.
// A record that fails to be written is cut off the file.
class ResultStream {
public:
  ResultStream() = default;
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;

  // Truncates the file and opens it for writing at its end.
  bool Open(const std::string& path);
  // Opens the file for writing, truncating it, and keeps it open.
  bool OpenTruncating(const std::string& path);
  void Close();
  bool IsOpen() const { return out.is_open(); }
  const std::string& Path() const { return path; }

  // A record given in pieces: every Write between BeginRecord and EndRecord is part of it.
  void BeginRecord();
  void EndRecord();
  // Appends text when the stream is open (outside BeginRecord ... EndRecord, as a record of its
  // own); reports a failed open or write once.
  void Write(std::string_view text);

private:
  void Fail(std::string_view what);
  void Put(std::string_view text);
  // Cuts the file back to the start of the record being written.
  void DropRecord();

  std::ofstream out;
  std::string path;
  bool openFailed = false;
  bool inRecord = false;
  bool recordFailed = false;
  std::streamoff recordStart = 0;
  std::string head;  // the record's first line, held back until EndRecord
};

// One record of a stream given in pieces, from construction to destruction; no stream, no record.
class ResultRecord {
public:
  explicit ResultRecord(ResultStream* stream) : stream(stream) {
    if (stream != nullptr) stream->BeginRecord();
  }
  ~ResultRecord() {
    if (stream != nullptr) stream->EndRecord();
  }
  ResultRecord(const ResultRecord&) = delete;
  ResultRecord& operator=(const ResultRecord&) = delete;

private:
  ResultStream* stream;
};
