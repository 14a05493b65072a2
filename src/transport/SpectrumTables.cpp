/*
 * Parses spectrum files by line position into per-step flux and weight tables and fits their time
 * blocks to the step count of the EM simulation. ResetSourceTables sizes the lists first,
 * ReadSpectrumMultiples then fills the optional repeat counts, and ReadSpectrum follows for
 * spectrum 0, 1 and so on. That order matters, because spectrum 0 sets the particles per step, and
 * SourceBuildState carries the EM count and the block expansion from one spectrum to the next. An
 * empty optional means success; otherwise it holds the message for the user.
 */
#include "transport/SpectrumTables.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "core/InputText.h"
#include "mesh/VolumetricsContext.h"

namespace {
// [C] A neutral spectrum's flux is kept as a charge flux of one elementary charge per particle.
constexpr double elementaryCharge = 1.602176634e-19;

// Holds two numbers, so reading an energy and a weight from a missing line succeeds with 1 for
// both.
const std::string paddingLine = "1.0  1.0";

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

std::string AtLine(const std::string& file, long long line, const std::string& text) {
  return file + " line " + std::to_string(line) + ": " + text;
}

void LogMultiples(const SourceBuildState& state, std::ostream& log) {
  long long sum = 0;
  for (int count : state.multiples) sum += count;
  log << "Spectrum Multiples Size: " << state.multiples.size() << '\n'
      << "Spectrum Multiples Sum: " << sum << '\n'
      << "Spectrum Multiples Correlations: " << state.expansion.size() << '\n';
}

// Gives every time step the index of its block: counts 2, 0, 3 become 0, 0, 2, 2, 2. A count of 0
// drops its block.
void Expand(SourceBuildState& state) {
  state.expansion.clear();
  for (std::size_t block = 0; block < state.multiples.size(); ++block) {
    state.expansion.insert(state.expansion.end(), static_cast<std::size_t>(state.multiples[block]),
                           static_cast<int>(block));
  }
}

constexpr const char* warningLine = "*****IMPORTANT WARNING**********";
const std::string asterisks(32, '*');

// The lines of one spectrum file, padded on reading, and its values read whole and finite.
class SpectrumLines {
public:
  // Keeps a reference to the lines, not a copy, so the caller's vector must outlive this object.
  SpectrumLines(std::string file, const std::vector<std::string>& lines)
      : file_(std::move(file)), lines_(lines) {}

  const std::string& Line(long long number) const {
    return number >= 1 && number <= static_cast<long long>(lines_.size())
               ? lines_[static_cast<std::size_t>(number - 1)]
               : paddingLine;
  }

  // Token `index` (from 0) of line `number`.
  template <typename T>
  std::optional<std::string> Read(long long number, std::size_t index, T& value) const {
    // The line is split again on every call, so reading two values of one line parses it twice.
    const std::vector<std::string> tokens = Tokens(Line(number));
    if (index >= tokens.size()) {
      return AtLine(file_, number, "value " + std::to_string(index + 1) + " is missing");
    }
    const NumberCheck check = ParseNumber(tokens[index], value);
    if (check != NumberCheck::ok) {
      return BadNumberMessage(file_, static_cast<int>(number), tokens[index], check);
    }
    return std::nullopt;
  }

  std::optional<std::string> Problem(long long number, const std::string& text) const {
    return AtLine(file_, number, text);
  }

private:
  std::string file_;
  const std::vector<std::string>& lines_;
};
}  // namespace

std::string SpectrumFileName(int k) {
  return k == 0 ? std::string("spectrum.dat") : "spectrum_" + std::to_string(k) + ".dat";
}

// The scales (finalScale and spectrumScales) are left alone; ReadTables still needs spectrumScales
// after the reset. eventsPerPercent restarts at 1, the lowest value EventsPerPercent can return.
void ResetSourceTables(VolumetricsContext& context, int spectra) {
  const auto n = static_cast<std::size_t>(spectra);
  context.sourceIntensities.clear();
  context.spectrumIndex.clear();
  context.spectrumSourceCount.assign(n, 0);
  context.spectrumTimeSteps.assign(n, 0);
  context.spectrumEnergyCount.assign(n, 0);
  context.spectrumFlux.assign(n, {});
  context.spectrumEnergies.assign(n, {});
  context.spectrumWeights.assign(n, {});
  context.spectrumStartTime = 0.0;
  context.particlesPerStep = 0;
  context.particlesPerStepDouble = 0.0;
  context.expectedEventCount = 0;
  context.eventsPerPercent = 1;
  context.totalTimeSteps = 0;
}

