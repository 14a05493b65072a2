/*
 * Advances a stiff system from 0 to tEnd. IntegrateBdf keeps the solution and its backward
 * differences in the rows of D; each attempt extrapolates them to a prediction, corrects it with
 * Newton iterations solved by DenseLu, and tests the size of the correction against the
 * tolerances. A rejected attempt shrinks the step and tries again, an accepted one folds the
 * correction into D and may then change order and step. Step changes go through one lambda,
 * because h, D and the LU factors must stay consistent with each other.
 */
#include "platform/kinetics/BdfIntegrator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace kinetics {
namespace {

constexpr int kMaxOrder = 5;
constexpr int kNewtonIterations = 4;
// Lower bound on the factor after a failed error test; the upper bound below applies when order
// and step are chosen anew.
constexpr double kMinFactor = 0.2;
constexpr double kMaxFactor = 10.0;
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Vec = std::vector<double>;

// LU factorisation with partial pivoting of a dense row-major matrix.
class DenseLu {
public:
  // False when a pivot is 0 or not finite.
  bool Factor(Vec a, std::size_t n) {
    // Factors the matrix in place: U ends up on and above the diagonal, the multipliers of L below
    // it, and L's unit diagonal is not stored. After a false return the contents are only partly
    // factored, so Solve needs a true one first.
    n_ = n;
    a_ = std::move(a);
    pivot_.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t p = k;
      for (std::size_t i = k + 1; i < n; ++i) {
        if (std::fabs(a_[i * n + k]) > std::fabs(a_[p * n + k])) p = i;
      }
      pivot_[k] = p;
      const double pivot = a_[p * n + k];
      if (pivot == 0.0 || !std::isfinite(pivot)) return false;
      if (p != k) {
        // Whole rows are swapped, stored multipliers included, which lets Solve apply all the
        // interchanges to b before it starts substituting.
        for (std::size_t j = 0; j < n; ++j) std::swap(a_[k * n + j], a_[p * n + j]);
      }
      for (std::size_t i = k + 1; i < n; ++i) {
        const double l = a_[i * n + k] / pivot;
        a_[i * n + k] = l;
        if (l == 0.0) continue;
        for (std::size_t j = k + 1; j < n; ++j) a_[i * n + j] -= l * a_[k * n + j];
      }
    }
    return true;
  }

  void Solve(Vec& b) const {
    const std::size_t n = n_;
    for (std::size_t k = 0; k < n; ++k) {
      if (pivot_[k] != k) std::swap(b[k], b[pivot_[k]]);
    }
    for (std::size_t i = 1; i < n; ++i) {
      double s = b[i];
      for (std::size_t j = 0; j < i; ++j) s -= a_[i * n + j] * b[j];
      b[i] = s;
    }
    // The test decrements i before the body runs, so the unsigned index goes from n - 1 down to 0
    // without wrapping.
    for (std::size_t i = n; i-- > 0;) {
      double s = b[i];
      for (std::size_t j = i + 1; j < n; ++j) s -= a_[i * n + j] * b[j];
      b[i] = s / a_[i * n + i];
    }
  }

private:
  std::size_t n_ = 0;
  Vec a_;
  std::vector<std::size_t> pivot_;
};

// Root mean square of x / scale.
double RmsNorm(const Vec& x, const Vec& scale, double factor = 1.0) {
  // An empty x would divide 0 by 0; IntegrateBdf returns early for n = 0. For x = {3, 4} and
  // scales of 1 the result is sqrt(25 / 2), about 3.54.
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = factor * x[i] / scale[i];
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(x.size()));
}

using Square = std::array<std::array<double, kMaxOrder + 1>, kMaxOrder + 1>;

// The matrix R(order, factor) of Shampine and Reichelt: with U = R(order, 1), the backward
// differences D of step h become (RU)^T D for the step factor x h.
Square ComputeR(int order, double factor) {
  Square M{};
  for (int j = 0; j <= order; ++j) M[0][static_cast<std::size_t>(j)] = 1.0;
  for (int i = 1; i <= order; ++i) {
    for (int j = 1; j <= order; ++j) {
      M[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          (i - 1 - factor * j) / static_cast<double>(i);
    }
  }
  // Turns each column into running products from the top row down, so row i must already hold its
  // own factors and row i - 1 its finished product.
  for (int i = 1; i <= order; ++i) {
    for (int j = 0; j <= order; ++j) {
      M[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] *=
          M[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j)];
    }
  }
  return M;
}

