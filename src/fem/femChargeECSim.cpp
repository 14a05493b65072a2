// The implicit particle scheme's field step on the global object.

#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/Log.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/ECSimStep.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

// Gathers the global object's settings and arrays into one context, lets RunECSimStep advance the
// fields with it, then passes on the outcome of each solve. Optional inputs are set only when
// their model is on or their array is filled.
void femCharge::StepECSim(double dt) {
  const int me = static_cast<int>(ComputeIndex());
  ECSimContext ctx{sim, sim, me, ThisProcessDirichletNodes(), *logStream};
  ctx.precondition = sim.Precondition;
  ctx.diagnostic = sim.picSettings.ecsimDiagnostic;
  ctx.fullWave = sim.femSettings.fullWave;
  if (sim.femSettings.mappedBField) ctx.mappedBField = &sim.femSettings.mappedBFieldValues;
  if (!sim.picArrays.nodeChargeDensity.empty())
    ctx.nodeChargeDensity = &sim.picArrays.nodeChargeDensity;
  if (sim.fluidOn && !sim.fluidHandOver.speciesChargeDensity.empty()) {
    ctx.speciesChargeDensity = &sim.fluidHandOver.speciesChargeDensity;
  }
  ctx.nodeCurrent = {&sim.picArrays.nodeCurrentX, &sim.picArrays.nodeCurrentY,
                     &sim.picArrays.nodeCurrentZ};
  // The boundary values are those of the end of the step: from time 2.0 with dt 0.5 they are taken
  // at 2.5.
  ctx.dirichletValue = GlobalDirichletValues(currentTime + dt);
  // This takes the column scaling that AssemblePotentialMatrix fills, so that matrix has to be
  // assembled first.
  HoldSheathNodes(ctx, potentialColumnScale);
  const ECSimStepReport report = RunECSimStep(*this, ctx, dt);
  NoteFailedSolve(report.potentialSolve, "potential");
  for (const SolveResult& field : report.fieldSolves) NoteFailedSolve(field, "field");
}
