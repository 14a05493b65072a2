#pragma once
// The spectrum files of the source deck's sections and the source tables of the volume-mesh
// context they fill: per spectrum its sources, time steps, energies, per-step fluxes and weights,
// fitted to the time steps of the partner EM simulation.
//
// A spectrum file is read by line position (lines from 1): line 2 the number of sources, line 5 (in
// spectrum.dat only) the particles fired per time step over all processes, line 8 the time-step
// count T and the EM step count E (or T, a skipped token and the start time when the line holds
// "tstart"), line 11 the number of energies n, then from line 12 time blocks of n + 5 lines: the
// block's flux first on its line 3, an energy (MeV) and a weight on each of its lines 6 to n + 5.
// Line 13 holding "#Gammas" or "#Neutrals" makes the spectrum neutral: its fluxes are kept
// multiplied by the elementary charge. A file shorter than its blocks reads "1.0  1.0" for every
// missing line.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "transport/SourceDeck.h"

class VolumetricsContext;

// Bounds on the sizes a spectrum file asks for, checked before anything is allocated.
inline constexpr int maxSpectrumSources = 100000;
inline constexpr int maxSpectrumTimeSteps = 1000000;
inline constexpr int maxSpectrumEnergies = 100000;
inline constexpr long long maxSpectrumWeights = 20000000;  // steps x energies of one spectrum

// "spectrum.dat" for spectrum 0, else "spectrum_<k>.dat".
std::string SpectrumFileName(int k);

// Working state of one source build.
struct SourceBuildState {
  std::vector<SpectrumSection> sections;
  // spectrum.multiples: how many consecutive time steps each time block stands for, and the
  // expansion (the block number of every step).
  bool multiplesExist = false;
  std::vector<int> multiples;
  std::vector<int> expansion;
  // The EM step count, carried from spectrum to spectrum.
  int emSteps = 0;
};

// Empties the source tables and sizes the per-spectrum lists to `spectra`.
void ResetSourceTables(VolumetricsContext& context, int spectra);

// Reads spectrum.multiples (one count per line, read as a number and truncated; blank lines are
// skipped) into the state and logs its size, sum and expansion length. The problem names the file
// and line of a count that is not a finite number or is negative, or an expansion that is empty or
// longer than maxSpectrumTimeSteps.
std::optional<std::string> ReadSpectrumMultiples(std::istream& in, SourceBuildState& state,
                                                 std::ostream& log);

// Reads the lines of spectrum k into the tables of the context (appending to its lists) and logs
// what it read. `processes` share the particles of line 5. The problem names the file and line of
// a value that cannot be used; the tables are then incomplete.
std::optional<std::string> ReadSpectrum(int k, const std::vector<std::string>& lines, int processes,
                                        VolumetricsContext& context, SourceBuildState& state,
                                        std::ostream& log);

// The events expected per percent of the run: expectedEventCount / 100, at least 1.
std::uint64_t EventsPerPercent(std::uint64_t expectedEventCount);