std::optional<std::string> ReadSpectrumMultiples(std::istream& in, SourceBuildState& state,
                                                 std::ostream& log) {
  constexpr const char* file = "spectrum.multiples";
  log << "Reading Spectrum Multiples" << '\n';
  state.multiplesExist = true;
  state.multiples.clear();
  long long sum = 0;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    double value = 0.0;
    const NumberCheck check = ParseNumber(tokens[0], value);
    if (check != NumberCheck::ok) return BadNumberMessage(file, number, tokens[0], check);
    if (value < 0.0) return AtLine(file, number, "a repeat count cannot be negative");
    // Checked before the conversion to int below, so the value is known to fit. The fraction is
    // then cut off: 2.7 counts as 2.
    if (value > maxSpectrumTimeSteps) {
      return AtLine(file, number,
                    "a repeat count above " + std::to_string(maxSpectrumTimeSteps) + " steps");
    }
    state.multiples.push_back(static_cast<int>(value));
    sum += state.multiples.back();
    // Tested after each count, so an oversized total is refused before Expand allocates one entry
    // per step.
    if (sum > maxSpectrumTimeSteps) {
      return AtLine(
          file, number,
          "the counts add up to more than " + std::to_string(maxSpectrumTimeSteps) + " steps");
    }
  }
  Expand(state);
  LogMultiples(state, log);
  return std::nullopt;
}

