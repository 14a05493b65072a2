// The implicit particle scheme's field step on the global object.

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/ECSimStep.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

void femCharge::StepECSim(double dt) {
  const int me = static_cast<int>(ComputeIndex());
  ECSimContext ctx{sim, sim, me, ThisProcessDirichletNodes(), *logStream};
  ctx.precondition = sim.Precondition;
  ctx.diagnostic = sim.ecsimDiagnostic;
  ctx.fullWave = sim.fullWave;
  if (sim.mappedBField) ctx.mappedBField = &sim.mappedBFieldValues;
  if (!sim.nodeChargeDensity.empty()) ctx.nodeChargeDensity = &sim.nodeChargeDensity;
  if (sim.fluidOn && !sim.speciesChargeDensity.empty()) {
    ctx.speciesChargeDensity = &sim.speciesChargeDensity;
  }
  ctx.nodeCurrent = {&sim.nodeCurrentX, &sim.nodeCurrentY, &sim.nodeCurrentZ};
  ctx.dirichletValue = GlobalDirichletValues(currentTime + dt);
  const ECSimStepReport report = RunECSimStep(*this, ctx, dt);
  NoteNonFiniteSolve(report.potentialSolve, "potential");
  for (const SolveResult& field : report.fieldSolves) NoteNonFiniteSolve(field, "field");
}
