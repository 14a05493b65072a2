// The field solver's per-step dispatcher and conduction step on the global object.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "fem/BoundaryValues.h"
#include "fem/ConductionStep.h"
#include "fem/VolumeSourceValues.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

}  // namespace

void NoteZeroDiagonal(const std::vector<int>& zeroDiagonal, std::string_view matrix) {
  double first = zeroDiagonal.empty() ? std::numeric_limits<double>::infinity()
                                      : *std::min_element(zeroDiagonal.begin(), zeroDiagonal.end());
  sim.ReduceMin(first);
  if (!std::isfinite(first)) return;
  std::ostringstream message;
  message << "Zero diagonal in the " << matrix << " matrix of the step at node "
          << static_cast<long long>(first) << " (time " << sim.fem->currentTime
          << " s): no permittivity or conductivity around the node; the run stops";
  NoteRunFailure(message.str(), FailureScope::shared);
}

void NoteNonFiniteSolve(const SolveResult& result, std::string_view solve) {
  if (result.stop != SolveStop::NonFinite) return;
  std::ostringstream message;
  message << "The " << solve << " solve ended on a value that is not finite (time "
          << sim.fem->currentTime << " s); the run stops";
  NoteRunFailure(message.str(), FailureScope::shared);
}

const std::vector<int>& ThisProcessDirichletNodes() {
  static const std::vector<int> none;
  const auto p = static_cast<std::size_t>(ComputeIndex());
  return p < sim.dirichletNodes.size() ? sim.dirichletNodes[p] : none;
}

