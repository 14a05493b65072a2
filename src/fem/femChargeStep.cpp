// The field solver's per-step dispatcher and conduction step on the global object.

#include <mpi.h>

#include <cstddef>
#include <vector>

#include "driver/Log.h"
#include "driver/ProcessLayout.h"
#include "driver/ReadNew.h"
#include "fem/BoundaryValues.h"
#include "fem/ConductionStep.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// SEAMS until the space-charge and ECSim steps land: they keep the clock as those steps would.
void StepSpaceChargeSeam(femCharge& fem, double dt) {
  fem.timeStep = dt;
  fem.currentTime += dt;
}
void StepECSimSeam(femCharge& fem, double dt) {
  fem.timeStep = dt;
  fem.currentTime += dt;
}

// SEAM until the per-element source tables of the volume sources land: the Analytic, RegFile and
// Coupled tables from the bodies (every body position but the material's).
struct DeckSourceTables {
  std::vector<double> analytic, regFileWeight, coupled;
  std::vector<int> regFileSource;
  bool regFileOn = false, coupledOn = false;
};

DeckSourceTables ElementSourceTablesSeam() {
  DeckSourceTables t;
  const std::size_t count = sim.elements.size();
  t.analytic.assign(count, 0.0);
  t.regFileWeight.assign(count, 0.0);
  t.coupled.assign(count, 0.0);
  t.regFileSource.assign(count, 0);
  for (std::size_t e = 0; e < count; ++e) {
    const auto& entry = sim.elements[e];
    if (entry.empty()) continue;
    const int volume = entry.back();
    if (volume < 0 || U(volume) >= sim.bodies.size()) continue;
    const auto& body = sim.bodies[U(volume)];
    for (std::size_t k = 0; k < body.size(); ++k) {
      const int s = body[k] - 1;
      if (k == 1 || s < 0 || U(s) >= sim.volumeSources.size()) continue;
      const DeckCondition& source = sim.volumeSources[U(s)];
      if (source.Is("Analytic")) t.analytic[e] += source.value;
      if (source.Is("RegFile")) {
        t.regFileSource[e] = s;
        t.regFileWeight[e] = 1.0;
        t.regFileOn = true;
      }
      if (source.Is("Coupled")) {
        t.coupled[e] = 1.0;
        t.coupledOn = true;
      }
    }
  }
  return t;
}

// SEAM until surface charging hands over Surf_I_Charge node potentials.
double SurfIChargePotentialSeam(int /*node*/) { return 0.0; }

const std::vector<int>& ThisProcessDirichletNodes() {
  static const std::vector<int> none;
  const auto p = static_cast<std::size_t>(ComputeIndex());
  return p < sim.dirichletNodes.size() ? sim.dirichletNodes[p] : none;
}

}  // namespace

void femCharge::Advance(double stepSize) {
  if (const auto& hook = femChargeSeamHooks().advance) {
    // Driver tests watch the step sizes of a run without a mesh.
    hook(stepSize);
    currentTime += stepSize;
    return;
  }
  if (sim.picOn) return;
  if (sim.ecsim) {
    StepECSimSeam(*this, stepSize);
  } else if (sim.conductiveScaling) {
    for (int s = 0; s < conductionSubStepCount; ++s) StepConduction(conductionSubStep);
    timeStep = stepSize;
    currentTime = currentTime - conductionSubStepCount * conductionSubStep + stepSize;
  } else if (sim.picNonlinear || sim.picBarometric || sim.femSolverSurface) {
    StepSpaceChargeSeam(*this, stepSize);
  } else {
    StepConduction(stepSize);
  }
}

void femCharge::StepConduction(double dt) {
  const int me = static_cast<int>(ComputeIndex());
  const std::vector<int>& dirichlet = ThisProcessDirichletNodes();
  ConductionContext ctx{sim, sim, me, dirichlet, *logStream};
  ctx.fieldsOff = sim.fieldsOff;
  ctx.fullWave = sim.fullWave;
  ctx.conductiveScaling = sim.conductiveScaling;
  ctx.externalFields = sim.fieldImportOn || sim.emWaveSource;
  if (sim.mappedBField) ctx.mappedBField = &sim.mappedBFieldValues;
  ctx.scheduledTimeStep = sim.currentStepSize;

  // The clock moves at the start of the step: the lookups below see the end-of-step time.
  const double t = currentTime + dt;
  const DeckSourceTables tables = ElementSourceTablesSeam();
  ctx.sources.analytic = &tables.analytic;
  if (tables.regFileOn) {
    ctx.sources.regFileSource = &tables.regFileSource;
    ctx.sources.regFileWeight = &tables.regFileWeight;
    ctx.sources.regFileValues.assign(sim.volumeSources.size(), 0.0);
    for (std::size_t s = 0; s < sim.volumeSources.size(); ++s) {
      if (sim.volumeSources[s].Is("RegFile") && s < sim.volumeSourceTables.size()) {
        ctx.sources.regFileValues[s] = InterpolateTimeTable(t, sim.volumeSourceTables[s]);
      }
    }
  }
  if (sim.transportActive && tables.coupledOn) {
    ctx.sources.coupledSource = &tables.coupled;
    ctx.sources.elementChargeDensity = &sim.elementChargeDensity;
  }

  // Dirichlet values: held potentials, BoundFile tables less the DC bias, or, with surface
  // charging boundaries, every node's boundary potential by type.
  std::vector<double> boundFile;
  if (sim.boundFileOn) {
    boundFile.assign(sim.boundaryConditions.size(), 0.0);
    for (std::size_t b = 0; b < sim.boundaryConditions.size(); ++b) {
      if (sim.boundaryConditions[b].Is("BoundFile") && b < sim.boundaryTables.size()) {
        boundFile[b] = InterpolateTimeTable(t, sim.boundaryTables[b]) - sim.dcBias;
      }
    }
  }
  const BoundaryValueInputs boundaryInputs{
      sim.boundaryConditions, sim.boundaryTables,         sim.dcBias,
      sim.femSolverSurface,   LookupSurfacePotentialSeam, SurfIChargePotentialSeam};
  const bool surfaceBoundaries = sim.surfChargePresent || sim.surfIChargePresent;
  ctx.dirichletValue = [&](std::size_t p, int i, double time) {
    if (surfaceBoundaries) {
      const int boundary = U(i) < sim.nodeBoundary.size() ? sim.nodeBoundary[U(i)] : -1;
      return NodeBoundaryPotential(boundaryInputs, boundary, i, time);
    }
    double v = p < sim.dirichletRegularValue.size() ? sim.dirichletRegularValue[p] : 0.0;
    if (sim.boundFileOn && p < sim.dirichletBoundFileWeight.size()) {
      const int b = sim.dirichletBoundFileBoundary[p];
      if (b >= 0 && U(b) < boundFile.size()) v += sim.dirichletBoundFileWeight[p] * boundFile[U(b)];
    }
    return v;
  };
  ctx.chargeTracking = [this] { WriteChargeTracking(); };
  RunConductionStep(*this, ctx, dt);
}

void femCharge::SolveLinearSystem(SparseMatrix& A, std::vector<double>& x,
                                  const std::vector<double>& b) {
  A.distributedRows = sim.BuildRowStructure(A);
  SolveResult r = sim.Polynomial < 2 ? sim.BiCGstabDistributed(A, x, b)
                                     : sim.BiCGstabLDistributed(A, x, b, sim.Polynomial);
  x = std::move(r.x);
}
