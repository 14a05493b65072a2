#pragma once
// The run log charge.out and the console. Only the root process writes either: the log is opened
// on the root alone, and every other process's log is a stream without a buffer, which discards
// what it is given. After start-up the console of the other processes is silenced the same way.

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

// The log; standard output until OpenLog runs.
extern std::ostream* logStream;
// Standard output; failure banners go here as well as to the log.
extern std::ostream* consoleStream;

// A line of 37 asterisks frames every block of the log.
inline constexpr std::string_view logFrame = "*************************************";

// Opens charge.out (truncating) in the working directory on the root; elsewhere points the log at
// a discarding stream. Returns false when the root could not open the file (the log then stays on
// standard output so that nothing the root says is lost). The root writes at the file's end, so
// that a line AppendToRootLog adds is kept.
bool OpenLog(bool isRoot, const char* path = "charge.out");

// For a process other than the root, whose log is discarded, when it ends the job on a failure of
// its own before the root can learn of it: appends `line` to the root's log `path` if that file
// is in the working directory (none is made). False when the line could not be added.
bool AppendToRootLog(std::string_view line, const char* path = "charge.out");

// Flushes and closes the log; logStream returns to standard output. False when the log file could
// not be written (a full disk): the root then says so on standard error.
bool CloseLog();

// Whether writing the root's log file has failed so far (the log is flushed first). Always false
// where the log is not a file.
bool LogWriteFailed();

// A framed block: frame, each line, frame.
void WriteFramed(std::ostream& out, std::initializer_list<std::string_view> lines);

// A failure banner (empty line, frame, message lines, frame, empty line) to the log and then to
// the console.
void WriteFailureBanner(std::initializer_list<std::string_view> lines);

// A line to the log and the console.
void WriteLogAndConsole(std::string_view line);

// A message that would be written once for every node, face or element of one cause (a refused
// body line, a mesh file that could not be read): the first `shown` lines are written, the others
// only counted, and when the object goes out of scope one line gives their count. The count line
// names `summary`, or the message when no summary is given (a message that is only the start of
// each line, such as a file name, needs one).
class RepeatedMessage {
public:
  RepeatedMessage(std::ostream& log, std::string message, int shown = 10, std::string summary = {});
  RepeatedMessage(const RepeatedMessage&) = delete;
  RepeatedMessage& operator=(const RepeatedMessage&) = delete;
  ~RepeatedMessage();

  // One occurrence: the message followed by `detail` (a face index), while fewer than `shown`
  // were written.
  void Write(std::string_view detail = {});

private:
  std::ostream& log_;
  std::string message_;
  int shown_;
  std::string summary_;
  long long count_ = 0;
};
