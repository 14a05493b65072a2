// charge.call keys of the particle model: emitting, density, open and loss surfaces, the sheath
// surfaces and the particle options.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "core/Constants.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "decks/CallKeyHandlers.h"

namespace {

// Log block: empty line, frame, message immediately followed by a frame, empty line.
template <typename... Parts>
void WriteBlockK(std::ostream& log, const Parts&... parts) {
  log << '\n' << logFrame << '\n';
  (log << ... << parts);
  log << logFrame << '\n' << '\n';
}

// Log block: frame, message, frame.
void WriteBlockE(std::ostream& log, std::string_view message) {
  log << logFrame << '\n' << message << '\n' << logFrame << '\n';
}

// "word, boundary, word, work function, surface temperature [K], emission temperature": the
// stored triple {emission temperature, surface temperature, work function} in eV.
std::pair<int, std::array<double, 3>> ThermionicLine(const std::string& text) {
  // Reading starts at the first word, and the same string is read again and again just to step
  // over the words between the numbers.
  CallValues in(text, 0);
  std::string word;
  int boundary = 0;
  double workFunction = 2.0;
  double surfaceTemperature = 1500.0;
  double emissionTemperature = -1.0;
  in.ReadEach(word, boundary, word, workFunction, surfaceTemperature, emissionTemperature);
  // Catches the -1 that marks a missing value as well as a zero or negative one. A line that stops
  // after the boundary gives an emission temperature of 2.0, equal to the default work function.
  if (emissionTemperature < 1e-6) emissionTemperature = workFunction;
  // Only the surface temperature is given in kelvin, so it alone is converted: 1500 K becomes
  // about 0.13 eV. The emission temperature comes first here, whereas FieldEmissionLine puts the
  // work function first.
  return {boundary, {emissionTemperature, surfaceTemperature / kelvinPerEv, workFunction}};
}

// "word, boundary, word, work function, emission temperature": {work function, emission
// temperature} in eV.
std::pair<int, std::array<double, 2>> FieldEmissionLine(const std::string& text) {
  CallValues in(text, 0);
  std::string word;
  int boundary = 0;
  double workFunction = 4.5;
  double emissionTemperature = -1.0;
  in.ReadEach(word, boundary, word, workFunction, emissionTemperature);
  // Same fallback as in ThermionicLine: with no usable emission temperature, a work function of
  // 4.5 is stored in both places.
  if (emissionTemperature < 1e-6) emissionTemperature = workFunction;
  return {boundary, {workFunction, emissionTemperature}};
}

// Bundles references to one family of density containers, so that AddDensityRecord can serve both
// the particle and the sheath surfaces. Passing it by value copies the references, and the writes
// reach the settings. For a boundary, tables and velocities run in parallel, and index maps an
// environment to the position in both.
struct DensityLists {
  std::map<int, std::vector<TimeTable>>& tables;
  std::map<int, std::vector<std::array<double, 3>>>& velocities;
  std::map<int, std::map<int, int>>& index;
};

// The pair a record was stored under, handed back so that the caller can set its own flags for it.
struct DensityLine {
  int boundary = 0;
  int environment = 0;
};

// One density record: "word, boundary, word, environment, value or data file, vx, vy, vz". A new
// table and velocity are appended to the boundary's lists and the (boundary, environment) index
// points at them; an older record for the pair stays in the lists.
DensityLine AddDensityRecord(ReadNew& r, const std::string& text, DensityLists lists,
                             std::array<double, 3> velocity) {
  CallValues in(text, 0);
  std::string word;
  DensityLine line;
  std::string valueWord;
  // The velocity arrives filled with the caller's defaults, and the components given on the line
  // replace them.
  in.ReadEach(word, line.boundary, word, line.environment, valueWord, velocity[0], velocity[1],
              velocity[2]);
  auto& tables = lists.tables[line.boundary];
  tables.emplace_back();
  // Pushed together with the table so that one position serves both lists.
  lists.velocities[line.boundary].push_back(velocity);
  const int position = static_cast<int>(tables.size()) - 1;
  // Positions count from 0. Two lines for boundary 4 and environment 1 give positions 0 and 1, and
  // the index ends at 1, so the later line wins.
  lists.index[line.boundary][line.environment] = position;
  TimeTable& table = tables.back();
  if (valueWord.empty()) {
    // A constant is stored as a table with a single row, the same form a data file fills. A line
    // without a value gets 1e11.
    table.push_back({0.0, 1e11});
  } else if (!NamesDataFile(valueWord)) {
    table.push_back({0.0, WordNumber(valueWord)});
  } else {
    LoadDataFile(r, DataFileUse::Source, valueWord, table);
  }
  return line;
}

// One number after two words; false (and the line reported) when the line ends before it.
bool ReadSetting(ReadNew& r, const CallLine& line, double& value) {
  CallValues values(line.text, 2);
  // On a true result the caller uses its variable, so it has to be initialised before the call.
  if (values.Read(value)) return true;
  // A refused value is reported by the pass.
  if (LineWords(line.text).size() > 2) return true;
  // Reached only when the line has no third word. The caller then returns without touching its
  // setting.
  ReportIncompleteLine(r, line);
  return false;
}

// The environment maps are sized by the pre-scan; a deck read on its own gets them here.
void SizeEnvironmentMaps(ReadNew& r) {
  // Grows the two lists and never shrinks them, so surfaces already recorded survive a repeated
  // call. A negative count is treated as 0.
  const auto count = static_cast<std::size_t>(std::max(r.picEnvironmentCount, 0));
  if (r.picSettings.picOpenSurfaces.size() < count) r.picSettings.picOpenSurfaces.resize(count);
  if (r.picSettings.picLossSurfaces.size() < count) r.picSettings.picLossSurfaces.resize(count);
}

}  // namespace

