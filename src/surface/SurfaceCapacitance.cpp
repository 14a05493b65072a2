// Element geometry, layer capacitances and the vehicle capacitance report; starting values from
// surf_initial.dat.

#include <cmath>
#include <iomanip>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/ElementGeometry.h"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceTables.h"
#include "surface/SurfacePotentials.h"

namespace {

constexpr const char* initialValuesFileName = "surf_initial.dat";
// Items of a surf_initial.dat line: label, potential, normal field, six unused values, ground
// potential, ground flag.
constexpr std::size_t initialItems = 11;

}  // namespace

// Works in two passes, because an element's share of the vehicle capacitance needs the sphere
// radius, which is known only once every area has been summed. A refused material doesn't stop the
// work: the sums, log lines and report are completed first and false is returned at the end.
bool ReadNew::SurfacePotentials::DetermineCapacitance() {
  std::ostream& log = *logStream;
  const int w = TableSize();
  if (elementTable->size() < static_cast<std::size_t>(w)) {
    elementTable->resize(static_cast<std::size_t>(w));
  }

  double total = 0.0;
  for (int p = 0; p < w; ++p) {
    const Point3 a = Corner(p, 0);
    const Point3 b = Corner(p, 1);
    const Point3 c = Corner(p, 2);
    SurfaceElement& element = (*elementTable)[static_cast<std::size_t>(p)];
    element.elementArea = TriangleArea(a, b, c);
    const Point3 n = TriangleUnitNormal(a, b, c);
    element.normal = {n[0], n[1], n[2]};
    element.centroid = {(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0,
                        (a[2] + b[2] + c[2]) / 3.0};
    // Both tallies restart from zero here, so a repeated call discards whatever they had gathered.
    element.geant4Flux = 0.0;
    element.plumeFlux = 0.0;
    total += element.elementArea;
  }
  totalArea = total;
  // Radius of the sphere whose surface equals the total area, from area = 4 pi R^2: a total of 4
  // pi m^2 gives 1 m.
  sphereRadius = std::sqrt(totalArea / (4.0 * piValue));

  const bool root = Me() == rootRank;
  std::ostringstream diagnostic;
  if (root) diagnostic << "Element # Capacitance\n";

  // Materials refused for a thickness that is not positive, each named once.
  std::set<std::string> refused;
  // Writes element p's line and its material's layer capacitance; returns its share of the
  // capacitance of the sphere of equal area.
  auto account = [&](int p) {
    const SurfaceElement& element = (*elementTable)[static_cast<std::size_t>(p)];
    const std::shared_ptr<SurfaceMaterial>& material =
        materialTable->at(static_cast<std::size_t>(p));
    double line = 0.0;
    if (material && !material->isConductor) {
      // NaN fails the first comparison and an infinite thickness the second, so both are refused
      // along with zero and negative values.
      if (material->thickness > 0.0 && std::isfinite(material->thickness)) {
        const double layer =
            vacuumPermittivity * material->dielectricConstant / material->thickness;
        // The material holds the capacitance per square metre or of the whole element, as
        // perUnitArea asks; the report line below is for the whole element either way.
        material->dielectricCapacitance = perUnitArea ? layer : layer * element.elementArea;
        line = layer * element.elementArea;
      } else {
        material->dielectricCapacitance = 0.0;
        refused.insert(material->name);
      }
    } else if (material) {
      material->dielectricCapacitance = 0.0;
    }
    if (root) diagnostic << "Element " << p + 1 << ' ' << line << '\n';
    // Summed over all elements the areas give 4 pi R^2, so the shares add up to 4 pi eps0 R, the
    // capacitance of an isolated sphere. A chassis with a quarter of the area gets a quarter of
    // it.
    return element.elementArea / sphereRadius * vacuumPermittivity;
  };
  auto report = [&](int chassis, double capacitance) {
    log << "Vehicle Capacitance associated with Chassis " << chassis << ": " << std::scientific
        << std::setprecision(4) << capacitance << '\n';
  };

  if (sim.sharedSurfaceMatrix) {
    const int chassisTotal = std::max(sim.chassisCount, 1);
    chassisCapacitance.assign(static_cast<std::size_t>(chassisTotal), 0.0);
    for (int j = 1; j <= chassisTotal; ++j) {
      double sum = 0.0;
      // Each chassis scans the whole table and accounts only for its own elements, so the report
      // lines come grouped by chassis, not in element order.
      for (int p = 0; p < w; ++p) {
        // An element the chassis list leaves out belongs to the first chassis.
        const auto found = sim.surfaceTables.elementChassis.find(p);
        if ((found == sim.surfaceTables.elementChassis.end() ? 1 : found->second) == j)
          sum += account(p);
      }
      chassisCapacitance[static_cast<std::size_t>(j - 1)] = sum;
      report(j, sum);
    }
  } else {
    double sum = 0.0;
    for (int p = 0; p < w; ++p) sum += account(p);
    vehicleCapacitance = sum;
    if (sim.wholeVehicleSetup && sim.chassisCount >= 2) {
      // Beside the chassis with their own matrices: the vehicle as a whole, no chassis.
      log << "Vehicle Capacitance of all chassis together: " << std::scientific
          << std::setprecision(4) << sum << '\n';
    } else {
      report(chassisIndex + 1, sum);
    }
  }

  if (root) capacitanceReport = diagnostic.str();
  for (const std::string& name : refused) {
    const std::string line = "Material " + name +
                             " has a dielectric thickness that is not positive: its layer "
                             "capacitance would be infinite";
    WriteFramed(log, {"Error in Surface Charging Materials", line});
  }
  log << "leaving capacitance\n";
  return refused.empty();
}

// Every line is parsed into a local list before any member changes, so a bad line leaves the
// solution as it was. A file that can't be opened counts as success, since initial values are
// optional.
bool ReadNew::SurfacePotentials::ReadInitialValues() {
  // Every return goes through here: a process that left without reaching the barrier would keep
  // the others of problemComm waiting in it.
  auto finish = [&](bool ok) {
    if (problemComm != MPI_COMM_NULL) MPI_Barrier(problemComm);
    return ok;
  };
  InputFile in = OpenInputFile(initialValuesFileName);
  if (!in.is_open()) return finish(true);

  std::ostream& log = *logStream;
  log << logFrame << '\n' << "Surface: Initial Value Problem" << '\n' << logFrame << '\n';

  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Blank lines at the end would otherwise fail the item count below. One between two filled lines
  // still does, since a line's place decides its element.
  while (!lines.empty() && lines.back().find_first_not_of(" \t\r") == std::string::npos) {
    lines.pop_back();
  }
  const auto w = static_cast<std::size_t>(TableSize());
  if (lines.size() > w) {
    log << initialValuesFileName << ": " << lines.size() - w << " lines beyond the " << w
        << " elements are ignored\n";
    // Surplus lines are dropped before parsing, so their content can't make the read fail.
    lines.resize(w);
  }

  struct Values {
    double potential = 0.0;
    double field = 0.0;
    double ground = 0.0;
    int groundFlag = 0;
  };
  std::vector<Values> values;
  values.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const int lineNumber = static_cast<int>(k) + 1;
    std::istringstream words(lines[k]);
    std::vector<std::string> items;
    for (std::string word; words >> word;) items.push_back(word);
    if (items.size() < initialItems) {
      log << initialValuesFileName << " line " << lineNumber << ": " << initialItems
          << " items expected, " << items.size() << " found; no initial value is applied\n";
      return finish(false);
    }
    std::array<double, 9> numbers{};
    Values v;
    NumberCheck check = NumberCheck::ok;
    std::size_t bad = 0;
    // Item i lands in numbers[i - 1], so the ground potential, item 9, is numbers[8]. The label,
    // item 0, is not parsed. The loop stops at the first failure with bad on that item, for the
    // message.
    for (std::size_t i = 1; i < 10 && check == NumberCheck::ok; ++i) {
      check = ParseNumber(items[i], numbers[i - 1]);
      bad = i;
    }
    if (check == NumberCheck::ok) {
      check = ParseNumber(items[10], v.groundFlag);
      bad = 10;
    }
    if (check != NumberCheck::ok) {
      log << BadNumberMessage(initialValuesFileName, lineNumber, items[bad], check)
          << "; no initial value is applied\n";
      return finish(false);
    }
    v.potential = numbers[0];
    v.field = numbers[1];
    v.ground = numbers[8];
    values.push_back(v);
  }

  // Line k sets the element at solution position k, the order every list of the solution uses.
  auto fit = [](std::vector<double>& list, std::size_t n) {
    if (list.size() < n) list.resize(n, 0.0);
  };
  fit(elementPotential, w);
  fit(elementPotentialCopy, w);
  if (normalFieldLevels.size() < 2) normalFieldLevels.resize(2);
  for (auto& level : normalFieldLevels) fit(level, w);
  const int grounds = GroundCount();
  fit(potentials, static_cast<std::size_t>(dielectricCount + grounds));
  if (elementTable->size() < w) elementTable->resize(w);
  // With fewer lines than elements, the remaining elements keep the values they had.
  for (std::size_t e = 0; e < values.size(); ++e) {
    elementPotential[e] = values[e].potential;
    elementPotentialCopy[e] = values[e].potential;
    normalFieldLevels[1][e] = values[e].field;
    (*elementTable)[e].elementPotential = values[e].potential;
    // Only a flag of exactly 1 sets a ground. When several lines set the same one, the last wins.
    if (values[e].groundFlag != 1) continue;
    groundPotential = values[e].ground;
    // With a ground per chassis the line sets its element's.
    if (grounds > 1) {
      potentials[static_cast<std::size_t>(GroundIndex(static_cast<int>(e)))] = values[e].ground;
    }
  }
  // The loop left groundPotential at the last flagged line's value, whichever chassis that was;
  // with several grounds it is reset to the first ground entry. With one ground the copy runs the
  // other way, and an unflagged file passes on the value held before.
  if (grounds > 1) {
    groundPotential = potentials[static_cast<std::size_t>(dielectricCount)];
  } else {
    potentials[static_cast<std::size_t>(dielectricCount)] = groundPotential;
  }
  // The entries ahead of the grounds mirror the first dielectricCount element potentials,
  // including elements that had no line. This must follow the loop that applies the lines.
  for (std::size_t j = 0; j < static_cast<std::size_t>(dielectricCount) && j < w; ++j) {
    potentials[j] = elementPotential[j];
  }
  return finish(true);
}
