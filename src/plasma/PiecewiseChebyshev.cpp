#include "plasma/PiecewiseChebyshev.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

// What the interpolant may leave out, relative to the largest value on its piece: the last
// coefficients and the misfit at the check points. The function's own rounding is ~1e-15.
constexpr double tailTolerance = 5e-14;
constexpr double checkTolerance = 2e-13;
constexpr double dropped = 1e-16;
// Within this relative distance of a break point the side x falls on is not known for sure.
constexpr double breakMargin = 1e-9;

}  // namespace

void PiecewiseChebyshev::Reset(std::vector<double> breaks, double top) {
  edges_.clear();
  isBreak_.clear();
  roots_.clear();
  nodes_.clear();
  top_ = top;
  if (!(top > 0.0)) return;
  std::vector<std::pair<double, char>> all;
  for (const double b : breaks) {
    if (b > 0.0 && b < top) all.emplace_back(b, 1);
  }
  for (double p = std::ldexp(1.0, -4); p < top; p *= 2.0) all.emplace_back(p, 0);
  all.emplace_back(0.0, 0);
  all.emplace_back(top, 0);
  std::sort(all.begin(), all.end());
  for (const auto& [x, isBreak] : all) {
    if (!edges_.empty() && x == edges_.back()) {
      isBreak_.back() = static_cast<char>(isBreak_.back() | isBreak);
      continue;
    }
    edges_.push_back(x);
    isBreak_.push_back(isBreak);
  }
  roots_.assign(edges_.size() - 1, -1);
}

double PiecewiseChebyshev::Value(double x, Function f) {
  if (!(x > 0.0 && x < top_) || edges_.empty()) return f(x);
  const auto above = std::upper_bound(edges_.begin(), edges_.end(), x);
  const auto piece = static_cast<std::size_t>(above - edges_.begin() - 1);
  const double margin = breakMargin * x;
  if ((isBreak_[piece] && x - edges_[piece] <= margin) ||
      (isBreak_[piece + 1] && edges_[piece + 1] - x <= margin)) {
    return f(x);
  }
  if (roots_[piece] < 0) {
    roots_[piece] = static_cast<int>(nodes_.size());
    Node root;
    root.lo = edges_[piece];
    root.hi = edges_[piece + 1];
    nodes_.push_back(root);
  }
  int k = roots_[piece];
  while (nodes_[static_cast<std::size_t>(k)].state == State::halved) {
    const Node& n = nodes_[static_cast<std::size_t>(k)];
    k = n.firstChild + (x < 0.5 * (n.lo + n.hi) ? 0 : 1);
  }
  Node& n = nodes_[static_cast<std::size_t>(k)];
  if (n.state == State::unfitted && ++n.hits >= fitAfter) Fit(k, f);
  const Node& fitted = nodes_[static_cast<std::size_t>(k)];
  return fitted.state == State::fitted ? Interpolate(fitted, x) : f(x);
}

void PiecewiseChebyshev::Fit(int k, Function f) {
  const auto u = static_cast<std::size_t>(k);
  const double lo = nodes_[u].lo;
  const double hi = nodes_[u].hi;
  const double mid = 0.5 * (lo + hi);
  const double half = 0.5 * (hi - lo);
  // The points of the first kind lie inside the piece: at an end that is a break point the
  // function may take its value from beyond.
  constexpr int n = degree;
  constexpr int points = n + 1;
  const auto angle = [](int j, int m) { return std::numbers::pi * m * (j + 0.5) / points; };
  std::array<double, points> values{};
  double scale = 0.0;
  bool finite = true;
  for (int j = 0; j < points; ++j) {
    const double v = f(mid + half * std::cos(angle(j, 1)));
    values[static_cast<std::size_t>(j)] = v;
    finite = finite && std::isfinite(v);
    scale = std::max(scale, std::abs(v));
  }
  bool serves = finite;
  if (serves) {
    // The interpolant's coefficients through the points cos(pi (j + 1/2) / (n + 1)) (a discrete
    // cosine transform).
    std::array<double, n + 1> c{};
    for (int m = 0; m <= n; ++m) {
      double sum = 0.0;
      for (int j = 0; j < points; ++j) {
        sum += values[static_cast<std::size_t>(j)] * std::cos(angle(j, m));
      }
      c[static_cast<std::size_t>(m)] = (m == 0 ? 1.0 : 2.0) * sum / points;
    }
    nodes_[u].c = c;
    const double tail = std::max({std::abs(c[n - 2]), std::abs(c[n - 1]), std::abs(c[n])});
    serves = tail <= tailTolerance * scale;
    for (const double t : {-0.5, 0.5}) {
      if (!serves) break;
      const double x = mid + half * t;
      serves = std::abs(Interpolate(nodes_[u], x) - f(x)) <= checkTolerance * scale;
    }
  }
  if (serves) {
    // Coefficients far below the tolerance are dropped: the smoother the piece, the cheaper.
    int used = n;
    while (used > 0 && std::abs(nodes_[u].c[static_cast<std::size_t>(used)]) <= dropped * scale) {
      --used;
    }
    nodes_[u].used = used;
    nodes_[u].state = State::fitted;
    return;
  }
  if (nodes_[u].depth >= deepest || !finite) {
    nodes_[u].state = State::exact;
    return;
  }
  Node left;
  left.lo = lo;
  left.hi = mid;
  left.depth = nodes_[u].depth + 1;
  Node right = left;
  right.lo = mid;
  right.hi = hi;
  nodes_[u].state = State::halved;
  nodes_[u].firstChild = static_cast<int>(nodes_.size());
  nodes_.push_back(left);
  nodes_.push_back(right);
}

double PiecewiseChebyshev::Interpolate(const Node& n, double x) const {
  // Clenshaw's recurrence for sum c_m T_m(t) on the piece's variable t in [-1, 1].
  const double t = (2.0 * x - n.lo - n.hi) / (n.hi - n.lo);
  double b1 = 0.0;
  double b2 = 0.0;
  for (int m = n.used; m >= 1; --m) {
    const double b = 2.0 * t * b1 - b2 + n.c[static_cast<std::size_t>(m)];
    b2 = b1;
    b1 = b;
  }
  return t * b1 - b2 + n.c[0];
}

int PiecewiseChebyshev::FittedPieces() const {
  return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(),
                                        [](const Node& n) { return n.state == State::fitted; }));
}
