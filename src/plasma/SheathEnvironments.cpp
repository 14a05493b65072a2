/*
 * Fills a sheath model's environment list either from an environments file or from the particle
 * model's own list, and logs a summary after each successful read. The announcing call and the
 * loading call apply the same test, an ion environment of -1 and a file that opens, so the logged
 * choice matches the loaded one as long as the file does not change in between. The loading call
 * probes the file first and then opens it again to parse it through the stream reader.
 */
#include "plasma/SheathEnvironments.h"

#include <fstream>
#include <istream>
#include <ostream>

#include "core/Log.h"
#include "decks/EnvironmentText.h"
#include "plasma/EnvironmentFile.h"

namespace {

void Summarise(const std::vector<PlasmaEnvironment>& environments, unsigned particleCount,
               std::ostream& log) {
  log << logFrame << '\n'
      << "ONEDPIC: Environments Summary" << '\n'
      << "Number of environments: " << environments.size() << '\n'
      << "Number of particles: " << particleCount << '\n'
      << logFrame << '\n'
      << '\n';
  PrintEnvironmentSummary(log, environments, "PIC: Environment ");
}

// Only probes: the local file object ends with the call, so a later read opens the file afresh and
// starts at its first line.
bool FileOpens(const std::string& fileName) {
  InputFile file;
  return OpenEnvironmentInput(fileName, file);
}

}  // namespace

bool ReadSheathEnvironmentStream(std::istream& in, const std::string& fileName,
                                 std::vector<PlasmaEnvironment>& environments,
                                 unsigned particleCount, std::ostream& log) {
  EnvironmentFileLines lines(in, fileName);
  std::string line;
  lines.Next(line);  // line 1 is not used
  if (!lines.Next(line)) {
    // The line that is missing follows the last one read, hence the 1 added to the line number.
    return RefuseEnvironmentLine(log, fileName, lines.LineNumber() + 1,
                                 "the line of the environment count is missing");
  }
  const auto tokens = EnvironmentTokens(line);
  int count = 0;
  if (!ReadEnvironmentCount(tokens, lines, count, log)) return false;
  // The summary comes after the blocks, so a refused file logs its reason but no summary.
  if (!ReadEnvironmentBlocks(lines, count, environments, EnvironmentFileVariant::particle, log)) {
    return false;
  }
  Summarise(environments, particleCount, log);
  return true;
}

bool ReadSheathEnvironments(std::vector<PlasmaEnvironment>& environments, unsigned particleCount,
                            std::ostream& log, const std::string& fileName) {
  InputFile file;
  if (OpenEnvironmentInput(fileName, file)) {
    return ReadSheathEnvironmentStream(file, fileName, environments, particleCount, log);
  }
  // A file that is there but cannot be read is no missing file: its reason is already noted.
  if (file.Refused()) return false;
  // Reached on a direct call without a file; LoadSheathEnvironments comes here only after its own
  // probe has opened the file.
  SetFallbackEnvironment(environments, "SHEATH: NO ENVIRONMENTS.DAT FOUND", log);
  Summarise(environments, particleCount, log);
  return true;
}

bool AnnounceSheathEnvironments(int ionEnvironment, std::ostream& log,
                                const std::string& fileName) {
  if (ionEnvironment != -1) return false;
  const bool opens = FileOpens(fileName);
  WriteFramed(log, {opens ? "Sheath Model Using environmentsS.dat"
                          : "Sheath Model Using PIC Environments"});
  return opens;
}

bool LoadSheathEnvironments(int ionEnvironment,
                            const std::vector<PlasmaEnvironment>& picEnvironments,
                            unsigned particleCount, std::vector<PlasmaEnvironment>& environments,
                            bool& ionSourceFromEnvironments, std::ostream& log,
                            const std::string& fileName) {
  if (ionEnvironment == -1 && FileOpens(fileName)) {
    if (!ReadSheathEnvironments(environments, particleCount, log, fileName)) return false;
    // Set only after a successful read; a refusal returns before it, and the copy branch leaves
    // the flag as the caller had it.
    ionSourceFromEnvironments = true;
    return true;
  }
  environments = picEnvironments;
  return true;
}
