// The fluid cycle: the stage scheduler, Courant-limited sub-steps on the fluid clock, the coupling
// steps after them, the result cadence, the averaging windows and the Debye-screening term.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "core/AdaptiveLayers.h"
#include "core/FemSettings.h"
#include "core/FluidHandOver.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/OutputDeckSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "fem/OwnedWalk.h"
#include "fem/femCharge.h"
#include "fluid/FluidDebye.h"
#include "fluid/FluidStepKernels.h"
#include "fluid/femFluid.h"
#include "output/H5Datasets.h"
#include "plasma/CollisionRateTables.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

int Me() { return static_cast<int>(ComputeIndex()); }

bool IsRootProcess() { return worldRank == rootRank; }

bool OnComputeProcess() { return computeComm != MPI_COMM_NULL; }

const std::vector<int>& OwnedNodes() { return OwnedNodesOf(sim, Me()); }

// A number as a stream in its default state writes it, whatever state the log stream is left in.
std::string Plain(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The first interval of the run's schedule, which coupled cycles follow; nothing without one.
int FirstIntervalSteps() {
  return sim.scheduleSettings.intervalSteps.empty() ? 0
                                                    : sim.scheduleSettings.intervalSteps.front();
}
double FirstIntervalSize() {
  return sim.scheduleSettings.intervalSizes.empty() ? 0.0
                                                    : sim.scheduleSettings.intervalSizes.front();
}

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

// The most sub-steps one cycle takes.
constexpr int subStepLimit = 1000;

}  // namespace

void femFluid::RunCycle() {
  if (OnComputeProcess()) Cycle();
  // The step loop decides on these three: every process takes the root's.
  double state[3] = {fluidTime, done ? 1.0 : 0.0, sim.fluidDone ? 1.0 : 0.0};
  MPI_Bcast(state, 3, MPI_DOUBLE, rootRank, MPI_COMM_WORLD);
  fluidTime = state[0];
  done = state[1] != 0.0;
  sim.fluidDone = state[2] != 0.0;
}

void femFluid::RunToEnd() {
  // A failure noted anywhere (a result file that could not be written) stops the cycles too: the
  // records after it would only be cut back again.
  while (!done && !RunFailedAnywhere()) RunCycle();
}

void femFluid::Cycle() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  // 1.
  AdvanceStage();
  if (done) return;

  // 2. An accelerated cycle starts from the histories of the state it leaves, oldest first.
  if (acceleratedMode && acceleratedStart) {
    for (int i = 0; i < componentCount; ++i) ShiftHistories(i);
  }

  // 3. A failed solve, or a cycle the fluid could not follow, ends the fluid: the run stops after
  // the field step.
  const double covered = SubSteps();
  if (!solveFailed) CheckCycleFollowed(covered);
  if (solveFailed) {
    done = true;
    return;
  }

  // 4. to 6. The components interact: plasma inputs, reactors.
  if (r.picOn && r.chemkinOn) UpdatePlasmaInputs();
  if (componentCount > 1) {
    log << '\n'
        << logFrame << '\n'
        << "Updating Component Interactions" << '\n'
        << logFrame << '\n';
  }
  if (r.chemkinOn) {
    // The sources of the next cycle are this cycle's reactors' alone.
    const auto nodes = static_cast<std::size_t>(nodeCount);
    reactorMassSource.assign(U(componentCount), NodeVector(nodes, 0.0));
    reactorHeatSource.assign(U(componentCount), NodeVector(nodes, 0.0));
    if (r.fluidSettings.coarseGrainedChemkin) {
      UpdateAveragedReactor();
      reactor.verbose = false;
      for (const int node : OwnedNodes()) {
        if (surfaceReactorNodes.contains(node)) UpdateReactor(node);
      }
    } else {
      for (const int node : OwnedNodes()) UpdateReactor(node);
    }
  }
  // 7. The reactors wrote the sources (and the deposition) of their own nodes.
  if ((r.chemkinOn && depositionOn) ||
      (r.fluidSettings.importRates && r.rates && !r.rates->depositionRates.empty())) {
    for (auto& v : r.fluidHandOver.depositionValues) r.SyncNodeVector(v, 0);
  }
  for (int i = 0; i < componentCount; ++i) {
    r.SyncNodeVector(heatSource[U(i)], 0);
    r.SyncNodeVector(massSource[U(i)], 0);
  }
  if (r.chemkinOn) {
    for (int i = 0; i < componentCount; ++i) {
      r.SyncNodeVector(reactorHeatSource[U(i)], 0);
      r.SyncNodeVector(reactorMassSource[U(i)], 0);
    }
  }

  // 8.
  log << "Begin Temperature Mixing..." << '\n';
  if (componentCount > 1) {
    for (const int node : OwnedNodes()) MixTemperatures(node, cycleTime);
    ReportUnmixedNodes();
    for (int i = 0; i < componentCount; ++i) {
      r.SyncNodeVector(temperature[U(i)], 0);
      for (auto& axis : velocity[U(i)]) r.SyncNodeVector(axis, 0);
    }
  }

  // 9., 10.
  if ((r.fluidSettings.fluidCycles && !r.fluidSettings.strictCycles) ||
      r.fluidSettings.coupledFluidCycles)
    WriteCycleAverages();
  ReportUpdate();

  // 11. The output remainder is taken before this cycle is counted.
  WriteResultRecords();

  // 12.
  if (!r.fluidSettings.coupledFluidCycles) {
    ++stageCycle;
  } else if (acceleratedMode) {
    ++stageCycle;
    followUpCycle = true;
    SaveState();
    Cycle();
    followUpCycle = false;
  } else {
    ++periodCycle;
  }

  // 13.
  if (!r.fluidSettings.fluidStatic && r.femSettings.debyeRadiusFactor > 0.0 &&
      (r.femSettings.fluidSource || r.femSettings.picSource)) {
    UpdateDebyeTerm();
  }
}

