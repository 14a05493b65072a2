/*
 * Fills a PicEnvironmentSettings from text in a fixed order: grid line, count line, then as many
 * environment blocks as the count says. One EnvironmentFileLines object carries the position
 * through all the steps, so they cannot be reordered. A step that returns false ends the read, and
 * values stored by earlier steps stay in `pic`. The file entry point delegates to the stream one,
 * or builds a fallback environment when there is no file to read.
 */
#include "plasma/PicEnvironments.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iomanip>
#include <istream>
#include <ostream>

#include "core/Log.h"
#include "decks/EnvironmentText.h"
#include "plasma/EnvironmentFile.h"

// Call this before a read, not after: values that a short line omits are kept, so these are what
// such a file ends up with.
void PicEnvironmentSettings::ResetEnvironmentDefaults() {
  driftVelocity = {0.0, 0.0, 0.0};
  gridOff = false;
  gridNx = gridNy = gridNz = 500;
  targetParticles = 200000.0;
}

namespace {

constexpr double defaultTargetParticles = 200000.0;
constexpr double fewestTargetParticles = 10000.0;
// Compared with a squared speed, so the limit on the speed itself is 1e-6 m/s.
constexpr double driftThreshold = 1e-12;  // [(m/s)^2]

// Line 1: the search grid. Fewer than three sizes leave the grid and print nothing.
bool ReadGridLine(const std::string& line, const EnvironmentFileLines& lines,
                  PicEnvironmentSettings& pic, std::ostream& log) {
  const auto tokens = EnvironmentTokens(line);
  std::array<int, 3> sizes{gridSizeUnread, gridSizeUnread, gridSizeUnread};
  // Tokens 0 and 1 are skipped unread. Each size present is parsed even on a short line, so two
  // words followed by "40 x" are refused, while two words followed by "40 40" pass and change
  // nothing.
  for (std::size_t k = 0; k < 3 && 2 + k < tokens.size(); ++k) {
    if (!ParseEnvironmentInt(tokens[2 + k], sizes[k])) {
      return RefuseEnvironmentLine(
          log, lines.FileName(), lines.LineNumber(),
          "the grid size " + QuotedToken(tokens[2 + k]) + " is not an integer");
    }
  }
  if (tokens.size() < 5) return true;
  // One -1 is enough to switch the grid off, and it waives the minimum for the other axes too: 64
  // -1 0 is accepted and stored as it stands.
  const bool off = sizes[0] == -1 || sizes[1] == -1 || sizes[2] == -1;
  for (const int n : sizes) {
    // A grid needs two cells per axis; -1 switches it off.
    if (!off && n < 2) {
      return RefuseEnvironmentLine(
          log, lines.FileName(), lines.LineNumber(),
          "the grid size " + std::to_string(n) + " is below 2 (-1 switches the grid off)");
    }
  }
  // Stored only after every size has passed, so a refused line leaves the previous grid intact.
  // The flag is cleared first because the caller may have come in with the grid off.
  pic.gridOff = false;
  pic.gridNx = sizes[0];
  pic.gridNy = sizes[1];
  pic.gridNz = sizes[2];
  if (off) {
    pic.gridOff = true;
    log << logFrame << '\n' << "Particle-In-Cell Grid Off";
  } else {
    log << logFrame << '\n'
        << "Particle-In-Cell Grid: " << pic.gridNx << ' ' << pic.gridNy << ' ' << pic.gridNz;
  }
  log << '\n' << logFrame << '\n' << '\n';
  return true;
}

// Line 2: the count (required), then the particle target and the drift (each kept when absent;
// the drift is given whole or not at all).
bool ReadCountLine(const std::string& line, const EnvironmentFileLines& lines, int& count,
                   PicEnvironmentSettings& pic, std::ostream& log) {
  const auto tokens = EnvironmentTokens(line);
  const auto refuse = [&](const std::string& what) {
    return RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(), what);
  };
  if (!ReadEnvironmentCount(tokens, lines, count, log)) return false;
  // The drift comes with its three components or not at all: a component left out would shift
  // the others (a y drift read as x).
  if (tokens.size() == 4 || tokens.size() == 5) {
    // The word, the count and the particle number take three tokens, so five tokens mean two drift
    // components.
    return refuse("the drift velocity needs x, y and z after the number of particles; the line \"" +
                  EchoedLine(line) + "\" gives " + std::to_string(tokens.size() - 3));
  }
  // Entry k of both arrays belongs to token 2 + k, so their order must match the line. Parsing
  // writes straight into `pic`: with three tokens only the particle target is touched.
  const std::array<double*, 4> targets{&pic.targetParticles, &pic.driftVelocity[0],
                                       &pic.driftVelocity[1], &pic.driftVelocity[2]};
  const std::array<const char*, 4> names{"number of particles", "drift velocity x",
                                         "drift velocity y", "drift velocity z"};
  for (std::size_t k = 0; k < targets.size() && 2 + k < tokens.size(); ++k) {
    if (!ParseEnvironmentNumber(tokens[2 + k], *targets[k])) {
      return refuse(std::string("the ") + names[k] + " \"" + std::string(tokens[2 + k]) +
                    "\" is not a finite number");
    }
  }
  return true;
}

