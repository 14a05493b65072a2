/*
 * Implements the services shared by the function objects: counting holds, keeping a sampling grid,
 * cutting that grid to an interval and solving y(x) = value. The grid pointer may lead to an owned
 * or a borrowed list; the code that reads it does not ask which and relies only on rising points.
 * Root finding draws its numbers from the virtual value_at, so it works for any subclass, and it
 * keeps the evaluated bracket ends in a mutable cache between calls.
 */
#include "transport/C2Function.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <typeinfo>

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();  // 2^-52
constexpr double kTiny = std::numeric_limits<double>::min();         // smallest normal double

// The class name as written in the source, for messages.
std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so the pointer must release it with free, not
  // delete.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

}  // namespace

std::uint64_t c2_function::release_ownership() {
  // The count is unsigned, so decrementing it at 0 would wrap to a huge number of holds.
  if (ownership_count_ == 0) {
    throw c2_exception("attempt to release ownership of an unowned function in class " +
                       ReadableTypeName(typeid(*this)) + "\n");
  }
  return --ownership_count_;
}

std::vector<double>& c2_function::owned_grid() {
  if (!owned_grid_) owned_grid_ = std::make_unique<std::vector<double>>();
  sampling_grid_ = owned_grid_.get();
  return *owned_grid_;
}

bool c2_function::check_monotonic(const std::vector<double>& data, const std::string& message) {
  if (data.size() < 2) return false;
  const bool falling = data[0] > data[1];
  for (std::size_t i = 2; i < data.size(); ++i) {
    const bool ok = falling ? data[i] < data[i - 1] : data[i] > data[i - 1];
    if (!ok) throw c2_exception(message);
  }
  return falling;
}

void c2_function::set_sampling_grid(const std::vector<double>& grid) {
  // Checked before the owned grid is touched, so a refused grid leaves the old one in use.
  const bool falling = check_monotonic(grid, "set_sampling_grid: sampling grid not monotonic");
  std::vector<double>& own = owned_grid();
  own = grid;
  if (falling) std::reverse(own.begin(), own.end());
}

void c2_function::borrow_sampling_grid(const std::vector<double>& grid) {
  owned_grid_.reset();
  sampling_grid_ = &grid;
}

void c2_function::grid_between(double a, double b, std::vector<double>& result) const {
  result.clear();
  const std::vector<double>* grid = sampling_grid_;
  if (!grid || grid->empty() || b <= grid->front() || a >= grid->back()) {
    result = {a, b};
    return;
  }
  // A first grid point equal to a, or a grid point equal to b, at first stands beside its twin;
  // the pruning below removes the copy. Grid 0, 1, 2, 3 with a = 0, b = 2 gives 0, 0, 1, 2, 2 and
  // then 0, 1, 2.
  const auto first =
      a <= grid->front() ? grid->begin() : std::upper_bound(grid->begin(), grid->end(), a);
  const auto last =
      b >= grid->back() ? grid->end() : std::upper_bound(grid->begin(), grid->end(), b);
  result.reserve(static_cast<std::size_t>(last - first) + 2);
  result.push_back(a);
  result.insert(result.end(), first, last);
  result.push_back(b);

  // A grid point almost on an end would make a sliver interval; drop at most one at each end.
  // `gap` is the distance from the end to its neighbour, `span` to the point beyond.
  const auto tooClose = [](double gap, double span, double end, double neighbour) {
    return gap / span < 0.1 ||
           gap < 10 * (kEpsilon * (std::abs(neighbour) + std::abs(end)) + kTiny);
  };
  if (result.size() >= 3 &&
      tooClose(result[1] - result[0], result[2] - result[0], result[0], result[1])) {
    result.erase(result.begin() + 1);
  }
  const std::size_t n = result.size();
  if (n >= 3 && tooClose(result[n - 1] - result[n - 2], result[n - 1] - result[n - 3],
                         result[n - 1], result[n - 2])) {
    result.erase(result.end() - 2);
  }
}

double c2_function::find_root(double lower, double upper, double start, double value, int* error,
                              double* final_yprime, double* final_yprime2) const {
  double ownYprime = 0, ownYprime2 = 0;
  double& yprime = final_yprime ? *final_yprime : ownYprime;
  double& yprime2 = final_yprime2 ? *final_yprime2 : ownYprime2;

  // kTiny keeps the tolerance above zero when value is 0.
  const double ftol = 5 * (kEpsilon * std::abs(value) + kTiny);
  const double xtol = 5 * (kEpsilon * (std::abs(lower) + std::abs(upper)) + kTiny);
  if (error) *error = 0;

  if (!bracket_cache) bracket_cache.emplace();
  c2_bracket_cache& cache = *bracket_cache;
  if (!cache.filled || cache.upper.x != upper || cache.lower.x != lower) {
    // Stays false until both ends are evaluated, so an exception on the way does not leave a
    // half-filled cache marked usable.
    cache.filled = false;
    for (c2_bracket_end* end : {&cache.upper, &cache.lower}) {
      end->x = end == &cache.upper ? upper : lower;
      end->y = value_at(end->x, &end->yprime, &end->yprime2);
    }
    cache.filled = true;
  }

  const double fl = cache.lower.y - value;
  if (fl == 0) {
    yprime = cache.lower.yprime;
    yprime2 = cache.lower.yprime2;
    return lower;
  }
  const double fu = cache.upper.y - value;
  if (fu == 0) {
    yprime = cache.upper.yprime;
    yprime2 = cache.upper.yprime2;
    return upper;
  }
  // c * sign is positive on the lower side of the root, whether the function rises or falls there.
  const double sign = fl < 0 ? -1.0 : 1.0;
  if (sign * fu > 0) {
    if (error) {
      *error = 1;
      return 0;
    }
    std::ostringstream message;
    message << "unbracketed root in find_root at xlower= " << lower << ", xupper= " << upper
            << ", value= " << value << ": bailing";
    throw c2_exception(message.str());
  }

  double x = start;
  double c = value_at(x, &yprime, &yprime2) - value;
  double b = yprime;
  double dx = upper - lower;
  double lo = lower, hi = upper;
  while (std::abs(dx) > xtol && std::abs(c) > ftol && std::abs(c) > std::abs(b) * xtol) {
    // Step to the nearer root of the local quadratic c + b dx + a dx^2.
    const double a = yprime2 / 2;
    const double discriminant = b * b - 4 * a * c;
    if (discriminant >= 0) {
      // q adds terms of like sign, which avoids cancellation; the two roots are c/q and q/a, and
      // the test picks the smaller. For x^2 - 2 at x = 1: c = -1, b = 2, a = 1, q = -2.414, so dx
      // = 0.414 and x = 1.414.
      const double q =
          b >= 0 ? -(b + std::sqrt(discriminant)) / 2 : -(b - std::sqrt(discriminant)) / 2;
      dx = q * q > std::abs(a * c) ? c / q : q / a;
      x += dx;
    }
    // Bisect when the quadratic has no real root, leaves the bracket, shrinks it too slowly, or
    // gives no number at all (a flat, straight start point makes 0/0).
    if (discriminant < 0 || !(x >= lo && x <= hi) || std::abs(dx) >= (hi - lo) / 2) {
      dx = hi - lo;
      x = (lo + hi) / 2;
    }
    c = value_at(x, &yprime, &yprime2) - value;
    b = yprime;
    // Comparisons with NaN are false, so the loop would otherwise end and return x as if it were a
    // root.
    if (std::isnan(c)) return c;
    if (c * sign < 0) {
      hi = x;
    } else {
      lo = x;
    }
  }
  return x;
}