std::optional<std::string> ReadSpectrum(int k, const std::vector<std::string>& lines, int processes,
                                        VolumetricsContext& context, SourceBuildState& state,
                                        std::ostream& log) {
  const std::string file = SpectrumFileName(k);
  const auto spectrum = static_cast<std::size_t>(k);
  const SpectrumLines in(file, lines);
  if (lines.size() < 11) {
    log << "SPECTRUM FILE HAS WRONG FORMAT - SEE MANUAL" << '\n' << '\n';
    return file + " has " + std::to_string(lines.size()) + " lines; its header needs 11";
  }

  int sources = 0;
  if (auto p = in.Read(2, 0, sources)) return p;
  if (sources < 0 || sources > maxSpectrumSources) {
    return in.Problem(
        2, "the number of sources must lie in 0 to " + std::to_string(maxSpectrumSources));
  }
  context.spectrumSourceCount[spectrum] = sources;
  log << "Number of sources: " << sources << '\n';

  if (k == 0) {
    long long total = 0;
    if (auto p = in.Read(5, 0, total)) return p;
    // Every process fires its share; a share of 0 would later divide by zero.
    if (total < processes) {
      return in.Problem(5, std::to_string(total) + " particles per time step cannot be shared by " +
                               std::to_string(processes) + " processes");
    }
    // The share is rounded down: 1000 particles on 3 processes give 333 each, so 999 are fired in
    // all.
    context.particlesPerStep = static_cast<std::uint64_t>(static_cast<double>(total) / processes);
    context.particlesPerStepDouble = static_cast<double>(context.particlesPerStep);
    log << "Particles fired per time step "
        << "(scaled by number of processes): " << context.particlesPerStep << '\n';
  }

  int steps = 0;  // T
  int& em = state.emSteps;
  int blocks = 0;  // B
  const bool startLine = in.Line(8).find("tstart") != std::string::npos;
  if (auto p = in.Read(8, 0, steps)) return p;
  if (steps < 1 || steps > maxSpectrumTimeSteps) {
    return in.Problem(
        8, "the time-step count must lie in 1 to " + std::to_string(maxSpectrumTimeSteps));
  }
  // blocks is the number of time blocks expected in the file, while steps may change below to the
  // number of time steps run.
  blocks = steps;
  if (startLine) {
    if (auto p = in.Read(8, 2, context.spectrumStartTime)) return p;
  } else {
    // This goes straight into the shared state. A "tstart" line skips it, so the count of the
    // previous spectrum then stays in force.
    if (auto p = in.Read(8, 1, em)) return p;
    if (em > maxSpectrumTimeSteps) {
      return in.Problem(
          8, "the EM step count must be at most " + std::to_string(maxSpectrumTimeSteps));
    }
    if (state.multiplesExist) {
      if (state.multiples.size() != static_cast<std::size_t>(steps)) {
        log << "ERROR" << '\n'
            << "Spectrum multiples does not "
            << "match spectrum.dat size" << '\n'
            << "Resizing spectrum multiples" << '\n';
        // A mismatch is logged but does not stop the build: surplus counts are dropped and missing
        // ones become 1. Counts 2, 3 with 3 blocks become 2, 3, 1, which makes 6 steps.
        state.multiples.resize(static_cast<std::size_t>(steps), 1);
        Expand(state);
        log << "Updated:" << '\n';
        LogMultiples(state, log);
      }
      // Past this point the expansion has at least one entry, which the back() call below relies
      // on.
      if (state.expansion.empty()) {
        return "spectrum.multiples: the repeat counts of " + file + " add up to 0 steps";
      }
      steps = static_cast<int>(state.expansion.size());
    }
    context.spectrumStartTime = 0.0;
    // A count of 0 or less is treated as not given.
    if (em < 1) {
      em = steps;
      log << warningLine << '\n'
          << "EM Total Time Steps Not Provided" << '\n'
          << "Assuming EM Time Steps Same as G4" << '\n'
          << asterisks << '\n';
    } else if (em < steps) {
      steps = em;
      // Without multiples each step reads its own block, so only the first em blocks are needed.
      // With multiples a block can cover several steps, and the count from the file stays.
      if (!state.multiplesExist) blocks = em;
      log << warningLine << '\n'
          << "EM Total Time Steps Less than G4" << '\n'
          << "Scaling G4 Time Steps Equal to EM" << '\n'
          << asterisks << '\n';
    } else if (em > steps) {
      if (state.multiplesExist) {
        // The added steps repeat the last block. This changes the shared state, so later spectra
        // see the longer expansion too.
        state.expansion.resize(static_cast<std::size_t>(em), state.expansion.back());
      }
      log << warningLine << '\n'
          << "EM Total Time Steps More than G4" << '\n'
          << "The last time step in spectrum "
          << "will be executed: " << '\n'
          << em - steps + 1 << " times" << '\n'
          << asterisks << '\n';
    }
  }
  log << "Spectrum Total Time Steps: " << steps << '\n' << "EM Total Time Steps: " << em << '\n';

  int energies = 0;  // n
  if (auto p = in.Read(11, 0, energies)) return p;
  if (energies < 1 || energies > maxSpectrumEnergies) {
    return in.Problem(
        11, "the number of energies must lie in 1 to " + std::to_string(maxSpectrumEnergies));
  }
  context.spectrumEnergyCount[spectrum] = energies;
  log << "Spectrum Total Energies: " << energies << '\n';

  const int stepCount = std::max(steps, em);
  // The product is formed in long long, since both factors can be large enough to overflow an int.
  // It bounds the weights before any are stored.
  if (static_cast<long long>(stepCount) * energies > maxSpectrumWeights) {
    return in.Problem(11, std::to_string(energies) + " energies over " + std::to_string(stepCount) +
                              " time steps exceed " + std::to_string(maxSpectrumWeights) +
                              " weights");
  }
  const long long blockLines = energies + 5LL;
  // A short file is only reported here; reading goes on with the padding line for what is missing.
  if (static_cast<long long>(lines.size()) < blockLines * blocks + 11) {
    for (int i = 0; i < 4; ++i) log << "SPECTRUM FILE HAS WRONG FORMAT - SEE MANUAL" << '\n';
    log << '\n';
  }
  const std::string& chargeLine = in.Line(13);
  const bool neutral = chargeLine.find("#Gammas") != std::string::npos ||
                       chargeLine.find("#Neutrals") != std::string::npos;

  log << "Reading Spectrum, Printing first 20 Flux Values " << '\n';
  std::vector<double>& fluxes = context.spectrumFlux[spectrum];
  std::vector<std::vector<double>>& weights = context.spectrumWeights[spectrum];
  for (int i = 0; i < stepCount; ++i) {
    // Steps past the last block stay on it: 3 blocks over 5 steps read 0, 1, 2, 2, 2. An
    // expansion, when there is one, replaces this choice.
    int block = std::min(i, steps - 1);
    if (state.multiplesExist && !state.expansion.empty()) {
      block = state.expansion[std::min<std::size_t>(static_cast<std::size_t>(i),
                                                    state.expansion.size() - 1)];
    }
    const long long start = 12 + block * blockLines;
    double flux = 0.0;
    if (auto p = in.Read(start + 2, 0, flux)) return p;
    // The table keeps the converted flux, while the log below prints the value as it stands in the
    // file.
    fluxes.push_back(neutral ? flux * elementaryCharge : flux);
    if (flux == 0.0 && steps > 1) {
      context.expectedEventCount += 10;
    } else if (k == 0) {
      // Only spectrum 0 adds the particles, because all spectra share one beamOn per step and
      // would otherwise be counted several times.
      context.expectedEventCount += context.particlesPerStep;
    }
    if (i < 20) {
      log << "Current Flux " << i + 1 << ": " << std::scientific << std::setprecision(4) << flux
          << '\n';
    }
    weights.emplace_back();
    weights.back().reserve(static_cast<std::size_t>(energies));
    for (int j = 0; j < energies; ++j) {
      double energy = 0.0, weight = 0.0;
      if (auto p = in.Read(start + 5 + j, 0, energy)) return p;
      if (auto p = in.Read(start + 5 + j, 1, weight)) return p;
      weights.back().push_back(weight);
      // The energy grid comes from the first step alone. Energies of later steps must still parse,
      // but their values are dropped.
      if (i == 0) context.spectrumEnergies[spectrum].push_back(energy);
    }
  }
  // The loop stored max(steps, em) fluxes, so raising steps keeps the recorded count equal to the
  // length of the flux list.
  if (steps < em) steps = em;
  context.spectrumTimeSteps[spectrum] = steps;
  context.totalTimeSteps += steps;
  return std::nullopt;
}

// The division is whole-numbered: 250 events give 2, and 40 give 1 through the lower bound.
std::uint64_t EventsPerPercent(std::uint64_t expectedEventCount) {
  return std::max<std::uint64_t>(expectedEventCount / 100, 1);
}
