/*
 * Formats numbers for result files and writes those files so that a failure is reported once per
 * file and a partly written record is cut off again where possible. A ResultStream record runs
 * from BeginRecord through Put to EndRecord, which writes the held first line last; DropRecord
 * shortens the file to the record's start after a failed write. Failures from the stream and from
 * AppendToResultFile meet in one set of file names, which OutputFailed reads and
 * ResetOutputFailureReports empties.
 */
#include "core/OutputFormat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <system_error>

#include "core/Log.h"
#include "core/RunFailure.h"

// Pads on the right only. An item as long as the width or longer is neither cut nor followed by a
// space, so the width must leave room for a separator.
void AppendLeft(std::string& out, std::string_view item, int width) {
  out.append(item);
  if (static_cast<int>(item.size()) < width) out.append(width - item.size(), ' ');
}

void AppendScientific(std::string& out, double v, int digits) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, digits);
  if (ec != std::errc()) {
    const int len = std::snprintf(buffer, sizeof buffer, "%.*e", digits, v);
    end = buffer + (len > 0 ? len : 0);
  }
  out.append(buffer, end);
}

void AppendScientificField(std::string& out, double v, int digits, int width) {
  // The number is written straight into the output and its length taken from the growth, so text
  // already there does not count towards the width.
  const std::size_t start = out.size();
  AppendScientific(out, v, digits);
  const std::size_t len = out.size() - start;
  if (static_cast<int>(len) < width) out.append(width - len, ' ');
}

void AppendIntField(std::string& out, long long v, int width) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  AppendLeft(out, std::string_view(buffer, ec == std::errc() ? end - buffer : 0), width);
}

// Six significant digits without trailing zeros: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
std::string FormatGeneral(double v) {
  char buffer[64];
  const int len = std::snprintf(buffer, sizeof buffer, "%g", v);
  return std::string(buffer, len > 0 ? len : 0);
}

std::string FormatScientific(double v, int digits) {
  std::string out;
  AppendScientific(out, v, digits);
  return out;
}

// Rounds towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN and values beyond the int range are
// handled before the cast, whose result would be undefined for them.
int TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

namespace {
std::set<std::string>& ReportedFiles() {
  static std::set<std::string> files;
  return files;
}
}  // namespace

void ReportOutputFailure(const std::string& file, std::string_view what) {
  // The insertion both tests and records the name, so a second failure of the same file returns
  // here. Names are compared as written.
  if (!ReportedFiles().insert(file).second) return;
  NoteRunFailure("Error writing result file " + file + ": " + std::string(what) +
                     " (further errors of this file are not reported)",
                 FailureScope::local);
}

bool OutputFailed(const std::string& file) { return ReportedFiles().count(file) != 0; }

void ResetOutputFailureReports() { ReportedFiles().clear(); }

