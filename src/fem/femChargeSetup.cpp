#include "fem/femChargeSetup.h"

#include <filesystem>
#include <ostream>

#include "driver/Log.h"
#include "fem/femCharge.h"

FemChargeSeamHooks& femChargeSeamHooks() {
  static FemChargeSeamHooks hooks;
  return hooks;
}

void femCharge::InitOutputFiles() {}

bool femCharge::FilesQualityChecks() {
  const auto& hook = femChargeSeamHooks().filesQualityChecks;
  if (hook) return hook();
  // Stand-in until the field solver's own file checks land: the mesh files are read when the case
  // has them, so that the deck checks compare the deck with the mesh.
  if (std::filesystem::exists("charge.pts")) {
    *logStream << "femCharge::fillNodes()" << '\n';
    fillNodes();
    *logStream << "femCharge::fillElements()" << '\n';
    fillElements();
    *logStream << "femCharge::fillBoundary()" << '\n';
    fillBoundary();
  }
  *logStream << "femCharge::BasicChecks()" << '\n';
  if (BasicChecks()) return true;
  *logStream << "The basic femCharge checks failed." << '\n'
             << "Please make sure charge.call is compatible with the simulation files." << '\n'
             << "Exit Failure" << '\n';
  return false;
}

void femCharge::InitialMatrices() {}
void femCharge::BuildMatrices() {}
void femCharge::RebuildAfterRemesh() {}

bool femCharge::GeneralBoundaryChecks(const std::map<int, std::string>& /*boundaryCheckMap*/) {
  const auto& hook = femChargeSeamHooks().generalBoundaryChecks;
  return hook ? hook() : true;
}

void femCharge::Advance(double stepSize) {
  currentTime += stepSize;
  if (const auto& hook = femChargeSeamHooks().advance) hook(stepSize);
}

void femCharge::UpdatePlasmaConductivity() {}
void femCharge::UpdateConductivity() {}
void femCharge::UpdateNodeConductivity() {}
void femCharge::CoupleSurfacePotentials() {}
void femCharge::ReportUpdate() {}
void femCharge::RecordDischargedNodes() {}

void InitDischargePaths(std::unordered_set<int>& /*dischargedNodes*/) {}

void DischargePathCheck(std::unordered_set<int>& dischargedNodes) {
  if (const auto& hook = femChargeSeamHooks().dischargePathCheck) hook(dischargedNodes);
}
