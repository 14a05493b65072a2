// charge.call keys of the time schedule, the System Coupling switches and the fluid options.

#include "core/CouplingSettings.h"
#include "core/FluidSettings.h"
#include "core/InputText.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "decks/CallKeyHandlers.h"

namespace {
// Turns time schedule, System Coupling and fluid lines of charge.call into settings. A handler
// takes one line, writes to the settings held by ReadNew or to a global switch, and returns
// Continue, so a refused value does not end the pass here. The list handlers append through
// AppendValues, and the checked variants refuse a bad entry after storing it. Lists are matched by
// position, so the order of values in the deck is the order of the intervals. Several defaults
// overwritten here come from ReadNew::ResetCallDefaults, which has to run first.
constexpr auto kContinue = CallOutcome::Continue;

template <typename T>
void AppendValues(std::vector<T>& list, const CallLine& line) {
  // Values start at word 2, counted from 0: in "key = 10 20 5" words 0 and 1 are the key and the
  // equals sign, and 10, 20 and 5 are appended. The element type of the list decides how the words
  // are read.
  CallValues values(line.text, 2);
  for (T value : values.ReadList<T>()) list.push_back(value);
}

// Step sizes move the clock forward: a size of 0 or below would stand the run still or run it
// backwards, so the line is refused (the size is kept, so the intervals stay in line).
void AppendStepSizes(ReadNew& r, std::vector<double>& list, const CallLine& line) {
  // Marks where the values of this line begin. Earlier lines were checked when they were read, so
  // a bad value in one of them is not reported a second time.
  const std::size_t first = list.size();
  AppendValues(list, line);
  for (std::size_t k = first; k < list.size(); ++k) {
    // Written as a test for above 0 so that a NaN, which fails it, is refused too.
    if (list[k] > 0.0) continue;
    RefuseCallLine(r, line, "step size " + NumberText(list[k]) + " must be above 0");
    return;
  }
}

// A step count below 0 is refused.
void AppendStepCounts(ReadNew& r, std::vector<int>& list, const CallLine& line) {
  const std::size_t first = list.size();
  AppendValues(list, line);
  for (std::size_t k = first; k < list.size(); ++k) {
    // 0 is a valid count, unlike a step size of 0: "100 0 50" passes, while "100 -1 50" is refused
    // at -1 with all three values kept.
    if (list[k] >= 0) continue;
    RefuseCallLine(r, line, "step count " + std::to_string(list[k]) + " must be 0 or more");
    return;
  }
}

}  // namespace

CallOutcome KeyIntervals(ReadNew& r, const CallLine& line) {
  // A surface-synchronised schedule is rebuilt from the surface-charging time list later; the one
  // placeholder interval stands for it.
  if (line.Holds("SurfaceSync")) {
    r.scheduleSettings.surfaceSync = true;
    // Counts written on such a line are not read. The placeholder is appended, so counts from
    // earlier lines stay in front of it.
    r.scheduleSettings.intervalSteps.push_back(250);
    return kContinue;
  }
  AppendStepCounts(r, r.scheduleSettings.intervalSteps, line);
  return kContinue;
}

CallOutcome KeyFluidInter(ReadNew& r, const CallLine& line) {
  AppendStepCounts(r, r.scheduleSettings.fluidIntervals, line);
  return kContinue;
}

CallOutcome KeySizes(ReadNew& r, const CallLine& line) {
  AppendStepSizes(r, r.scheduleSettings.intervalSizes, line);
  return kContinue;
}

CallOutcome KeyOutput(ReadNew& r, const CallLine& line) {
  AppendValues(r.scheduleSettings.intervalOutputs, line);
  return kContinue;
}

CallOutcome KeyFluidStep(ReadNew& r, const CallLine& line) {
  AppendStepSizes(r, r.scheduleSettings.fluidStepSizes, line);
  return kContinue;
}

CallOutcome KeyFluidOut(ReadNew& r, const CallLine& line) {
  AppendValues(r.scheduleSettings.fluidOutputs, line);
  return kContinue;
}

CallOutcome KeySyscOverride(ReadNew& r, const CallLine&) {
  // The switch and its end time come from separate keys: without a line for KeyOverrideTime the
  // end time stays at the 1e6 of ResetCallDefaults.
  r.couplingSettings.syscOverride = true;
  WriteBlockB(*logStream, "System Couple Override");
  return kContinue;
}

CallOutcome KeyOverrideTime(ReadNew& r, const CallLine& line) {
  ReadOne(r.couplingSettings.overrideEndTime, line, 2);
  WriteBlockA(*logStream, "Override End Time ", r.couplingSettings.overrideEndTime);
  return kContinue;
}