// Surfaces are keyed by the boundary number as written on the line, and a second line for the same
// boundary replaces the first. The sheath handler uses the same parser but leaves the surface
// emission switch alone.
CallOutcome KeyPicThermionicSurface(ReadNew& r, const CallLine& line) {
  const auto [boundary, values] = ThermionicLine(line.text);
  r.setupSwitches.picSurfaceEmission = true;
  r.picSettings.picThermionicSurfaces[boundary] = values;
  return CallOutcome::Continue;
}

CallOutcome KeyPicFieldEmissionSurface(ReadNew& r, const CallLine& line) {
  const auto [boundary, values] = FieldEmissionLine(line.text);
  r.setupSwitches.picSurfaceEmission = true;
  r.picSettings.picFieldEmissionSurfaces[boundary] = values;
  return CallOutcome::Continue;
}

// Differs from KeyPicMDensitySurface only in the flags set afterwards: the pair is marked 1 and
// its environment is recorded. Both write to the same lists, so for one pair the later line
// decides the record and the mark.
CallOutcome KeyPicDensitySurface(ReadNew& r, const CallLine& line) {
  r.picSettings.picDensitySurfacesOn = true;
  // A line without a third velocity component keeps -1e10 there, while the first two default to 0.
  const DensityLine at = AddDensityRecord(
      r, line.text,
      {r.picSettings.picDensitySurfaceTables, r.picSettings.picDensitySurfaceVelocities,
       r.picSettings.picDensitySurfaceIndex},
      {0.0, 0.0, -1e10});
  r.picSettings.picDensitySurfaceFixed[at.boundary][at.environment] = 1;
  r.picSettings.picDensityEnvironments[at.environment] = true;
  return CallOutcome::Continue;
}

CallOutcome KeyPicMDensitySurface(ReadNew& r, const CallLine& line) {
  r.picSettings.picDensitySurfacesOn = true;
  const DensityLine at = AddDensityRecord(
      r, line.text,
      {r.picSettings.picDensitySurfaceTables, r.picSettings.picDensitySurfaceVelocities,
       r.picSettings.picDensitySurfaceIndex},
      {0.0, 0.0, -1e10});
  // Set explicitly to 0, which also overrides a 1 left by an earlier fixed line for the same pair.
  // The environment flag is not changed.
  r.picSettings.picDensitySurfaceFixed[at.boundary][at.environment] = 0;
  return CallOutcome::Continue;
}

