// charge.call keys of the volume sources and the switches and tuning values of the source models.

#include <algorithm>
#include <ostream>
#include <string>

#include "core/FemSettings.h"
#include "core/ReadNew.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"
#include "decks/CallKeyHandlers.h"

namespace {
// Builds the volume sources from charge.call lines and sets the switches and tuning values that go
// with them. A source is spread over three parallel lists in femSettings (condition, node set,
// time table) that share one index. AddSource and AddValueOrFileSource grow them, and both extend
// all three in the same call. Sources without a value on the line mostly go through FlagSource,
// which also raises their switch; those with a number or a data file go through
// AddValueOrFileSource. A line with a wrong axis or too few words still adds its entry, so the
// lists stay in step.
constexpr auto kContinue = CallOutcome::Continue;

// Every source line adds one entry to each of the three source lists, so that they keep one
// length; the returned table is the new source's.
TimeTable& AddSource(ReadNew& r, DeckCondition source) {
  r.femSettings.volumeSources.push_back(std::move(source));
  r.femSettings.sourceNodeSets.emplace_back();
  return r.femSettings.volumeSourceTables.emplace_back();
}

CallOutcome FlagSource(ReadNew& r, bool& flag, const char* type) {
  // The value is fixed at 1.0 and the type name tells these sources apart. A repeated line adds a
  // second entry, while the flag just stays true.
  AddSource(r, {type, 1.0});
  flag = true;
  return kContinue;
}

// A source of the value-or-file rule whose value word is word `valueWord` (0-based) of the line.
// A line that ends before it gives the value type with 0 and is reported. Returns whether the
// source came from a data file that opened.
bool AddValueOrFileSource(ReadNew& r, const CallLine& line, std::size_t valueWord,
                          std::string_view valueType, std::string_view fileType) {
  const auto words = LineWords(line.text);
  // The entry goes in empty before the line is checked, so that the early return below also leaves
  // the three lists at one length. The real condition is then written through back().
  r.femSettings.volumeSources.emplace_back();
  r.femSettings.sourceNodeSets.emplace_back();
  TimeTable& table = r.femSettings.volumeSourceTables.emplace_back();
  // Words count from 0, so a valueWord of 4 needs a line of at least five words.
  if (words.size() <= valueWord) {
    ReportIncompleteLine(r, line);
    r.femSettings.volumeSources.back() = {std::string(valueType), 0.0};
    return false;
  }
  r.femSettings.volumeSources.back() =
      ValueOrFile(r, DataFileUse::Source, words[valueWord], valueType, fileType, table);
  // ValueOrFile settles on one of the two type names, and that name is what shows here where the
  // value came from.
  return r.femSettings.volumeSources.back().Is(fileType);
}

// History weights: the line gives the oldest level first; negatives become 0 and the weights are
// divided by the larger of the solver tolerance and their sum.
template <std::size_t N>
void ReadHistoryWeights(ReadNew& r, const CallLine& line, std::array<double, N>& weights,
                        const char* label) {
  CallValues values(line.text, 2);
  // Runs from the last index down because index 0 is the newest level. With three weights, "key =
  // 1 2 5" stores 5, 2, 1 at indices 0, 1, 2; their sum is 8, so they end as 0.625, 0.25 and
  // 0.125. The test comes before the decrement since k is unsigned and could not go below 0.
  for (std::size_t k = N; k-- > 0;) values.Read(weights[k]);
  double sum = 0.0;
  for (double& w : weights) {
    // A NaN fails this test too and becomes 0, so it cannot spread through the sum into the other
    // weights.
    if (!(w > 0.0)) w = 0.0;  // negatives (and -0) weigh nothing
    sum += w;
  }
  // Keeps the division defined when all weights are 0: with a Tolerance of 1e-18 each becomes 0 /
  // 1e-18 = 0 instead of NaN. This relies on Tolerance being above 0, which KeyTolerance enforces.
  // The value used is the one in force when this line is read.
  const double divisor = std::max(r.Tolerance, sum);
  for (double& w : weights) w /= divisor;
  std::ostream& log = *logStream;
  log << '\n' << logFrame << '\n' << label;
  for (std::size_t k = N; k-- > 0;) log << weights[k] << (k > 0 ? " " : "");
  log << '\n' << logFrame << '\n' << '\n';
}
}  // namespace

