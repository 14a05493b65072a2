/*
 * Judges the schedule read from charge.call and stops at the first fault, returning false once the
 * reason is logged. The main check starts with a pass that broke off, goes on to list lengths,
 * periods and totals, then to switches that need further keys, and ends with the fluid lists. Its
 * reasons are framed in the log and also handed to NoteRefusalCause. The check for coupled fluid
 * cycles stands apart: it writes plain log lines and compares the fluid step with the time the RF
 * cycles take.
 */
#include "decks/ScheduleChecks.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/TransportSettings.h"
#include "decks/Schedule.h"

namespace {
// "charge.call line 12" for a key met in the deck, "charge.call (no line)" otherwise.
std::string WhereKey(const ReadNew& r, std::string_view key) {
  const auto found = r.scheduleSettings.callKeyLines.find(key);
  if (found == r.scheduleSettings.callKeyLines.end())
    return "charge.call (no \"" + std::string(key) + "\" line)";
  return "charge.call line " + std::to_string(found->second);
}

void Refuse(const std::string& message) {
  std::ostream& log = *logStream;
  log << '\n' << logFrame << '\n' << message << '\n' << logFrame << '\n' << '\n';
  NoteRefusalCause(message);
}

// A template because step sizes are doubles while periods are ints. The message gives the line of
// the list under test, not that of countKey.
template <typename T>
bool SameLength(const ReadNew& r, const std::vector<T>& list, std::string_view key,
                std::size_t count, std::string_view countKey) {
  if (list.size() == count) return true;
  std::ostringstream message;
  message << "Invalid schedule in " << WhereKey(r, key) << ": \"" << key << "\" gives "
          << list.size() << " entries but \"" << countKey << "\" gives " << count
          << "; every interval needs exactly one";
  Refuse(message.str());
  return false;
}

bool PositivePeriods(const ReadNew& r, const std::vector<int>& periods, std::string_view key) {
  // Stops at the first bad entry and numbers it from 1: periods {5, 0, -1} are refused for entry
  // 2, which is 0.
  for (std::size_t i = 0; i < periods.size(); ++i) {
    if (periods[i] > 0) continue;
    std::ostringstream message;
    message << "Invalid output period in " << WhereKey(r, key) << ": \"" << key << "\" entry "
            << i + 1 << " is " << periods[i] << "; output periods must be at least 1";
    Refuse(message.str());
    return false;
  }
  return true;
}
// The loop counts its steps and the ElmerPost headers their records in an int.
bool CountsFitTheLoop(const ReadNew& r) {
  constexpr long long most = std::numeric_limits<int>::max();
  long long steps = 0;
  // Summed in long long, because the total may pass an int though each entry fits: 2000000000 +
  // 2000000000 = 4000000000 is refused. Negative counts add 0, as the plan runs no step for them.
  for (int count : r.scheduleSettings.intervalSteps) steps += std::max(count, 0);
  if (steps > most) {
    std::ostringstream message;
    message << "Invalid schedule in " << WhereKey(r, "Intervals") << ": " << steps
            << " steps in all; a run takes at most " << most;
    Refuse(message.str());
    return false;
  }
  long long records = CountOutputSteps(r.scheduleSettings.intervalSteps,
                                       r.scheduleSettings.intervalOutputs, ScheduleModeOf(r));
  // The fluid factor can carry a modest schedule over the limit: 1000000 output steps with one
  // fluid interval of 300 and 10 iterations make 3000000000 records, above 2147483647.
  if (r.fluidSettings.coupledFluidCycles)
    records *=
        FluidCycleMultiplier(r.scheduleSettings.fluidIntervals, r.fluidSettings.fluidMaxIterations);
  if (records > most) {
    std::ostringstream message;
    message << "Invalid schedule in " << WhereKey(r, "Intervals") << ": " << records
            << " output records; a run writes at most " << most;
    Refuse(message.str());
    return false;
  }
  return true;
}
}  // namespace

