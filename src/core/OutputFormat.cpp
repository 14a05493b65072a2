#include "core/OutputFormat.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>

#include "core/Log.h"
#include "core/RunFailure.h"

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
  if (!ReportedFiles().insert(file).second) return;
  NoteRunFailure("Error writing result file " + file + ": " + std::string(what) +
                     " (further errors of this file are not reported)",
                 FailureScope::local);
}

void ResetOutputFailureReports() { ReportedFiles().clear(); }

bool ResultStream::Open(const std::string& name) {
  Close();
  path = name;
  openFailed = false;
  {
    std::ofstream truncate(path, std::ios::out | std::ios::trunc);
    if (!truncate) {
      openFailed = true;
      Fail("the file could not be opened");
      return false;
    }
  }
  out.open(path, std::ios::out | std::ios::app);
  openFailed = !out.is_open();
  if (openFailed) Fail("the file could not be opened");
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
  out.close();
  if (out.fail()) Fail("closing failed");
  out.clear();
}

void ResultStream::Write(std::string_view text) {
  if (!out.is_open()) {
    if (openFailed) Fail("the file could not be opened");
    return;
  }
  // Flushed with every record, so that a full disk is found at the step that meets it and not
  // when the file is closed.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) Fail("writing failed");
}

void ResultStream::Fail(std::string_view what) { ReportOutputFailure(path, what); }
