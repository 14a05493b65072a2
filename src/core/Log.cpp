/*
 * Sends messages to the log file, the console and standard error according to the process that
 * runs it. logStream is the switch: OpenLog points it at the file or at a discarding stream, and
 * CloseLog back at standard output. The cause of a refused run is kept from its first note until
 * WriteRefusalCause puts it on standard error once. RepeatedMessage and IgnoredDeckLines write
 * their closing count when destroyed, so the stream given to them must outlive them.
 */
#include "core/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <utility>

#include "core/InputText.h"
#include "core/ProcessLayout.h"

std::ostream* logStream = &std::cout;
std::ostream* consoleStream = &std::cout;

namespace {
// Set only while a log opened by OpenLog is in use; logStream then points at the same object, so
// resetting this means redirecting logStream too.
std::unique_ptr<std::ofstream> logFile;
bool logFailureFound = false;  // LogWriteFailed said so: the run reports it once
// A stream with no buffer: every write sets badbit and is dropped.
std::ostream discardStream(nullptr);
std::string logPath;  // the root's log file, as a user finds it
std::string refusalCause;
bool causeOnStandardError = false;

bool WritesConsoleMessages() { return worldRank == rootRank; }
}  // namespace

bool OpenLog(bool isRoot, const char* path) {
  if (!isRoot) {
    logStream = &discardStream;
    return true;
  }
  auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  if (*file) {
    // Every write goes to the end of the file: a line another process appends is not overwritten.
    file->close();
    file->open(path, std::ios::out | std::ios::app);
  }
  if (!*file) {
    logStream = &std::cout;
    return false;
  }
  logFile = std::move(file);
  logStream = logFile.get();
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  logPath = error ? std::string(path) : absolute.string();
  return true;
}

bool AppendToRootLog(std::string_view line, const char* path) {
  // Before the run has a log, a charge.out here is a run's before.
  if (logStream != &discardStream) return false;
  // Without O_CREAT a missing log is an error here and no file is made.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text(line);
  text += '\n';
  // One write: the root's own appends land before or after it, never inside.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the test so that the descriptor is released even after a failed write.
  return close(fd) == 0 && written;
}

bool CloseLog() {
  bool written = true;
  if (logFile) {
    logFile->flush();
    logFile->close();
    // Read after the close, because a full disk may show only when the last buffered text is
    // written out.
    written = !logFile->fail();
    logFile.reset();
    if (!written && !logFailureFound) {
      std::cerr << "Error writing charge.out: the log is incomplete" << std::endl;
    }
  }
  logStream = &std::cout;
  return written;
}

bool LogWriteFailed() {
  if (!logFile || logStream != logFile.get()) return false;
  logFile->flush();
  // Setting the flag also silences the message in CloseLog, so the caller has to report the
  // failure.
  if (logFile->fail()) logFailureFound = true;
  return logFailureFound;
}

void WriteFramed(std::ostream& out, std::initializer_list<std::string_view> lines) {
  out << logFrame << '\n';
  for (auto line : lines) out << line << '\n';
  out << logFrame << '\n';
}

void WriteFailureBanner(std::initializer_list<std::string_view> lines) {
  for (std::ostream* out : {logStream, consoleStream}) {
    if (out == consoleStream && logStream == consoleStream) break;
    *out << '\n';
    WriteFramed(*out, lines);
    *out << '\n';
    out->flush();
  }
  WriteRefusalCause(lines.size() > 0 ? *lines.begin() : std::string_view());
}

void WriteRefusalCause(std::string_view banner) {
  if (!WritesConsoleMessages()) return;
  if (!causeOnStandardError) {
    if (refusalCause.empty()) {
      std::cerr << banner << ": the messages of the log name the cause" << '\n';
    } else {
      std::cerr << refusalCause << '\n';
    }
    // Set for the fallback text too, so a cause noted later is not written by a second call; the
    // path of the log below is repeated at each call.
    causeOnStandardError = true;
  }
  if (logFile && logStream == logFile.get()) std::cerr << "The full log is " << logPath << '\n';
  std::cerr.flush();
}

void NoteRefusalCause(std::string_view cause) {
  if (refusalCause.empty()) refusalCause = cause;
}

void WriteRefusal(std::ostream& log, std::string_view message) {
  log << message << '\n';
  NoteRefusalCause(message);
}

const std::string& RefusalCause() { return refusalCause; }

void NoteCauseOnStandardError(std::string_view message) {
  NoteRefusalCause(message);
  // Compared by text: if another cause was noted earlier, the flag is left alone and that cause
  // can still reach standard error.
  if (refusalCause == message) causeOnStandardError = true;
}

void ClearRefusalCause() {
  refusalCause.clear();
  causeOnStandardError = false;
}

void WriteLogAndConsole(std::string_view line) {
  *logStream << line << std::endl;
  if (consoleStream != logStream) *consoleStream << line << std::endl;
}

void WriteWarning(std::ostream& log, std::string_view line) {
  log << line << '\n';
  if (WritesConsoleMessages()) std::cerr << line << std::endl;
}

RepeatedMessage::RepeatedMessage(std::ostream& log, std::string message, int shown,
                                 std::string summary, bool refuses)
    : log_(log),
      message_(std::move(message)),
      shown_(shown),
      summary_(std::move(summary)),
      refuses_(refuses) {}

RepeatedMessage::~RepeatedMessage() {
  if (count_ <= shown_) return;
  log_ << (summary_.empty() ? message_ : summary_) << ": " << count_ - shown_
       << " more like this not shown" << '\n';
}

void RepeatedMessage::Write(std::string_view detail) {
  // Must come before the increment below, after which the count is no longer 0. With shown at 0
  // the cause is noted though no line is written.
  if (refuses_ && count_ == 0) NoteRefusalCause(message_ + std::string(detail));
  // With shown at 10, counts 0 to 9 are written and the eleventh call only counts; after 25 calls
  // the destructor reports 15.
  if (count_++ < shown_) log_ << message_ << detail << '\n';
}

IgnoredDeckLines::IgnoredDeckLines(std::ostream& log, std::string file, int shown)
    : log_(log), file_(std::move(file)), shown_(shown) {}

IgnoredDeckLines::~IgnoredDeckLines() {
  if (count_ <= shown_) return;
  const std::string line =
      file_ + ": " + std::to_string(count_ - shown_) + " more lines that hold no key not shown";
  log_ << line << '\n';
  if (WritesConsoleMessages()) std::cerr << line << std::endl;
}

void IgnoredDeckLines::Write(int lineNumber, std::string_view text) {
  // The count goes up before the return, so the destructor knows how many lines were left out.
  if (count_++ >= shown_) return;
  const std::string line = "Warning: " + file_ + " line " + std::to_string(lineNumber) +
                           " holds no key and is ignored: " + EchoedLine(text);
  log_ << line << '\n';
  if (WritesConsoleMessages()) std::cerr << line << std::endl;
}
