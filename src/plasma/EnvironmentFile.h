#pragma once
// The grammar shared by the three environment files: environmentsP.dat (particle model),
// environmentsS.dat (sheath models) and environments.dat (surface charging).
//
// Each file is read line by line, with no comment or blank lines: line 1 and line 2 belong to the
// file's own reader (which takes the environment count from line 2), then one block per
// environment. A block is a header line and the value lines of its kind; the header is searched,
// case-sensitively and anywhere in the line, for "Zeta Max", then "Zeta Gauss", then
// "Zeta Power Law", and any other header (an empty line too) opens a Maxwellian or kappa block:
//
//   "Zeta Max"        zeta; temperature; species line (label, species)
//   "Zeta Gauss"      zeta; width; ezero; species line
//   "Zeta Power Law"  zeta; eupper; elower; alpha; species line
//   otherwise         density; temperature; label, species, kappa, charge and mass multipliers
//
// A value line is a label (not examined) and a number. A line holding ".dat" anywhere instead
// names a (time, value) data file in its second token (the kappa file in the third token of a
// species line); a data file that cannot be opened is reported and the parameter takes its
// default. On a species line the kappa and the multipliers may be left off (they keep their
// presets).
//
// Input the grammar cannot use is refused rather than guessed at: a value that is not a whole,
// finite number, a missing value, a data-file row without a time and a value, and a file that ends
// inside the announced blocks. Each refusal writes one line naming the file and line; the reader
// then returns false and its caller ends the run.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/PlasmaEnvironment.h"

enum class EnvironmentFileVariant {
  // environmentsP.dat and environmentsS.dat: messages begin "PIC: ", every block presets density
  // and temperature to 1.0, and a numeric zeta is also stored as the density.
  particle,
  // environments.dat: no prefix, no preset of density or temperature, the zeta only as a zeta.
  surface,
};

// The lines of one environment file, read whole at construction and numbered for messages.
class EnvironmentFileLines {
public:
  EnvironmentFileLines(std::istream& in, std::string fileName);

  // The next line (without its line feed); false at the end of the file.
  bool Next(std::string& line);
  int LineNumber() const { return static_cast<int>(next_); }  // of the line last read
  std::size_t Remaining() const { return lines_.size() - next_; }
  const std::string& FileName() const { return fileName_; }

private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::string fileName_;
};

// The shortest block: a header, two value lines and a species line.
inline constexpr int shortestEnvironmentBlock = 4;

// The environment count from token 1 of line 2 (the line last read): a whole number of zero or
// more that the rest of the file can hold. Otherwise reports it and returns false, so that no
// count read from a file sizes anything before its blocks are there.
bool ReadEnvironmentCount(const std::vector<std::string_view>& tokens,
                          const EnvironmentFileLines& lines, int& count, std::ostream& log);

// Writes "<file> line <n>: <what>" as one log line and returns false.
bool RefuseEnvironmentLine(std::ostream& log, std::string_view fileName, int lineNumber,
                           std::string_view what);

enum class EnvironmentBlockKind { zetaMax, zetaGauss, zetaPowerLaw, maxwellianOrKappa };

// The kind a header line opens.
EnvironmentBlockKind EnvironmentHeaderKind(std::string_view header);

enum class EnvironmentReadOutcome {
  read,
  fileEnded,  // the file ended before the block was complete; nothing was reported
  refused,    // reported
};

struct EnvironmentBlockResult {
  EnvironmentReadOutcome outcome = EnvironmentReadOutcome::read;
  EnvironmentBlockKind kind = EnvironmentBlockKind::maxwellianOrKappa;
};

// Reads one block into `environment`: first the presets (kappa 0, both multipliers 1.0, the three
// zetas 0, and in the particle variant density and temperature 1.0; every other field keeps its
// value), then the header and the value lines of its kind. A zeta block whose species is not 1
// is reported and made an electron block.
EnvironmentBlockResult ReadEnvironmentBlock(EnvironmentFileLines& lines,
                                            PlasmaEnvironment& environment,
                                            EnvironmentFileVariant variant, std::ostream& log);

// Reads `count` blocks into fresh records that replace `environments`, and, when `kinds` is given,
// the kind each header declared. A file that ends before the last block is complete is reported
// and refused; records are added as blocks are found, so a count larger than the file allocates
// nothing.
bool ReadEnvironmentBlocks(EnvironmentFileLines& lines, int count,
                           std::vector<PlasmaEnvironment>& environments,
                           EnvironmentFileVariant variant, std::ostream& log,
                           std::vector<EnvironmentBlockKind>* kinds = nullptr);

enum class EnvironmentTableOutcome { read, notOpened, refused };

// Appends the rows of data file `fileName` to `table`: the first two tokens of every line are
// the time [s] and the value, any further tokens are ignored, and blank lines are skipped. Rows
// are kept in file order, neither sorted nor checked for order. With `kappa`, a value below 1 is
// reported and stored as 2.0; for surface charging, one from 1 to 3/2 refuses the file with its
// line. With `nonNegative` (the parameter's name, as "temperature"), a value below 0 refuses the
// file with its line, and with `positive` also a value of 0.
EnvironmentTableOutcome ReadEnvironmentTable(const std::string& fileName, TimeTable& table,
                                             bool kappa, EnvironmentFileVariant variant,
                                             std::ostream& log, const char* nonNegative = nullptr,
                                             bool positive = false);

// The per-environment part of a summary: for each environment, numbered from 1, a frame, the label
// with the number and the kind, the kind's lines (a parameter taken from a data file says so), the
// species and the two multipliers; after the last a frame and an empty line. Numbers follow the
// log's current format.
void PrintEnvironmentSummary(std::ostream& log, const std::vector<PlasmaEnvironment>& environments,
                             std::string_view label);

// For a file that cannot be opened: the banner (frame, text, frame) 100 times, then exactly one
// environment (an empty list gets a fresh record) of density 100 m^-3, temperature 100 eV,
// species 1 and unit mass and charge multipliers; its other fields keep their values.
void SetFallbackEnvironment(std::vector<PlasmaEnvironment>& environments, std::string_view banner,
                            std::ostream& log);
