#pragma once
// A costly function of one variable x >= 0 that is smooth between known break points (where it may
// jump or kink), kept as Chebyshev interpolants fitted where and when they pay.
//
// The pieces join at the break points and at the powers of two. A piece is fitted once it has been
// asked for about as often as a fit costs (until then every value is the function's own): its
// interpolant through 17 Chebyshev points serves when its last coefficients and two values between
// the points agree with the function to ~1e-13 of its size on the piece; otherwise the piece is
// halved, down to 2^-16 of its length, below which the function is taken itself. Values within
// 1e-9 (relative) of a break point, at or below 0, or from `top` on are always the function's.

#include <array>
#include <vector>

class PiecewiseChebyshev {
public:
  // A non-owning reference to the function: any callable double(double) that outlives the call.
  class Function {
  public:
    template <class F>
    Function(const F& f)  // NOLINT(google-explicit-constructor): used as a parameter type
        : object_(&f),
          call_([](const void* o, double x) { return (*static_cast<const F*>(o))(x); }) {}
    double operator()(double x) const { return call_(object_, x); }

  private:
    const void* object_;
    double (*call_)(const void*, double);
  };

  // Forgets every piece and lays new ones: the break points (in any order; those outside (0, top)
  // are dropped) and the powers of two below `top`.
  void Reset(std::vector<double> breaks, double top);
  bool Laid() const { return !edges_.empty(); }

  // The function at x: from the interpolant of x's piece where one is fitted, from `f` otherwise.
  double Value(double x, Function f);

  // Pieces (after halving) whose interpolant serves.
  int FittedPieces() const;

private:
  static constexpr int degree = 16;
  // Values of an unfitted piece taken from the function before it is fitted: a fit takes
  // degree + 3 of them.
  static constexpr int fitAfter = degree + 3;
  static constexpr int deepest = 16;

  enum class State { unfitted, fitted, halved, exact };
  struct Node {
    double lo = 0.0, hi = 0.0;
    State state = State::unfitted;
    int hits = 0;
    int depth = 0;
    int firstChild = -1;  // the halves are firstChild and firstChild + 1
    int used = degree;    // the highest coefficient that counts
    std::array<double, degree + 1> c{};
  };

  void Fit(int node, Function f);
  double Interpolate(const Node& n, double x) const;

  std::vector<double> edges_;  // ascending, from 0: piece i is [edges_[i], edges_[i + 1]]
  std::vector<char> isBreak_;  // per edge: a break point of the function (not a power of two)
  std::vector<int> roots_;     // per piece: its node
  std::vector<Node> nodes_;
  double top_ = 0.0;
};
