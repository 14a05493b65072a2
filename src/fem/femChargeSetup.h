#pragma once
// The field solver's set-up, checks and per-step operations as the run's set-up and step loop
// reach them. Tests replace the file and boundary checks, the breakdown test and the step through
// the hooks below to drive the run's failure exits and discharge iterations without a mesh.

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/SolveResult.h"

struct FemChargeSeamHooks {
  std::function<bool()> filesQualityChecks;     // result of femCharge::FilesQualityChecks
  std::function<bool()> generalBoundaryChecks;  // result of femCharge::GeneralBoundaryChecks
  std::function<void(std::unordered_set<int>&)> dischargePathCheck;  // adds broken-down nodes
  std::function<void(double)> advance;                               // sees every step size
};

// The hooks of this process; empty hooks leave the solver's own checks and step.
FemChargeSeamHooks& femChargeSeamHooks();

// Prepares the discharge paths for the discharged-node set.
void InitDischargePaths(std::unordered_set<int>& dischargedNodes);
// Stochastic breakdown test: adds the nodes that break down (the same on every compute process);
// never removes one.
void DischargePathCheck(std::unordered_set<int>& dischargedNodes);

// Failures of a field step on the global object, which end the run at the end of the step:
// a zero diagonal in a matrix the step assembled (the lists of all processes combined: collective
// over problemComm), and a solve that ended on a value that is not finite or stopped far from its
// tolerance (every process of the solve holds the same result). A solve that stopped a little
// short of its tolerance is said once on the console, and the run goes on.
void NoteZeroDiagonal(const std::vector<int>& zeroDiagonal, std::string_view matrix);
void NoteFailedSolve(const SolveResult& result, std::string_view solve);

// This compute process's Dirichlet-node list (empty off the compute processes).
const std::vector<int>& ThisProcessDirichletNodes();
// The potential of entry p (node i) of that list at a time, with the BoundFile tables taken at t:
// the held value plus the tables less the DC bias, or with surface-charging boundaries each node's
// boundary potential by type.
std::function<double(std::size_t, int, double)> GlobalDirichletValues(double t);

// The particle sheath model holds the Dirichlet nodes on its surfaces at the potential its sheaths
// computed. The held list (this process's Dirichlet nodes on sheath surfaces) follows the
// Dirichlet list, so it is collected whenever the potential matrix is built anew; every step then
// gives those rows the sheaths' potentials, times the column scale as every held value.
void CollectSheathDirichletNodes();
void HoldSheathPotentials(std::vector<double>& rhs, const std::vector<double>& columnScale);
bool SheathModelOn();
// Hands both to a field step's context (the conduction or the implicit-plasma step) while the
// sheath model is on; columnScale is the potential matrix's, read when the step applies it.
template <class StepContext>
void HoldSheathNodes(StepContext& ctx, const std::vector<double>& columnScale) {
  if (!SheathModelOn()) return;
  ctx.matrixRebuilt = CollectSheathDirichletNodes;
  ctx.overrideDirichlet = [&columnScale](std::vector<double>& rhs) {
    HoldSheathPotentials(rhs, columnScale);
  };
}
