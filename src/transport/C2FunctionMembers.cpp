/*
 * Evaluates the concrete functions and builds the compound ones. A compound function forwards x to
 * its parts through value_at and merges their values and derivatives by the rules of calculus, so
 * parts can be nested freely. Domains are taken from the parts when they are combined, plugged in
 * or appended, and later changes to a part's domain are not followed. The inverse and the
 * piecewise function also remember their last answer, which speeds up a run of nearby arguments.
 */
#include "transport/C2FunctionMembers.h"

#include <algorithm>
#include <sstream>

double c2_linear_p::value_at(double x, double* yprime, double* yprime2) const {
  if (yprime) *yprime = slope;
  if (yprime2) *yprime2 = 0;
  return y0 + slope * (x - x0);
}

double c2_quadratic_p::value_at(double x, double* yprime, double* yprime2) const {
  const double d = x - x0;
  if (yprime) *yprime = 2 * a * d + b;
  if (yprime2) *yprime2 = 2 * a;
  return a * d * d + b * d + y0;
}

// ---- combiners -------------------------------------------------------------------------------

c2_binary_function::c2_binary_function(combiner_rule combiner, const c2_ptr& left,
                                       const c2_ptr& right)
    : combiner(combiner), left(left), right(right) {
  assign_domain(std::max(left->xmin(), right->xmin()), std::min(left->xmax(), right->xmax()));
}

double c2_binary_function::value_at(double x, double* yprime, double* yprime2) const {
  return combiner(left.get(), right.get(), x, yprime, yprime2);
}

namespace {

// One operand at x: first derivative when any derivative is wanted, second only when y'' is.
struct Operand {
  double y = 0, d1 = 0, d2 = 0;
  Operand(const c2_function& f, double x, double* yprime, double* yprime2) {
    // The second derivative of a composition, product or ratio contains first derivatives, so
    // these are fetched even when only y'' is wanted.
    const bool any = yprime || yprime2;
    y = f.value_at(x, any ? &d1 : nullptr, yprime2 ? &d2 : nullptr);
  }
};

// Chain rule; the outer function is evaluated at the inner value, not at x. With outer u^2 and
// inner 3x at x = 2: g.y = 6, f.d1 = 12, so y' = 12 * 3 = 36 and y'' = 2 * 9 + 0 = 18.
double Compose(const c2_function& outer, const c2_function& inner, double x, double* yprime,
               double* yprime2) {
  const Operand g(inner, x, yprime, yprime2);
  const Operand f(outer, g.y, yprime, yprime2);
  if (yprime) *yprime = f.d1 * g.d1;
  if (yprime2) *yprime2 = f.d2 * g.d1 * g.d1 + f.d1 * g.d2;
  return f.y;
}

double Difference(const c2_function& left, const c2_function& right, double x, double* yprime,
                  double* yprime2) {
  const Operand f(left, x, yprime, yprime2);
  const Operand g(right, x, yprime, yprime2);
  if (yprime) *yprime = f.d1 - g.d1;
  if (yprime2) *yprime2 = f.d2 - g.d2;
  return f.y - g.y;
}

double Product(const c2_function& left, const c2_function& right, double x, double* yprime,
               double* yprime2) {
  const Operand f(left, x, yprime, yprime2);
  const Operand g(right, x, yprime, yprime2);
  if (yprime) *yprime = f.d1 * g.y + f.y * g.d1;
  if (yprime2) *yprime2 = f.d2 * g.y + 2 * f.d1 * g.d1 + f.y * g.d2;
  return f.y * g.y;
}

// Quotient rule, twice. For 1 / x at x = 2: f.y = 1, g.y = 2 and g.d1 = 1 give y' = -1/4 and y'' =
// 2/8 = 1/4.
double Ratio(const c2_function& left, const c2_function& right, double x, double* yprime,
             double* yprime2) {
  const Operand f(left, x, yprime, yprime2);
  const Operand g(right, x, yprime, yprime2);
  if (yprime) *yprime = (f.d1 * g.y - f.y * g.d1) / (g.y * g.y);
  if (yprime2) {
    *yprime2 =
        (f.d2 * g.y * g.y - 2 * f.d1 * g.d1 * g.y - f.y * g.d2 * g.y + 2 * f.y * g.d1 * g.d1) /
        (g.y * g.y * g.y);
  }
  return f.y / g.y;
}

}  // namespace