double femFluid::SubSteps() {
  ReadNew& r = sim;
  std::ostream& log = *logStream;
  double sum = 0.0;
  int n = 0;
  while (sum < cycleTime && n < subStepLimit) {
    ++n;
    CourantTimestep();
    double h = std::min(0.5 * courantDt, cycleTime - sum);
    // A long accelerated cycle: nodes too fast for 100 sub-steps are slowed down to that pace.
    if (acceleratedMode && cycleTime / h > 100.0 && r.fluidSettings.fluidStabilizedModerate) {
      log << "Moderating Adaptive Region..." << '\n';
      const double w = 100.0 / (2.0 * cycleTime);
      for (auto& v : velocity) {
        for (std::size_t k = 0; k < v[0].size(); ++k) {
          const double speed = std::sqrt(v[0][k] * v[0][k] + v[1][k] * v[1][k] + v[2][k] * v[2][k]);
          const double limit = w * At(r.nodeSpacing, k);
          if (speed > limit) {
            for (auto& axis : v) axis[k] *= limit / speed;
          }
        }
      }
      CourantTimestep();
      h = 0.5 * courantDt;
    }
    sum += h;
    std::string progress;
    if (acceleratedMode) {
      progress = "Accelerated Stepping: ";
    } else if (n > 1) {
      progress = "Dynamic Stepping: ";
    }
    if (!progress.empty()) {
      progress += std::to_string(n) + " " + Plain(sum) + "/" + Plain(cycleTime);
      *consoleStream << progress << '\n';
      log << progress << '\n';
    }
    fluidTime += h;
    UpdateSources(h);
    UpdateNormalProjections();
    if (!r.fluidSettings.fluidStatic) {
      for (int i = 0; i < componentCount; ++i) {
        if (acceleratedMode) {
          StepComponent(i, h);
        } else {
          StepComponentNonlinear(i, h);
        }
        if (solveFailed) return sum;
      }
    }
  }
  return sum;
}