bool AppendToResultFile(const std::string& path, std::string_view text) {
  std::error_code error;
  // The size is taken before the stream opens, as the point to cut back to if only part of the
  // text arrives.
  const std::uintmax_t before = std::filesystem::file_size(path, error);
  const bool sized = !error;
  bool written = false;
  {
    std::ofstream file(path, std::ios::out | std::ios::app);
    if (!file) {
      ReportOutputFailure(path, "the file could not be opened");
      return false;
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    // Flushing first brings out errors that buffering would hide; a failure on closing counts as
    // well. The stream is gone before the file is resized.
    written = static_cast<bool>(file);
    file.close();
    written = written && !file.fail();
  }
  if (written) return true;
  ReportOutputFailure(path, "writing failed");
  if (sized) std::filesystem::resize_file(path, before, error);
  return false;
}

bool ResultStream::Open(const std::string& name) {
  Close();
  path = name;
  openFailed = false;
  {
    // A separate stream creates or empties the file, because opening for both reading and writing
    // needs a file that already exists.
    std::ofstream truncate(path, std::ios::out | std::ios::trunc);
    if (!truncate) {
      openFailed = true;
      Fail("the file could not be opened");
      return false;
    }
  }
  // Not in append mode: a record's first line is written back at the record's start.
  out.open(path, std::ios::in | std::ios::out);
  openFailed = !out.is_open();
  if (openFailed) Fail("the file could not be opened");
  if (!openFailed) out.seekp(0, std::ios::end);
  return !openFailed;
}

bool ResultStream::OpenTruncating(const std::string& name) {
  Close();
  path = name;
  out.open(path, std::ios::out | std::ios::trunc);
  openFailed = !out.is_open();
  if (openFailed) Fail("the file could not be opened");
  return !openFailed;
}

void ResultStream::Close() {
  if (!out.is_open()) return;
  // An unfinished record still has its first line in memory, so it must be ended before the file
  // closes.
  if (inRecord) EndRecord();
  out.close();
  if (out.fail()) Fail("closing failed");
  out.clear();
}

void ResultStream::BeginRecord() {
  if (inRecord) EndRecord();
  if (!out.is_open()) return;
  inRecord = true;
  recordFailed = false;
  head.clear();
  out.seekp(0, std::ios::end);
  const std::streampos end = out.tellp();
  // Offset that the held line is written back to and that a failed record is cut back to.
  recordStart = end < 0 ? 0 : static_cast<std::streamoff>(end);
  if (!out) {
    recordFailed = true;
    Fail("writing failed");
    out.clear();
  }
}

void ResultStream::EndRecord() {
  if (!inRecord) return;
  inRecord = false;
  // Nothing is left to finish: a failed record must not get its first line, and an empty head
  // means no text was put.
  if (recordFailed || head.empty()) return;
  // Flushed with every record, so that a full disk is found at the step that meets it and not
  // when the file is closed; the rest of the record before its first line, so that the first
  // line, written last, marks the record whole.
  out.flush();
  out.seekp(recordStart);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  out.flush();
  out.seekp(0, std::ios::end);
  head.clear();
  if (!out) {
    Fail("writing failed");
    DropRecord();
  }
}

void ResultStream::Put(std::string_view text) {
  if (recordFailed) return;
  if (head.empty()) {
    // The record's first line (with the empty lines before it) is held back, however short the
    // record; what follows it goes beyond the bytes kept for it.
    const std::size_t end = text.find('\n', std::min(text.find_first_not_of('\n'), text.size()));
    // For "\nt = 1\n2 3\n" the line ends at position 6, so 7 bytes are held and "2 3\n" goes to
    // the file. Text with no line end after its content is held whole, and later pieces are not
    // added to it.
    const std::size_t held = end == std::string_view::npos ? text.size() : end + 1;
    head.assign(text.substr(0, held));
    // Leaves a gap of exactly the held length, which EndRecord fills.
    out.seekp(recordStart + static_cast<std::streamoff>(head.size()));
    text.remove_prefix(held);
    if (text.empty()) return;
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    Fail("writing failed");
    DropRecord();
  }
}

void ResultStream::DropRecord() {
  // Makes later Put calls and EndRecord skip this record; BeginRecord resets it for the next one.
  recordFailed = true;
  // Closed first, so that what the stream's buffer still holds cannot reach the file after the
  // cut; then opened again at the new end for the records that follow.
  out.close();
  out.clear();
  std::error_code error;
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(recordStart), error);
  out.open(path, std::ios::in | std::ios::out);
  if (out.is_open()) out.seekp(0, std::ios::end);
  out.clear();
}

void ResultStream::Write(std::string_view text) {
  if (!out.is_open()) {
    // Repeats the report of the failed opening, which gets through only if the reported names were
    // cleared since.
    if (openFailed) Fail("the file could not be opened");
    return;
  }
  if (inRecord) {
    Put(text);
    return;
  }
  // Text written outside a record becomes a record of its own, so a failure removes just this
  // piece. Inside an open record, a failure removes all the pieces written since BeginRecord.
  BeginRecord();
  Put(text);
  EndRecord();
}

void ResultStream::Fail(std::string_view what) { ReportOutputFailure(path, what); }
