/*
 * Puts the field solver's clock, step counter and flags in their starting state, and derives the
 * conduction sub-step from the material conductivities without touching the solver object.
 */
#include "fem/femCharge.h"

#include <algorithm>

femCharge::femCharge() { ResetState(); }

void femCharge::ResetState() {
  stepCounter = 0;
  firstAssembly = true;
  initialValueProblem = false;
  timeStep = 1e-12;
  currentTime = 0.0;
}

ConductionSubStepping DeriveConductionSubStep(bool conductiveScaling, int steps,
                                              const std::vector<std::array<double, 8>>& materials,
                                              const std::vector<double>& intervalSizes,
                                              double previousSubStep) {
  ConductionSubStepping result{previousSubStep, 0, 1.0};
  if (!conductiveScaling) return result;
  double largest = 0.0;
  for (const auto& material : materials) largest = std::max(largest, material[1]);
  if (largest > 0.0) result.subStep = 1.0 / largest;
  // Also bounds a carried-over previous value. A largest conductivity of 1e10 gives 1e-10, raised
  // to 1e-9; with 10 steps and a first interval of 1e-6 the scale is 100.
  result.subStep = std::clamp(result.subStep, 1e-9, 1e-4);
  result.subStepCount = steps;
  const double firstSize = intervalSizes.empty() ? 1.0 : intervalSizes.front();
  if (steps > 0) result.scale = firstSize / (steps * result.subStep);
  return result;
}
