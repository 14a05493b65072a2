#include "fem/femChargeSetup.h"

#include "fem/femCharge.h"

FemChargeSeamHooks& femChargeSeamHooks() {
  static FemChargeSeamHooks hooks;
  return hooks;
}

void femCharge::InitOutputFiles() {}

bool femCharge::FilesQualityChecks() {
  const auto& hook = femChargeSeamHooks().filesQualityChecks;
  return hook ? hook() : true;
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
