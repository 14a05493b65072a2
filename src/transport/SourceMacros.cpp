#include "transport/SourceMacros.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/TransportSettings.h"
#include "mesh/VolumetricsContext.h"
#include "transport/SourceDeck.h"
#include "transport/SourceMacroWriter.h"
#include "transport/SpectrumTables.h"

namespace {
// Writes a whole file under a temporary name and renames it into place.
bool WriteWhole(const std::string& name, const std::function<void(std::ostream&)>& write,
                std::ostream& log) {
  const std::filesystem::path temporary = name + ".partial";
  std::error_code ignored;
  bool ok = false;
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (out.is_open()) {
      write(out);
      out.flush();
      ok = static_cast<bool>(out);
    }
  }
  std::error_code error;
  if (ok) std::filesystem::rename(temporary, name, error);
  if (!ok || error) {
    std::filesystem::remove(temporary, ignored);
    log << "ERROR writing " << name << '\n';
    return false;
  }
  return true;
}

bool WriteText(const std::string& name, const std::string& text, std::ostream& log) {
  return WriteWhole(
      name, [&](std::ostream& out) { out << text; }, log);
}

// The root's verdict on every process. The root decides after it wrote its files, so the
// broadcast also keeps every reader back until they are complete.
bool RootVerdict(bool ok, MPI_Comm comm) {
  int verdict = ok ? 1 : 0;
  MPI_Bcast(&verdict, 1, MPI_INT, 0, comm);
  return verdict != 0;
}

bool AllAgree(bool ok, MPI_Comm comm) {
  int verdict = ok ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &verdict, 1, MPI_INT, MPI_LAND, comm);
  return verdict != 0;
}

// The root's part: the user's deck normalised into the run deck.
bool WriteRunDeck(std::ostream& log) {
  std::error_code ignored;
  InputFile deck = OpenInputFile(sourceDeckName);
  if (!deck) {
    log << "ERROR opening " << sourceDeckName << '\n';
    std::filesystem::remove(runDeckName, ignored);
    return false;
  }
  const NormalisedDeck normalised = NormaliseSourceDeck(deck);
  if (normalised.problem) {
    log << "ERROR " << *normalised.problem << '\n';
    std::filesystem::remove(runDeckName, ignored);
    return false;
  }
  return WriteText(runDeckName, normalised.text, log);
}

// A value of the source the user asked for that cannot be used: the run stops at set-up with the
// cause, rather than running without the source.
bool Refuse(const std::string& problem, std::ostream& log) {
  log << "ERROR " << problem << '\n';
  NoteRunFailure(problem + "; the radiation source cannot be built and the run stops",
                 FailureScope::shared);
  return false;
}

// Every process's part: the tables from the run deck and the spectrum files.
bool ReadTables(VolumetricsContext& context, SourceBuildState& state,
                const SourceBuildOptions& options, std::ostream& log) {
  InputFile deck = OpenInputFile(runDeckName);
  if (!deck) {
    log << "ERROR opening " << runDeckName << '\n';
    return false;
  }
  DeckScan scan = ScanSourceDeck(deck);
  if (scan.problem) return Refuse(*scan.problem, log);
  state.sections = scan.sections;
  const int spectra = static_cast<int>(scan.sections.size());
  ResetSourceTables(context, spectra);
  context.sourceIntensities = scan.intensities;
  for (std::size_t i = 0; i < scan.sourceSection.size(); ++i) {
    context.spectrumIndex[static_cast<int>(i)] = scan.sourceSection[i];
  }
  if (scan.intensities.empty()) {
    log << "Single source, single spectrum..." << '\n';
    // The general particle source then has its first source alone, number 0; number 1 is kept
    // for readers that look the single source up under it.
    context.spectrumIndex[0] = 0;
    context.spectrumIndex[1] = 0;
  }

  // The weight of spectrum k >= 1 is its scale, line k of xyar9139.dat.
  for (int k = 1; k < spectra; ++k) {
    if (static_cast<std::size_t>(k) > context.spectrumScales.size()) {
      return Refuse(
          "xyar9139.dat line " + std::to_string(k) + ": no scale for " + SpectrumFileName(k), log);
    }
  }

  std::vector<std::vector<std::string>> files(static_cast<std::size_t>(spectra));
  for (int k = 0; k < spectra; ++k) {
    const std::string name = SpectrumFileName(k);
    InputFile in = OpenInputFile(name);
    if (!in) {
      log << "ERROR opening " << name << '\n'
          << "Simulation will run without a "
          << "traditional spectrum" << '\n';
      return false;
    }
    for (std::string line; std::getline(in, line);) {
      files[static_cast<std::size_t>(k)].push_back(line);
    }
  }

  if (InputFile multiples = OpenInputFile("spectrum.multiples"); multiples) {
    if (auto problem = ReadSpectrumMultiples(multiples, state, log)) return Refuse(*problem, log);
  } else {
    log << "No Spectrum Multiples" << '\n';
  }

  for (int k = 0; k < spectra; ++k) {
    if (auto problem = ReadSpectrum(k, files[static_cast<std::size_t>(k)], options.processes,
                                    context, state, log)) {
      return Refuse(*problem, log);
    }
  }
  context.eventsPerPercent = EventsPerPercent(context.expectedEventCount);
  return true;
}

bool WriteMacros(const VolumetricsContext& context, const SourceBuildState& state,
                 const SourceBuildOptions& options, std::ostream& log) {
  bool ok = true;
  const auto writeMacro = [&](const std::string& name, const std::string& text) {
    ok = WriteText(name, text, log) && ok;
  };
  const bool master = WriteWhole(
      masterMacroName,
      [&](std::ostream& out) {
        WriteSourceMacros(context, state, options.interpolation, out, writeMacro);
      },
      log);
  return master && ok;
}
}  // namespace

bool BuildSources(VolumetricsContext& context, const SourceBuildOptions& options,
                  std::ostream& log) {
  const bool root = options.rank == 0;
  ResetSourceTables(context, 0);
  bool deckOk = root ? WriteRunDeck(log) : true;
  deckOk = RootVerdict(deckOk, options.comm);

  SourceBuildState state;
  bool tablesOk = false;
  if (deckOk) {
    const bool read = ReadTables(context, state, options, log);
    tablesOk = AllAgree(read, options.comm);
    if (read && !tablesOk) log << "ERROR the source tables could not be read on every process\n";
  }

  bool written = true;
  if (root) {
    written = tablesOk ? WriteMacros(context, state, options, log)
                       : WriteText(masterMacroName, std::string(noSpectrumMacroLine) + '\n', log);
  }
  written = RootVerdict(written, options.comm);

  // The working tables are only needed for the macros.
  for (auto& energies : context.spectrumEnergies) energies.clear();
  for (auto& weights : context.spectrumWeights) weights.clear();
  return deckOk && tablesOk && written;
}

bool BuildSourceMacros(VolumetricsContext& context) {
  SourceBuildOptions options;
  options.interpolation = sim.transportSettings.spectrumInterpolation;
  options.rank = worldRank;
  options.processes = worldSize;
  options.comm = MPI_COMM_WORLD;
  return BuildSources(context, options, *logStream);
}
