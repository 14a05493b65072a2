#include "run/StepLoop.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <ios>
#include <ostream>
#include <string_view>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/RunFailure.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "coupling/CouplingSeams.h"
#include "decks/Schedule.h"
#include "fem/femCharge.h"
#include "fem/femChargeSetup.h"
#include "fluid/femFluid.h"
#include "pic/picCharge.h"
#include "pic/picChargeSetup.h"
#include "plasma/CollisionRateTables.h"
#include "run/MeshMotionSeams.h"
#include "run/ResultFiles.h"
#include "run/Setup.h"
#include "surface/SurfaceChargingDriver.h"
#include "transport/G4Control.h"

namespace {

// The longest step of a discharge iteration [s].
constexpr double dischargeStepLimit = 1e-8;
// Iterations after the broken-down set stopped growing.
constexpr int dischargeSettleIterations = 5;
// Mesh-motion announcements are framed by 34 asterisks.
constexpr std::string_view motionFrame = "**********************************";

void BroadcastDouble(double& value) { MPI_Bcast(&value, 1, MPI_DOUBLE, rootRank, MPI_COMM_WORLD); }

void BroadcastFlag(bool& flag) {
  int value = flag ? 1 : 0;
  MPI_Bcast(&value, 1, MPI_INT, rootRank, MPI_COMM_WORLD);
  flag = value != 0;
}

// A field record at this step: per-process HDF5 on every compute process, otherwise the root.
void FieldRecord(ReadNew& r, const LoopCounters& c, bool withSpaceCharge, bool discharge) {
  if (!r.setupSwitches.hdf5Parallel && worldRank != rootRank) return;
  resultFiles::WriteFieldRecord(
      r, {c.interval, c.step, c.globalStep, r.fem->currentTime, withSpaceCharge, discharge});
}

void MeshMotion(ReadNew& r) {
  if (!r.setupSwitches.meshMotion) return;
  const auto next = static_cast<std::size_t>(r.meshMotionNextIndex);
  if (next >= r.setupSwitches.meshMotionSteps.size() ||
      r.setupSwitches.meshMotionSteps[next].empty())
    return;
  if (r.fem->currentTime < r.setupSwitches.meshMotionSteps[next].front()) return;
  std::ostream& log = *logStream;
  log << '\n'
      << motionFrame << '\n'
      << "Calling Mesh Motion Update" << '\n'
      << motionFrame << '\n'
      << '\n';
  MoveMesh(r);
  ++r.meshMotionNextIndex;
}

void FirstStepRates(ReadNew& r) {
  Trace(r, "Main Test R201");
  r.rates->AllocateRateFields();
  Trace(r, "Main Test R202");
  r.rates->UpdateRates();
  Trace(r, "Main Test R203");
  if (r.rates->ionizationOn) r.rates->NodeReactionSources();
  Trace(r, "Main Test R204");
  r.rates->ReduceRateFields();
  Trace(r, "Main Test R205");
}

void FluidStep(ReadNew& r) {
  femFluid& fluid = *r.fluid;
  const double clock = r.fem->currentTime;
  if (r.fluidOn && fluid.fluidTime <= clock) {
    while (!fluid.done) {
      fluid.RunCycle();
      // The step's end stops the run on a failure; the cycles of this step stop at once.
      if (fluid.fluidTime > clock || RunFailedAnywhere()) break;
    }
    if (r.fluidSettings.coupledFluidCycles) r.fem->resultTime = fluid.fluidTime;
  } else if (r.fluidSettings.coupledFluidCycles && !fluid.done) {
    fluid.RunCycle();
    r.fem->resultTime = fluid.fluidTime;
  }
}

void PicStep(ReadNew& r, const LoopCounters& c, bool output) {
  const auto start = std::chrono::steady_clock::now();
  r.pic->Update(c.stepSize);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  totalPicTime += static_cast<double>(elapsed.count()) * 1e-9;

  std::ostream& log = *logStream;
  const auto flags = log.flags();
  const auto precision = log.precision();
  log << logFrame << '\n' << "Total PIC Time: " << totalPicTime << '\n';
  log << std::scientific;
  log.precision(4);
  static constexpr std::array<std::string_view, 8> labels{
      "Partition: ",  "Refresh: ",       "Element Update: ",       "Particle Propagate: ",
      "Reflection: ", "Field Updates: ", "Charge Interpolation: ", "Sheath Processing: "};
  // Field Updates is the last of the eight times but is reported after Reflection.
  static constexpr std::array<int, 8> order{0, 1, 2, 3, 4, 7, 5, 6};
  for (std::size_t k = 0; k < labels.size(); ++k) {
    log << labels[k] << picPhaseTimes[order[k]] << '\n';
  }
  log.flags(flags);
  log.precision(precision);
  log << logFrame << '\n' << '\n';

  if (output) {
    if (r.setupSwitches.hdf5Parallel || worldRank == rootRank) resultFiles::WritePicRecord(r);
    if (r.setupSwitches.picSheathModel) WriteSheathSurfaceResults();
  }
}

// Step 12. Returns true when the step was a discharge step.
bool DischargeStep(ReadNew& r, const LoopCounters& c, bool output) {
  if (!r.esdOn || !(r.fem->currentTime > r.esdDelay)) return false;
  if (!IsComputeProcess() || r.femSettings.fieldsOff) return false;
  r.dischargedNodes.clear();
  r.fem->workingDischargedNodes.clear();
  DischargePathCheck(r.dischargedNodes);
  if (r.dischargedNodes.empty()) return false;
  r.fem->ReportUpdate();
  if (output) FieldRecord(r, c, false, true);
  r.dischargeOccurred = true;
  r.fem->RecordDischargedNodes();
  RunDischargeIterations(r, c);
  r.fem->workingDischargedNodes.clear();
  r.fem->UpdateNodeConductivity();
  return true;
}

// Whether any compute process noted a failure. Collective on computeComm.
bool FailedOnComputeProcesses() {
  int failed = RunFailureNoted() ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_MAX, computeComm);
  return failed != 0;
}

}  // namespace