CallOutcome KeyPicOpenSurface(ReadNew& r, const CallLine& line) {
  CallValues in(line.text, 0);
  std::string word;
  int boundary = 0;
  int environment = 0;
  double fraction = 0.0;
  in.ReadEach(word, boundary, word, environment, fraction);
  // The environment must be checked before it is used as an index below. Writing the test as a
  // negated comparison also rejects a fraction that is not a number. A rejected line leaves the
  // settings untouched.
  if (environment < 1 || environment > r.picEnvironmentCount || !(fraction > 0.0)) {
    return CallOutcome::Continue;
  }
  SizeEnvironmentMaps(r);
  r.picSettings.picOpenSurfacesOn = true;
  // Environments and boundaries are both stored from 0, unlike in the emission maps. A fraction of
  // 1.7 is held at 1.
  r.picSettings.picOpenSurfaces[environment - 1][boundary - 1] = std::min(fraction, 1.0);
  return CallOutcome::Continue;
}

CallOutcome KeySheathThermionicSurface(ReadNew& r, const CallLine& line) {
  const auto [boundary, values] = ThermionicLine(line.text);
  r.picSettings.sheathThermionicSurfaces[boundary] = values;
  return CallOutcome::Continue;
}

CallOutcome KeySheathFieldEmissionSurface(ReadNew& r, const CallLine& line) {
  const auto [boundary, values] = FieldEmissionLine(line.text);
  r.picSettings.sheathFieldEmissionSurfaces[boundary] = values;
  return CallOutcome::Continue;
}

CallOutcome KeySheathDensitySurface(ReadNew& r, const CallLine& line) {
  // The returned pair is not needed, as sheath surfaces have no fixed mark. All three velocity
  // components start at -1.1e10, so one missing from the line differs from a plain 0.
  AddDensityRecord(
      r, line.text,
      {r.picSettings.sheathDensitySurfaceTables, r.picSettings.sheathDensitySurfaceVelocities,
       r.picSettings.sheathDensitySurfaceIndex},
      {-1.1e10, -1.1e10, -1.1e10});
  return CallOutcome::Continue;
}

CallOutcome KeyPicMaxIterations(ReadNew& r, const CallLine& line) {
  // A line without a number leaves the current limit in place.
  CallValues(line.text, 2).Read(r.picMaxIterations);
  return CallOutcome::Continue;
}

CallOutcome KeyPicInjectionNumber(ReadNew& r, const CallLine& line) {
  CallValues(line.text, 2).Read(r.picSettings.picInjectionNumber);
  return CallOutcome::Continue;
}

CallOutcome KeyPicElemWriteMax(ReadNew& r, const CallLine&) {
  // The two element writing keys share this field, 1 for Max and 2 for Min, so the later line in
  // the deck wins.
  r.picSettings.picElementWriteMode = 1;
  WriteBlockK(*logStream, "PIC: Max based element writing");
  return CallOutcome::Continue;
}

CallOutcome KeyPicElemWriteMin(ReadNew& r, const CallLine&) {
  r.picSettings.picElementWriteMode = 2;
  WriteBlockK(*logStream, "PIC: Min based element writing");
  return CallOutcome::Continue;
}

CallOutcome KeyPicIsotropy(ReadNew& r, const CallLine& line) {
  CallValues(line.text, 2).Read(r.picSettings.picIsotropy);
  // Keeps the value strictly between 0 and 1. An input of 0 becomes 0.001 and 1 becomes 0.999, but
  // 0.9995 is already inside and stays as it is.
  if (r.picSettings.picIsotropy <= 0.0) r.picSettings.picIsotropy = 0.001;
  if (r.picSettings.picIsotropy >= 1.0) r.picSettings.picIsotropy = 0.999;
  WriteBlockB(*logStream, "PIC Isotropy Set ", r.picSettings.picIsotropy);
  return CallOutcome::Continue;
}

CallOutcome KeyPicFixedDt(ReadNew& r, const CallLine& line) {
  double value = 0.0;
  if (!ReadSetting(r, line, value)) return CallOutcome::Continue;
  r.picSettings.picFixedDtOn = true;
  // The floor keeps the time step positive even when the line gives 0 or a negative number. The
  // log shows the value after this limit.
  r.picSettings.picFixedDt = std::max(value, 1e-15);
  WriteBlockB(*logStream, "Fixed TimeStep for PIC ", r.picSettings.picFixedDt);
  return CallOutcome::Continue;
}

