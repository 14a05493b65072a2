// The full-wave vector potential on the global object.

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/VectorPotential.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

namespace {

// The deck's vector boundaries with the node maps of the constraint tables.
struct GlobalVectorBoundaries {
  VectorBoundaryAxis x{sim.femSettings.vectorBoundaryX, sim.femSettings.vectorBoundaryTablesX,
                       sim.nodeConstraints.nodeVectorBoundaryX};
  VectorBoundaryAxis y{sim.femSettings.vectorBoundaryY, sim.femSettings.vectorBoundaryTablesY,
                       sim.nodeConstraints.nodeVectorBoundaryY};
  VectorBoundaryAxis z{sim.femSettings.vectorBoundaryZ, sim.femSettings.vectorBoundaryTablesZ,
                       sim.nodeConstraints.nodeVectorBoundaryZ};
  // The result points at this object's own members, so the object must outlive each use of it.
  VectorBoundaryAxes Axes() const { return {&x, &y, &z}; }
};

}  // namespace

void femCharge::StepVectorPotential(double dt, bool changed) {
  // A named local, because ctx.axes keeps pointers into it until RunVectorPotentialStep has
  // returned.
  const GlobalVectorBoundaries boundaries;
  VectorPotentialContext ctx{sim, sim, static_cast<int>(ComputeIndex()), *logStream};
  ctx.axes = boundaries.Axes();
  if (sim.femSettings.mappedBField) ctx.mappedBField = &sim.femSettings.mappedBFieldValues;
  ctx.externalFields = sim.femSettings.fieldImportOn || sim.femSettings.emWaveSource;
  const VectorPotentialReport report = RunVectorPotentialStep(*this, ctx, dt, changed);
  // NoteZeroDiagonal combines its nodes over the processes, so they must agree on whether the
  // matrix was assembled. It comes before the solve verdicts because NoteFailedSolve stays silent
  // once a failure is noted, which keeps the zero diagonal as the stated cause.
  if (report.assembled) NoteZeroDiagonal(report.zeroDiagonal, "vector-potential");
  for (const SolveResult& solve : report.solves) NoteFailedSolve(solve, "vector-potential");
}