int RunDischargeIterations(ReadNew& r, const LoopCounters& c) {
  std::ostream& log = *logStream;
  std::size_t n = r.dischargedNodes.size();
  bool settled = false;
  int extra = 0;
  int iterations = 0;
  const double stepSize = std::min(c.stepSize, dischargeStepLimit);
  while (extra < dischargeSettleIterations) {
    log << "Updating Conductivity..." << '\n';
    r.fem->UpdateConductivity();
    if (r.femSettings.fluidConductivity || r.femSettings.picConductivity)
      r.fem->UpdatePlasmaConductivity();
    r.fem->Advance(stepSize);
    FieldRecord(r, c, false, true);
    r.fem->ReportUpdate();
    DischargePathCheck(r.dischargedNodes);
    if (settled) {
      r.fem->RecordDischargedNodes();
      ++extra;
    } else {
      settled = r.dischargedNodes.size() == n;
      n = r.dischargedNodes.size();
      r.fem->RecordDischargedNodes();
    }
    ++iterations;
  }
  return iterations;
}

namespace {

// FEMSOLVER: the surface's step that ends at the field's new time takes the potentials just
// handed over, so that each record holds the field step of its own time (the surface's clock
// names the end of the step it takes next).
void FollowFieldStep(ReadNew& r, double stepSize) {
  BroadcastDouble(r.fem->currentTime);
  BroadcastDouble(r.surfaceDriver->surfaceTime);
  while (r.surfaceDriver->SurfaceTime() <= r.fem->currentTime + 1e-9 * stepSize) {
    r.surfaceDriver->StepToTime();
    BroadcastDouble(r.surfaceDriver->surfaceTime);
  }
}

}  // namespace