CallOutcome KeySlpicFixedVel(ReadNew& r, const CallLine& line) {
  double value = 0.0;
  if (!ReadSetting(r, line, value)) return CallOutcome::Continue;
  r.picSettings.slpicFixedVelocityOn = true;
  // Same floor as for the fixed time step, so the limiting velocity cannot be 0.
  r.picSettings.slpicFixedVelocity = std::max(value, 1e-15);
  WriteBlockB(*logStream, "Fixed Velocity Limiting for PIC ", r.picSettings.slpicFixedVelocity);
  return CallOutcome::Continue;
}

CallOutcome KeyPicLowResFalse(ReadNew& r, const CallLine&) {
  r.picLowResolutionGrid = false;
  WriteBlockB(*logStream, "PIC Low Resolution Grid: Off");
  return CallOutcome::Continue;
}

CallOutcome KeyPicSmoothing(ReadNew& r, const CallLine&) {
  r.picSettings.picSmoothing = true;
  WriteBlockB(*logStream, "PIC Smoothing is On");
  return CallOutcome::Continue;
}

CallOutcome KeyPicPlasmaModelEcsim(ReadNew& r, const CallLine& line) {
  r.setupSwitches.ecsim = true;
  // Diagnostic output is an extra on the same key; a later line without the word does not switch
  // it off again.
  if (line.Holds("Diagnostic")) {
    r.picSettings.ecsimDiagnostic = true;
    WriteBlockE(*logStream, "ECSim Diagnostic");
  }
  WriteBlockB(*logStream, "ECSim PIC Model");
  return CallOutcome::Continue;
}

CallOutcome KeyPicRenormalizeFalse(ReadNew& r, const CallLine&) {
  r.picSettings.picRenormalize = false;
  WriteBlockB(*logStream, "PIC Renormalize False");
  return CallOutcome::Continue;
}

CallOutcome KeyPicLossSurface(ReadNew& r, const CallLine& line) {
  CallValues in(line.text, 0);
  std::string word;
  int boundary = 0;
  int environment = 0;
  // Starts below the accepted range, so a line that ends before its fraction fails the test below
  // instead of counting as a loss of 0.
  double fraction = -1.0;
  in.ReadEach(word, boundary, word, environment, fraction);
  r.picSettings.picLossSurfacesOn = true;
  // Unlike an open surface, 0 is a valid fraction here, and one above 1 is rejected rather than
  // cut to 1. The rejected numbers are logged as read.
  if (environment < 1 || environment > r.picEnvironmentCount || fraction < 0.0 || fraction > 1.0) {
    std::ostream& log = *logStream;
    log << '\n' << logFrame << '\n' << "Problem with PIC Loss Surface" << '\n';
    log << boundary << " " << environment << " " << fraction << '\n';
    log << logFrame << '\n' << '\n';
    return CallOutcome::Continue;
  }
  // Has to follow the range check: together they make sure that environment - 1 lies inside the
  // list.
  SizeEnvironmentMaps(r);
  r.picSettings.picLossSurfaces[environment - 1][boundary - 1] = fraction;
  return CallOutcome::Continue;
}

CallOutcome KeySlpic(ReadNew& r, const CallLine& line) {
  r.picSettings.slpicOn = true;
  if (line.Holds("Plasma")) r.picSettings.slpicPlasma = true;
  WriteBlockB(*logStream, "SLPIC True");
  return CallOutcome::Continue;
}

CallOutcome KeyPicTrackOut(ReadNew& r, const CallLine& line) {
  r.picSettings.picTrackOut = true;
  int period = 10;
  int count = 1000;
  CallValues values(line.text, 3);
  // The count is read only if the period was, so a line with just 5 gives a period of 5 and the
  // default count of 1000.
  values.Read(period) && values.Read(count);
  // Both numbers are held at 1 or more, so a period of 0 becomes 1.
  r.picSettings.picTrackOutPeriod = std::max(period, 1);
  r.picSettings.picTrackOutCount = std::max(count, 1);
  WriteBlockB(*logStream, "PIC_Track_Out: ", r.picSettings.picTrackOutPeriod, " ",
              r.picSettings.picTrackOutCount);
  return CallOutcome::Continue;
}