void femFluid::CheckCycleFollowed(double covered) {
  ReadNew& r = sim;
  // The first component (1-based) holding a value that is not finite on this process's nodes.
  double bad = std::numeric_limits<double>::infinity();
  for (int i = 0; i < componentCount && !std::isfinite(bad); ++i) {
    const auto c = U(i);
    for (const int node : OwnedNodes()) {
      const auto n = U(node);
      bool finite = std::isfinite(At(massDensity[c], n)) && std::isfinite(At(temperature[c], n));
      for (const auto& axis : velocity[c]) finite = finite && std::isfinite(At(axis, n));
      if (!finite) {
        bad = static_cast<double>(i + 1);
        break;
      }
    }
  }
  r.ReduceMin(bad);
  // The sub-steps see every node, so every process covered the same time; the root's word holds.
  double shortfall = covered < cycleTime ? 1.0 : 0.0;
  r.ReduceMax(shortfall);
  std::ostringstream message;
  if (std::isfinite(bad)) {
    message << "Fluid: component " << static_cast<int>(bad)
            << " holds values that are not finite (fluid time " << fluidTime
            << " s); the run stops";
  } else if (shortfall > 0.0) {
    // A shortened cycle still counts towards its stage: the fluid clock would fall behind its
    // schedule for good, and the run would end with the fluid short of the time it was given.
    message << "Fluid: a cycle of " << cycleTime << " s reached only " << covered << " s in "
            << subStepLimit << " sub-steps (Courant Limited Timestep " << courantDt
            << " s, fluid time " << fluidTime
            << " s): the fluid cannot follow its schedule; the run stops";
  } else {
    return;
  }
  NoteRunFailure(message.str(), FailureScope::shared);
  solveFailed = true;
}

void femFluid::AdvanceStage() {
  ReadNew& r = sim;
  if (done) return;
  const auto stages = r.scheduleSettings.fluidIntervals.size();
  // 1. A schedule without stages is finished at once.
  const bool stageDone =
      U(stageIndex) >= stages || stageCycle >= r.scheduleSettings.fluidIntervals[U(stageIndex)];
  if (stageDone) {
    if (U(stageIndex) < stages) {
      stageCycle = 0;
      ++stageIndex;
      stageStep = 0;
    }
    if (U(stageIndex) >= stages) {
      done = true;
      if (r.chemkinOn) FinishReactor();
      if (r.fluidSettings.coupledFluidCycles) r.fluidDone = true;
      return;
    }
  }
  // 2.
  if (!r.fluidSettings.coupledFluidCycles) {
    cycleTime = r.scheduleSettings.fluidStepSizes[U(stageIndex)];
    return;
  }
  // 3. An accelerated cycle lasts one cycle.
  if (acceleratedMode) {
    acceleratedMode = false;
    stageStep = 0;
  }
  // 4. At the end of a coupling period: accelerate when the densities settled (or after the
  // largest number of periods), else start a new averaging window.
  if (periodCycle == FirstIntervalSteps()) {
    ++periodCount;
    periodCycle = 0;
    if (periodCount == r.fluidSettings.fluidMaxIterations) {
      acceleratedMode = true;
    } else if (CheckDensityStability()) {
      acceleratedMode = true;
    } else {
      SaveState();
    }
  }
  // 5.
  if (acceleratedMode) {
    acceleratedStart = true;
    periodCount = 0;
    stageStep = 0;
    cycleTime = r.scheduleSettings.fluidStepSizes[U(stageIndex)];
  } else {
    cycleTime = FirstIntervalSize();
  }
}

void femFluid::CourantTimestep() {
  ReadNew& r = sim;
  const auto nodes = r.nodes.size();
  courantLimits.resize(nodes, 0.0);
  double a = courantStart;
  const double b = r.fluidSettings.fluidModeratedDt;
  // A pressure-driven flow carries sound: a sub-step must not let a sound wave cross a node's
  // spacing, or the pressure that the velocity takes from the new density drives a wave that
  // grows at every sub-step. The speed that counts is then the flow's plus the sound's. A static
  // fluid carries no wave.
  const bool sound = r.fluidSettings.fluidPressureGradient && !r.fluidSettings.fluidStatic;
  for (std::size_t c = 0; c < velocity.size(); ++c) {
    auto& v = velocity[c];
    const double mass =
        c < r.fluidSettings.fluidParticleMass.size() ? r.fluidSettings.fluidParticleMass[c] : 0.0;
    for (std::size_t k = 0; k < nodes && k < v[0].size(); ++k) {
      if (acceleratedMode && r.adaptiveLayers.adaptNewNodes.contains(static_cast<int>(k))) continue;
      const double speed = std::sqrt(v[0][k] * v[0][k] + v[1][k] * v[1][k] + v[2][k] * v[2][k]);
      const double spacing = At(r.nodeSpacing, k);
      const double flow = spacing / (speed + 1e-12);
      double t = flow;
      if (sound) {
        const double T = c < temperature.size() ? At(temperature[c], k) : 0.0;
        t = spacing / (speed + SoundSpeed(T, mass) + 1e-12);
      }
      courantLimits[k] = t;
      // The moderated step is the shortest the fluid takes: faster nodes are slowed to it.
      if (b > flow) {
        for (auto& axis : v) axis[k] *= flow / b;
      }
      a = std::min(a, t);
    }
  }
  if (b > a && b > 0.0) a = b;
  courantDt = a;
  const std::string line = "Courant Limited Timestep: " + Plain(a);
  *logStream << line << '\n';
  *consoleStream << line << '\n';
}

