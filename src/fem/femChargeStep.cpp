// The field solver's per-step dispatcher and conduction step on the global object.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/FemSettings.h"
#include "core/FemStepSettings.h"
#include "core/FluidHandOver.h"
#include "core/Log.h"
#include "core/NodeConstraints.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/SetupSwitches.h"
#include "core/VolumeSources.h"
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

void NoteFailedSolve(const SolveResult& result, std::string_view solve) {
  // The first failed solve of a step names the failure; the run stops at the step's end.
  if (result.stop == SolveStop::Converged || RunFailureNoted()) return;
  const double t = sim.fem->currentTime;
  if (result.stop == SolveStop::NonFinite || !std::isfinite(result.error)) {
    std::ostringstream message;
    message << "The " << solve << " solve ended on a value that is not finite (time " << t
            << " s); the run stops";
    NoteRunFailure(message.str(), FailureScope::shared);
    return;
  }
  // Relative to the right-hand side, an error at rounding level is met whatever the tolerance
  // asked; one far above both the tolerance and that level leaves values that solve nothing.
  constexpr double roundingLevel = 1e-10;
  constexpr double farAbove = 1e3;
  constexpr double unusable = 1e-6;
  const double tolerance = sim.Tolerance;
  if (!(result.error > std::max(tolerance, roundingLevel))) return;
  const bool far = result.error > std::max(farAbove * tolerance, unusable);
  static bool shortfallSaid = false;
  if (!far && shortfallSaid) return;
  std::ostringstream message;
  message << std::setprecision(3);
  if (!far) message << "Warning: ";
  message << "The " << solve << " solve (" << (sim.Polynomial < 2 ? "BiCGstab" : "BiCGstab(l)")
          << ") of the step to time " << t << " s stopped "
          << (result.stop == SolveStop::Breakdown ? "by a breakdown" : "at the iteration limit")
          << " after " << result.iterations << " iterations with the error " << result.error
          << " (relative residual), " << (far ? "far from" : "short of") << " its tolerance "
          << tolerance;
  if (far) {
    message << ": its values are no solution and the run stops. Raise MaxIter in charge.call, "
               "or look for what makes the system hard to solve (a material or a boundary value "
               "far from the others)";
    NoteRunFailure(message.str(), FailureScope::shared);
    return;
  }
  shortfallSaid = true;
  message << "; the run goes on (said once)";
  WriteWarning(*logStream, message.str());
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
  if (sim.nodeConstraints.boundFileOn) {
    boundFile.assign(sim.femSettings.boundaryConditions.size(), 0.0);
    for (std::size_t b = 0; b < sim.femSettings.boundaryConditions.size(); ++b) {
      if (sim.femSettings.boundaryConditions[b].Is("BoundFile") &&
          b < sim.femSettings.boundaryTables.size()) {
        boundFile[b] =
            InterpolateTimeTable(t, sim.femSettings.boundaryTables[b]) - sim.picSettings.dcBias;
      }
    }
  }
  const bool surfaceBoundaries = sim.femSettings.surfChargePresent || sim.surfIChargePresent;
  return [boundFile = std::move(boundFile), surfaceBoundaries](std::size_t p, int i, double time) {
    if (surfaceBoundaries) {
      const BoundaryValueInputs boundaryInputs{sim.femSettings.boundaryConditions,
                                               sim.femSettings.boundaryTables,
                                               sim.picSettings.dcBias,
                                               sim.femSolverSurface,
                                               LookupSurfacePotentialSeam,
                                               SurfIChargePotentialOfNode};
      const int boundary = U(i) < sim.nodeConstraints.nodeBoundary.size()
                               ? sim.nodeConstraints.nodeBoundary[U(i)]
                               : -1;
      return NodeBoundaryPotential(boundaryInputs, boundary, i, time);
    }
    double v = p < sim.nodeConstraints.dirichletRegularValue.size()
                   ? sim.nodeConstraints.dirichletRegularValue[p]
                   : 0.0;
    if (sim.nodeConstraints.boundFileOn &&
        p < sim.nodeConstraints.dirichletBoundFileWeight.size()) {
      const int b = sim.nodeConstraints.dirichletBoundFileBoundary[p];
      if (b >= 0 && U(b) < boundFile.size())
        v += sim.nodeConstraints.dirichletBoundFileWeight[p] * boundFile[U(b)];
    }
    return v;
  };
}

