#include "plasma/SurfaceEnvironments.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <istream>
#include <ostream>

#include "core/Log.h"
#include "decks/EnvironmentText.h"
#include "plasma/EnvironmentFile.h"

namespace {

constexpr double driftThreshold = 1e-12;  // [(m/s)^2]

// One electron environment of density 100 m^-3 and temperature 100 eV, and SEY form 1.
void SetDefaults(SurfaceEnvironments& surface, SurfaceEnvironmentOutputs outputs) {
  PlasmaEnvironment e;
  e.density = 100.0;
  e.temperature = 100.0;
  e.species = 1;
  e.massMultiplier = 1.0;
  e.chargeMultiplier = 1.0;
  surface.environments.assign(1, e);
  surface.wakeFactors.assign(1, 1);
  outputs.environmentSeyForm = 1;
}

bool ReadSeyLine(const std::string& line, const EnvironmentFileLines& lines,
                 SurfaceEnvironmentOutputs outputs, std::ostream& log) {
  const auto tokens = EnvironmentTokens(line);
  if (tokens.size() < 2) return true;
  if (!ParseEnvironmentInt(tokens[1], outputs.environmentSeyForm)) {
    return RefuseEnvironmentLine(
        log, lines.FileName(), lines.LineNumber(),
        "the SEY form \"" + std::string(tokens[1]) + "\" is not an integer");
  }
  return true;
}

// Line 2: count, drift and wake digits (the drift whole or not at all, the wake digits optional).
bool ReadDriftLine(const std::string& line, const EnvironmentFileLines& lines, int& count,
                   SurfaceEnvironments& surface, std::ostream& log) {
  const auto tokens = EnvironmentTokens(line);
  const auto refuse = [&](const std::string& what) {
    return RefuseEnvironmentLine(log, lines.FileName(), lines.LineNumber(), what);
  };
  if (!ReadEnvironmentCount(tokens, lines, count, log)) return false;
  // The drift comes whole; the wake word may be left out (every environment then takes the wake
  // reduction). Three columns whose last could be the wake word of a line without its z drift
  // ("Environments 2 0 0 11") are not guessed at: with a drift, the two readings differ.
  const auto couldBeWakeWord = [&](std::string_view word) {
    return word.size() <= static_cast<std::size_t>(count) &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           word.find_first_not_of('0') != std::string_view::npos;
  };
  if ((tokens.size() > 2 && tokens.size() < 5) ||
      (tokens.size() == 5 && couldBeWakeWord(tokens[4]))) {
    return refuse("the line \"" + EchoedLine(line) + "\" gives " +
                  std::to_string(tokens.size() - 2) +
                  " of the 4 columns after the count (drift velocity x, y, z and the wake word): "
                  "give all four, or the count alone");
  }
  for (std::size_t k = 0; k < 3 && 2 + k < tokens.size(); ++k) {
    if (!ParseEnvironmentNumber(tokens[2 + k], surface.globalVelocity[k])) {
      return refuse("the drift velocity \"" + std::string(tokens[2 + k]) +
                    "\" is not a finite number");
    }
  }
  const std::string_view digits = tokens.size() > 5 ? tokens[5] : std::string_view();
  if (digits.size() > static_cast<std::size_t>(count)) {
    return refuse("the wake word \"" + std::string(digits) + "\" has more digits than the " +
                  std::to_string(count) + " environments");
  }
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return refuse("the wake word \"" + std::string(digits) + "\" holds other than digits");
  }
  surface.wakeFactors.assign(static_cast<std::size_t>(count), 1);
  for (std::size_t i = 0; i < digits.size(); ++i) surface.wakeFactors[i] = digits[i] - '0';
  return true;
}

void LogDrift(const SurfaceEnvironments& surface, std::ostream& log) {
  // The log keeps this format from here on.
  log << std::scientific << std::setprecision(2);
  const Vector& v = surface.globalVelocity;
  log << '\n'
      << logFrame << '\n'
      << "Global Velocity Vector (Surface Charging): " << v[0] << ' ' << v[1] << ' ' << v[2] << '\n'
      << logFrame << '\n'
      << '\n'
      << logFrame << '\n'
      << "Geometric Wake Factors: (Surface Charging):";
  for (const int factor : surface.wakeFactors) log << ' ' << factor;
  log << '\n' << logFrame << '\n' << '\n';
}

void Summarise(const SurfaceEnvironments& surface, std::ostream& log) {
  log << logFrame << '\n'
      << "Environments Summary" << '\n'
      << "Number of environments: " << surface.environments.size() << '\n'
      << logFrame << '\n'
      << '\n';
  PrintEnvironmentSummary(log, surface.environments, "Environment ");
}

}  // namespace

bool ReadSurfaceEnvironmentStream(std::istream& in, const std::string& fileName,
                                  SurfaceEnvironments& surface, SurfaceEnvironmentOutputs outputs,
                                  std::ostream& log) {
  EnvironmentFileLines lines(in, fileName);
  std::string line;
  if (lines.Next(line) && !ReadSeyLine(line, lines, outputs, log)) return false;
  if (!lines.Next(line)) {
    return RefuseEnvironmentLine(log, fileName, lines.LineNumber() + 1,
                                 "the line of the environment count is missing");
  }
  int count = 0;
  if (!ReadDriftLine(line, lines, count, surface, log)) return false;
  if (VecNormSquared(surface.globalVelocity) > driftThreshold) {
    surface.globalVelocityOn = true;
    LogDrift(surface, log);
  }

  std::vector<EnvironmentBlockKind> kinds;
  if (!ReadEnvironmentBlocks(lines, count, surface.environments, EnvironmentFileVariant::surface,
                             log, &kinds)) {
    return false;
  }
  // Maxwellian and kappa electron populations bound the stability settings' smallest potential
  // derivative by a hundredth of their temperature constant (0 for a temperature data file).
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const PlasmaEnvironment& e = surface.environments[i];
    if (kinds[i] == EnvironmentBlockKind::maxwellianOrKappa && e.species == 1) {
      outputs.minimumDerivativeNominal =
          std::min(outputs.minimumDerivativeNominal, e.temperature / 100.0);
    }
  }
  Summarise(surface, log);
  return true;
}

bool ReadSurfaceEnvironments(SurfaceEnvironments& surface, SurfaceEnvironmentOutputs outputs,
                             bool picOn, bool picHybrid, std::ostream& log,
                             const std::string& fileName) {
  if (picOn && !picHybrid) {
    SetDefaults(surface, outputs);
    return true;
  }
  InputFile file;
  if (OpenEnvironmentInput(fileName, file)) {
    return ReadSurfaceEnvironmentStream(file, fileName, surface, outputs, log);
  }
  // A file that is there but cannot be read is no missing file: its reason is already noted.
  if (file.Refused()) return false;
  SetFallbackEnvironment(surface.environments, "NO ENVIRONMENTS.DAT FOUND", log);
  SetDefaults(surface, outputs);
  Summarise(surface, log);
  return true;
}
