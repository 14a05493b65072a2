#pragma once
// Cubic splines through tabulated points, set up and evaluated in transformed coordinates with
// each axis linear or logarithmic, answering with value and derivatives in raw coordinates:
//   interpolating_function_p           y against x
//   lin_log_interpolating_function_p   ln y against x      (exponentials are straight lines)
//   log_log_interpolating_function_p   ln y against ln x   (power laws are straight lines)
//
// Use: make an empty function in a handle and fill it once with `init`,
//   auto sigma = make_c2<log_log_interpolating_function_p>();
//   sigma->init(energies, values, true, 0, true, 0);   // natural at both ends
//   double s = sigma(e), ds; sigma->value_at(e, &ds, nullptr);
// A failed `init` raises c2_exception; a function nobody else holds is then deleted (so these
// functions are always made on the heap), one that is held survives, keeps the domain and tables
// set so far, and raises "Uninitialized ..." when evaluated.

#include <cstddef>
#include <memory>
#include <vector>

#include "transport/C2Function.h"

// One axis mapping with its derivatives and inverse, as plain functions called directly on the
// evaluation path.
class c2_transformation {
public:
  using mapping = double (*)(double);
  virtual ~c2_transformation() = default;
  virtual double forward(double x) const { return forward_fn(x); }
  virtual double forward_deriv(double x) const { return forward_deriv_fn(x); }
  virtual double forward_deriv2(double x) const { return forward_deriv2_fn(x); }
  virtual double backward(double x) const { return backward_fn(x); }

  const bool is_transformed;
  const mapping forward_fn, forward_deriv_fn, forward_deriv2_fn, backward_fn;

protected:
  c2_transformation(bool transformed, mapping forward, mapping deriv, mapping deriv2,
                    mapping backward)
      : is_transformed(transformed),
        forward_fn(forward),
        forward_deriv_fn(deriv),
        forward_deriv2_fn(deriv2),
        backward_fn(backward) {}
};

// The identity.
class c2_transformation_linear : public c2_transformation {
public:
  c2_transformation_linear();
};

// ln x, valid for x > 0.
class c2_transformation_log : public c2_transformation {
public:
  c2_transformation_log();
};

// The x and y mappings of one interpolating function.
class c2_function_transformation {
public:
  virtual ~c2_function_transformation() = default;
  // The raw y at raw x from the transformed Y and its derivatives with respect to X; y' and y''
  // go to the places given.
  virtual double to_raw(double x, double Y, double Yprime, double Yprime2, double* yprime,
                        double* yprime2) const;

  const bool is_identity;
  const std::unique_ptr<const c2_transformation> x_mapping, y_mapping;

protected:
  c2_function_transformation(std::unique_ptr<const c2_transformation> x,
                             std::unique_ptr<const c2_transformation> y);
};

class c2_lin_lin_function_transformation : public c2_function_transformation {
public:
  c2_lin_lin_function_transformation();
};

class c2_lin_log_function_transformation : public c2_function_transformation {
public:
  c2_lin_log_function_transformation();
};

class c2_log_log_function_transformation : public c2_function_transformation {
public:
  c2_log_log_function_transformation();
};

// A cubic spline on linear axes; the base of the log-axis splines.
class interpolating_function_p : public c2_function {
public:
  interpolating_function_p();

  // Fills the table with the points (x, y), x rising or falling, at least 2 points; on a
  // logarithmic axis every value must be positive. A natural end has second derivative 0; the
  // other is held to the given slope dy/dx (raw coordinates) at the first or last point. Returns
  // the function with the ownership count it had.
  interpolating_function_p& init(const std::vector<double>& x, const std::vector<double>& y,
                                 bool lower_slope_natural, double lower_slope,
                                 bool upper_slope_natural, double upper_slope);

  double value_at(double x, double* yprime, double* yprime2) const override;

  // A new, empty function of the same class.
  virtual c2_typed_ptr<interpolating_function_p> new_empty() const;

  const c2_function_transformation& transformation() const { return *transformation_; }
  bool x_decreasing() const { return x_decreasing_; }
  // The interval of the table that served the last evaluation; the next search starts there.
  std::size_t last_interval() const { return last_interval_; }

protected:
  explicit interpolating_function_p(std::unique_ptr<c2_function_transformation> transformation);

private:
  void spline(bool lower_natural, double lower_slope, bool upper_natural, double upper_slope);
  std::size_t find_interval(double X) const;

  std::unique_ptr<c2_function_transformation> transformation_;
  std::vector<double> raw_x;
  std::vector<double> x_values, y_values;  // transformed
  std::vector<double> second_derivatives;  // of y_values against x_values; empty until set up
  bool x_decreasing_ = false;
  mutable std::size_t last_interval_ = 0;
};

// ln y against x: screening functions.
class lin_log_interpolating_function_p : public interpolating_function_p {
public:
  lin_log_interpolating_function_p();
  c2_typed_ptr<interpolating_function_p> new_empty() const override;
};

// ln y against ln x: cross sections and mean free paths against energy.
class log_log_interpolating_function_p : public interpolating_function_p {
public:
  log_log_interpolating_function_p();
  c2_typed_ptr<interpolating_function_p> new_empty() const override;
};
