// The piecewise interpolant of a costly function that jumps and bends at known points: a sum over
// shifted copies of a curve with a jump, a bend and a square-root end, as the yield sums are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plasma/PiecewiseChebyshev.h"

namespace {

// sqrt(E) (1 + |E - 2|), doubled from E = 5 on; 0 at and below 0.
double Curve(double E, double jumpAt) {
  if (E <= 0.0) return 0.0;
  const double y = std::sqrt(E) * (1.0 + std::abs(E - 2.0));
  return E >= jumpAt ? 2.0 * y : y;
}

struct ShiftedSum {
  std::vector<double> shifts, weights;
  double jumpAt = 5.0;
  mutable long calls = 0;
  double operator()(double x) const {
    ++calls;
    double sum = 0.0;
    for (std::size_t k = 0; k < shifts.size(); ++k)
      sum += weights[k] * Curve(x + shifts[k], jumpAt);
    return sum;
  }
  // Where a shifted copy meets the jump or the bend.
  std::vector<double> Breaks() const {
    std::vector<double> b;
    for (const double a : shifts) {
      b.push_back(jumpAt - a);
      b.push_back(2.0 - a);
    }
    return b;
  }
};

ShiftedSum Sum() {
  ShiftedSum f;
  for (int k = 0; k < 40; ++k) {
    f.shifts.push_back(0.11 * k * k / 40.0);
    f.weights.push_back(1.0 / (1.0 + k));
  }
  return f;
}

// Asks for every x of a dense grid over (lo, hi) often enough for each piece to be fitted, then
// returns the largest misfit at other points, relative to the largest value, with the share of
// them the function was asked for.
struct Outcome {
  double misfit = 0.0;
  double directShare = 0.0;
};

Outcome WarmThenCompare(PiecewiseChebyshev& table, const ShiftedSum& f, double lo, double hi,
                        const std::vector<double>& extra) {
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 4000; ++i) table.Value(lo + (hi - lo) * (i + 0.5) / 4000.0, f);
  }
  std::vector<double> xs = extra;
  for (int i = 0; i < 997; ++i) xs.push_back(lo + (hi - lo) * (i + 0.37) / 997.0);
  double scale = 0.0;
  for (const double x : xs) scale = std::max(scale, std::abs(f(x)));
  Outcome o;
  const long before = f.calls;
  std::vector<double> values;
  for (const double x : xs) values.push_back(table.Value(x, f));
  o.directShare = static_cast<double>(f.calls - before) / static_cast<double>(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    o.misfit = std::max(o.misfit, std::abs(values[i] - f(xs[i])) / scale);
  }
  return o;
}

TEST(PiecewiseChebyshev, ReproducesASumThatJumpsAndBendsOnceFitted) {
  const ShiftedSum f = Sum();
  PiecewiseChebyshev table;
  table.Reset(f.Breaks(), 100.0);
  // Right beside each break: the interpolants must end at the jumps, not straddle them.
  std::vector<double> beside;
  for (const double b : f.Breaks()) {
    if (b > 0.0) {
      for (const double d : {-1e-7, 1e-7, -1e-3, 1e-3}) beside.push_back(b + d);
    }
  }
  const Outcome o = WarmThenCompare(table, f, 1e-3, 12.0, beside);
  EXPECT_LE(o.misfit, 1e-12);
  EXPECT_GT(table.FittedPieces(), 10);
  // Once fitted the function itself is asked for near a break only.
  EXPECT_LT(o.directShare, 0.3);
}

TEST(PiecewiseChebyshev, AJumpItWasNotToldOfCostsSpeedNotAccuracy) {
  ShiftedSum f = Sum();
  f.jumpAt = 5.0;
  const std::vector<double> told = f.Breaks();
  f.jumpAt = 6.3;  // the jumps move where the table does not expect them
  PiecewiseChebyshev table;
  table.Reset(told, 100.0);
  std::vector<double> beside;
  for (const double a : f.shifts) {
    for (const double d : {-1e-6, 1e-6}) beside.push_back(6.3 - a + d);
  }
  const Outcome o = WarmThenCompare(table, f, 1.0, 7.0, beside);
  EXPECT_LE(o.misfit, 1e-12);
}

TEST(PiecewiseChebyshev, TakesTheFunctionItselfOutsideItsRange) {
  const ShiftedSum f = Sum();
  PiecewiseChebyshev table;
  EXPECT_EQ(table.Value(3.0, f), f(3.0));  // nothing laid
  table.Reset(f.Breaks(), 10.0);
  for (int i = 0; i < 100; ++i) {
    for (const double x : {-1.0, 0.0, 10.0, 50.0}) EXPECT_EQ(table.Value(x, f), f(x));
  }
  EXPECT_EQ(table.FittedPieces(), 0);
  EXPECT_TRUE(std::isnan(table.Value(std::nan(""), [](double x) { return x; })));
}

}  // namespace
