// The surface result files, written by the root: plexaSURF_results.dat (one table per output
// step) and, with ElmerPost output, the node time series plexaSURF_results_v2.dat and average.dat.

#include <algorithm>
#include <array>
#include <fstream>
#include <iomanip>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/RunFailure.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfaceChargingDriver.h"

namespace {

using Solution = ReadNew::SurfacePotentials;

constexpr std::string_view stars30 = "******************************";
constexpr int column = 15;

// A position that is negative or past the end reads as 0.0. A list that is shorter than expected
// or was not filled therefore prints zeros in its column, and the -1 of PositionOf can be passed
// straight in.
double At(const std::vector<double>& list, int p) {
  return p >= 0 && static_cast<std::size_t>(p) < list.size() ? list[static_cast<std::size_t>(p)]
                                                             : 0.0;
}

// Maps an element number to its place in the solution's lists, which need not be in element order.
// An element the solution has no index for gives -1, which At turns into 0.0.
int PositionOf(const Solution& s, int e) {
  if (e < 0 || static_cast<std::size_t>(e) >= s.localIndexOfElement.size()) return -1;
  return s.localIndexOfElement[static_cast<std::size_t>(e)];
}

// Reads the normal field from the level in use. Initialize allots two levels and starts with
// currentLevel 1; a solution whose levels are not yet allotted gives 0.0 instead of an access out
// of range.
double CurrentNormalField(const Solution& s, int p) {
  if (s.currentLevel < 0 || static_cast<std::size_t>(s.currentLevel) >= s.normalFieldLevels.size())
    return 0.0;
  return At(s.normalFieldLevels[static_cast<std::size_t>(s.currentLevel)], p);
}

// A value in sci p, left-aligned in a field of w.
void Put(std::ostream& out, double v, int w = column, int p = 6) {
  // The number is formatted in a stream of its own, so that scientific notation and the precision
  // do not stay set on the caller's stream. With precision 6 a value such as -1.234568e+00 takes
  // 13 characters, which leaves two blanks in a column of 15. A width of 0 adds no padding.
  std::ostringstream text;
  text << std::scientific << std::setprecision(p) << v;
  out << std::left << std::setw(w) << text.str();
}

void PutText(std::ostream& out, const std::string& text, int w = column) {
  out << std::left << std::setw(w) << text;
}

}  // namespace

// Loads the nodes and triangles for the node time series. It empties nodeElements but does not
// fill it: WriteResults does that while it writes the header, where it can check each corner
// against the node count.
void SurfaceChargingDriver::ReadTimeSeriesMesh() {
  std::ostream& log = *logStream;
  resultNodes.clear();
  resultTriangles.clear();
  nodeElements.clear();
  // A missing nodes.dat is only logged and mesh.dat is still read. With no nodes, every triangle
  // then fails the corner check in WriteResults and the series has no node lines.
  InputFile nodes = OpenInputFile("nodes.dat");
  if (!nodes.is_open()) {
    log << "Cannot open nodes.dat: code 68a" << '\n';
  } else {
    std::string line;
    for (int k = 0; k < 2 && std::getline(nodes, line); ++k) {
    }
    int number = 2;
    bool reported = false;
    while (std::getline(nodes, line)) {
      ++number;
      std::istringstream in(line);
      std::string id;
      std::array<std::string, 3> words;
      std::array<double, 3> x{0.0, 0.0, 0.0};
      in >> id >> words[0] >> words[1] >> words[2];
      // One bad coordinate sets all three to zero, so a node is never placed by a mixture of read
      // and default values. Only the first such line is logged.
      for (std::size_t k = 0; k < 3; ++k) {
        if (ParseNumber(words[k], x[k]) != NumberCheck::ok) {
          x = {0.0, 0.0, 0.0};
          if (!reported) {
            log << "nodes.dat line " << number << ": no three coordinates; the node is written at "
                << "the origin in plexaSURF_results_v2.dat" << '\n';
            reported = true;
          }
          break;
        }
      }
      // The node is stored even when its line could not be read. The id is not used: node k is the
      // k-th line after the heading, so dropping a line would shift every later node under the
      // triangles.
      resultNodes.push_back(x);
    }
  }
  InputFile mesh = OpenInputFile("mesh.dat");
  if (!mesh.is_open()) {
    log << "Cannot open mesh.dat: code 68b" << '\n';
    return;
  }
  std::string line;
  for (int k = 0; k < 3 && std::getline(mesh, line); ++k) {
  }
  while (std::getline(mesh, line)) {
    std::istringstream in(line);
    std::string word;
    // The corners are the seventh to ninth words of the line; the six before them are passed over.
    for (int k = 0; k < 6; ++k) in >> word;
    std::array<int, 3> corners{0, 0, 0};
    for (int& c : corners) {
      // An unreadable or missing corner becomes 0, which is below the lowest node number, 1.
      // WriteResults therefore recognises the triangle as unusable.
      if (!(in >> word) || ParseNumber(word, c) != NumberCheck::ok) c = 0;
    }
    resultTriangles.push_back(corners);
  }
}