std::function<double(std::size_t, int, double)> GlobalDirichletValues(double t) {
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
  const bool surfaceBoundaries = sim.surfChargePresent || sim.surfIChargePresent;
  return [boundFile = std::move(boundFile), surfaceBoundaries](std::size_t p, int i, double time) {
    if (surfaceBoundaries) {
      const BoundaryValueInputs boundaryInputs{
          sim.boundaryConditions, sim.boundaryTables,         sim.dcBias,
          sim.femSolverSurface,   LookupSurfacePotentialSeam, SurfIChargePotentialOfNode};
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
}

void femCharge::Advance(double stepSize) {
  if (const auto& hook = femChargeSeamHooks().advance) {
    // Tests of the run's step loop watch the step sizes of a run without a mesh.
    hook(stepSize);
    currentTime += stepSize;
    return;
  }
  if (sim.picOn) return;
  if (sim.ecsim) {
    StepECSim(stepSize);
  } else if (sim.conductiveScaling) {
    for (int s = 0; s < conductionSubStepCount; ++s) StepConduction(conductionSubStep);
    timeStep = stepSize;
    currentTime = currentTime - conductionSubStepCount * conductionSubStep + stepSize;
  } else if (sim.picNonlinear || sim.picBarometric || sim.femSolverSurface) {
    StepSpaceCharge(stepSize);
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
  // The per-element tables are built when the elements are read; a mesh read without them (or
  // resized since) gets them here.
  if (sim.elementAnalyticSource.size() != sim.elements.size()) ElementSourceTypes();
  ctx.sources.analytic = &sim.elementAnalyticSource;
  if (sim.regFileOn) {
    ctx.sources.regFileSource = &sim.elementRegFileSource;
    ctx.sources.regFileWeight = &sim.elementRegFileWeight;
    ctx.sources.regFileValues.assign(sim.volumeSources.size(), 0.0);
    for (std::size_t s = 0; s < sim.volumeSources.size(); ++s) {
      if (sim.volumeSources[s].Is("RegFile") && s < sim.volumeSourceTables.size()) {
        ctx.sources.regFileValues[s] = InterpolateTimeTable(t, sim.volumeSourceTables[s]);
      }
    }
  }
  const bool coupledOn =
      std::ranges::any_of(sim.elementCoupledSource, [](double v) { return v > 0.0; });
  if (sim.transportActive && coupledOn) {
    ctx.sources.coupledSource = &sim.elementCoupledSource;
    ctx.sources.elementChargeDensity = &sim.elementChargeDensity;
  }
  // Node-set sources: the shares alone, or with file sources the weights times each table.
  if (!sim.nodeBasedSource.empty()) {
    ctx.sources.nodeBasedSource = &sim.nodeBasedSource;
    if (sim.nodeBasedFile && !sim.nodeBFileSource.empty()) {
      ctx.sources.nodeBFileSource = &sim.nodeBFileSource;
      ctx.sources.nodeBFileValues.assign(sim.volumeSources.size(), 0.0);
      for (std::size_t s = 0; s < sim.volumeSources.size(); ++s) {
        if (sim.volumeSources[s].Is("NodeBFile") && s < sim.volumeSourceTables.size()) {
          ctx.sources.nodeBFileValues[s] = InterpolateTimeTable(t, sim.volumeSourceTables[s]);
        }
      }
    }
  }

  // Particle and fluid charge is screened over the Debye length within an element.
  FillDebyeScreeningFactors(sim);
  if (debyeScreeningFactors.size() == sim.elements.size()) {
    ctx.sources.debyeScreening = &debyeScreeningFactors;
  }

  // Particle charge: the change of the node charge density the particle step deposited since the
  // step before, and the charge the particles left in special-boundary elements. The particle
  // step shifts both histories before it deposits, so each step adds only what changed.
  if (sim.picSource && sim.elementPicSource.size() == sim.elements.size() &&
      sim.nodeChargeDensity.size() == sim.nodes.size() &&
      sim.nodeChargeDensityPrevious.size() == sim.nodes.size()) {
    ctx.sources.picSource = &sim.elementPicSource;
    ctx.sources.nodeChargeDensity = &sim.nodeChargeDensity;
    ctx.sources.nodeChargeDensityPrevious = &sim.nodeChargeDensityPrevious;
  }
  if (sim.particlePicSource && sim.elementParticlePicSource.size() == sim.elements.size() &&
      sim.specialBoundaryCharge.size() == sim.elements.size() &&
      sim.specialBoundaryChargePrevious.size() == sim.elements.size()) {
    ctx.sources.particlePicSource = &sim.elementParticlePicSource;
    ctx.sources.specialBoundaryCharge = &sim.specialBoundaryCharge;
    ctx.sources.specialBoundaryChargePrevious = &sim.specialBoundaryChargePrevious;
  }

  // Fluid charge: the change of the component charge densities since the field solver last took
  // them in.
  if (sim.fluidSource) {
    ctx.sources.fluidSource = &sim.elementFluidSource;
    ctx.sources.speciesChargeDensity = &sim.speciesChargeDensity;
    ctx.sources.speciesChargeDensityPrevious = &sim.speciesChargeDensityPrevious;
  }

  ctx.dirichletValue = GlobalDirichletValues(t);
  ctx.chargeTracking = [this] { WriteChargeTracking(); };
  ctx.assembleSources = [this] { AssembleSources(); };
  ctx.fullWaveFields = [this](double step, bool changed) { StepVectorPotential(step, changed); };
  const ConductionStepReport report = RunConductionStep(*this, ctx, dt);
  // The step has taken in the fluid charge: later steps add only what the fluid changes after it.
  if (sim.fluidSource) sim.speciesChargeDensityPrevious = sim.speciesChargeDensity;
  // Likewise the particle charge: a conduction step before the particles deposit again (a
  // discharge iteration) must not add the particles' charge a second time.
  if (ctx.sources.nodeChargeDensity != nullptr) {
    sim.nodeChargeDensityPrevious = sim.nodeChargeDensity;
  }
  if (ctx.sources.specialBoundaryCharge != nullptr) {
    sim.specialBoundaryChargePrevious = sim.specialBoundaryCharge;
  }
  // Every process of the solve met the same verdicts; the zero diagonals are combined.
  if (report.assembled) NoteZeroDiagonal(report.zeroDiagonal, "potential");
  NoteNonFiniteSolve(report.potentialSolve, "potential");
  for (const SolveResult& gradient : report.gradientSolves) NoteNonFiniteSolve(gradient, "field");
}

void femCharge::SolveLinearSystem(SparseMatrix& A, std::vector<double>& x,
                                  const std::vector<double>& b) {
  A.distributedRows = sim.BuildRowStructure(A);
  SolveResult r = sim.Polynomial < 2 ? sim.BiCGstabDistributed(A, x, b)
                                     : sim.BiCGstabLDistributed(A, x, b, sim.Polynomial);
  x = std::move(r.x);
}
