#include "transport/InterpolatingFunctions.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

double Identity(double x) { return x; }
double One(double) { return 1; }
double Zero(double) { return 0; }
double Log(double x) { return std::log(x); }
double LogDeriv(double x) { return 1 / x; }
double LogDeriv2(double x) { return -1 / (x * x); }
double Exp(double x) { return std::exp(x); }

// A logarithmic axis takes positive values only: ln of zero or a negative value would fill the
// table with infinities and NaN.
void CheckPositive(const std::vector<double>& values, const char* axis) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!(values[i] > 0)) {
      std::ostringstream message;
      message << "interpolating_function::init() -- " << axis << "[" << i << "] = " << values[i]
              << " is not positive on a logarithmic axis";
      throw c2_exception(message.str());
    }
  }
}

// As c2_function::check_monotonic, and the first two values must differ too: a repeated first x
// would make a zero-width interval and fill the spline with infinities.
bool CheckStrictlyMonotonic(const std::vector<double>& x, const std::string& message) {
  const bool falling = c2_function::check_monotonic(x, message);
  if (x.size() >= 2 && !(x[0] != x[1])) throw c2_exception(message);
  return falling;
}

}  // namespace

c2_transformation_linear::c2_transformation_linear()
    : c2_transformation(false, Identity, One, Zero, Identity) {}

c2_transformation_log::c2_transformation_log()
    : c2_transformation(true, Log, LogDeriv, LogDeriv2, Exp) {}

c2_function_transformation::c2_function_transformation(std::unique_ptr<const c2_transformation> x,
                                                       std::unique_ptr<const c2_transformation> y)
    : is_identity(!x->is_transformed && !y->is_transformed),
      x_mapping(std::move(x)),
      y_mapping(std::move(y)) {}

double c2_function_transformation::to_raw(double x, double Y, double Yprime, double Yprime2,
                                          double* yprime, double* yprime2) const {
  const double y = y_mapping->backward_fn(Y);
  if (yprime || yprime2) {
    // Y(X) with X = f(x), Y = g(y): y' = Y' f' / g', y'' = (Y'' f'^2 + Y' f'' - y'^2 g'') / g'.
    const double fp = x_mapping->forward_deriv_fn(x), fpp = x_mapping->forward_deriv2_fn(x);
    const double gp = y_mapping->forward_deriv_fn(y), gpp = y_mapping->forward_deriv2_fn(y);
    const double slope = Yprime * fp / gp;
    if (yprime) *yprime = slope;
    if (yprime2) *yprime2 = (Yprime2 * fp * fp + Yprime * fpp - slope * slope * gpp) / gp;
  }
  return y;
}

c2_lin_lin_function_transformation::c2_lin_lin_function_transformation()
    : c2_function_transformation(std::make_unique<c2_transformation_linear>(),
                                 std::make_unique<c2_transformation_linear>()) {}

c2_lin_log_function_transformation::c2_lin_log_function_transformation()
    : c2_function_transformation(std::make_unique<c2_transformation_linear>(),
                                 std::make_unique<c2_transformation_log>()) {}

c2_log_log_function_transformation::c2_log_log_function_transformation()
    : c2_function_transformation(std::make_unique<c2_transformation_log>(),
                                 std::make_unique<c2_transformation_log>()) {}

// ---- interpolating functions -----------------------------------------------------------------

interpolating_function_p::interpolating_function_p()
    : interpolating_function_p(std::make_unique<c2_lin_lin_function_transformation>()) {}

interpolating_function_p::interpolating_function_p(
    std::unique_ptr<c2_function_transformation> transformation)
    : transformation_(std::move(transformation)) {}

lin_log_interpolating_function_p::lin_log_interpolating_function_p()
    : interpolating_function_p(std::make_unique<c2_lin_log_function_transformation>()) {}

log_log_interpolating_function_p::log_log_interpolating_function_p()
    : interpolating_function_p(std::make_unique<c2_log_log_function_transformation>()) {}

c2_typed_ptr<interpolating_function_p> interpolating_function_p::new_empty() const {
  return make_c2<interpolating_function_p>();
}

c2_typed_ptr<interpolating_function_p> lin_log_interpolating_function_p::new_empty() const {
  return make_c2<lin_log_interpolating_function_p>();
}

c2_typed_ptr<interpolating_function_p> log_log_interpolating_function_p::new_empty() const {
  return make_c2<log_log_interpolating_function_p>();
}

interpolating_function_p& interpolating_function_p::init(
    const std::vector<double>& x, const std::vector<double>& y, bool lower_slope_natural,
    double lower_slope, bool upper_slope_natural, double upper_slope) {
  // Held for the duration: a failure deletes the function unless someone else holds it.
  c2_typed_ptr<interpolating_function_p> self(this);

  // Until the spline is set up again the function counts as uninitialised, so a failed refill
  // never evaluates tables of different lengths.
  second_derivatives.clear();
  x_values = x;
  y_values = y;
  raw_x = x;
  if (!x.empty()) assign_domain(std::min(x.front(), x.back()), std::max(x.front(), x.back()));
  if (x.size() != y.size()) {
    throw c2_exception("interpolating_function::init() -- x & y inputs are of different size");
  }
  if (x.size() < 2) throw c2_exception("interpolating_function::init() -- input < 2 elements ");

  // A rising raw x serves as the sampling grid itself; a falling one is copied rising.
  if (CheckStrictlyMonotonic(raw_x, "interpolating_function::init() non-monotonic raw x input")) {
    set_sampling_grid(raw_x);
  } else {
    borrow_sampling_grid(raw_x);
  }

  const c2_transformation& xm = *transformation_->x_mapping;
  const c2_transformation& ym = *transformation_->y_mapping;
  if (xm.is_transformed) CheckPositive(x, "x");
  if (ym.is_transformed) CheckPositive(y, "y");

  // Slopes become dY/dX: divided by dX/dx, multiplied by dY/dy.
  if (xm.is_transformed) {
    if (!lower_slope_natural) lower_slope /= xm.forward_deriv_fn(x.front());
    if (!upper_slope_natural) upper_slope /= xm.forward_deriv_fn(x.back());
    for (double& v : x_values) v = xm.forward_fn(v);
  }
  if (ym.is_transformed) {
    if (!lower_slope_natural) lower_slope *= ym.forward_deriv_fn(y.front());
    if (!upper_slope_natural) upper_slope *= ym.forward_deriv_fn(y.back());
    for (double& v : y_values) v = ym.forward_fn(v);
  }
  x_decreasing_ = CheckStrictlyMonotonic(
      x_values, "interpolating_function::init() non-monotonic transformed x input");

  spline(lower_slope_natural, lower_slope, upper_slope_natural, upper_slope);
  last_interval_ = 0;
  self.hand_over();
  return *this;
}