// Adds one record for the current time. The first call with ElmerPost output also starts the two
// time series files, and that has to come first because it builds the node-to-element lists used
// for the averages at the end. Element values are collected while the table is written and then
// averaged onto the nodes.
void SurfaceChargingDriver::WriteResults() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  const double t = r.environmentClock ? r.environmentClock->time : 0.0;
  const Solution& whole = wholeSolution;
  const int w = static_cast<int>(whole.localIndexOfElement.size());

  if (r.elmerOutput && firstRecord) {
    { std::ofstream empty("average.dat", std::ios::trunc); }
    firstRecord = false;
    ReadTimeSeriesMesh();
    { std::ofstream empty("plexaSURF_results_v2.dat", std::ios::trunc); }
    // The header and every record are made whole in memory and added to the file at once, as in
    // plexaSURF_results.dat: on a full disk the file ends at its last whole line.
    std::ostringstream out;
    // The counts are nodes, triangles, the two scalars named on the same line, and the length of
    // the whole schedule, not the number of records written so far.
    out << "   " << resultNodes.size() << "   " << resultTriangles.size() << "   " << 2 << "   "
        << whole.timeStepList.size() << " ";
    PutText(out, "scalar: Potential", 18);
    PutText(out, "scalar: Field ", 18);
    out << '\n' << "#File started at: " << '\n';
    for (const auto& x : resultNodes) {
      out << "  ";
      for (const double v : x) Put(out, v);
      out << '\n';
    }
    out << "#group all" << '\n';
    const auto nodeCount = static_cast<int>(resultNodes.size());
    bool reported = false;
    for (int m = 0; m < static_cast<int>(resultTriangles.size()); ++m) {
      const auto& n = resultTriangles[static_cast<std::size_t>(m)];
      out << "bound" << 0 << "   " << 303 << "    ";
      // Corners are written counting from 0, so node 1 of mesh.dat appears as 0. The keys of
      // nodeElements use the same numbering.
      for (const int k : n) PutText(out, std::to_string(k - 1), 10);
      out << '\n';
      // An element the solution does not have, or a corner that is no node, has no value to
      // give: it is left out of the node averages.
      bool usable = m < w;
      for (const int k : n) usable = usable && k >= 1 && k <= nodeCount;
      if (!usable) {
        if (!reported) {
          log << "mesh.dat element " << m + 1 << ": not one of the " << w
              << " surface elements or a corner outside nodes.dat; left out of the node values "
              << "of plexaSURF_results_v2.dat" << '\n';
          reported = true;
        }
        continue;
      }
      // Only usable elements are entered, so the m stored here is below w and stays a valid index
      // into the element values gathered for each record.
      for (const int k : n) nodeElements[k - 1].push_back(m);
    }
    out << "#endgroup all" << '\n';
    AppendToResultFile("plexaSURF_results_v2.dat", out.str());
  }

  if (!resultStream.is_open()) {
    log << "\n"
        << stars30 << '\n'
        << "***** Surface Charging Message: ******" << '\n'
        << "***** Results File Closed Unexpectedly ******" << '\n'
        << "***** Attempting to Re-open Results File ******" << '\n'
        << stars30 << '\n';
    // Append mode keeps the records already in the file. The record itself goes out through
    // AppendToResultFile, but only if this stream is open.
    resultStream.clear();
    resultStream.open("plexaSURF_results.dat", std::ios::app);
  }
  // The record is made whole in memory and added to the file at once: on a full disk the file is
  // cut back to the records before it, the failure is reported once, and the run stops at the end
  // of the step, as with the other result files.
  std::ostringstream out;
  out << '\n' << stars30 << '\n' << "***** Simulation Update ******" << '\n' << stars30 << '\n';
  out << '\n' << "Current time: ";
  Put(out, t, 0, 14);
  out << '\n' << '\n' << "Quantities on the Elements:" << '\n';
  // The material column widens to the longest name so that the columns after it stay aligned; the
  // others keep the fixed width.
  const int W = std::max(column, whole.mesh.materialNameWidth);
  PutText(out, "Material", W);
  for (const char* name : {"Potential", "Norm_EF", "EnvFlux", "TriboFlux", "PlumeFlux", "G4Flux",
                           "bulkFlux", "PhotoFlux", "Chassis"})
    PutText(out, name);
  // The order of these names must match the order of the lists written under surfaceDebug in the
  // element loop, since nothing else ties a heading to its values.
  if (r.surfaceDebug) {
    for (const char* name : {"SEYFlux", "PlasmaFlux", "PEYFlux", "BacksFlux", "Barrier"})
      PutText(out, name);
  }
  PutText(out, "Chassis#");
  out << '\n';

  // Refilled for each record in element order, so that index m is element m when the node averages
  // are formed.
  resultElementPotentials.clear();
  resultElementFields.clear();
  const bool independent = IndependentMatrices();
  double sum = 0.0;
  int count = 0;
  for (int e = 0; e < w; ++e) {
    const int p = PositionOf(whole, e);
    // Chassis numbers start at 1. An element missing from the table gets 0, which selects no
    // chassis solution and is printed as 0 in the last column.
    const auto found = r.surfaceTables.elementChassis.find(e);
    const int c = found == r.surfaceTables.elementChassis.end() ? 0 : found->second;
    const Solution* own =
        independent && c >= 1 && static_cast<std::size_t>(c) <= chassisSolutions.size()
            ? chassisSolutions[static_cast<std::size_t>(c - 1)].get()
            : nullptr;
    const auto material =
        p >= 0 && static_cast<std::size_t>(p) < r.surfaceTables.surfaceMaterials.size()
            ? r.surfaceTables.surfaceMaterials[static_cast<std::size_t>(p)]
            : nullptr;
    const SurfaceElement* record =
        p >= 0 && static_cast<std::size_t>(p) < r.surfaceTables.surfaceElements.size()
            ? &r.surfaceTables.surfaceElements[static_cast<std::size_t>(p)]
            : nullptr;
    const double potential = At(whole.elementPotential, p);
    // With independent matrices each chassis solution refreshes its own normal field.
    double field = CurrentNormalField(whole, p);
    if (own != nullptr && static_cast<std::size_t>(e) < chassisLocalIndex.size()) {
      // Two steps are needed: chassisLocalIndex gives the element's number within its chassis
      // solution, and PositionOf turns that into a place in that solution's lists.
      field = CurrentNormalField(*own,
                                 PositionOf(*own, chassisLocalIndex[static_cast<std::size_t>(e)]));
    }
    // The ground comes from the chassis solution when matrices are independent, from the
    // per-chassis list when several chassis share one, and otherwise from the single ground. In
    // the shared case chassis 2 reads entry 1, while chassis 0 would read entry -1 and gives 0.0.
    double ground = whole.groundPotential;
    if (independent) {
      ground = own != nullptr ? own->groundPotential : 0.0;
    } else if (r.chassisCount >= 2) {
      ground = At(whole.chassisGroundPotentials, c - 1);
    }
    PutText(out, material ? material->name : std::string(), W);
    Put(out, potential);
    Put(out, field);
    Put(out, At(whole.envFlux, p));
    Put(out, material ? material->TriboCurrent(t) : 0.0);
    Put(out, record ? record->plumeFlux : 0.0);
    Put(out, record ? record->geant4Flux : 0.0);
    Put(out, At(whole.bulkFlux, p));
    Put(out, At(whole.photoFlux, p));
    Put(out, ground);
    if (r.surfaceDebug) {
      for (const auto* list :
           {&whole.seyFlux, &whole.plasmaFlux, &whole.peyFlux, &whole.backsFlux, &whole.barrier})
        Put(out, At(*list, p));
    }
    PutText(out, std::to_string(c));
    out << '\n';
    if (r.elmerOutput) {
      resultElementPotentials.push_back(potential);
      resultElementFields.push_back(field);
    }
    // Every element counts equally in the average, whatever its area.
    sum += potential;
    ++count;
  }
  const std::string resultFile = "plexaSURF_results.dat";
  if (resultStream.is_open() && !OutputFailed(resultFile)) {
    // What the stream holds (the set-up's report) goes first.
    resultStream.flush();
    // If the earlier text cannot be flushed, the new record is not appended after it and the
    // failure is reported instead.
    if (!resultStream.good()) {
      ReportOutputFailure(resultFile, "writing failed");
    } else {
      AppendToResultFile(resultFile, out.str());
    }
  }
  resultsAvailable = true;

  if (!r.elmerOutput) return;
  // A table that failed stays as the failure left it (the run stops at the end of the step).
  if (!OutputFailed("average.dat")) {
    std::ostringstream average;
    // With no elements the average is written as 0, which avoids dividing by zero.
    average << t << ' ' << (count == 0 ? 0.0 : sum / count) << '\n';
    AppendToResultFile("average.dat", average.str());
  }
  ++recordCount;
  std::ostringstream series;
  series << "#time      " << recordCount << "     " << recordCount << "  ";
  Put(series, t, 0, 9);
  series << '\n';
  for (int k = 0; k < static_cast<int>(resultNodes.size()); ++k) {
    double V = 0.0;
    double E = 0.0;
    const auto found = nodeElements.find(k);
    if (found != nodeElements.end()) {
      const auto n = static_cast<double>(found->second.size());
      // Each value is divided by the number of elements at the node before it is added: 3, 6 and 9
      // V give 1 + 2 + 3 = 6 V. A node without a usable element is written as 0, which keeps the
      // node count of the header true for every record.
      for (const int m : found->second) {
        V += resultElementPotentials[static_cast<std::size_t>(m)] / n;
        E += resultElementFields[static_cast<std::size_t>(m)] / n;
      }
    }
    Put(series, V);
    series << " ";
    Put(series, E, 0);
    series << '\n';
  }
  if (!OutputFailed("plexaSURF_results_v2.dat"))
    AppendToResultFile("plexaSURF_results_v2.dat", series.str());
}