c2_composed_function_p::c2_composed_function_p(const c2_ptr& outer, const c2_ptr& inner)
    : c2_binary_function(Compose, outer, inner) {
  // Replaces the intersection set by the base class: the outer domain is a range of inner values,
  // not of x, so it must not limit x.
  assign_domain(inner->xmin(), inner->xmax());
}

c2_diff_p::c2_diff_p(const c2_ptr& left, const c2_ptr& right)
    : c2_binary_function(Difference, left, right) {}

c2_product_p::c2_product_p(const c2_ptr& left, const c2_ptr& right)
    : c2_binary_function(Product, left, right) {}

c2_ratio_p::c2_ratio_p(const c2_ptr& numerator, const c2_ptr& denominator)
    : c2_binary_function(Ratio, numerator, denominator) {}

// ---- plug-in ---------------------------------------------------------------------------------

void c2_plugin_function_p::plug(const c2_ptr& f) {
  // Read before the swap, so an empty handle raises while the old function is still held.
  const double lower = f->xmin(), upper = f->xmax();
  plugged = f;
  assign_domain(lower, upper);
}

const c2_function& c2_plugin_function_p::held() const {
  if (!plugged.valid()) throw c2_exception("c2_plugin_function_p called uninitialized");
  return plugged.get();
}

double c2_plugin_function_p::value_at(double x, double* yprime, double* yprime2) const {
  return held().value_at(x, yprime, yprime2);
}

void c2_plugin_function_p::grid_between(double a, double b, std::vector<double>& result) const {
  if (sampling_grid()) {
    c2_function::grid_between(a, b, result);
  } else {
    held().grid_between(a, b, result);
  }
}

// ---- inverse ---------------------------------------------------------------------------------

c2_inverse_function_p::c2_inverse_function_p(const c2_ptr& source)
    : last_root_((source->xmin() + source->xmax()) / 2), source(source) {
  // The source may fall, in which case its value at the lower end is the larger one; min and max
  // below put the two in order.
  const double atLower = source->value_at(source->xmin(), nullptr, nullptr);
  const double atUpper = source->value_at(source->xmax(), nullptr, nullptr);
  assign_domain(std::min(atLower, atUpper), std::max(atLower, atUpper));
}

double c2_inverse_function_p::value_at(double y, double* yprime, double* yprime2) const {
  const c2_function& f = source.get();
  double slope = 0, curvature = 0;
  const double x =
      f.find_root(f.xmin(), f.xmax(), starting_guess(), y, nullptr, &slope, &curvature);
  // Reached only when the search did not raise, so a y out of range leaves the previous starting
  // point in place.
  last_root_ = x;
  // dx/dy = 1 / f'(x); d2x/dy2 = -f''(x) / f'(x)^3.
  if (yprime) *yprime = 1 / slope;
  // For a source x^2 at y = 4: x = 2, slope = 4, curvature = 2, so the derivatives are 1/4 and
  // -2/64 = -1/32.
  if (yprime2) *yprime2 = -curvature / (slope * slope * slope);
  return x;
}

// ---- connector -------------------------------------------------------------------------------

c2_connector_function_p::c2_connector_function_p(double x0, const c2_ptr& f0, double x2,
                                                 const c2_ptr& f2, bool auto_center, double yc) {
  double y0p = 0, y0pp = 0, y2p = 0, y2pp = 0;
  const double y0 = f0->value_at(x0, &y0p, &y0pp);
  const double y2 = f2->value_at(x2, &y2p, &y2pp);
  const double h = (x2 - x0) / 2;
  center = (x0 + x2) / 2;
  inverse_h = 1 / h;
  // Slopes and curvatures scaled to the half-width, so the polynomial is written in s in [-1, 1].
  const double p0 = y0p * h, p2 = y2p * h;
  const double q0 = y0pp * h * h, q2 = y2pp * h * h;
  // The centre value for which F becomes 0 and the highest power of s drops out. Bridging x^2 to
  // itself from -1 to 1 has y = 1, p = -2 and 2, q = 2 at the ends, so it is (16 - 20 + 4) / 16 =
  // 0, as expected.
  const double smoothest = (8 * (y0 + y2) + 5 * (p0 - p2) + q0 + q2) / 16;
  y_c = auto_center ? smoothest : yc;
  // The order matters, as each pair builds on the one before. A and B fix the end values; C and D
  // fix the slopes through a factor q that is 0 at both ends; E and F fix the curvatures through
  // q^2, which disturbs neither values nor slopes there.
  A = (y2 - y0) / 2;
  B = (y0 + y2) / 2 - y_c;
  C = (p2 + p0 - 2 * A) / 4;
  D = (p2 - p0 - 4 * B) / 4;
  E = (q2 - q0 - 12 * C) / 16;
  F = smoothest - y_c;
  assign_domain(x0, x2);
}