void CollectSheathDirichletNodes() {
  std::vector<int>& held = sim.femStepSettings.sheathDirichletNodes;
  held.clear();
  for (const int i : ThisProcessDirichletNodes()) {
    if (sim.picArrays.sheathNodes.contains(i)) held.push_back(i);
  }
}

void HoldSheathPotentials(std::vector<double>& rhs, const std::vector<double>& columnScale) {
  const std::vector<double>& potential = sim.picArrays.sheathNodePotential;
  for (const int i : sim.femStepSettings.sheathDirichletNodes) {
    if (U(i) < rhs.size() && U(i) < potential.size() && U(i) < columnScale.size())
      rhs[U(i)] = potential[U(i)] * columnScale[U(i)];
  }
}

bool SheathModelOn() { return sim.setupSwitches.picSheathModel; }

void femCharge::Advance(double stepSize) {
  if (const auto& hook = femChargeSeamHooks().advance) {
    // Tests of the run's step loop watch the step sizes of a run without a mesh.
    hook(stepSize);
    currentTime += stepSize;
    return;
  }
  if (sim.picOn) return;
  if (sim.setupSwitches.ecsim) {
    StepECSim(stepSize);
  } else if (sim.femSettings.conductiveScaling) {
    for (int s = 0; s < conductionSubStepCount; ++s) StepConduction(conductionSubStep);
    timeStep = stepSize;
    currentTime = currentTime - conductionSubStepCount * conductionSubStep + stepSize;
  } else if (sim.femSettings.picNonlinear || sim.femSettings.picBarometric ||
             sim.femSolverSurface) {
    StepSpaceCharge(stepSize);
  } else {
    StepConduction(stepSize);
  }
}

