// The full-wave vector potential on the global object.

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/VectorPotential.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

namespace {

// The deck's vector boundaries with the node maps of the constraint tables.
struct GlobalVectorBoundaries {
  VectorBoundaryAxis x{sim.vectorBoundaryX, sim.vectorBoundaryTablesX, sim.nodeVectorBoundaryX};
  VectorBoundaryAxis y{sim.vectorBoundaryY, sim.vectorBoundaryTablesY, sim.nodeVectorBoundaryY};
  VectorBoundaryAxis z{sim.vectorBoundaryZ, sim.vectorBoundaryTablesZ, sim.nodeVectorBoundaryZ};
  VectorBoundaryAxes Axes() const { return {&x, &y, &z}; }
};

}  // namespace

void femCharge::StepVectorPotential(double dt, bool changed) {
  const GlobalVectorBoundaries boundaries;
  VectorPotentialContext ctx{sim, sim, static_cast<int>(ComputeIndex()), *logStream};
  ctx.axes = boundaries.Axes();
  if (sim.mappedBField) ctx.mappedBField = &sim.mappedBFieldValues;
  ctx.externalFields = sim.fieldImportOn || sim.emWaveSource;
  const VectorPotentialReport report = RunVectorPotentialStep(*this, ctx, dt, changed);
  if (report.assembled) NoteZeroDiagonal(report.zeroDiagonal, "vector-potential");
  for (const SolveResult& solve : report.solves) NoteNonFiniteSolve(solve, "vector-potential");
}