// Rescales rows 0 to order only. At order 1 and factor 0.5, R = [[1, 1], [0, -0.5]] and U = [[1,
// 1], [0, -1]] give RU = [[1, 0], [0, 0.5]]: the solution in D[0] stays and the first difference
// is halved.
void ChangeDifferences(std::vector<Vec>& D, int order, double factor) {
  const Square R = ComputeR(order, factor);
  const Square U = ComputeR(order, 1.0);
  const auto m = static_cast<std::size_t>(order) + 1;
  Square RU{};
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < m; ++k) s += R[i][k] * U[k][j];
      RU[i][j] = s;
    }
  }
  const std::size_t n = D[0].size();
  // Each new row mixes several old ones, so the results are collected apart and moved into D only
  // at the end.
  std::vector<Vec> changed(m, Vec(n, 0.0));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const double w = RU[j][i];
      if (w == 0.0) continue;
      for (std::size_t k = 0; k < n; ++k) changed[i][k] += w * D[j][k];
    }
  }
  for (std::size_t i = 0; i < m; ++i) D[i] = std::move(changed[i]);
}

bool AllFinite(const Vec& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

const char* BdfStopText(BdfStop stop) {
  switch (stop) {
    case BdfStop::reachedEnd:
      return "reached the end time";
    case BdfStop::stepLimit:
      return "reached the limit of steps";
    case BdfStop::stepTooSmall:
      return "the step became too small";
    case BdfStop::notFinite:
      return "the rates are not finite";
    case BdfStop::singularMatrix:
      return "the Newton matrix is singular";
  }
  return "unknown";
}

BdfResult IntegrateBdf(const OdeSystem& system, double tEnd, std::vector<double>& y,
                       const BdfSettings& settings) {
  BdfResult result;
  const std::size_t n = y.size();
  // Written as a negation so that a NaN end time also returns here, with y untouched.
  if (n == 0 || !(tEnd > 0.0)) {
    result.time = std::max(tEnd, 0.0);
    return result;
  }
  const double rtol = std::max(settings.relativeTolerance, 100.0 * kEps);
  // The positive floor keeps the scale of a component that is exactly 0 above 0, since the norms
  // divide by it.
  const double atol = std::max(settings.absoluteTolerance, std::numeric_limits<double>::min());
  const double maxStep = settings.maximumStep > 0.0 ? settings.maximumStep : kInf;
  // With a relative tolerance of 1e-6 this is 1e-3, the square root: Newton's remaining error is
  // kept well below the step error, which is tested against 1.
  const double newtonTolerance = std::max(10.0 * kEps / rtol, std::min(0.03, std::sqrt(rtol)));

  // gamma_k = 1 + 1/2 + ... + 1/k; with the NDF constant 0, alpha_k = gamma_k and the error
  // constant of order k is 1/(k + 1).
  std::array<double, kMaxOrder + 2> gamma{};
  std::array<double, kMaxOrder + 2> errorConstant{};
  for (int k = 1; k <= kMaxOrder + 1; ++k) {
    gamma[static_cast<std::size_t>(k)] = gamma[static_cast<std::size_t>(k - 1)] + 1.0 / k;
  }
  for (int k = 0; k <= kMaxOrder + 1; ++k) {
    errorConstant[static_cast<std::size_t>(k)] = 1.0 / (k + 1);
  }
  const auto& alpha = gamma;

  auto rhs = [&](double t, const Vec& state, Vec& f) {
    ++result.rhsEvaluations;
    system.rhs(t, state, f);
  };

  Vec f(n, 0.0);
  rhs(0.0, y, f);
  if (!AllFinite(f) || !AllFinite(y)) {
    result.stop = BdfStop::notFinite;
    return result;
  }
  Vec scale(n);
  for (std::size_t i = 0; i < n; ++i) scale[i] = atol + rtol * std::fabs(y[i]);

  double h = settings.initialStep;
  if (!(h > 0.0)) {
    // A first-order estimate from f and its change over a trial Euler step.
    const double d0 = RmsNorm(y, scale);
    const double d1 = RmsNorm(f, scale);
    double h0 = (d0 < 1e-5 || d1 < 1e-5) ? 1e-6 : 0.01 * d0 / d1;
    h0 = std::min({h0, tEnd, maxStep});
    Vec y1(n), f1(n), df(n);
    for (std::size_t i = 0; i < n; ++i) y1[i] = y[i] + h0 * f[i];
    rhs(h0, y1, f1);
    for (std::size_t i = 0; i < n; ++i) df[i] = f1[i] - f[i];
    // Change of f per unit time, in effect a scaled second derivative of y. The error of a
    // first-order step grows with h squared, hence the square root below: a larger norm of 4 gives
    // sqrt(0.01 / 4) = 0.05.
    const double d2 = RmsNorm(df, scale) / h0;
    const double h1 = (d1 <= 1e-15 && d2 <= 1e-15) ? std::max(1e-6, h0 * 1e-3)
                                                   : std::sqrt(0.01 / std::max(d1, d2));
    h = std::min(100.0 * h0, h1);
    // An infinite d2 makes h1 zero, in which case the first guess stands.
    if (!(h > 0.0) || !std::isfinite(h)) h = h0;
  }
  h = std::min({h, maxStep, tEnd});

  // Rows 0 to 7: at order 5 an accepted step writes D[k + 2], which is the last one.
  std::vector<Vec> D(kMaxOrder + 3, Vec(n, 0.0));
  D[0] = y;
  for (std::size_t i = 0; i < n; ++i) D[1][i] = h * f[i];
  int order = 1;
  int equalSteps = 0;

  Vec J(n * n, 0.0);
  system.jacobian(0.0, y, J);
  ++result.jacobianEvaluations;
  bool currentJacobian = true;
  DenseLu lu;
  bool luValid = false;

  // The Newton matrix contains h, so its factors are dropped with the old step. The rows are
  // rescaled for the current order, which is why an order change must be made before calling this.
  auto rescale = [&](double factor) {
    ChangeDifferences(D, order, factor);
    h *= factor;
    equalSteps = 0;
    luValid = false;
  };
  // D[0] holds the last accepted solution, as rescaling leaves that row alone, so y and the
  // reported time belong together even after failed attempts.
  auto stop = [&](BdfStop why, double t) {
    result.stop = why;
    result.time = t;
    result.lastOrder = order;
    y = D[0];
    return result;
  };

  Vec yPredict(n), psi(n), yNew(n), d(n), dy(n), fNew(n), newton(n * n);
  long attempts = 0;
  double t = 0.0;
  while (t < tEnd) {
    // Ten times the gap to the next double, about 2.2e-15 at t = 1; a shorter step would barely
    // move t.
    const double minStep = 10.0 * (std::nextafter(t, kInf) - t);
    if (h > maxStep) {
      rescale(maxStep / h);
    } else if (h < minStep) {
      rescale(minStep / h);
    }

    double tNew = t;
    double errorNorm = 0.0;
    double safety = 0.9;
    bool accepted = false;
    while (!accepted) {
      // Counts rejected attempts too, over the whole integration.
      if (++attempts > settings.maximumSteps) return stop(BdfStop::stepLimit, t);
      if (h < minStep) return stop(BdfStop::stepTooSmall, t);
      tNew = t + h;
      // The last step is cut to end on tEnd, and tNew is set to it exactly so that rounding cannot
      // leave a sliver of time for the outer loop.
      if (tNew >= tEnd) {
        rescale((tEnd - t) / h);
        tNew = tEnd;
      }

      const auto k = static_cast<std::size_t>(order);
      for (std::size_t i = 0; i < n; ++i) {
        double predicted = 0.0;
        double p = 0.0;
        // Summing the differences extrapolates the history polynomial one step ahead; the Newton
        // correction d starts from this point.
        for (std::size_t j = 0; j <= k; ++j) predicted += D[j][i];
        for (std::size_t j = 1; j <= k; ++j) p += gamma[j] * D[j][i];
        yPredict[i] = predicted;
        psi[i] = p / alpha[k];
        scale[i] = atol + rtol * std::fabs(predicted);
      }
      const double c = h / alpha[k];

      // Simplified Newton on yNew = yPredict + d: (I - c J) dy = c f(yNew) - psi - d.
      bool converged = false;
      int iterations = 0;
      while (true) {
        if (!luValid) {
          for (std::size_t i = 0; i < n * n; ++i) newton[i] = -c * J[i];
          for (std::size_t i = 0; i < n; ++i) newton[i * n + i] += 1.0;
          luValid = lu.Factor(newton, n);
          ++result.factorizations;
        }
        // A matrix that could not be factored counts as failed convergence: it leads to a fresh
        // Jacobian if the present one is old, otherwise to a halved step.
        if (luValid) {
          std::fill(d.begin(), d.end(), 0.0);
          yNew = yPredict;
          double previousNorm = -1.0;
          for (iterations = 1; iterations <= kNewtonIterations; ++iterations) {
            rhs(tNew, yNew, fNew);
            if (!AllFinite(fNew)) break;
            for (std::size_t i = 0; i < n; ++i) dy[i] = c * fNew[i] - psi[i] - d[i];
            lu.Solve(dy);
            const double norm = RmsNorm(dy, scale);
            const double rate = previousNorm > 0.0 ? norm / previousNorm : -1.0;
            // Gives up when the corrections grow, or when the error expected after the remaining
            // iterations is still too large. With rate 0.1 and norm 0.01 in iteration 2, 0.1^3 /
            // 0.9 * 0.01 is about 1.1e-5, which passes a tolerance of 1e-3.
            if (rate >= 0.0 && (rate >= 1.0 || std::pow(rate, kNewtonIterations - iterations + 1) /
                                                       (1.0 - rate) * norm >
                                                   newtonTolerance)) {
              break;
            }
            for (std::size_t i = 0; i < n; ++i) {
              yNew[i] += dy[i];
              d[i] += dy[i];
            }
            // The first iteration has no rate yet, so only a zero correction can end it there. In
            // the example above the estimate is 0.1 / 0.9 * 0.01, about 1.1e-3, so one more
            // iteration follows.
            if (norm == 0.0 || (rate >= 0.0 && rate / (1.0 - rate) * norm < newtonTolerance)) {
              converged = true;
              break;
            }
            previousNorm = norm;
          }
        }
        // An old Jacobian is refreshed once before the step is made to pay; if it is already
        // fresh, the step is halved below.
        if (converged || currentJacobian) break;
        system.jacobian(tNew, yPredict, J);
        ++result.jacobianEvaluations;
        currentJacobian = true;
        luValid = false;
      }
      if (!converged) {
        rescale(0.5);
        ++result.rejectedSteps;
        continue;
      }

      // More Newton iterations mean more caution: one iteration keeps 0.9, four give 0.9 * 9 / 12
      // = 0.675.
      safety = 0.9 * (2 * kNewtonIterations + 1) / (2 * kNewtonIterations + iterations);
      for (std::size_t i = 0; i < n; ++i) scale[i] = atol + rtol * std::fabs(yNew[i]);
      errorNorm = RmsNorm(d, scale, errorConstant[k]);
      if (errorNorm > 1.0) {
        // At order 1 with an error of 4 and two iterations, safety is 0.81 and 4^(-1/2) is 0.5, so
        // the step shrinks to 0.405 of its size.
        rescale(std::max(kMinFactor, safety * std::pow(errorNorm, -1.0 / (order + 1))));
        ++result.rejectedSteps;
        continue;
      }
      accepted = true;
    }

    ++result.steps;
    currentJacobian = false;
    t = tNew;
    const auto k = static_cast<std::size_t>(order);
    for (std::size_t i = 0; i < n; ++i) {
      // Must come before the next line, as it needs the old D[k + 1].
      D[k + 2][i] = d[i] - D[k + 1][i];
      D[k + 1][i] = d[i];
    }
    // Runs from the highest row down so that each row adds the already updated one above it. At
    // order 1 with D[0] = 1, D[1] = 0.1 and d = 0.02, D[1] becomes 0.12 and D[0] 1.12, the
    // prediction plus d.
    for (std::size_t j = k + 1; j-- > 0;) {
      for (std::size_t i = 0; i < n; ++i) D[j][i] += D[j + 1][i];
    }
    if (settings.nonNegative) {
      // A NaN survives this, because std::max returns its first argument when the comparison is
      // false, and the check below then stops the run.
      for (double& v : D[0]) v = std::max(v, 0.0);
    }
    if (!AllFinite(D[0])) return stop(BdfStop::notFinite, t);

    // Order and step: after order + 1 steps of one size, the order below, this order and the
    // order above are compared by the step each would allow.
    if (++equalSteps < order + 1) continue;
    // An infinite error gives a factor of 0, which rules out order 0 and order 6. The wait for
    // order + 1 equal steps also makes sure that D[k + 2] was built from steps of the present
    // size.
    const double errorBelow = order > 1 ? RmsNorm(D[k], scale, errorConstant[k - 1]) : kInf;
    const double errorAbove =
        order < kMaxOrder ? RmsNorm(D[k + 2], scale, errorConstant[k + 1]) : kInf;
    const std::array<double, 3> factors = {std::pow(errorBelow, -1.0 / order),
                                           std::pow(errorNorm, -1.0 / (order + 1)),
                                           std::pow(errorAbove, -1.0 / (order + 2))};
    const auto best = std::max_element(factors.begin(), factors.end()) - factors.begin();
    // Positions 0, 1 and 2 mean one order down, no change and one order up; on a tie the lower
    // order wins.
    order += static_cast<int>(best) - 1;
    rescale(std::min(kMaxFactor, safety * factors[static_cast<std::size_t>(best)]));
  }
  return stop(BdfStop::reachedEnd, tEnd);
}

}  // namespace kinetics
