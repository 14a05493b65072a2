#pragma once
// Progress reports of the transport's events: a share of the whole simulation's events when it has
// at most 20 time steps (otherwise the run action reports once per run), and the tenths of a plume
// run.

#include <cstdint>
#include <string>

#include "transport/PlumeState.h"

struct EventProgress {
  // Events per percent of the whole simulation; an interval of 0 is taken as 1.
  std::uint64_t progressInterval = 1;
  int totalSteps = 0;
  int eventId = 0;
  std::uint64_t eventCount = 0;  // events ended outside plume runs, over the whole simulation

  // Counts an ended event and returns its progress line ("" when it reports nothing). In a plume
  // run the event is counted in plumeEventCount; its report interval is plumeStatistics / 10, or 1
  // when that is 0.
  std::string EndOfEvent();
};
