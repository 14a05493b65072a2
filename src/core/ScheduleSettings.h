#pragma once
// The time schedule of charge.call: the run's intervals and the fluid cycles' intervals, with
// where in the deck each key was last met (for messages that name the line).

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ScheduleSettings {
  // One entry per interval, appended in deck order.
  std::vector<int> intervalSteps;
  std::vector<double> intervalSizes;  // [s]
  std::vector<int> intervalOutputs;   // output when the step counter is a multiple
  bool surfaceSync = false;           // the schedule follows the surface-charging time list
  std::vector<int> fluidIntervals;
  std::vector<double> fluidStepSizes;  // [s]
  std::vector<int> fluidOutputs;

  // Key text -> the last charge.call line (1-based) whose handler ran for it.
  std::map<std::string, int, std::less<>> callKeyLines;
  // The line whose format error ended the charge.call pass; 0 when the pass read every line.
  int callPassEndLine = 0;
  // The charge.call lines as the main pass read them (line k at k - 1), for messages that quote
  // a line; empty when the file was not read.
  std::vector<std::string> callLines;
};