CallOutcome KeyCoupled(ReadNew& r, const CallLine&) {
  return FlagSource(r, r.transportSettings.transportOn, "Coupled");
}

CallOutcome KeyParticlePic(ReadNew& r, const CallLine&) {
  return FlagSource(r, r.femSettings.particlePicSource, "ParticlePIC");
}

CallOutcome KeyPicSource(ReadNew& r, const CallLine&) {
  return FlagSource(r, r.femSettings.picSource, "PIC_Source");
}

CallOutcome KeyPicConductivity(ReadNew& r, const CallLine&) {
  return FlagSource(r, r.femSettings.picConductivity, "PIC_Conductivity");
}

CallOutcome KeyFluidSource(ReadNew& r, const CallLine&) {
  return FlagSource(r, r.femSettings.fluidSource, "Fluid_Source");
}

CallOutcome KeyFluidConductivity(ReadNew& r, const CallLine&) {
  return FlagSource(r, r.femSettings.fluidConductivity, "Fluid_Conductivity");
}

// The nonlinear and the barometric space-charge source exclude each other: the first one given
// stays.
CallOutcome KeyPicNonlinear(ReadNew& r, const CallLine&) {
  // FlagSource raises the other flag when that source is accepted, so the order of lines in the
  // deck decides which one stays. The later line is logged but adds no list entry and does not set
  // deckError.
  if (r.femSettings.picBarometric) {
    WriteBlockA(*logStream, "PIC_Nonlinear not allowed when ",
                "PIC_Barometric is already defined.");
    return kContinue;
  }
  return FlagSource(r, r.femSettings.picNonlinear, "PIC_Nonlinear");
}

CallOutcome KeyPicBarometric(ReadNew& r, const CallLine&) {
  if (r.femSettings.picNonlinear) {
    WriteBlockA(*logStream, "PIC_Barometric not allowed when ",
                "PIC_Nonlinear is already defined.");
    return kContinue;
  }
  return FlagSource(r, r.femSettings.picBarometric, "PIC_Barometric");
}

CallOutcome KeyRfNonlinear(ReadNew& r, const CallLine& line) {
  double scale = -1.0;
  double debye = -1.0;
  CallValues values(line.text, 4);
  values.Read(scale);
  values.Read(debye);
  AddSource(r, {"RF_Nonlinear", 1.0});
  // The pre-scan default of 0 means no screening, so the line itself turns screening on: word 5
  // gives the factor, and 1 is used when it is not positive.
  r.femSettings.debyeRadiusFactor = debye > 0.0 ? debye : 1.0;
  // A scale that is not positive keeps the value already set, which is 1 unless an earlier line
  // changed it.
  if (scale > 0.0) r.femSettings.rfNonlinearScale = scale;
  return kContinue;
}

CallOutcome KeyEvaluateFlux(ReadNew& r, const CallLine& line) {
  if (line.Holds("True")) {
    // This is the flag KeyCoupled raises as well, but here no source entry is added.
    r.transportSettings.transportOn = true;
    r.transportSettings.particleFlux = true;
  }
  return kContinue;
}

CallOutcome KeyNielModel(ReadNew&, const CallLine&) {
  defaultNielModel = false;
  WriteBlockA(*logStream, "Using Screened Coulomb NIEL ");
  return kContinue;
}

CallOutcome KeyBarometricHist(ReadNew& r, const CallLine& line) {
  ReadHistoryWeights(r, line, r.femSettings.barometricHistoryWeights,
                     "Barometric History Weights ");
  return kContinue;
}