// Second derivatives M of the cubic spline through (X_i, Y_i) by the tridiagonal sweep of
// Numerical Recipes (spline), with natural or clamped ends.
void interpolating_function_p::spline(bool lower_natural, double lower_slope, bool upper_natural,
                                      double upper_slope) {
  const std::vector<double>& X = x_values;
  const std::vector<double>& Y = y_values;
  const std::size_t n = X.size();
  std::vector<double> dx(n - 1), dy(n - 1), u(n - 1), M(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    dx[i] = X[i + 1] - X[i];
    dy[i] = Y[i + 1] - Y[i];
  }
  // w_i = 1 / (X_(i+2) - X_i), sigma_i = dx_i w_i; u_i = the change of chord slope at point i.
  std::vector<double> w(n >= 2 ? n - 2 : 0), sigma(w.size());
  for (std::size_t i = 0; i + 2 < n; ++i) {
    w[i] = 1 / (X[i + 2] - X[i]);
    sigma[i] = dx[i] * w[i];
  }
  for (std::size_t i = 1; i + 1 < n; ++i) u[i] = dy[i] / dx[i] - dy[i - 1] / dx[i - 1];

  if (lower_natural) {
    M[0] = 0;
    u[0] = 0;
  } else {
    M[0] = -0.5;
    u[0] = (3 / dx[0]) * (dy[0] / dx[0] - lower_slope);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double p = sigma[i - 1] * M[i - 1] + 2;
    M[i] = (sigma[i - 1] - 1) / p;
    u[i] = (6 * u[i] * w[i - 1] - sigma[i - 1] * u[i - 1]) / p;
  }
  double Q = 0, U = 0;
  if (!upper_natural) {
    Q = 0.5;
    U = (3 / dx[n - 2]) * (upper_slope - dy[n - 2] / dx[n - 2]);
  }
  M[n - 1] = (U - Q * u[n - 2]) / (Q * M[n - 2] + 1);
  for (std::size_t k = n - 1; k-- > 0;) M[k] = M[k] * M[k + 1] + u[k];
  second_derivatives = std::move(M);
}

// The interval k with X in [X_k, X_(k+1)] (turned round for falling X): the last interval or a
// neighbour of it when X is there, a bisection of the whole table otherwise.
std::size_t interpolating_function_p::find_interval(double X) const {
  const std::vector<double>& xs = x_values;
  const std::size_t n = xs.size();
  const bool falling = x_decreasing_;
  const auto inside = [&](std::size_t i) {
    return falling ? (xs[i] >= X && X >= xs[i + 1]) : (xs[i] <= X && X <= xs[i + 1]);
  };
  const std::size_t j = last_interval_;
  if (inside(j)) return j;
  if (j + 2 < n && inside(j + 1)) return j + 1;
  if (j > 0 && inside(j - 1)) return j - 1;
  std::size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (falling ? xs[mid] < X : xs[mid] > X) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

double interpolating_function_p::value_at(double x, double* yprime, double* yprime2) const {
  if (x < xmin() || x > xmax()) {
    std::ostringstream message;
    message << "Interpolating function argument " << x << " out of range " << xmin() << " -- "
            << xmax() << ": bailing";
    throw c2_exception(message.str());
  }
  const c2_transformation& xm = *transformation_->x_mapping;
  const double X = xm.is_transformed ? xm.forward_fn(x) : x;
  if (second_derivatives.empty()) {
    throw c2_exception("Uninitialized interpolating function being evaluated");
  }

  const std::size_t k = find_interval(X);
  last_interval_ = k;
  const std::vector<double>& xs = x_values;
  const std::vector<double>& ys = y_values;
  const std::vector<double>& M = second_derivatives;
  const double h = xs[k + 1] - xs[k];
  const double A = (xs[k + 1] - X) / h, B = 1 - A;
  const double Y =
      A * ys[k] + B * ys[k + 1] + ((A * A * A - A) * M[k] + (B * B * B - B) * M[k + 1]) * h * h / 6;
  double Yprime = 0, Yprime2 = 0;
  if (yprime || yprime2) {
    Yprime =
        (ys[k + 1] - ys[k]) / h + ((3 * B * B - 1) * M[k + 1] - (3 * A * A - 1) * M[k]) * h / 6;
    Yprime2 = A * M[k] + B * M[k + 1];
  }
  if (transformation_->is_identity) {
    if (yprime) *yprime = Yprime;
    if (yprime2) *yprime2 = Yprime2;
    return Y;
  }
  return transformation_->to_raw(x, Y, Yprime, Yprime2, yprime, yprime2);
}