// Both settings persist on the stream, so 200000 prints as 2.00e+05 from here on.
void SetTwoDecimalScientific(std::ostream& log) { log << std::scientific << std::setprecision(2); }

// The summary, and the electron and ion environments found on the way.
void Summarise(const PicEnvironmentSettings& pic, int& electronEnvironment, int& ionEnvironment,
               std::ostream& log) {
  log << logFrame << '\n'
      << "PIC: Environments Summary" << '\n'
      << "Number of environments: " << pic.environments.size() << '\n'
      << "Number of particles: " << pic.targetParticles << '\n'
      << logFrame << '\n'
      << '\n';
  // There is no early exit, so a later match replaces an earlier one: species 1, 2, 1 give
  // electron index 2 and ion index 1.
  for (std::size_t i = 0; i < pic.environments.size(); ++i) {
    if (pic.environments[i].species == 1) electronEnvironment = static_cast<int>(i);
    if (pic.environments[i].species == 2) ionEnvironment = static_cast<int>(i);
  }
  PrintEnvironmentSummary(log, pic.environments, "PIC: Environment ");
}

}  // namespace

bool ReadPicEnvironmentStream(std::istream& in, const std::string& fileName,
                              PicEnvironmentSettings& pic, int& electronEnvironment,
                              int& ionEnvironment, std::ostream& log) {
  EnvironmentFileLines lines(in, fileName);
  std::string line;
  // An empty stream passes this test without a grid; the next read then reports the missing count
  // line.
  if (lines.Next(line) && !ReadGridLine(line, lines, pic, log)) return false;
  if (!lines.Next(line)) {
    return RefuseEnvironmentLine(log, fileName, lines.LineNumber() + 1,
                                 "the line of the environment count is missing");
  }
  int count = 0;
  if (!ReadCountLine(line, lines, count, pic, log)) return false;

  if (VecNormSquared(pic.driftVelocity) > driftThreshold) pic.driftOn = true;
  // Too low a target is replaced, not refused or clamped: 5000 becomes 200000, while exactly 10000
  // is kept. This comes before the summary, which therefore shows the value in use.
  if (pic.targetParticles < fewestTargetParticles) {
    SetTwoDecimalScientific(log);
    log << logFrame << '\n'
        << "Trouble interpreting number of particles"
        << " for Particle-In-Cell...using default " << defaultTargetParticles << '\n';
    pic.targetParticles = defaultTargetParticles;
    log << logFrame << '\n' << '\n';
  }
  // From here the log keeps this format: the summary's numbers follow it.
  SetTwoDecimalScientific(log);
  log << '\n'
      << logFrame << '\n'
      << "Global Velocity Vector: " << pic.driftVelocity[0] << ' ' << pic.driftVelocity[1] << ' '
      << pic.driftVelocity[2] << '\n'
      << logFrame << '\n';

  if (!ReadEnvironmentBlocks(lines, count, pic.environments, EnvironmentFileVariant::particle,
                             log)) {
    return false;
  }
  // The two indices are set only once all blocks are read, so a refused file leaves them as the
  // caller had them.
  Summarise(pic, electronEnvironment, ionEnvironment, log);
  return true;
}

bool ReadPicEnvironmentFile(PicEnvironmentSettings& pic, int& electronEnvironment,
                            int& ionEnvironment, std::ostream& log, const std::string& fileName) {
  InputFile file;
  if (OpenEnvironmentInput(fileName, file)) {
    return ReadPicEnvironmentStream(file, fileName, pic, electronEnvironment, ionEnvironment, log);
  }
  // A file that is there but cannot be read is no missing file: its reason is already noted.
  if (file.Refused()) return false;
  // Reached only when the file could not be opened and was not refused; the run then goes on with
  // the fallback environment at index 0.
  SetFallbackEnvironment(pic.environments, "PIC: NO ENVIRONMENTSP.DAT FOUND", log);
  electronEnvironment = 0;
  Summarise(pic, electronEnvironment, ionEnvironment, log);
  return true;
}

bool RequireElectronEnvironment(int electronEnvironment, const std::string& model,
                                std::ostream& log) {
  // Only the sign is tested. The caller must start the index negative, because reading a file
  // without species 1 does not change it.
  if (electronEnvironment >= 0) return true;
  log << '\n'
      << logFrame << '\n'
      << model << " needs an electron environment (species 1) in environmentsP.dat; none is given"
      << '\n'
      << logFrame << '\n'
      << '\n';
  return false;
}
