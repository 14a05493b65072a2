#pragma once
// The tuning decks of a surface-charging solution, read as the set-up needs them:
//
//   timeSteps.dat   a word stream (line breaks carry no meaning): four entries "label sep value"
//                   (first step a [s], largest step b [s], step count N, duration T [s]), then
//                   illumination blocks, each "Intensity... sep I", optionally "Time... sep start"
//                   and then optionally "numS... sep count", and a sun vector "label sep x y z".
//                   The first word that starts no block ends the reading.
//   chargeLimit.dat line 1 field and photo-barrier limits, 2 stability level, 3 shading, 4
//                   analytic formalism, 5 full field matrix share and field coupling, 6 adaptive
//                   stepping; matched by case-sensitive substrings.
//   SurfaceConvergenceTolerance.in   one number.
//   SurfaceStabilityControl.in       up to six numbers.
//
// A value that does not parse as a finite number of its type refuses the deck, after a message
// naming the file and line; the caller then stops the set-up. So do, in timeSteps.dat, a, b or T
// not above 0, an intensity below 0, and a schedule without a step (N below 1 where N builds it).

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct IlluminationPeriodDeck {
  double intensity = 0.0;
  double start = 0.0;  // [s]
  int steps = 0;       // 0 when not given (or given below 1)
  std::array<double, 3> sun{0.0, 0.0, 0.0};
};

struct TimeStepDeck {
  bool refused = false;
  double firstStep = 0.0;    // a [s]
  double largestStep = 0.0;  // b [s]
  int stepCount = 0;         // N
  double duration = 0.0;     // T [s]
  std::vector<IlluminationPeriodDeck> periods;
  // The lines from the first word that starts no illumination block on (not read), with their
  // numbers from 1.
  std::vector<std::pair<int, std::string>> ignoredLines;
};

// The largest step count a schedule or an illumination period may ask for (the time-step list is
// allocated from it).
inline constexpr int maximumScheduleSteps = 10'000'000;

TimeStepDeck ReadTimeStepDeck(std::istream& in, const std::string& fileName, std::ostream& log);

struct ChargeLimitDeck {
  bool refused = false;
  bool fieldChargeLimit = true;
  bool photoBarrierLimit = false;
  int stabilityLevel = 1;
  bool shadingOn = true;
  bool analyticFormalism = true;
  double fullFieldShare = -1.0;  // line 5, first number; -1 when missing
  double fieldCoupling = -1.0;   // line 5, second number; -1 when missing
  bool adaptiveTimeStepping = false;
};

ChargeLimitDeck ReadChargeLimitDeck(std::istream& in, const std::string& fileName,
                                    std::ostream& log);

// The numbers of SurfaceStabilityControl.in in file order, up to six; reading stops at the first
// word that is not a finite number (reported with its line).
std::vector<double> ReadStabilityValues(std::istream& in, const std::string& fileName,
                                        std::ostream& log);

// The first word of SurfaceConvergenceTolerance.in as a finite number, if it is one.
std::optional<double> ReadToleranceValue(std::istream& in);
