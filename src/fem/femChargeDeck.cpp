// The field model's reading of charge.call: the main pass over the deck (which fills the global
// object), the conduction sub-stepping it implies, and the deck checks.

#include <ostream>

#include "core/Log.h"
#include "core/ReadNew.h"
#include "decks/DeckChecks.h"
#include "fem/femCharge.h"

void femCharge::readCall() {
  *logStream << "femCharge::readCall()" << '\n';
  sim.ParseCall();
  const ConductionSubStepping stepping =
      DeriveConductionSubStep(sim.conductiveScaling, sim.conductiveSteps, sim.materials,
                              sim.intervalSizes, conductionSubStep);
  conductionSubStep = stepping.subStep;
  if (sim.conductiveScaling) conductionSubStepCount = stepping.subStepCount;
  conductionScale = stepping.scale;
}

bool femCharge::BasicChecks() { return DeckChecks(sim); }
