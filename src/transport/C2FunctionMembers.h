#pragma once
// The analytic and compound function objects: a line, a parabola, the four combiners, a holder
// whose function can be swapped, the inverse of a monotonic function, a smooth bridge between
// two functions and a function made of pieces. Parts are held through `c2_ptr`, so a part lives
// as long as something holds it.
//
// Only the piecewise function (and the interpolating functions) check an argument against their
// domain; the others compute wherever they are asked, and a combiner passes x on to its operands,
// which may refuse it.

#include <cstdint>
#include <vector>

#include "transport/C2Function.h"

// y0 + slope (x - x0) on the whole line.
class c2_linear_p : public c2_function {
public:
  c2_linear_p(double x0, double y0, double slope) : x0(x0), y0(y0), slope(slope) {}
  void reset_line(double x0, double y0, double slope) {
    this->x0 = x0;
    this->y0 = y0;
    this->slope = slope;
  }
  double value_at(double x, double* yprime, double* yprime2) const override;

private:
  double x0, y0, slope;
};

// a d^2 + b d + y0 with d = x - x0, on the whole line.
class c2_quadratic_p : public c2_function {
public:
  c2_quadratic_p(double x0, double y0, double b, double a) : y0(y0), x0(x0), a(a), b(b) {}
  double value_at(double x, double* yprime, double* yprime2) const override;

private:
  double y0, x0, a, b;
};

// Two operands and the rule that combines them. The operands are asked for derivatives only
// when the caller asks for one.
class c2_binary_function : public c2_function {
public:
  using combiner_rule = double (*)(const c2_function& left, const c2_function& right, double x,
                                   double* yprime, double* yprime2);
  double value_at(double x, double* yprime, double* yprime2) const override;

protected:
  // The domain is the intersection of the operands' domains at construction (raises
  // "c2_ptr accessed uninitialized" for an empty operand).
  c2_binary_function(combiner_rule combiner, const c2_ptr& left, const c2_ptr& right);

private:
  combiner_rule combiner;
  c2_ptr left, right;
};

// outer(inner(x)), on the domain of inner.
class c2_composed_function_p : public c2_binary_function {
public:
  c2_composed_function_p(const c2_ptr& outer, const c2_ptr& inner);
};

// left - right.
class c2_diff_p : public c2_binary_function {
public:
  c2_diff_p(const c2_ptr& left, const c2_ptr& right);
};

// left * right.
class c2_product_p : public c2_binary_function {
public:
  c2_product_p(const c2_ptr& left, const c2_ptr& right);
};

// numerator / denominator.
class c2_ratio_p : public c2_binary_function {
public:
  c2_ratio_p(const c2_ptr& numerator, const c2_ptr& denominator);
};

// A holder that behaves as the function plugged into it; empty at construction.
class c2_plugin_function_p : public c2_function {
public:
  // Holds `f` instead of the function held before and takes its domain.
  void plug(const c2_ptr& f);
  // Drops the held function; the domain stays.
  void unplug() { plugged.reset(); }
  double value_at(double x, double* yprime, double* yprime2) const override;
  // From the holder's own grid when it has one, else from the plugged function.
  void grid_between(double a, double b, std::vector<double>& result) const override;

private:
  const c2_function& held() const;

  c2_ptr plugged;
};

class c2_const_plugin_function_p : public c2_plugin_function_p {};

// x(y) of a monotonic source, by `find_root` over the source's whole domain starting from the
// last root found. The domain is the source's range at construction; a y the source does not
// reach raises "unbracketed root".
class c2_inverse_function_p : public c2_function {
public:
  explicit c2_inverse_function_p(const c2_ptr& source);
  double value_at(double y, double* yprime, double* yprime2) const override;
  virtual double starting_guess() const { return last_root_; }
  double last_root() const { return last_root_; }

private:
  mutable double last_root_;
  c2_ptr source;
};

// A polynomial of degree 7 on [x0, x2] that takes f0's value, slope and curvature at x0, f2's at
// x2, and the value y_c at the centre (with `auto_center`, the y_c of the smoothest such bridge).
// f0 and f2 are used for the construction only.
class c2_connector_function_p : public c2_function {
public:
  c2_connector_function_p(double x0, const c2_ptr& f0, double x2, const c2_ptr& f2,
                          bool auto_center, double y_c);
  double value_at(double x, double* yprime, double* yprime2) const override;

private:
  double center;  // (x0 + x2) / 2, kept apart from the domain, which users may narrow
  double inverse_h, y_c, A, B, C, D, E, F;
};

// A function served by a list of pieces with rising, touching or gapped domains. A gap is bridged
// by a line; a point on the shared end of two pieces belongs to the later one.
class c2_piecewise_function_p : public c2_function {
public:
  c2_piecewise_function_p();
  // Raises, changing nothing, when f starts before the last piece ends.
  void append_piece(const c2_ptr& f);
  double value_at(double x, double* yprime, double* yprime2) const override;

  const std::vector<c2_ptr>& pieces() const { return pieces_; }
  std::int32_t last_piece() const { return last_piece_; }

private:
  std::vector<c2_ptr> pieces_;
  mutable std::int32_t last_piece_ = -1;
};
