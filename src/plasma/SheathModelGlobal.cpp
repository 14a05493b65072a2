// The sheath set-up as the particle model's boundary set-up calls it: with the process's random
// engine, the schedule's first step size and the run log.

#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "plasma/SheathModel.h"

bool SheathModel::Setup(std::ostream& log) {
  const double firstStepSize =
      sim.scheduleSettings.intervalSizes.empty() ? 0.0 : sim.scheduleSettings.intervalSizes.front();
  return Setup(SheathDraws{&sim.rng, &sim.uniform01, &sim.uniformSigned}, firstStepSize, log);
}

bool SheathModel::Setup() { return Setup(*logStream); }