CallOutcome KeyNonlinearHist(ReadNew& r, const CallLine& line) {
  ReadHistoryWeights(r, line, r.femSettings.nonlinearHistoryWeights, "Nonlinear History Weights ");
  return kContinue;
}

CallOutcome KeyPicSourceHist(ReadNew& r, const CallLine& line) {
  ReadHistoryWeights(r, line, r.femSettings.picSourceHistoryWeights, "PIC Source History Weights ");
  return kContinue;
}

CallOutcome KeyPicDvLimit(ReadNew& r, const CallLine& line) {
  CallValues values(line.text, 2);
  values.Read(r.femSettings.picDvLimit);
  // Brings the limit into 0 to 1e6: -5 becomes 0.01, 2e7 becomes 1e6, and 0 is kept. The clamped
  // value is the one logged.
  if (r.femSettings.picDvLimit < 0.0) r.femSettings.picDvLimit = 0.01;
  if (r.femSettings.picDvLimit > 1e6) r.femSettings.picDvLimit = 1e6;
  WriteBlockB(*logStream, "PIC dV Limit: ", r.femSettings.picDvLimit);
  return kContinue;
}

CallOutcome KeySharedSurfaceMatrixFalse(ReadNew& r, const CallLine&) {
  r.sharedSurfaceMatrix = false;
  r.sharedSurfaceGeometry = false;
  WriteBlockB(*logStream, "Surface Charging Independent Matrices");
  return kContinue;
}

CallOutcome KeyFluxResolution(ReadNew& r, const CallLine& line) {
  CallValues values(line.text, 3);
  for (int& divisions : r.fluxResolution) values.Read(divisions);
  return kContinue;
}

CallOutcome KeyFluxEnergyBins(ReadNew& r, const CallLine& line) {
  CallValues values(line.text, 4);
  for (double bin : values.ReadList<double>()) r.transportSettings.fluxEnergyBins.push_back(bin);
  return kContinue;
}

// label n = NodeBased value node node ...
CallOutcome KeyNodeBased(ReadNew& r, const CallLine& line) {
  r.femSettings.nodeBasedSources = true;
  // The conductive flag comes on top of the node-based one; the type names passed below are the
  // same for both spellings.
  if (line.Holds("NodeBasedC")) r.femSettings.nodeBasedConductive = true;
  const bool fromFile = AddValueOrFileSource(r, line, 4, "NodeBased", "NodeBFile");
  (fromFile ? r.femSettings.nodeBasedFile : r.femSettings.nodeBasedValue) = true;
  CallValues values(line.text, 5);
  // back() is the set of this source because AddValueOrFileSource has just added it, so the nodes
  // must be read after that call. Duplicate nodes need no check, as a set holds each once.
  for (int node : values.ReadList<int>()) r.femSettings.sourceNodeSets.back().insert(node);
  return kContinue;
}

// label n = Analytic value, or label n = Analytic Current value axis.
CallOutcome KeyAnalytic(ReadNew& r, const CallLine& line) {
  if (!line.Holds("Current")) {
    AddValueOrFileSource(r, line, 4, "Analytic", "RegFile");
    return kContinue;
  }
  r.femSettings.currentSourcePresent = true;
  int axis = 0;
  // The axis follows the value, but is read first because it picks the type names. In "label 3 =
  // Analytic Current 2.5 2" word 5 is the value 2.5 and word 6 the axis 2, which gives CurrentY.
  CallValues values(line.text, 6);
  values.Read(axis);
  if (axis < 1 || axis > 3) {
    WriteBlockB(*logStream, "Error: Axis for Current Source");
    r.deckError = true;
    // The entry holds the place of the bad source so that the three lists still grow together;
    // deckError records the failure.
    AddSource(r, {"CurrentX", 0.0});
    return kContinue;
  }
  static constexpr const char* valueTypes[] = {"CurrentX", "CurrentY", "CurrentZ"};
  static constexpr const char* fileTypes[] = {"CurrFileX", "CurrFileY", "CurrFileZ"};
  AddValueOrFileSource(r, line, 5, valueTypes[axis - 1], fileTypes[axis - 1]);
  int source = 0;
  // Word 1 is the number written in the deck, and the map is keyed by it, not by the position in
  // the source lists. The example above stores axis 2 under 3.
  CallValues number(line.text, 1);
  number.Read(source);
  r.femSettings.currentAxisBySource[source] = axis;
  return kContinue;
}

