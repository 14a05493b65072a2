#include "transport/QuenEventAction.h"

#include <algorithm>
#include <ostream>

#include "G4Event.hh"
#include "core/Log.h"

QuenEventAction::QuenEventAction(std::uint64_t eventsPerPercent, int totalTimeSteps) {
  // A simulation of fewer than 100 events has no whole events per percent: report every event.
  progressInterval = std::max<std::uint64_t>(eventsPerPercent, 1);
  totalSteps = totalTimeSteps;
}

void QuenEventAction::BeginOfEventAction(const G4Event* event) { eventId = event->GetEventID(); }

void QuenEventAction::EndOfEventAction(const G4Event*) {
  const std::string line = EndOfEvent();
  if (!line.empty()) *logStream << line << '\n';
}