CallOutcome KeyPicCoupleTime(ReadNew& r, const CallLine& line) {
  ReadOne(r.couplingSettings.picCoupleEndTime, line, 2);
  WriteBlockA(*logStream, "PIC System Couple End Time ", r.couplingSettings.picCoupleEndTime);
  return kContinue;
}

CallOutcome KeySyscScalarIn(ReadNew&, const CallLine&) {
  syscScalarIn = true;
  return kContinue;
}

CallOutcome KeySyscScalarOut(ReadNew&, const CallLine&) {
  syscScalarOut = true;
  return kContinue;
}

CallOutcome KeySyscVectorIn(ReadNew&, const CallLine&) {
  syscVectorIn = true;
  return kContinue;
}

CallOutcome KeySyscVectorOut(ReadNew&, const CallLine&) {
  syscVectorOut = true;
  return kContinue;
}

CallOutcome KeyFluidTrackConserved(ReadNew& r, const CallLine&) {
  r.fluidSettings.fluidTrackConserved = true;
  WriteBlockA(*logStream, "Fluid Track Conserved Quantities");
  return kContinue;
}

CallOutcome KeyFluidCycles(ReadNew& r, const CallLine&) {
  r.fluidSettings.fluidCycles = true;
  WriteBlockA(*logStream, "Fluid RF Averaging is On");
  return kContinue;
}

CallOutcome KeyCoupledFluidCycles(ReadNew& r, const CallLine&) {
  r.fluidSettings.coupledFluidCycles = true;
  WriteBlockA(*logStream, "Fluid RF Modeling is On");
  return kContinue;
}

CallOutcome KeyStabilizeMomentumTransfer(ReadNew& r, const CallLine& line) {
  r.fluidSettings.stabilizeMomentumTransfer = true;
  int axis = -1;  // every axis
  ReadOne(axis, line, 5);
  r.fluidSettings.stabilizationAxis = axis;
  return kContinue;
}

CallOutcome KeyFluidStabilizedModerate(ReadNew& r, const CallLine& line) {
  r.fluidSettings.fluidStabilizedModerate = true;
  double dt = -1.0;
  ReadOne(dt, line, 4);
  // A positive dt takes the place of the flag: 1e-9 in word 4 clears the flag set above and stores
  // 1e-9. With 0 or a negative dt the flag stays on and fluidModeratedDt keeps its earlier value.
  if (dt > 0.0) {
    r.fluidSettings.fluidStabilizedModerate = false;
    r.fluidSettings.fluidModeratedDt = dt;
    WriteBlockA(*logStream, "Fluid Moderated dt: ", dt);
  }
  return kContinue;
}

CallOutcome KeyCoarseGrainedChemkin(ReadNew& r, const CallLine&) {
  r.fluidSettings.coarseGrainedChemkin = true;
  WriteBlockA(*logStream, "Coarse-Grained Chemkin is On");
  return kContinue;
}

CallOutcome KeyPressureGrad(ReadNew& r, const CallLine&) {
  r.fluidSettings.fluidPressureGradient = true;
  WriteBlockA(*logStream, "Fluid Solver: Pressure Gradient is On");
  return kContinue;
}

CallOutcome KeyCompressible(ReadNew& r, const CallLine&) {
  r.fluidSettings.fluidCompressible = true;
  WriteBlockA(*logStream, "Fluid Solver: Compressible");
  return kContinue;
}

CallOutcome KeyImportFluidRates(ReadNew& r, const CallLine& line) {
  // A line without this text changes nothing, so it cannot switch off an import that an earlier
  // line switched on.
  if (line.Holds("Import Fluid Rates = True")) {
    r.fluidSettings.importRates = true;
    WriteBlockA(*logStream, "Solver: Import Rates");
  }
  return kContinue;
}

CallOutcome KeyJouleHeating(ReadNew& r, const CallLine&) {
  r.fluidSettings.jouleHeating = true;
  WriteBlockA(*logStream, "Fluid Solver: Joule Heating");
  return kContinue;
}

CallOutcome KeyRatePreprocess(ReadNew& r, const CallLine& line) {
  int points = 10000;
  ReadOne(points, line, 4);
  // Word 4 gives the number of points, starting from 10000. A 500 switches the step on with 500
  // points; 0 or less leaves both settings as they were, so it does not undo an earlier line.
  if (points > 0) {
    r.fluidSettings.ratePreprocess = true;
    r.fluidSettings.ratePreprocessPoints = points;
    WriteBlockA(*logStream, "Solver: Pre-Process Rates");
  }
  return kContinue;
}