bool femFluid::CheckDensityStability() {
  ReadNew& r = sim;
  double largest = 0.0;
  bool undefined = false;
  for (int i = 0; i < componentCount; ++i) {
    const auto c = U(i);
    double S = 0.0;
    double D = 0.0;
    for (const int k : OwnedNodes()) {
      const auto& around = r.nodeElements[U(k)];
      double w = 0.0;
      for (const auto& [element, vertex] : around) w += r.elementVolumes[U(element)];
      if (!around.empty()) w /= static_cast<double>(around.size());
      const double change = densitySum[c][U(k)] - densitySumPrevious[c][U(k)];
      S += w * densitySum[c][U(k)];
      D += w * change * change;
    }
    r.ReduceSum(S);
    r.ReduceSum(D);
    const double measure = std::sqrt(D) / S;
    // An empty window (S = 0) has no measure: the period is not stable.
    if (std::isnan(measure)) undefined = true;
    largest = std::max(largest, measure);
  }
  if (undefined) largest = std::numeric_limits<double>::quiet_NaN();
  std::ostream& log = *logStream;
  log << logFrame << '\n'
      << "Updating Fluid Solver for "
      << "Semi-Equilibrium: Step " << periodCount << '\n'
      << "Density Distribution Stability " << Plain(largest) << '\n'
      << logFrame << '\n'
      << '\n';
  return largest < r.fluidHandOver.densityStabilityThreshold;
}

void femFluid::SaveState() {
  lastSaveTime = fluidTime;
  previousAverageCount = averageCount;
  averageCount = 0.0;
  averagesReset = true;
  velocitySumPrevious = velocitySum;
  densitySumPrevious = densitySum;
  temperatureSumPrevious = temperatureSum;
  electronDensitySumPrevious = electronDensitySum;
  electronTemperatureSumPrevious = electronTemperatureSum;

  const auto nodes = static_cast<std::size_t>(nodeCount);
  const auto components = static_cast<std::size_t>(componentCount);
  const NodeVector zeros(nodes, 0.0);
  velocitySum.assign(components, {zeros, zeros, zeros});
  for (ComponentVectors* v : {&densitySum, &temperatureSum, &massSourceSum, &heatSourceSum}) {
    v->assign(components, zeros);
  }
  potentialSum = zeros;
  eFieldSum = {zeros, zeros, zeros};
  bFieldSum = {zeros, zeros, zeros};
  electronDensitySum = zeros;
  electronTemperatureSum = zeros;
  sourceTermSums.assign(components, {zeros, zeros, zeros, zeros, zeros});
}

void femFluid::AccumulateAverages() {
  const femCharge& fem = *sim.fem;
  averageCount += 1.0;
  for (const int node : OwnedNodes()) {
    const auto n = U(node);
    for (std::size_t c = 0; c < U(componentCount); ++c) {
      for (std::size_t a = 0; a < 3; ++a) velocitySum[c][a][n] += velocity[c][a][n];
      densitySum[c][n] += massDensity[c][n];
      temperatureSum[c][n] += temperature[c][n];
      massSourceSum[c][n] += massSource[c][n];
      heatSourceSum[c][n] += heatSource[c][n];
    }
    potentialSum[n] += At(fem.potential, n);
    for (std::size_t a = 0; a < 3; ++a) {
      eFieldSum[a][n] += a < fem.eField.size() ? At(fem.eField[a], n) : 0.0;
      bFieldSum[a][n] += a < fem.bField.size() ? At(fem.bField[a], n) : 0.0;
    }
    electronDensitySum[n] += ElectronDensityAt(node);
    electronTemperatureSum[n] += ElectronTemperatureAt(node);
  }
}