void femCharge::StepConduction(double dt) {
  const int me = static_cast<int>(ComputeIndex());
  const std::vector<int>& dirichlet = ThisProcessDirichletNodes();
  ConductionContext ctx{sim, sim, me, dirichlet, *logStream};
  ctx.fieldsOff = sim.femSettings.fieldsOff;
  ctx.fullWave = sim.femSettings.fullWave;
  ctx.conductiveScaling = sim.femSettings.conductiveScaling;
  ctx.externalFields = sim.femSettings.fieldImportOn || sim.femSettings.emWaveSource;
  if (sim.femSettings.mappedBField) ctx.mappedBField = &sim.femSettings.mappedBFieldValues;
  ctx.scheduledTimeStep = sim.currentStepSize;
  ctx.bodies = &sim.femSettings.bodies;

  // The clock moves at the start of the step: the lookups below see the end-of-step time.
  const double t = currentTime + dt;
  // The per-element tables are built when the elements are read; a mesh read without them (or
  // resized since) gets them here.
  if (sim.volumeSources.elementAnalyticSource.size() != sim.elements.size()) ElementSourceTypes();
  ctx.sources.analytic = &sim.volumeSources.elementAnalyticSource;
  if (sim.volumeSources.regFileOn) {
    ctx.sources.regFileSource = &sim.volumeSources.elementRegFileSource;
    ctx.sources.regFileWeight = &sim.volumeSources.elementRegFileWeight;
    ctx.sources.regFileValues.assign(sim.femSettings.volumeSources.size(), 0.0);
    for (std::size_t s = 0; s < sim.femSettings.volumeSources.size(); ++s) {
      if (sim.femSettings.volumeSources[s].Is("RegFile") &&
          s < sim.femSettings.volumeSourceTables.size()) {
        ctx.sources.regFileValues[s] =
            InterpolateTimeTable(t, sim.femSettings.volumeSourceTables[s]);
      }
    }
  }
  const bool coupledOn =
      std::ranges::any_of(sim.volumeSources.elementCoupledSource, [](double v) { return v > 0.0; });
  if (sim.transportActive && coupledOn) {
    ctx.sources.coupledSource = &sim.volumeSources.elementCoupledSource;
    ctx.sources.elementChargeDensity = &sim.elementChargeDensity;
  }
  // Node-set sources: the shares alone, or with file sources the weights times each table.
  if (!sim.volumeSources.nodeBasedSource.empty()) {
    ctx.sources.nodeBasedSource = &sim.volumeSources.nodeBasedSource;
    if (sim.femSettings.nodeBasedFile && !sim.volumeSources.nodeBFileSource.empty()) {
      ctx.sources.nodeBFileSource = &sim.volumeSources.nodeBFileSource;
      ctx.sources.nodeBFileValues.assign(sim.femSettings.volumeSources.size(), 0.0);
      for (std::size_t s = 0; s < sim.femSettings.volumeSources.size(); ++s) {
        if (sim.femSettings.volumeSources[s].Is("NodeBFile") &&
            s < sim.femSettings.volumeSourceTables.size()) {
          ctx.sources.nodeBFileValues[s] =
              InterpolateTimeTable(t, sim.femSettings.volumeSourceTables[s]);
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
  if (sim.femSettings.picSource &&
      sim.volumeSources.elementPicSource.size() == sim.elements.size() &&
      sim.picArrays.nodeChargeDensity.size() == sim.nodes.size() &&
      sim.picArrays.nodeChargeDensityPrevious.size() == sim.nodes.size()) {
    ctx.sources.picSource = &sim.volumeSources.elementPicSource;
    ctx.sources.nodeChargeDensity = &sim.picArrays.nodeChargeDensity;
    ctx.sources.nodeChargeDensityPrevious = &sim.picArrays.nodeChargeDensityPrevious;
  }
  if (sim.femSettings.particlePicSource &&
      sim.volumeSources.elementParticlePicSource.size() == sim.elements.size() &&
      sim.picArrays.specialBoundaryCharge.size() == sim.elements.size() &&
      sim.picArrays.specialBoundaryChargePrevious.size() == sim.elements.size()) {
    ctx.sources.particlePicSource = &sim.volumeSources.elementParticlePicSource;
    ctx.sources.specialBoundaryCharge = &sim.picArrays.specialBoundaryCharge;
    ctx.sources.specialBoundaryChargePrevious = &sim.picArrays.specialBoundaryChargePrevious;
  }

  // Fluid charge: the change of the component charge densities since the field solver last took
  // them in.
  if (sim.femSettings.fluidSource) {
    ctx.sources.fluidSource = &sim.volumeSources.elementFluidSource;
    ctx.sources.speciesChargeDensity = &sim.fluidHandOver.speciesChargeDensity;
    ctx.sources.speciesChargeDensityPrevious = &sim.fluidHandOver.speciesChargeDensityPrevious;
  }

  ctx.dirichletValue = GlobalDirichletValues(t);
  HoldSheathNodes(ctx, potentialColumnScale);
  ctx.chargeTracking = [this] { WriteChargeTracking(); };
  ctx.assembleSources = [this] { AssembleSources(); };
  ctx.fullWaveFields = [this](double step, bool changed) { StepVectorPotential(step, changed); };
  const ConductionStepReport report = RunConductionStep(*this, ctx, dt);
  // The step has taken in the fluid charge: later steps add only what the fluid changes after it.
  if (sim.femSettings.fluidSource)
    sim.fluidHandOver.speciesChargeDensityPrevious = sim.fluidHandOver.speciesChargeDensity;
  // Likewise the particle charge: a conduction step before the particles deposit again (a
  // discharge iteration) must not add the particles' charge a second time.
  if (ctx.sources.nodeChargeDensity != nullptr) {
    sim.picArrays.nodeChargeDensityPrevious = sim.picArrays.nodeChargeDensity;
  }
  if (ctx.sources.specialBoundaryCharge != nullptr) {
    sim.picArrays.specialBoundaryChargePrevious = sim.picArrays.specialBoundaryCharge;
  }
  // Every process of the solve met the same verdicts; the zero diagonals are combined.
  if (report.assembled) NoteZeroDiagonal(report.zeroDiagonal, "potential");
  NoteFailedSolve(report.potentialSolve, "potential");
  for (const SolveResult& gradient : report.gradientSolves) NoteFailedSolve(gradient, "field");
}

void femCharge::SolveLinearSystem(SparseMatrix& A, std::vector<double>& x,
                                  const std::vector<double>& b) {
  A.distributedRows = sim.BuildRowStructure(A);
  SolveResult r = sim.Polynomial < 2 ? sim.BiCGstabDistributed(A, x, b)
                                     : sim.BiCGstabLDistributed(A, x, b, sim.Polynomial);
  x = std::move(r.x);
}
