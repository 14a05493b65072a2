// The initial moment rows of the particle environments: from pic_initial.dat when it exists, else
// from each environment's density and temperature at the current time.

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/NodeMoments.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "pic/PicInitialValues.h"
#include "pic/picCharge.h"

namespace {

// Kelvin per electronvolt times the Boltzmann constant, 1.60142445e-19 J per eV: the same value as
// energyTrackingUnit, so change both together.
constexpr double joulesPerEv = 11604.525 * 1.38e-23;
constexpr int blockedCode = -9999;

void Banner(std::ostream& log, const char* title) {
  log << logFrame << '\n' << title << '\n' << logFrame << '\n';
}

// Whether environment k may be given values in element e: not when the body's code is -9999.
bool Admitted(std::size_t e, std::size_t k) {
  // The last entry of an element is its body index, not a node. A body without a row of codes
  // admits every environment.
  const int body = sim.elements[e].back();
  if (body < 0 || static_cast<std::size_t>(body) >= sim.picSettings.picBodyCodes.size())
    return true;
  const std::vector<int>& codes = sim.picSettings.picBodyCodes[static_cast<std::size_t>(body)];
  // A row shorter than the environment list blocks nothing past its end.
  return k >= codes.size() || codes[k] != blockedCode;
}

}  // namespace

// Takes one line per node, in node order, and stops at the first bad one. On false, values is
// already sized but filled only up to that node, so the caller must not use it.
bool ReadPicInitialStream(std::istream& in, const std::string& fileName, bool elmerOutput,
                          std::size_t nodes, std::size_t environmentCount,
                          PicInitialNodeValues& values, std::ostream& log) {
  const std::size_t skipped = elmerOutput ? 6 : 9;
  // With 2 environments a line needs 6 + 10 = 16 numbers for Elmer output and 9 + 10 = 19
  // otherwise.
  std::vector<double> row(skipped + 5 * environmentCount);
  values.environments.assign(environmentCount, std::vector<std::array<double, 5>>(nodes));
  std::string line;
  for (std::size_t node = 0; node < nodes; ++node) {
    const auto lineNumber = static_cast<int>(node + 1);
    if (!std::getline(in, line)) {
      log << fileName << " line " << lineNumber << ": the file ends before node " << node << " of "
          << nodes << " nodes" << '\n';
      return false;
    }
    const NumberRow read = ReadNumberRow(line, std::span<double>(row));
    if (read.kind == NumberRow::Kind::refused) {
      log << fileName << " line " << lineNumber << ": " << read.problem << '\n';
      return false;
    }
    if (read.kind == NumberRow::Kind::noRow) {
      log << fileName << " line " << lineNumber << ": expected " << row.size() << " numbers ("
          << skipped << " leading values and 5 per environment)" << '\n';
      return false;
    }
    for (std::size_t k = 0; k < environmentCount; ++k) {
      for (std::size_t c = 0; c < 5; ++c) {
        // With 6 leading values, component 2 of environment 1 comes from row[6 + 5 + 2] = row[13].
        values.environments[k][node][c] = row[skipped + 5 * k + c];
      }
    }
  }
  return true;
}

// Environment k fills row k + 1 of the moment arrays but row k of initialElementDensity, which has
// no leading extra row.
void picCharge::ReadInitialValues() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  const std::size_t environmentCount = environments.size();
  const std::size_t elementCount = r.elements.size();
  const bool anyBody = !r.picSettings.picBodyCodes.empty();
  for (auto* rows : {&r.elementMoments.elementDensity, &r.elementMoments.elementTemperature,
                     &r.picArrays.elementEnergy, &r.elementMoments.elementMomentumX,
                     &r.elementMoments.elementMomentumY, &r.elementMoments.elementMomentumZ}) {
    if (rows->size() < environmentCount + 1) rows->resize(environmentCount + 1);
    // Resizing keeps values already present, and the file branch below adds to them, so its
    // averages are right only if the rows hold zeros on entry.
    for (auto& row : *rows) row.resize(elementCount, 0.0);
  }
  if (initialElementDensity.size() < environmentCount) {
    initialElementDensity.resize(environmentCount);
  }
  for (auto& row : initialElementDensity) row.resize(elementCount, 0.0);

  const std::string fileName = "pic_initial.dat";
  InputFile in = OpenInputFile(fileName);
  initialValuesFile = in.is_open();
  if (initialValuesFile) {
    Banner(log, "PIC: Initial Value Problem");
    PicInitialNodeValues values;
    if (!ReadPicInitialStream(in, fileName, r.elmerOutput, r.nodes.size(), environmentCount, values,
                              log)) {
      // Returning here leaves the moments without initial values and skips the energy rows at the
      // end; the flag is what tells the caller.
      initialValuesValid = false;
      return;
    }
    for (std::size_t e = 0; e < elementCount && anyBody; ++e) {
      const std::vector<int>& entry = r.elements[e];
      // The divisor leaves out the trailing body index: a tetrahedron has 5 entries, so n = 4.
      const double n = static_cast<double>(entry.size() - 1);
      for (std::size_t c = 0; c + 1 < entry.size(); ++c) {
        const auto node = static_cast<std::size_t>(entry[c]);
        for (std::size_t k = 0; k < environmentCount; ++k) {
          if (!Admitted(e, k)) continue;
          const std::array<double, 5>& v = values.environments[k][node];
          // Each node adds its share of a plain mean: node densities 1, 2, 3 and 6 on a
          // tetrahedron give 0.25 + 0.5 + 0.75 + 1.5 = 3.
          r.elementMoments.elementDensity[k + 1][e] += v[0] / n;
          initialElementDensity[k][e] += v[0] / n;
          r.elementMoments.elementMomentumX[k + 1][e] += v[1] / n;
          r.elementMoments.elementMomentumY[k + 1][e] += v[2] / n;
          r.elementMoments.elementMomentumZ[k + 1][e] += v[3] / n;
          // The file's temperature is in eV and is stored in joules, as in the branch without a
          // file.
          r.elementMoments.elementTemperature[k + 1][e] += v[4] * joulesPerEv / n;
        }
      }
    }
  } else {
    Banner(log, "PIC: NO pic_initial.dat FOUND");
    const double clock = r.fem ? r.fem->currentTime : 0.0;
    // Without body codes neither branch assigns anything, and the rows stay as they were sized.
    for (std::size_t k = 0; k < environmentCount && anyBody; ++k) {
      const double d = environments[k].DensityAt(clock);
      const double T = environments[k].TemperatureAt(clock) * joulesPerEv;
      for (std::size_t e = 0; e < elementCount; ++e) {
        if (!Admitted(e, k)) continue;
        // One value covers the whole element, so this assigns instead of averaging; the momentum
        // rows are not touched here.
        r.elementMoments.elementDensity[k + 1][e] = d;
        initialElementDensity[k][e] = d;
        r.elementMoments.elementTemperature[k + 1][e] = T;
      }
    }
  }
  // Runs after both branches because it needs the finished density and temperature. The bound is
  // inclusive to cover row 0 as well as the environmentCount rows after it.
  for (std::size_t row = 0; row <= environmentCount; ++row) {
    for (std::size_t e = 0; e < elementCount; ++e) {
      r.picArrays.elementEnergy[row][e] =
          r.GetElementVolume(static_cast<int>(e)) * r.picSamplerNormalisation *
          r.elementMoments.elementTemperature[row][e] * r.elementMoments.elementDensity[row][e];
    }
  }
}