bool CheckCallSchedule(const ReadNew& r) {
  // After a format error the lines below it were never read, and the lists are not the deck's:
  // the format error is the reason the run stops.
  if (r.scheduleSettings.callPassEndLine > 0) {
    Refuse("charge.call line " + std::to_string(r.scheduleSettings.callPassEndLine) +
           ": the format error above ended the pass; the lines after it, and the schedule, "
           "were not read");
    return false;
  }
  // A surface-synchronised schedule is replaced by the surface-charging time list.
  if (!(r.scheduleSettings.surfaceSync && r.surfaceChargingOn)) {
    // The number of step counts is what the sizes and periods must match. Lengths are compared
    // before periods, so the entry number in a period message is also the number of an existing
    // interval.
    const std::size_t intervals = r.scheduleSettings.intervalSteps.size();
    if (!SameLength(r, r.scheduleSettings.intervalSizes, "Sizes", intervals, "Intervals"))
      return false;
    if (!SameLength(r, r.scheduleSettings.intervalOutputs, "Output", intervals, "Intervals"))
      return false;
    if (!PositivePeriods(r, r.scheduleSettings.intervalOutputs, "Output")) return false;
    if (!CountsFitTheLoop(r)) return false;
  }
  // The step count matters only while the scaling is on; with it off, a value of 0 passes.
  if (r.femSettings.conductiveScaling && r.femSettings.conductiveSteps <= 0) {
    std::ostringstream message;
    message << "Invalid conductive scaling in " << WhereKey(r, "Conductive Steps")
            << ": \"Conductive Steps\" is " << r.femSettings.conductiveSteps
            << "; \"Conductive Scaling = True\" needs at least 1 step";
    Refuse(message.str());
    return false;
  }
  // The track-length tally sorts particles by the flux energy bins; without one there are no
  // groups to sort into.
  if (r.transportSettings.particleFlux && r.transportSettings.fluxEnergyBins.empty()) {
    Refuse("Invalid particle flux in " + WhereKey(r, "Evaluate Flux") +
           ": \"Evaluate Flux = True\" needs \"Flux Energy Bins\" with at least one energy");
    return false;
  }
  if (r.fluidOn) {
    // Tested by itself, because the length checks below would accept three empty lists: 0 entries
    // match 0 stages.
    if (r.scheduleSettings.fluidStepSizes.empty()) {
      Refuse("Invalid fluid schedule in " + WhereKey(r, "FluidStep") +
             ": the fluid model runs but no fluid step size was given (\"FluidStep\" or "
             "\"Sizes\")");
      return false;
    }
    // Every fluid stage needs its cycle length and output period.
    const std::size_t stages = r.scheduleSettings.fluidIntervals.size();
    if (!SameLength(r, r.scheduleSettings.fluidStepSizes, "FluidStep", stages, "FluidInter"))
      return false;
    if (!SameLength(r, r.scheduleSettings.fluidOutputs, "FluidOut", stages, "FluidInter"))
      return false;
    if (!PositivePeriods(r, r.scheduleSettings.fluidOutputs, "FluidOut")) return false;
  }
  return true;
}

// The tests for single entries must stay ahead of the product, which reads element 0 of each list.
bool CheckFluidRfDeck(const ReadNew& r) {
  std::ostream& log = *logStream;
  const auto single = [&log](std::size_t count, const char* key) {
    if (count == 1) return true;
    log << count << " entries processed for " << key << "." << '\n'
        << "Fluid RF Modeling should have "
        << "one entry for " << key << "." << '\n';
    return false;
  };
  if (!single(r.scheduleSettings.intervalSteps.size(), "Intervals")) return false;
  if (!single(r.scheduleSettings.intervalSizes.size(), "Sizes")) return false;
  if (!single(r.scheduleSettings.intervalOutputs.size(), "Output")) return false;
  // One entry or more will do here; only the first is compared below.
  if (r.scheduleSettings.fluidStepSizes.empty()) {
    log << "No FluidStep entry processed; Fluid RF Modeling needs one FluidStep." << '\n';
    return false;
  }
  // 100 steps of size 0.5 with 2 iterations take 100: a FluidStep of 101 passes, while 100 is
  // refused, since it must be strictly longer. The casts keep the product in double, so a large
  // step count cannot overflow an int.
  const double cycleProduct = static_cast<double>(r.scheduleSettings.intervalSteps[0]) *
                              r.scheduleSettings.intervalSizes[0] *
                              static_cast<double>(r.fluidSettings.fluidMaxIterations);
  // Passes when below the fluid step, and when the comparison is unordered (a NaN).
  if (!(cycleProduct >= r.scheduleSettings.fluidStepSizes[0])) return true;
  log << "FluidStep is less than the RF cycle "
      << "time times the Fluid_Max_Iterations." << '\n';
  return false;
}