CallOutcome KeyPicFlux(ReadNew& r, const CallLine& line) {
  r.picSettings.picFluxOn = true;
  int period = 1;
  CallValues(line.text, 3).Read(period);
  // A period of 1 or less is not stored, and picFluxPeriod then keeps the value it had.
  if (period > 1) r.picFluxPeriod = period;
  return CallOutcome::Continue;
}

CallOutcome KeyPicTempWidth(ReadNew& r, const CallLine& line) {
  double width = 0.0;
  if (!ReadSetting(r, line, width)) return CallOutcome::Continue;
  // The lower end is excluded and the upper end included: 0.9 is taken, while 0.1 or 0.95 leaves
  // the current width unchanged without a message.
  if (width > 0.1 && width <= 0.9) r.picTempWidth = width;
  return CallOutcome::Continue;
}

CallOutcome KeyEedfPlot(ReadNew& r, const CallLine& line) {
  r.picSettings.eedfPlot = true;
  CallValues values(line.text, 3);
  // The chain stops at the first number that cannot be read, so the settings after it keep their
  // current values.
  values.Read(r.picSettings.eedfMinEnergy) && values.Read(r.picSettings.eedfMaxEnergy) &&
      values.Read(r.picSettings.eedfBins);
  if (r.picSettings.eedfBins > 0 && r.picSettings.eedfMaxEnergy > r.picSettings.eedfMinEnergy) {
    WriteBlockA(*logStream, "EEDF Plot Indicated");
    // The list continues from where the three reads above stopped, so it has to come after them.
    // The steps are taken only with a positive bin count and a maximum energy above the minimum.
    for (int step : values.ReadList<int>()) r.picSettings.eedfSteps.insert(step);
  }
  return CallOutcome::Continue;
}

CallOutcome KeyPicSheathModel(ReadNew& r, const CallLine& line) {
  CallValues in(line.text, 0);
  std::string word;
  int surface = 0;
  int cells = 0;
  double particles = 0.0;
  in.ReadEach(word, word, word, surface, word, cells, particles);
  r.setupSwitches.picSheathModel = true;
  // Limited while still signed, so a negative count becomes 20 and cannot wrap in the unsigned
  // cast below. A line without a cell count also gets 20, and 5000 becomes 1000.
  cells = std::clamp(cells, 20, 1000);
  // Cut toward zero; a count beyond the int range is held at its end rather than overflowing.
  constexpr double most = std::numeric_limits<int>::max();
  // Limiting before the cast matters because converting an out-of-range double to int is
  // undefined. For example, 1e12 becomes 2147483647, and 2.9 becomes 2.
  const double cut = std::trunc(std::clamp(particles, -most, most));
  // The particle count comes first in this record, although the line and the log both give the
  // cells first.
  const PicSheathInput input{static_cast<int>(cut), static_cast<unsigned>(cells)};
  r.picSettings.picSheathModels[surface - 1] = input;
  std::ostream& log = *logStream;
  log << logFrame << '\n' << "PIC Sheath Model" << '\n';
  log << "Surface: " << surface << '\n';
  log << "Inputs: " << input.cells << " " << input.particles << '\n';
  log << logFrame << '\n' << '\n';
  return CallOutcome::Continue;
}

CallOutcome KeySimpleSey(ReadNew& r, const CallLine& line) {
  double coefficient = 0.0;
  // Without a coefficient the line is reported and the previous one stays in force.
  if (!ReadSetting(r, line, coefficient)) return CallOutcome::Continue;
  r.picSettings.simpleSeyCoefficient = coefficient;
  WriteBlockA(*logStream, "Simple SEY Coefficient ", coefficient);
  return CallOutcome::Continue;
}

CallOutcome KeyImplicitUpperScale(ReadNew& r, const CallLine& line) {
  // The number is looked for after four words here, not two, so ReadSetting does not fit this key.
  CallValues(line.text, 4).Read(r.picSettings.implicitUpperScale);
  return CallOutcome::Continue;
}

CallOutcome KeyDcBias(ReadNew& r, const CallLine& line) {
  double bias = 0.0;
  if (!ReadSetting(r, line, bias)) return CallOutcome::Continue;
  // Stored with its sign and without limits, so a negative bias is kept.
  r.picSettings.dcBias = bias;
  WriteBlockA(*logStream, "Direct Current Bias ", bias);
  return CallOutcome::Continue;
}