double c2_connector_function_p::value_at(double x, double* yprime, double* yprime2) const {
  // s in [-1, 1] across the domain; q = s^2 - 1 vanishes at both ends.
  const double s = (x - center) * inverse_h;
  const double q = s * s - 1;
  const double ce = C + D * s, ef = E + F * s;
  if (yprime) {
    *yprime =
        (A + 2 * B * s + D * s * q + (3 * q + 2) * ce + F * s * q * q + (5 * q + 4) * q * ef) *
        inverse_h;
  }
  if (yprime2) {
    *yprime2 = 2 *
               (B + 3 * s * ce + (3 * q + 2) * D + F * q * (5 * q + 4) + 2 * s * (5 * q + 2) * ef) *
               inverse_h * inverse_h;
  }
  return y_c + s * (A + B * s) + s * q * ce + s * q * q * ef;
}

// ---- piecewise -------------------------------------------------------------------------------

c2_piecewise_function_p::c2_piecewise_function_p() { owned_grid(); }

void c2_piecewise_function_p::append_piece(const c2_ptr& f) {
  // Everything that can fail comes before the first change. A copy of the handle, since f may
  // be one of this function's own pieces, which the next push_back may move.
  const c2_ptr piece = f;  // NOLINT(performance-unnecessary-copy-initialization)
  const double lower = piece->xmin(), upper = piece->xmax();
  c2_ptr bridge;
  if (!pieces_.empty()) {
    const c2_function& tail = pieces_.back().get();
    const double tailEnd = tail.xmax();
    if (lower < tailEnd) {
      throw c2_exception("function domains not increasing in c2_piecewise_function");
    }
    if (tailEnd < lower) {
      // The line runs from the tail's end value to the new piece's first value, which keeps the
      // function continuous. From y = 4 at x = 2 to y = 10 at x = 5 the slope is 6 / 3 = 2.
      const double yTail = tail(tailEnd), yPiece = piece.get()(lower);
      bridge = make_c2<c2_linear_p>(tailEnd, yTail, (yPiece - yTail) / (lower - tailEnd));
      bridge->assign_domain(tailEnd, lower);
    }
  }
  std::vector<double> pieceGrid;
  piece->grid_between(lower, upper, pieceGrid);

  std::vector<double>& grid = owned_grid();
  if (bridge.valid()) {
    pieces_.push_back(bridge);
    grid.push_back(lower);
  }
  pieces_.push_back(piece);
  assign_domain(pieces_.front()->xmin(), upper);
  // The start of a later piece is already the last grid point, as the end of the piece or bridge
  // before it; adding it again would break the strict rise. Pieces on [0, 1] and [3, 5] without
  // grids leave 1, 3, 5.
  grid.insert(grid.end(), pieceGrid.begin() + 1, pieceGrid.end());
}

double c2_piecewise_function_p::value_at(double x, double* yprime, double* yprime2) const {
  if (pieces_.empty()) throw c2_exception("attempting to evaluate an empty piecewise function");
  if (x < xmin() || x > xmax()) {
    std::ostringstream message;
    message << "piecewise function argument " << x << " out of range " << xmin() << " -- "
            << xmax();
    throw c2_exception(message.str());
  }
  std::int32_t serving = last_piece_;
  // The upper end is excluded, so a shared end is not served by the remembered earlier piece.
  const auto inside = [&](std::int32_t i) {
    const c2_function& p = pieces_[static_cast<std::size_t>(i)].get();
    return p.xmin() <= x && x < p.xmax();
  };
  if (serving < 0 || !inside(serving)) {
    // Keeps the wanted piece in [lo, hi): the last one that starts at or below x. With starts 0,
    // 1, 2 and x = 1, lo becomes 1, then hi becomes 2, and piece 1 serves. An x equal to xmax()
    // also ends here, in the last piece.
    std::size_t lo = 0, hi = pieces_.size();
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (x < pieces_[mid]->xmin()) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    serving = static_cast<std::int32_t>(lo);
  }
  last_piece_ = serving;
  return pieces_[static_cast<std::size_t>(serving)]->value_at(x, yprime, yprime2);
}
