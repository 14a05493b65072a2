#pragma once
// The field solver's set-up, checks and per-step operations as the driver reaches them. Until the
// field solver lands they do nothing: the checks pass, Advance moves the master clock by the step
// and the breakdown test finds no node. Tests replace the checks and the breakdown test through
// the hooks below to drive the driver's failure exits and discharge iterations.

#include <functional>
#include <unordered_set>

struct FemChargeSeamHooks {
  std::function<bool()> filesQualityChecks;     // result of femCharge::FilesQualityChecks
  std::function<bool()> generalBoundaryChecks;  // result of femCharge::GeneralBoundaryChecks
  std::function<void(std::unordered_set<int>&)> dischargePathCheck;  // adds broken-down nodes
  std::function<void(double)> advance;                               // sees every step size
};

// The hooks of this process; empty hooks leave the stand-in behaviour.
FemChargeSeamHooks& femChargeSeamHooks();

// Prepares the discharge paths for the discharged-node set.
void InitDischargePaths(std::unordered_set<int>& dischargedNodes);
// Stochastic breakdown test: adds the nodes that break down (the same on every compute process);
// never removes one.
void DischargePathCheck(std::unordered_set<int>& dischargedNodes);
