#include "surface/SurfaceChargingDriverSetup.h"

#include <mpi.h>

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/OutputFormat.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceRunSettings.h"
#include "core/SurfaceTables.h"
#include "decks/CallKeys.h"
#include "surface/SurfaceElementCurrents.h"

SurfaceChargingSeamHooks& surfaceChargingSeamHooks() {
  static SurfaceChargingSeamHooks hooks;
  return hooks;
}

namespace {

constexpr double defaultResistance = 1e6;  // [ohm] between chassis without chassis_defined.dat

void InitializeSolution(ReadNew::SurfacePotentials& solution, const mesh_initialize& mesh,
                        const ReadNew& r) {
  // The set-up builds the nearest-neighbour matrices to this order ("Neighbor" on globalSim.dat
  // line 7): it must hold it from the start.
  solution.nearestNeighborOrder = r.nearestNeighborOrder;
  // Under FEMSOLVER the field solver carries the surface: the set-up skips the boundary-element
  // matrices only when it knows that from the start.
  solution.femSolverSurface = r.femSolverSurface;
  if (const auto& hook = surfaceChargingSeamHooks().initialize) {
    hook(solution, mesh);
  } else {
    solution.Initialize(mesh, true);
  }
  solution.nearestNeighborOrder = r.nearestNeighborOrder;
  solution.femSolverSurface = r.femSolverSurface;
}

// charge.call has its main pass only with the field solver on. In a run of surface charging alone
// its keys (SharedSurfaceMatrix among them) would be dropped unseen: the log names every one. A
// file whose keys are all read anyway says nothing.
void ReportUnreadCallKeys(std::ostream& log) {
  InputFile call = OpenInputFile("charge.call");
  if (!call) return;
  std::vector<std::string> ignored;
  int number = 0;
  for (std::string line; std::getline(call, line);) {
    ++number;
    for (const CallKey* key : KeysForLine(line)) {
      // The pre-scan, which every run makes, reads this one.
      if (key->key == "Deterministic = True") continue;
      ignored.push_back("charge.call line " + std::to_string(number) + ": \"" +
                        std::string(key->key) + "\" ignored");
    }
  }
  if (ignored.empty()) return;
  log << "charge.call is not read without the field solver: its keys take no effect in this run"
      << '\n';
  for (const std::string& line : ignored) log << line << '\n';
  log << '\n';
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

bool ReadElementChassis(SurfaceChargingDriver& driver, ReadNew& r) {
  std::ostream& log = *logStream;
  r.surfaceTables.elementChassis.clear();
  driver.chassisLocalIndex.clear();
  InputFile in = OpenInputFile("elements_chassis.dat");
  if (!in.is_open()) {
    r.chassisCount = 1;
    InputFile mesh = OpenInputFile("mesh.dat");
    if (!mesh.is_open()) {
      log << "error opening mesh.dat" << '\n';
      return true;
    }
    std::string line;
    for (int k = 0; k < 3 && std::getline(mesh, line); ++k) {
    }
    for (int k = 0; std::getline(mesh, line); ++k) r.surfaceTables.elementChassis[k] = 1;
    return true;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A chassis number above the element count would size n x n tables for chassis without
  // elements: refused with the other unreadable numbers.
  const int limit = static_cast<int>(lines.size());
  bool valid = true;
  for (int k = 0; k < limit; ++k) {
    const auto words = Words(lines[static_cast<std::size_t>(k)]);
    int c = 0;
    const NumberCheck check = words.size() < 2 ? NumberCheck::notNumber : ParseNumber(words[1], c);
    if (check != NumberCheck::ok || c < 1 || c > limit) {
      if (valid) {
        WriteRefusal(
            log, "elements_chassis.dat line " + std::to_string(k + 1) + ": the chassis number " +
                     (words.size() < 2 ? std::string("is missing")
                                       : "\"" + words[1] + "\" is not a whole number from 1 to " +
                                             std::to_string(limit)));
      }
      valid = false;
      continue;
    }
    r.surfaceTables.elementChassis[k] = c;
    if (c > r.chassisCount) r.chassisCount = c;
  }
  if (!valid) {
    log << "elements_chassis.dat refused: every element line needs a word and its chassis number"
        << '\n';
    r.surfaceTables.elementChassis.clear();
    r.chassisCount = 1;
    return false;
  }
  std::vector<int> counters(static_cast<std::size_t>(r.chassisCount), 0);
  for (int e = 0; e < static_cast<int>(r.surfaceTables.elementChassis.size()); ++e) {
    int& counter = counters[static_cast<std::size_t>(r.surfaceTables.elementChassis.at(e) - 1)];
    driver.chassisLocalIndex.push_back(counter++);
  }
  return true;
}

void SurfaceChargingDriver::ResetCounters() {
  surfaceTime = 0.0;
  stepIndex = 0;
  elementCount = 0;
  boundaryCount = 0;
  completed = false;
  resultsAvailable = false;
  firstRecord = true;
  recordCount = 0;
}

bool SurfaceChargingDriver::IndependentMatrices() const {
  return sim.chassisCount >= 2 && !sim.sharedSurfaceMatrix;
}

bool SurfaceChargingDriver::InSurfaceCommunicator() const {
  return wholeSolution.problemComm != MPI_COMM_NULL;
}

void SurfaceChargingDriver::Barrier() const { MPI_Barrier(wholeSolution.problemComm); }

int SurfaceChargingDriver::Setup() {
  if (const auto& hook = surfaceChargingSeamHooks().setup) return hook();
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  if (!r.femChargeOn) ReportUnreadCallKeys(log);
  const bool chassisValid = ReadElementChassis(*this, r);
  if (r.chassisCount < 2) {
    r.sharedSurfaceGeometry = true;
    r.sharedSurfaceMatrix = false;
  }
  r.wholeVehicleSetup = true;
  wholeMesh = std::make_unique<mesh_initialize>(-1, r);
  InitializeSolution(wholeSolution, *wholeMesh, r);
  if (r.chassisCount < 2 || r.sharedSurfaceMatrix) wholeSolution.chassisIndex = 0;
  // The field solver's surface boundaries draw the same environment currents as the elements.
  wholeSolution.environmentCurrent = FieldSolverEnvironmentCurrent(wholeSolution, wholeSolution);
  r.wholeVehicleSetup = false;

  const auto n = static_cast<std::size_t>(r.chassisCount);
  if (IndependentMatrices()) {
    chassisSolutions.resize(n);
    chassisMeshes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      chassisSolutions[i] = std::make_unique<ReadNew::SurfacePotentials>();
      chassisMeshes[i] = std::make_unique<mesh_initialize>(static_cast<int>(i) + 1, r);
      // Before the set-up, whose reports name the chassis.
      chassisSolutions[i]->chassisIndex = static_cast<int>(i);
      InitializeSolution(*chassisSolutions[i], *chassisMeshes[i], r);
    }
  } else {
    chassisSolutions.clear();
    chassisMeshes.clear();
  }
  if (!InSurfaceCommunicator()) return 1;
  Barrier();
  if (!wholeSolution.checksPassed || !chassisValid) return 0;
  elementCount = static_cast<int>(r.surfaceTables.surfaceElements.size());
  if (wholeSolution.matrixError) {
    WriteFramed(log, {"Surface Charging Error", "NaN Matrix Elements"});
    log << '\n';
    return 0;
  }

  chassisResistances.assign(n, std::vector<double>(n, defaultResistance));
  fixedChassisPotentials.assign(n, freeChassis);
  InputFile coupling = OpenInputFile("chassis_defined.dat");
  if (coupling.is_open() && !ReadChassisCoupling(coupling)) return 0;
  if (n >= 2) ApplyFixedChassisPotentials(0);
  PlaceResistorNetwork();

  const std::vector<double>& steps = wholeSolution.timeStepList;
  surfaceTime = steps.empty() ? 0.0 : steps.front();
  surfaceStepSizes = StepList();
  MapBoundaries(wholeSolution.mesh.boundaryElementLists);
  return 1;
}

void SurfaceChargingDriver::StartResultFiles() {
  if (worldRank != rootRank) return;
  for (const std::string& name :
       {std::string("plexaSURF_results.dat"), sim.surfaceRunSettings.surfaceHistoryFileName,
        std::string("simple_plot.dat")}) {
    if (name.empty()) continue;  // no solution was set up
    std::ofstream file(name, std::ios::trunc);
    if (!file) ReportOutputFailure(name, "the file could not be opened");
  }
  resultStream.close();
  resultStream.clear();
  resultStream.open("plexaSURF_results.dat", std::ios::app);
  // Each solution's set-up wrote the file over the one before: the last one's stands.
  const ReadNew::SurfacePotentials* last = &wholeSolution;
  for (const auto& chassis : chassisSolutions) {
    if (chassis && !chassis->capacitanceReport.empty()) last = chassis.get();
  }
  if (last->capacitanceReport.empty()) return;
  const char* name = "diagnostic_information.dat";
  std::ofstream diagnostic(name, std::ios::trunc);
  if (!diagnostic) {
    ReportOutputFailure(name, "the file could not be opened");
    return;
  }
  diagnostic << last->capacitanceReport;
  diagnostic.close();
  if (diagnostic.fail()) ReportOutputFailure(name, "writing failed");
}

bool SurfaceChargingDriver::ReadChassisCoupling(std::istream& in) {
  // A refusal names its line in the log and, as the cause of the refused run, on the console.
  const auto refuse = [](const std::string& message) {
    WriteRefusal(*logStream, message);
    return false;
  };
  const auto n = fixedChassisPotentials.size();
  bool mismatchSaid = false;
  std::string line;
  int number = 1;
  if (!std::getline(in, line)) line.clear();
  for (std::size_t i = 0; i < n; ++i) {
    bool present = static_cast<bool>(std::getline(in, line));
    present = present && std::getline(in, line);
    number += 2;
    if (!present) {
      return refuse("chassis_defined.dat line " + std::to_string(number) +
                    ": the values of chassis " + std::to_string(i + 1) + " are missing (" +
                    std::to_string(n) + " resistances and the fixed potential)");
    }
    const auto words = Words(line);
    if (words.size() < n) {
      return refuse("chassis_defined.dat line " + std::to_string(number) + ": " +
                    std::to_string(words.size()) + " values where chassis " +
                    std::to_string(i + 1) + " needs " + std::to_string(n) +
                    " resistances (give them, then the fixed potential)");
    }
    // A table written for more chassis would give its next resistance as the fixed potential,
    // which holds a chassis of two or more; one chassis alone is never held: said once.
    if (words.size() > n + 1) {
      const std::string what = "chassis_defined.dat line " + std::to_string(number) + ": " +
                               std::to_string(words.size()) + " values where chassis " +
                               std::to_string(i + 1) + " takes " + std::to_string(n) +
                               " resistances and the fixed potential: the table is not written "
                               "for the " +
                               std::to_string(n) + " chassis of elements_chassis.dat";
      if (n >= 2) return refuse(what);
      if (!mismatchSaid) WriteWarning(*logStream, "Warning: " + what);
      mismatchSaid = true;
    }
    for (std::size_t j = 0; j <= n && j < words.size(); ++j) {
      double v = 0.0;
      const NumberCheck check = ParseNumber(words[j], v);
      if (check != NumberCheck::ok) {
        return refuse(BadNumberMessage("chassis_defined.dat", number, words[j], check));
      }
      if (j < n) {
        // The exchange uses the entries above the diagonal; one below 1e-8 ohm would be no bond
        // at all, where a short is meant.
        if (j > i && v < smallestChassisResistance) {
          return refuse("chassis_defined.dat line " + std::to_string(number) + ": the resistance " +
                        words[j] + " ohm between chassis " + std::to_string(i + 1) + " and " +
                        std::to_string(j + 1) +
                        " is below 1e-8 ohm, which carries no current: give a small resistance " +
                        "(1e-3 ohm bonds the two), or 1e12 ohm or more for no bond");
        }
        chassisResistances[i][j] = v;
      } else {
        // Exactly 0 leaves the chassis free.
        fixedChassisPotentials[i] = v == 0.0 ? freeChassis : v;
      }
    }
  }
  // Lines with values after the last chassis: a table of more chassis than the elements use.
  while (n >= 2 && std::getline(in, line)) {
    ++number;
    if (number % 2 == 1 && !Words(line).empty()) {
      return refuse("chassis_defined.dat line " + std::to_string(number) + ": values after the " +
                    std::to_string(n) + " chassis of elements_chassis.dat: the table is not " +
                    "written for " + std::to_string(n) + " chassis");
    }
  }
  return true;
}

void SurfaceChargingDriver::MapBoundaries(
    const std::map<int, std::vector<int>>& boundaryElementLists) {
  boundaryCount = static_cast<int>(boundaryElementLists.size());
  boundaryByPosition.clear();
  positionOfBoundary.clear();
  boundaryConditionMap.clear();
  int p = 0;
  for (const auto& entry : boundaryElementLists) {
    boundaryByPosition[p] = entry.first;
    positionOfBoundary[entry.first - 1] = p;
    boundaryConditionMap[entry.first] = "SurfCharge";
    ++p;
  }
}

bool SurfaceChargingDriver::MinimalSetup(int /*mode*/) {
  ReadNew& r = sim;
  ReadElementChassis(*this, r);
  const auto n = static_cast<std::size_t>(r.chassisCount);
  chassisResistances.assign(n, {});
  fixedChassisPotentials.assign(n, freeChassis);
  const mesh_initialize whole(-1, r);
  return whole.baseObjectWritten;
}

void SurfaceChargingDriver::PrepareBoundaryPotentials() {
  boundaryPotentials.resize(static_cast<std::size_t>(boundaryCount), 0.0);
  surfacePotentialsReady = true;
}
