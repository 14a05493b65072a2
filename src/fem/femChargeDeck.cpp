// The field model's reading of charge.call: the main pass over the deck (which fills the global
// object), the conduction sub-stepping it implies, and the deck checks.

#include <ostream>

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "decks/DeckChecks.h"
#include "fem/femCharge.h"

void femCharge::readCall() {
  *logStream << "femCharge::readCall()" << '\n';
  sim.ParseCall();
  const ConductionSubStepping stepping = DeriveConductionSubStep(
      sim.femSettings.conductiveScaling, sim.femSettings.conductiveSteps, sim.femSettings.materials,
      sim.scheduleSettings.intervalSizes, conductionSubStep);
  conductionSubStep = stepping.subStep;
  if (sim.femSettings.conductiveScaling) conductionSubStepCount = stepping.subStepCount;
  conductionScale = stepping.scale;
}

bool femCharge::BasicChecks() { return DeckChecks(sim); }