CallOutcome KeyXVel(ReadNew& r, const CallLine& line) {
  // One flag serves all three velocity components; the type name of the entry carries the
  // component.
  r.femSettings.velocitySourcePresent = true;
  AddValueOrFileSource(r, line, 4, "XVel", "XVFile");
  return kContinue;
}

CallOutcome KeyYVel(ReadNew& r, const CallLine& line) {
  r.femSettings.velocitySourcePresent = true;
  AddValueOrFileSource(r, line, 4, "YVel", "YVFile");
  return kContinue;
}

CallOutcome KeyZVel(ReadNew& r, const CallLine& line) {
  r.femSettings.velocitySourcePresent = true;
  AddValueOrFileSource(r, line, 4, "ZVel", "ZVFile");
  return kContinue;
}

CallOutcome KeyHeat(ReadNew& r, const CallLine& line) {
  AddValueOrFileSource(r, line, 4, "Heat", "HFile");
  return kContinue;
}

// label n = EMWAVE component direction amplitude frequency word boundary
CallOutcome KeyEmWave(ReadNew& r, const CallLine& line) {
  int component = 1;
  int direction = 1;
  double amplitude = 1.0;
  double frequency = 1e9;
  int boundary = -1;
  CallValues values(line.text, 4);
  values.Read(component);
  values.Read(direction);
  values.Read(amplitude);
  values.Read(frequency);
  std::string word;
  // This word is read just to step over it, so that the next read lands on the boundary number in
  // word 9.
  values.Read(word);
  values.Read(boundary);
  // Eight words reach as far as the frequency in word 7. The word and boundary after it are
  // optional, and leaving them out keeps the boundary at -1.
  if (LineWords(line.text).size() < 8) ReportIncompleteLine(r, line);

  r.femSettings.emWaveComponent = component;
  r.femSettings.emWaveDirection = direction;
  r.femSettings.emWaveAmplitude = amplitude;
  r.femSettings.emWaveFrequency = frequency;
  r.femSettings.emWaveSource = true;
  AddSource(r, {"EMWAVE", amplitude});
  r.femSettings.emWaveBoundary = boundary;

  std::ostream& log = *logStream;
  log << '\n' << logFrame << '\n';
  log << "EM Wave Source " << component << " " << direction << " " << amplitude << " " << frequency
      << '\n';
  // A wave given on a boundary is a boundary condition, not a volume source term.
  if (boundary >= 0) {
    log << "EM Wave Boundary " << boundary << '\n';
    // Only the switch is taken back. The EMWAVE entry added above stays in the source lists, which
    // keeps their lengths equal.
    r.femSettings.emWaveSource = false;
  }
  log << '\n' << logFrame << '\n';
  // The three checks are independent and come after the settings are stored and logged, so one
  // pass reports all wrong values of the line together.
  if (component < 1 || component > 3) {
    log << "Wave component error: " << component << '\n';
    r.deckError = true;
  }
  if (direction < 1 || direction > 3) {
    log << "Wave direction error: " << direction << '\n';
    r.deckError = true;
  }
  if (frequency < 0.1) {
    log << "Wave frequency error: " << frequency << '\n';
    r.deckError = true;
  }
  return kContinue;
}

CallOutcome KeyFluidNull(ReadNew& r, const CallLine&) {
  AddSource(r, {"Fluid_Null", 0.0});
  return kContinue;
}
