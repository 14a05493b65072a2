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
// the console. The root then writes the cause of the failure (RefusalCause) to standard error,
// unless it is there already, and where the full log is: the banner alone does not say what to
// change.
void WriteFailureBanner(std::initializer_list<std::string_view> lines);

// The cause of a refused run, for the console. A reader or check that refuses the run writes its
// lines to the log and notes here its one-line cause: the file, the line, the value and what to
// do. The first note is kept: one mistake often fails several later checks, and the first names
// it. WriteFailureBanner repeats it on standard error.
void NoteRefusalCause(std::string_view cause);
// A log line that refuses the run and names its cause (file, line, value, what to change): written
// to `log` and noted as the cause (NoteRefusalCause).
void WriteRefusal(std::ostream& log, std::string_view message);
// The cause noted first on this process (empty when none).
const std::string& RefusalCause();
// For a message already written to standard error (a failure of the run): noted as the cause
// when none was, and not repeated by the banner when it is the cause.
void NoteCauseOnStandardError(std::string_view message);
// Forgets the cause (tests).
void ClearRefusalCause();
// On the root: the cause to standard error, unless it is there already (the banner's first line
// and a pointer to the log when no cause was noted), and where the full log is. WriteFailureBanner
// calls it; a failure exit that writes its banner itself calls it after the banner.
void WriteRefusalCause(std::string_view banner);

// Lines of a deck read by keys that hold no key: the deck's format ignores them, and a misspelled
// key ("Tolerence") would otherwise change nothing without a word. Each is named with its number
// and text in the log and, on the root, on standard error: the first `shown`, then a count of the
// others when the object goes out of scope.
class IgnoredDeckLines {
public:
  IgnoredDeckLines(std::ostream& log, std::string file, int shown = 10);
  IgnoredDeckLines(const IgnoredDeckLines&) = delete;
  IgnoredDeckLines& operator=(const IgnoredDeckLines&) = delete;
  ~IgnoredDeckLines();

  void Write(int lineNumber, std::string_view text);
  long long Count() const { return count_; }

private:
  std::ostream& log_;
  std::string file_;
  int shown_;
  long long count_ = 0;
};

// A line to the log and the console.
void WriteLogAndConsole(std::string_view line);

// A warning of a run that goes on ("Warning: ..."): to `log` and, on the root, to standard error,
// where a user looks for what the run did not do as asked.
void WriteWarning(std::ostream& log, std::string_view line);

// A message that would be written once for every node, face or element of one cause (a refused
// body line, a mesh file that could not be read): the first `shown` lines are written, the others
// only counted, and when the object goes out of scope one line gives their count. The count line
// names `summary`, or the message when no summary is given (a message that is only the start of
// each line, such as a file name, needs one).
// A message of lines that refuse the run (`refuses`) also notes its first line as the cause of
// the refusal (NoteRefusalCause).
class RepeatedMessage {
public:
  RepeatedMessage(std::ostream& log, std::string message, int shown = 10, std::string summary = {},
                  bool refuses = false);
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
  bool refuses_;
  long long count_ = 0;
};
