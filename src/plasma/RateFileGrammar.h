#pragma once
// The line grammar that charge.scattering.rates and charge.ionization.rates share.
//
//   line 0           three words, then the number of rate blocks NR
//   line 1           free
//   line 2           two words, then the number of background gases nB
//   lines 3 .. nB+2  the density of background gas k [m^-3] as the first token
//   line nB+6        the species line of the first rate block
// A rate block, L its species line:
//   L                species, threshold [eV], background partner b, fluid partner f, particle
//                    partner p (each partner -1 when left off)
//   L+3              the product slots: 22 ints, (species, count) for slots 1 to 11
//   L+6 onward       data rows, ended by a terminator row
// The next block's species line is the second line after the first line holding "Rate" that
// follows the terminator row. Lines are numbered from 0 here and from 1 in messages.

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plasma/CollisionRateTables.h"

// The lines of a rate file followed by two empty lines; a line past the end reads as empty.
class RateFileLines {
public:
  explicit RateFileLines(std::istream& in);
  std::size_t size() const { return lines_.size(); }
  const std::string& operator[](std::size_t i) const {
    return i < lines_.size() ? lines_[i] : empty_;
  }
  // The first line at or after `from` that holds "Rate", if any.
  std::optional<std::size_t> FindRateLine(std::size_t from) const;

private:
  std::vector<std::string> lines_;
  std::string empty_;
};

// The whitespace-separated token `index` of `line` as an int or a finite double.
bool ReadIntToken(std::string_view line, std::size_t index, int& value);
bool ReadNumberToken(std::string_view line, std::size_t index, double& value);

// The numbers of a line read left to right up to the first token that is not one.
std::vector<double> LeadingNumbers(std::string_view line);

struct RateSpeciesLine {
  bool complete = false;  // the species and the threshold were read
  int species = 0;
  double threshold = 0.0;  // [eV]
  int background = -1, fluid = -1, particle = -1;
  bool energyOnly = false;  // the line holds "Energy"
};
RateSpeciesLine ReadRateSpeciesLine(std::string_view line);

// Up to 22 ints in slot order; numbers missing from the line stay -1.
CollisionRateTables::FinalStates ReadFinalStates(std::string_view line);

// The partner code of the first partner field given (not -1): background b, fluid f, particle p;
// backgroundCodeBase - 2 (998) when none is.
int PartnerCode(const RateSpeciesLine& line, int backgroundCodeBase, int fluidCodeBase);

// Threshold exactly 0 and no count above 0.
bool IsElasticRate(double threshold, const CollisionRateTables::FinalStates& slots);

// The species counts the partner and slot checks compare with.
struct RateCheckBounds {
  bool fluidOn = false;
  int fluidAllocated = 0;  // components with node arrays in the fluid model
  int backgrounds = 0;
  int particleRows = -1;  // particle species with moment rows; -1: no bound
};

// A failed check: the code's suffix ("A" .. "G4"), the 0-based line offset in the block (0 the
// species line, 3 the product line) and what is wrong, for the detail line.
struct RateCheckFailure {
  std::string suffix;
  std::size_t lineOffset = 0;
  std::string detail;
};

// The partner and slot checks of one rate, in their fixed order; the first failure decides.
std::optional<RateCheckFailure> CheckRate(int partner,
                                          const CollisionRateTables::FinalStates& slots,
                                          const RateCheckBounds& bounds, int backgroundCodeBase,
                                          int fluidCodeBase);

// Partner and slot codes that name no existing species, whatever the threshold, for the read-time
// warnings: one entry per problem (no suffix).
std::vector<RateCheckFailure> UnknownSpeciesReferences(
    int partner, const CollisionRateTables::FinalStates& slots, int particles, int backgrounds,
    int fluids, int backgroundCodeBase, int fluidCodeBase);

// Lines 0 and 2: the block count NR and the background count nB, and whether the file holds
// nB + 10 NR + 4 lines (its own lines and the two empty ones). False, with the reason in `why`,
// when it is empty, a count is missing or negative, or the lines are too few.
bool ReadRateFileHeader(const RateFileLines& lines, std::string_view file, int& blocks,
                        int& backgrounds, std::string& why);

// The species line of the block after the one whose terminator row is line `terminator`: the
// second line after the first line holding "Rate" that follows it.
std::optional<std::size_t> NextSpeciesLine(const RateFileLines& lines, std::size_t terminator);

// Rows of two numbers, energy [eV] and cross-section, from line `first`, up to the first row with
// a value below -10 or a value that cannot be read, or the last line. Returns the terminator row.
std::size_t ReadCrossSectionRows(const RateFileLines& lines, std::size_t first,
                                 std::vector<double>& energies, std::vector<double>& sections);

// Rows of any number of numbers from line `first`, flattened, up to the first row whose first
// number is below -10 or cannot be read, or the last line. Returns the terminator row.
std::size_t ReadCoefficientRows(const RateFileLines& lines, std::size_t first,
                                std::vector<double>& coefficients);

// A rate file's failure banner: empty line, frame, the lines, frame, empty line.
void WriteRateBanner(std::ostream& log, std::initializer_list<std::string_view> lines);

// "<file> line <n> (rate block <b>): <text>" with n and b 1-based.
std::string RateLineMessage(std::string_view file, std::size_t line, int block,
                            std::string_view text);

// The summary of one rate: threshold, partner and the eleven slots, then an empty line.
void WriteRateSummary(std::ostream& log, double threshold, int partner,
                      const CollisionRateTables::FinalStates& slots);
