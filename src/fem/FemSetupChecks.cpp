#include "fem/FemSetupChecks.h"

#include <sstream>
#include <string>

#include "fem/femCharge.h"

namespace {
const char* const stars = "*************************************";
}  // namespace

bool CompareSurfChargeBoundaries(const std::vector<DeckCondition>& boundaryConditions,
                                 const std::set<int>& surfaceChargingBoundaries,
                                 std::ostream& log) {
  std::vector<int> listed;
  for (std::size_t i = 0; i < boundaryConditions.size(); ++i) {
    if (!boundaryConditions[i].Is("SurfCharge")) continue;
    const int number = static_cast<int>(i) + 1;
    listed.push_back(number);
    if (!surfaceChargingBoundaries.count(number)) {
      log << stars << '\n' << "Error in Boundary Conditions" << '\n';
      log << "Boundary " << number << " has no "
          << "Surface Charging correspondence" << '\n';
      log << stars << '\n' << '\n';
      return false;
    }
  }
  if (listed.size() == surfaceChargingBoundaries.size()) return true;
  log << stars << '\n' << "Error in Boundary Conditions" << '\n';
  log << "SurfCharge Boundary Conditions: " << listed.size() << '\n';
  log << "Boundary Conditions in elements_materials.dat: " << surfaceChargingBoundaries.size()
      << '\n';
  log << "These numbers should match" << '\n' << stars << '\n' << '\n';
  log << "SurfCharge Boundary Conditions:";
  for (const int number : listed) log << " " << number;
  log << '\n' << "Boundary Conditions in elements_materials.dat:";
  for (const int number : surfaceChargingBoundaries) log << " " << number;
  log << '\n';
  return false;
}

std::size_t ReadInitialValues(std::istream& in, bool elmerOutput, femCharge& fem,
                              std::ostream& log) {
  const std::size_t skipped = elmerOutput ? 4 : 7;
  const std::size_t nodes = fem.potential.size();
  std::size_t set = 0;
  bool reported = false;
  std::string line;
  for (std::size_t k = 0; k < nodes && std::getline(in, line); ++k) {
    std::istringstream numbers(line);
    std::vector<double> values;
    double x = 0.0;
    while (values.size() < skipped + 4 && numbers >> x) values.push_back(x);
    if (values.size() < skipped + 4) {
      if (!reported) {
        log << "fem_initial.dat: line " << k + 1 << " has fewer than " << skipped + 4
            << " numbers; its node keeps its start values" << '\n';
        reported = true;
      }
      continue;
    }
    fem.potential[k] = values[skipped];
    for (std::size_t c = 0; c < 3 && c < fem.eField.size(); ++c) {
      fem.eField[c][k] = values[skipped + 1 + c];
    }
    ++set;
  }
  return set;
}

bool CheckMappedBField(bool mappedBField, std::size_t rows, int nodeCount, std::ostream& log) {
  if (!mappedBField || rows == static_cast<std::size_t>(nodeCount)) return true;
  log << "Mapped BFields: " << rows << " rows for " << nodeCount << " nodes" << '\n';
  return false;
}
