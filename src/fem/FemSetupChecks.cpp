/*
 * Compares deck conditions and mapped-field rows with what the run expects, and loads start values
 * for the potential and electric field. The two checks only log and return false on a mismatch,
 * leaving the decision to the caller. ReadInitialValues instead writes into the field solver,
 * passes over bad lines and sums them up in one warning.
 */
#include "fem/FemSetupChecks.h"

#include <sstream>
#include <string>

#include "core/InputText.h"
#include "core/Log.h"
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
    // The first unknown boundary ends the check, so later ones are not reported in the same run.
    if (!surfaceChargingBoundaries.count(number)) {
      log << stars << '\n' << "Error in Boundary Conditions" << '\n';
      log << "Boundary " << number << " has no "
          << "Surface Charging correspondence" << '\n';
      log << stars << '\n' << '\n';
      return false;
    }
  }
  // Listed numbers are distinct and all were found in the set, so equal counts mean identical
  // sets. With 2 and 5 listed against {2, 5, 7}, the loop passes and the counts 2 and 3 expose the
  // extra boundary.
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
  const std::size_t wanted = skipped + 4;
  const std::size_t nodes = fem.potential.size();
  std::size_t set = 0;
  std::size_t kept = 0;
  std::string firstKept;
  std::string line;
  // The line number is the node index, so a blank or bad line still uses up its node. Testing k
  // first avoids reading a line beyond the last node.
  for (std::size_t k = 0; k < nodes && std::getline(in, line); ++k) {
    std::istringstream words(line);
    std::vector<double> values;
    std::string why;
    // Parsing stops once enough numbers are read, so further text on the line is ignored. The
    // leading columns must be valid numbers too, although their values are not used.
    for (std::string word; values.size() < wanted && words >> word;) {
      double x = 0.0;
      if (ParseNumber(word, x) != NumberCheck::ok) {
        why = "\"" + word + "\" is not a finite number";
        break;
      }
      values.push_back(x);
    }
    if (why.empty() && values.size() < wanted) {
      why = "it holds " + std::to_string(values.size()) + " of the " + std::to_string(wanted) +
            " numbers";
    }
    if (!why.empty()) {
      // The node keeps its start values: a slip that changes the run's start, named on the
      // console with the first such line.
      if (kept++ == 0) firstKept = "line " + std::to_string(k + 1) + ": " + why;
      continue;
    }
    // Reached only after the whole line has parsed, so a node is never left half set. Each eField
    // component present must be at least as long as the potential.
    fem.potential[k] = values[skipped];
    for (std::size_t c = 0; c < 3 && c < fem.eField.size(); ++c) {
      fem.eField[c][k] = values[skipped + 1 + c];
    }
    ++set;
  }
  // Nodes beyond the end of a short file are not in this count; only the return value reveals
  // them. With 100 nodes and 90 lines, 2 of them bad, the warning says 2 and the result is 88.
  if (kept > 0) {
    WriteWarning(log, "Warning: fem_initial.dat " + firstKept + "; " + std::to_string(kept) +
                          (kept == 1 ? " node keeps its" : " nodes keep their") +
                          " start values (a line gives a node " + std::to_string(wanted) +
                          " numbers, the last four its potential and Ex, Ey, Ez)");
  }
  return set;
}

bool CheckMappedBField(bool mappedBField, std::size_t rows, int nodeCount, std::ostream& log) {
  // With mapping off, the row count is not examined at all.
  if (!mappedBField || rows == static_cast<std::size_t>(nodeCount)) return true;
  log << "Mapped BFields: " << rows << " rows for " << nodeCount << " nodes" << '\n';
  return false;
}
