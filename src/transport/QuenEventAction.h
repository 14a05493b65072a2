#pragma once
// The event action: remembers the current event's id for the stepping action and logs progress.

#include <cstdint>

#include "G4UserEventAction.hh"
#include "transport/EventProgress.h"

class QuenEventAction : public G4UserEventAction, public EventProgress {
public:
  // eventsPerPercent and totalTimeSteps of the volume-mesh context.
  QuenEventAction(std::uint64_t eventsPerPercent, int totalTimeSteps);

  void BeginOfEventAction(const G4Event* event) override;
  void EndOfEventAction(const G4Event* event) override;
};
