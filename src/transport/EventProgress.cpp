/*
 * Counts ended events and returns a progress line at each full interval.
 */
#include "transport/EventProgress.h"

#include <algorithm>

std::string EventProgress::EndOfEvent() {
  if (plumeRunActive) {
    const int p = std::max(plumeStatistics / 10, 1);
    ++plumeEventCount;
    if (plumeEventCount % p != 0) return {};
    // With plumeStatistics 200, p is 20, so event 40 reports 40 * 10 / 20 = 20.
    return "Plume Run Percent complete: " + std::to_string(plumeEventCount * 10 / p);
  }
  if (totalSteps > 20) return {};
  ++eventCount;
  const std::uint64_t interval = std::max<std::uint64_t>(progressInterval, 1);
  if (eventCount % interval != 0) return {};
  return "Approximate percent complete: " + std::to_string(eventCount / interval);
}