void femFluid::WriteCycleAverages() {
  ReadNew& r = sim;
  // Only the compute processes hold the averages, and only once the window was opened.
  if (!OnComputeProcess() || potentialSum.size() != static_cast<std::size_t>(nodeCount)) return;
  // 1., 2.
  if (!acceleratedMode) AccumulateAverages();
  for (auto& axes : velocitySum) {
    for (auto& v : axes) r.SyncNodeVector(v, 0);
  }
  for (ComponentVectors* sums : {&densitySum, &temperatureSum, &massSourceSum, &heatSourceSum}) {
    for (auto& v : *sums) r.SyncNodeVector(v, 0);
  }
  r.SyncNodeVector(potentialSum, 0);
  for (auto& v : eFieldSum) r.SyncNodeVector(v, 0);
  for (auto& v : bFieldSum) r.SyncNodeVector(v, 0);
  r.SyncNodeVector(electronDensitySum, 0);
  r.SyncNodeVector(electronTemperatureSum, 0);
  // 3. Coupled cycles write at the last cycle of a period.
  if (r.fluidSettings.coupledFluidCycles && periodCycle == FirstIntervalSteps() - 1 &&
      !acceleratedMode) {
    WriteCycleRecords();
    return;
  }
  // 4.
  if (r.fluidSettings.fluidCycles && fluidTime - lastSaveTime >= r.fluidSettings.fluidCycleTime) {
    WriteCycleRecords();
    SaveState();
  }
}

void femFluid::WriteResultRecords() {
  ReadNew& r = sim;
  const int period = U(stageIndex) < r.scheduleSettings.fluidOutputs.size()
                         ? r.scheduleSettings.fluidOutputs[U(stageIndex)]
                         : 0;
  // Output periods below 1 are refused with the schedule; such a stage writes nothing.
  if (period < 1 || stageCycle % period != 0) return;
  if (r.fluidSettings.coupledFluidCycles && !acceleratedMode &&
      !r.fluidSettings.fluidFileWriteIterations)
    return;
  // The components' tables and the fluid clock make one record of the HDF5 file (a record opens
  // no file it does not write): a full disk leaves it in none of them.
  if (r.setupSwitches.hdf5Parallel) {
    const H5Record whole(ProcessH5File(worldRank, r.outputDeckSettings.hdf5Deflate));
    for (int i = 0; i < componentCount; ++i) WriteFluidResultsProcessH5(i);
  } else if (IsRootProcess()) {
    const H5Record whole(SharedH5File(r.outputDeckSettings.hdf5Deflate));
    for (int i = 0; i < componentCount; ++i) {
      if (r.setupSwitches.hdf5Output) {
        WriteFluidResultsH5(i);
      } else {
        WriteFluidResults(i);
      }
    }
  }
  // Coupled cycles with imported deposition rates keep the deposition record as well.
  const bool importedDeposition = r.fluidSettings.coupledFluidCycles &&
                                  r.fluidSettings.importRates && r.rates &&
                                  !r.rates->depositionRates.empty();
  if (IsRootProcess() && (depositionOn || importedDeposition)) WriteDepositionResults();
}

void femFluid::WriteCycleRecords() {
  ReadNew& r = sim;
  // One record of the HDF5 file for all the components, as above.
  if (r.setupSwitches.hdf5Parallel) {
    const H5Record whole(ProcessH5File(worldRank, r.outputDeckSettings.hdf5Deflate));
    for (int i = 0; i < componentCount; ++i) WriteCycleResultsProcessH5(i);
  } else if (IsRootProcess()) {
    const H5Record whole(SharedH5File(r.outputDeckSettings.hdf5Deflate));
    for (int i = 0; i < componentCount; ++i) {
      if (r.setupSwitches.hdf5Output) {
        WriteCycleResultsH5(i);
      } else {
        WriteCycleResults(i);
      }
    }
  }
}

void femFluid::UpdateDebyeTerm() {
  ReadNew& r = sim;
  ElementDebyeTerms(r, temperature, massDensity, r.fluidSettings.fluidParticleMass,
                    r.fluidSettings.fluidParticleCharge, r.fluidHandOver.fluidDebyeTerm);
}