void RunTimeLoop(ReadNew& r) {
  const ScheduleMode mode = ScheduleModeOf(r);
  LoopCounters c;
  c.globalStep = globalStepCounter;
  int next = 0;  // the interval index i of the loop: the next interval to take
  bool firstStep = true;
  bool failed = false;
  // The interval that holds the run's last step (the last with steps), when the schedule is known.
  int lastInterval = -1;
  for (std::size_t i = 0; i < r.scheduleSettings.intervalSteps.size(); ++i) {
    if (r.scheduleSettings.intervalSteps[i] > 0) lastInterval = static_cast<int>(i);
  }

  while (true) {
    bool more = false;
    if (sysCouplingOn) {
      more = CouplingStepWanted(c.stepSize);
      c.stepCount = 1;
      c.interval = 0;
    } else if (r.fluidSettings.coupledFluidCycles) {
      more = !r.fluidDone && !r.scheduleSettings.intervalSteps.empty();
      if (more) {
        c.stepCount = r.scheduleSettings.intervalSteps.front();
        c.stepSize = r.scheduleSettings.intervalSizes.front();
      }
      c.interval = 0;
    } else {
      more = next < static_cast<int>(r.scheduleSettings.intervalSteps.size());
      if (more) {
        c.stepCount = r.scheduleSettings.intervalSteps[next];
        c.stepSize = r.scheduleSettings.intervalSizes[next];
        c.interval = next;
        ++next;
      }
    }
    if (!more) break;
    if (sysCouplingOn) {
      if (!ReceiveCouplingInputs()) break;
      next = 1;
    }
    if (r.fluidSettings.coupledFluidCycles) {
      r.fem->currentTime = 0.0;
      next = 1;
    }
    r.currentStepSize = c.stepSize;
    // With System Coupling and coupled fluid cycles the first interval's period holds.
    const int period = r.scheduleSettings.intervalOutputs.empty()
                           ? 1
                           : r.scheduleSettings.intervalOutputs[c.interval];

    for (c.step = 0; c.step < c.stepCount; ++c.step) {
      // The last step of the run records the final state whatever its counter.
      const bool lastStep =
          RecordsLastStep(mode) && c.interval == lastInterval && c.step == c.stepCount - 1;
      const bool output =
          lastStep || IsOutputStep(OutputCounter(mode, c.globalStep, c.step), period);
      MeshMotion(r);
      if (r.surfaceChargingOn) BroadcastDouble(r.surfaceDriver->surfaceTime);
      BroadcastDouble(r.fem->currentTime);
      if (firstStep && r.fluidSettings.importRates && (!r.setupSwitches.ecsim || r.fluidOn))
        FirstStepRates(r);
      firstStep = false;

      // The surface steps up to the field's time before the field steps; when the field solver
      // computes the surface (FEMSOLVER) it follows instead, once the field step is done.
      if (r.surfaceChargingOn && !r.femSolverSurface) {
        while (r.surfaceDriver->SurfaceTime() < r.fem->currentTime) {
          r.surfaceDriver->StepToTime();
          BroadcastDouble(r.surfaceDriver->surfaceTime);
        }
      }
      FluidStep(r);

      // The step that sees the coupled fluid cycles finish does no further model work.
      const bool cycleEnd = r.fluidDone && r.fluidSettings.coupledFluidCycles;
      bool dischargeStep = false;
      if (!cycleEnd) {
        if (r.transportSettings.transportOn) {
          if (r.backgroundFieldOn) r.g4Control->SetBackgroundField();
          r.g4Control->ReadNextRunBlock();
          r.g4Control->RunNextBlock();
        }
        if (r.esdOn) {
          // Only the compute processes see a discharge: the root's word decides for every process
          // whether all of them meet at the barrier.
          BroadcastFlag(r.dischargeOccurred);
          if (r.dischargeOccurred) {
            if (IsComputeProcess()) r.fem->UpdateNodeConductivity();
            MPI_Barrier(MPI_COMM_WORLD);
          }
        }
        if (r.picOn && IsComputeProcess()) PicStep(r, c, output);
        if (IsComputeProcess()) {
          // With the particle model on, its update has advanced the field and the clock; without
          // it the field solver steps here, whichever of its steps (ECSim included) is in force.
          if (!r.setupSwitches.ecsim &&
              (r.femSettings.fluidConductivity || r.femSettings.picConductivity)) {
            r.fem->UpdatePlasmaConductivity();
          }
          if (!r.picOn) r.fem->Advance(c.stepSize);
          // On every compute process: the vacuum side's fluxes are summed over them all.
          if (!r.setupSwitches.ecsim && r.femFieldCoupling && r.surfaceChargingOn) {
            r.fem->CoupleSurfacePotentials();
          }
        }
        if (r.surfaceChargingOn && r.femSolverSurface) FollowFieldStep(r, c.stepSize);
      }
      if (r.fluidSettings.fluidCycles && r.fluidSettings.strictCycles)
        r.fluid->WriteCycleAverages();
      if (!cycleEnd) {
        dischargeStep = DischargeStep(r, c, output);
        if (IsComputeProcess()) {
          // A step that failed (its solve ended on a value that is not finite) is neither reported
          // nor recorded: its values are not the solution at the new time. Every compute process
          // takes the same branch, as the report is collective.
          const bool stepFailed = FailedOnComputeProcesses();
          if (!stepFailed) r.fem->ReportUpdate();
          if (output && !dischargeStep && !stepFailed) {
            FieldRecord(r, c, r.femSettings.picBarometric || r.femSettings.picNonlinear, false);
          }
          if (r.radiationInducedConductivity && !r.femSettings.fieldsOff) {
            r.fem->UpdateConductivity();
            // The material update would leave the next step without the plasma's part: the
            // plasma update of this step came before it and is kept, not computed again.
            if (!r.setupSwitches.ecsim &&
                (r.femSettings.fluidConductivity || r.femSettings.picConductivity)) {
              r.fem->RestorePlasmaConductivity();
            }
          }
        }
      }
      ++c.globalStep;
      // A failure noted anywhere during the step ends the run here.
      if ((failed = RunFailedAnywhere())) break;
      if (cycleEnd) {
        ++c.step;
        break;
      }
    }
    if (failed) break;
    SendCouplingOutputs();
    if (couplingFailed) break;
    if (r.fluidSettings.coupledFluidCycles) next = 0;
  }
  globalStepCounter = c.globalStep;
}
