// The surface time-step schedule: a first small step growing geometrically up to the largest
// step, which is then kept, so that the fast early charging is resolved and the slow approach to
// equilibrium is not.

#include <cmath>
#include <ostream>

#include "core/Log.h"
#include "surface/SurfacePotentials.h"

namespace {

// The sum of n steps growing geometrically from a with ratio (b/a)^(1/n): the n-th step is b
// divided by that ratio.
double GrowingSum(double a, double b, int n) {
  return a * (b / a - 1.0) / (std::pow(b / a, 1.0 / n) - 1.0);
}

// ln r of the n steps growing from a by the ratio r whose sum is target, by bisection on
// [1e-8, 10]; none when the sum does not cross the target there.
bool GrowthExponent(double a, int n, double target, double& x) {
  auto f = [&](double v) { return (std::exp(n * v) - 1.0) / (std::exp(v) - 1.0) - target / a; };
  double low = 1e-8;
  double high = 10.0;
  double fLow = f(low);
  const double fHigh = f(high);
  if (fLow == 0.0) {
    x = low;
    return true;
  }
  if (fHigh == 0.0) {
    x = high;
    return true;
  }
  if (!((fLow < 0.0 && fHigh > 0.0) || (fLow > 0.0 && fHigh < 0.0))) return false;
  while (high - low >= 1e-8) {
    const double middle = 0.5 * (low + high);
    if (middle == low || middle == high) break;
    const double fMiddle = f(middle);
    if (fMiddle == 0.0) break;
    if ((fMiddle < 0.0) == (fLow < 0.0)) {
      low = middle;
      fLow = fMiddle;
    } else {
      high = middle;
    }
  }
  x = 0.5 * (low + high);
  return true;
}

}  // namespace

void ReadNew::SurfacePotentials::BuildTimeSteps(double a, double b, int n, double t) {
  if (n < 1) return;
  if (!(t > 0.0) || !(b > 0.0)) {
    // Steps of no or negative length would stall or reverse the surface clock.
    *logStream << "Warning: no time steps of " << n << " over " << t << " s with a largest step of "
               << b << " s; none are taken\n";
    return;
  }
  if (t >= n * b) {
    timeStepList.insert(timeStepList.end(), static_cast<std::size_t>(n), b);
    return;
  }
  int growing = n;
  double target = t;
  const bool ordered = a > 0.0 && b > a;
  if (ordered && t > GrowingSum(a, b, n)) {
    // Replace growing steps by largest steps from the end until the rest must grow to fill up.
    growing = 0;
    for (int i = 1; i < n; ++i) {
      if (GrowingSum(a, b, n - i) + i * b > t) {
        growing = n - i;
        target = t - i * b;
        break;
      }
    }
  }
  double x = 0.0;
  if (!ordered || growing < 1 || !GrowthExponent(a, growing, target, x)) {
    // No geometric growth fills the duration (a single short period, a duration at or below n
    // first steps, a largest step not above the first): equal steps still cover it.
    std::ostream& log = *logStream;
    log << "Warning: no growing time steps from " << a << " s to " << b << " s fill " << t
        << " s in " << n << " steps; taking " << n << " equal steps of " << t / n << " s\n";
    timeStepList.insert(timeStepList.end(), static_cast<std::size_t>(n), t / n);
    return;
  }
  const double r = std::exp(x);
  // The bisection leaves the ratio uncertain by about 1e-8 in ln r, and the sum of the growing
  // steps by that times the sum of k a r^k: a tenth of a millisecond over a hundred steps, which
  // would put every later surface time (and record) beside the times asked for. The last growing
  // step takes up the difference, so that the growing steps sum to their target.
  const std::size_t first = timeStepList.size();
  double sum = 0.0;
  for (int k = 0; k < growing; ++k) {
    timeStepList.push_back(a * std::pow(r, k));
    sum += timeStepList.back();
  }
  timeStepList.back() += target - sum;
  sum = 0.0;
  for (std::size_t k = first; k < timeStepList.size(); ++k) sum += timeStepList[k];
  timeStepList.back() += target - sum;  // the rounding of the first correction
  timeStepList.insert(timeStepList.end(), static_cast<std::size_t>(n - growing), b);
}
