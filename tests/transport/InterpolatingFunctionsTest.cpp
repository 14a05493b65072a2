// Cubic splines on linear and logarithmic axes, against functions whose splines are known: power
// laws and exponentials (straight in the transformed axes), cubics (reproduced by a spline with
// exact end slopes) and sin (interpolated to fourth order).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <typeinfo>
#include <vector>

#include "AnalyticFunctions.h"
#include "transport/C2FunctionMembers.h"
#include "transport/InterpolatingFunctions.h"

namespace {

using Spline = c2_typed_ptr<interpolating_function_p>;

// Value, slope and curvature in plain x, even for a spline that works on logarithms. Both sides of
// a comparison take this form: the closed forms return it directly and Evaluate fills it from a
// spline, so ExpectJetNear can check all three numbers at once.
struct Jet {
  double y, d1, d2;
};

// The x axis is named first: LinLog is linear in x and logarithmic in y, where exponentials are
// straight, and LogLog is where power laws are straight.
enum class Axes { LinLin, LinLog, LogLog };

// The spline comes back empty, so init must fill it before it is evaluated. LinLin goes through
// the default branch, which also gives every path a return value.
Spline MakeSpline(Axes axes) {
  switch (axes) {
    case Axes::LinLog:
      return make_c2<lin_log_interpolating_function_p>();
    case Axes::LogLog:
      return make_c2<log_log_interpolating_function_p>();
    default:
      return make_c2<interpolating_function_p>();
  }
}

// A known function and the spline that must reproduce it between the knots.
struct ExactCase {
  const char* name;
  Axes axes;
  std::function<Jet(double)> exact;
  std::vector<double> x;  // knots, unevenly spaced
  // True asks for zero curvature at that end, measured in the transformed axes; false holds the
  // slope passed to init. A function that is straight in its axes satisfies both, which is why the
  // power laws appear with either setting.
  bool lowerNatural, upperNatural;
};

std::vector<ExactCase> ExactCases() {
  // The derivatives are formed from y by dividing by x, so x must not be 0. For 2 x^1.5 at x = 4:
  // y = 16, slope 1.5 * 16 / 4 = 6, curvature 1.5 * 0.5 * 16 / 16 = 0.75.
  const auto power = [](double c, double k) {
    return [=](double x) {
      const double y = c * std::pow(x, k);
      return Jet{y, k * y / x, k * (k - 1) * y / (x * x)};
    };
  };
  const auto exponential = [](double c, double a) {
    return [=](double x) {
      const double y = c * std::exp(a * x);
      return Jet{y, a * y, a * a * y};
    };
  };
  // The curvature is -6 at x = -1 and 18 at x = 3, so natural ends would bend this cubic away from
  // its true shape. Its row therefore holds both slopes.
  const auto cubic = [](double x) { return Jet{x * x * x - 2 * x + 1, 3 * x * x - 2, 6 * x}; };
  // These knots are all positive, as a logarithmic x axis needs. The list below starts at negative
  // x and so serves only the cases with a linear x axis.
  const std::vector<double> decades = {0.01, 0.03, 0.5, 2, 40, 300, 1000};
  const std::vector<double> line = {-1, -0.6, 0.1, 0.2, 1.5, 3};
  return {
      {"2 x^1.5", Axes::LogLog, power(2, 1.5), decades, true, true},
      {"0.3 x^-2", Axes::LogLog, power(0.3, -2), decades, true, true},
      {"5 x^0.5, two points", Axes::LogLog, power(5, 0.5), {0.1, 1000}, true, true},
      {"3 x^-1.5, slopes held", Axes::LogLog, power(3, -1.5), decades, false, false},
      {"e^(1.3 x)", Axes::LinLog, exponential(1, 1.3), line, true, true},
      {"2 e^(-x / 0.3), lower slope held", Axes::LinLog, exponential(2, -1 / 0.3), line, false,
       true},
      {"7 e^(0.5 x), two points", Axes::LinLog, exponential(7, 0.5), {-1, 3}, true, true},
      {"x^3 - 2 x + 1, slopes held", Axes::LinLin, cubic, line, false, false},
  };
}

// The spline of `c` through its knots, given in the order of `x`.
Spline Fit(const ExactCase& c, const std::vector<double>& x) {
  std::vector<double> y;
  for (double v : x) y.push_back(c.exact(v).y);
  Spline s = MakeSpline(c.axes);
  // The slopes go with the first and last entries of the list, not with the smallest and largest
  // x. For a falling list the "lower" slope is thus the one at the upper end of the domain, and
  // the natural flags must follow the same order.
  s->init(x, y, c.lowerNatural, c.exact(x.front()).d1, c.upperNatural, c.exact(x.back()).d1);
  return s;
}

// Points between and on the knots.
std::vector<double> Probes(const std::vector<double>& knots) {
  std::vector<double> p;
  // Each interval gives its left knot and three inner points; knots 2 and 40 give 2, 6.94, 21 and
  // 36.58. The final knot has no interval to its right and is added after the loop, so the list
  // must not be empty.
  for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
    for (double t : {0.0, 0.13, 0.5, 0.91}) p.push_back(knots[i] + t * (knots[i + 1] - knots[i]));
  }
  p.push_back(knots.back());
  return p;
}

void ExpectJetNear(const Jet& got, const Jet& want, double tol, const std::string& what) {
  // The tolerance is relative to the value. The tiny added term keeps the bound above zero where
  // the expected value is exactly 0.
  EXPECT_NEAR(got.y, want.y, tol * std::abs(want.y) + 1e-300) << what << " value";
  // The value's size is added because a slope can pass through zero while the function does not,
  // as the cubic's does at x = sqrt(2/3). A purely relative bound would shrink to nothing there.
  // The curvature check below adds the slope as well for the same reason.
  EXPECT_NEAR(got.d1, want.d1, tol * (std::abs(want.d1) + std::abs(want.y))) << what << " slope";
  EXPECT_NEAR(got.d2, want.d2, tol * (std::abs(want.d2) + std::abs(want.d1) + std::abs(want.y)))
      << what << " curvature";
}

Jet Evaluate(const c2_function& f, double x) {
  Jet j{};
  // value_at returns the function value and writes the two derivatives through the pointers.
  j.y = f.value_at(x, &j.d1, &j.d2);
  return j;
}

TEST(InterpolatingFunction, ReproducesPowerLawsExponentialsAndCubicsBetweenTheKnots) {
  for (const ExactCase& c : ExactCases()) {
    const Spline s = Fit(c, c.x);
    EXPECT_EQ(s->xmin(), c.x.front()) << c.name;
    EXPECT_EQ(s->xmax(), c.x.back()) << c.name;
    for (double x : Probes(c.x)) {
      // Each case is one its spline can represent exactly, so the tolerance only has to cover
      // rounding, not interpolation error.
      ExpectJetNear(Evaluate(*s, x), c.exact(x), 1e-11,
                    std::string(c.name) + " at " + std::to_string(x));
    }
  }
}

TEST(InterpolatingFunction, FallingKnotsGiveTheSameSplineAsRisingOnes) {
  for (const ExactCase& c : ExactCases()) {
    std::vector<double> reversed(c.x.rbegin(), c.x.rend());
    // Lists given falling start at the upper end: swap the end conditions with them.
    ExactCase flipped = c;
    // Only the flags need swapping: Fit takes the end slopes from the first and last knot of
    // whatever list it is given.
    std::swap(flipped.lowerNatural, flipped.upperNatural);
    const Spline rising = Fit(c, c.x);
    const Spline falling = Fit(flipped, reversed);
    EXPECT_FALSE(rising->x_decreasing()) << c.name;
    EXPECT_TRUE(falling->x_decreasing()) << c.name;
    EXPECT_EQ(falling->xmin(), c.x.front()) << c.name;
    EXPECT_EQ(falling->xmax(), c.x.back()) << c.name;
    // A rising table is its own sampling grid; a falling one gets a rising copy.
    EXPECT_TRUE(rising->grid_is_borrowed()) << c.name;
    EXPECT_EQ(*rising->sampling_grid(), c.x) << c.name;
    EXPECT_FALSE(falling->grid_is_borrowed()) << c.name;
    EXPECT_EQ(*falling->sampling_grid(), c.x) << c.name;
    for (double x : Probes(c.x)) {
      // The rising spline is the reference here instead of the closed form, so this measures only
      // what the order of the knots changes.
      ExpectJetNear(Evaluate(*falling, x), Evaluate(*rising, x), 1e-12,
                    std::string(c.name) + " at " + std::to_string(x));
    }
  }
}

TEST(InterpolatingFunction, KnotValuesAreTheTabulatedOnes) {
  // Cross-section-like data with no closed form: the spline passes through every point.
  const std::vector<double> e = {1e-3, 3e-3, 1e-2, 0.05, 0.2, 1, 4, 10};
  const std::vector<double> sigma = {2e-20, 5e-20, 4e-20, 9e-21, 1e-21, 3e-23, 8e-24, 2e-24};
  for (const Axes axes : {Axes::LinLin, Axes::LinLog, Axes::LogLog}) {
    const Spline s = MakeSpline(axes);
    s->init(e, sigma, true, 0, true, 0);
    for (std::size_t i = 0; i < e.size(); ++i) {
      // The bound scales with the tabulated value. With data near 1e-20, a fixed bound such as
      // 1e-13 would accept any result, even zero.
      EXPECT_NEAR((*s)(e[i]), sigma[i], 1e-13 * sigma[i]) << static_cast<int>(axes) << " " << i;
    }
  }
}

TEST(InterpolatingFunction, NaturalSplineOfSinConvergesAtFourthOrder) {
  // With sin'' = 0 at 0 and pi the natural ends are exact, and the error falls as h^4.
  std::vector<double> errors;
  // Each count doubles the one before it, so consecutive errors belong to knot spacings that
  // differ by exactly a factor of two.
  for (int n : {8, 16, 32, 64}) {
    std::vector<double> x, y;
    for (int i = 0; i <= n; ++i) {
      x.push_back(std::numbers::pi * i / n);
      y.push_back(std::sin(x.back()));
    }
    // The domain has to reach pi because the evaluation points below run up to it, and an argument
    // beyond the last knot raises an exception.
    x.back() = std::numbers::pi;
    interpolating_function_p& s = *new interpolating_function_p();
    // init returns a reference to the function it filled, so its address can go straight into the
    // holder. The holder releases the spline at the end of each round, and s must not be used
    // after that.
    const c2_ptr held(&s.init(x, y, true, 0, true, 0));
    double worst = 0;
    for (int k = 0; k <= 1000; ++k) {
      const double t = std::numbers::pi * k / 1000;
      worst = std::max(worst, std::abs(s(t) - std::sin(t)));
    }
    errors.push_back(worst);
  }
  for (std::size_t i = 1; i < errors.size(); ++i) {
    // With an error proportional to h^4, halving h divides it by 2^4 = 16. The window from 15 to
    // 17 leaves room for higher-order terms but excludes third order (8) and fifth order (32).
    const double ratio = errors[i - 1] / errors[i];
    EXPECT_GT(ratio, 15) << "halving " << i;
    EXPECT_LT(ratio, 17) << "halving " << i;
  }
}

TEST(InterpolatingFunction, DomainEndsAreInsideAndTheNextDoubleIsNot) {
  const std::vector<double> x = {0.01, 0.5, 2, 1000};
  const std::vector<double> y = {3, 2, 1, 0.5};
  const Spline s = MakeSpline(Axes::LogLog);
  s->init(x, y, true, 0, true, 0);
  EXPECT_NEAR((*s)(1000), 0.5, 1e-15);
  EXPECT_NEAR((*s)(0.01), 3, 1e-15);
  // This is the smallest double above the end of the domain. The message prints too few digits to
  // show the difference, so it reads as if 1000 itself were out of range.
  const double above = std::nextafter(1000.0, 2000.0);
  EXPECT_EQ(MessageOf([&] { (*s)(above); }),
            "Interpolating function argument 1000 out of range 0.01 -- 1000: bailing");
  EXPECT_EQ(MessageOf([&] { (*s)(std::nextafter(0.01, 0.0)); }),
            "Interpolating function argument 0.01 out of range 0.01 -- 1000: bailing");

  // A domain widened past the table continues the end pieces (and never reads past the table).
  s->assign_domain(0.001, 1e4);
  (*s)(999);
  // The call at 999 just before leaves the search in the last interval, and this argument then
  // lies beyond the table but inside the wider domain. So close to the end knot, the continued
  // piece must still give nearly the knot's value.
  EXPECT_NEAR((*s)(1000.001), 0.5, 1e-5);
  // This far out the continued piece has no known value to compare with, so only a finite result
  // is asked for.
  EXPECT_TRUE(std::isfinite((*s)(9000)));
  (*s)(0.02);
  EXPECT_NEAR((*s)(0.00999999), 3, 1e-5);

  s->assign_domain(0.1, 100);
  EXPECT_EQ(MessageOf([&] { (*s)(0.5 * 0.1); }),
            "Interpolating function argument 0.05 out of range 0.1 -- 100: bailing");
  // 1000 is still a knot of the table, yet it is refused: the assigned domain decides what may be
  // evaluated, not the extent of the data.
  EXPECT_EQ(MessageOf([&] { (*s)(1000); }),
            "Interpolating function argument 1000 out of range 0.1 -- 100: bailing");
  EXPECT_NEAR((*s)(2), 1, 1e-15);
}

TEST(InterpolatingFunction, AnyOrderOfEvaluationGivesTheSameValues) {
  // The interval search starts from the last interval: stepping, jumping back and forth and
  // landing on knots must all find the interval a fresh search finds.
  std::vector<double> x, y;
  for (int i = 0; i < 200; ++i) {
    // The 200 knots are evenly spaced in log x, from 1e-3 at i = 0 to 1e4 at i = 199. The last one
    // is set to 1e4 after the loop because exp(log(1e4)) may round to a neighbouring double.
    x.push_back(std::exp(std::log(1e-3) + i * (std::log(1e4) - std::log(1e-3)) / 199));
    // The numerator stays between 1 and 3, so y is positive, as the logarithmic y axis requires,
    // while still waving enough to tell neighbouring intervals apart.
    y.push_back((2 + std::sin(3 * std::log(x.back()))) / (1 + std::pow(x.back(), 1.3)));
  }
  x.back() = 1e4;
  const Spline walker = MakeSpline(Axes::LogLog);
  walker->init(x, y, true, 0, true, 0);
  std::vector<double> points;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    points.push_back(x[i]);
    // The geometric mean is the middle of the interval on a logarithmic axis. Knots land at even
    // indices and midpoints at odd ones, 399 points in all.
    points.push_back(std::sqrt(x[i] * x[i + 1]));
  }
  points.push_back(x.back());
  std::vector<std::size_t> order(points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Forward by one, back and forth by a few, far jumps.
  std::vector<std::size_t> visits = order;
  // 7919 leaves 338 when divided by 399, and 338 shares no factor with 399, so this pass visits
  // every point exactly once in large jumps: 0, 338, 277, 216 and so on.
  for (std::size_t i = 0; i < order.size(); ++i) visits.push_back((i * 7919) % order.size());
  for (std::size_t i = order.size(); i-- > 0;) visits.push_back(i);
  for (std::size_t v : visits) {
    const double t = points[v];
    // A new spline for each visit has no earlier evaluation behind it, so its search cannot be
    // influenced by the order of the points. The walker is the one object that carries its last
    // interval along.
    const Spline fresh = walker->new_empty();
    fresh->init(x, y, true, 0, true, 0);
    Jet got{}, want{};
    got.y = walker->value_at(t, &got.d1, &got.d2);
    want.y = fresh->value_at(t, &want.d1, &want.d2);
    // A knot belongs to two intervals, which agree to rounding there.
    ASSERT_NEAR(got.y, want.y, 1e-14 * std::abs(want.y)) << "x = " << t;
    ASSERT_NEAR(got.d1, want.d1, 1e-12 * (std::abs(want.d1) + std::abs(want.y) / t)) << "x = " << t;
    // Both bounds are closed, because at a knot either neighbouring interval is a correct answer.
    const std::size_t k = walker->last_interval();
    ASSERT_LE(x[k], t);
    ASSERT_LE(t, x[k + 1]);
  }
}

TEST(InterpolatingFunction, BadTablesRaiseTheirMessages) {
  struct Case {
    const char* name;
    Axes axes;
    std::vector<double> x, y;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"sizes",
       Axes::LinLin,
       {1, 2, 3},
       {1, 2},
       "interpolating_function::init() -- x & y inputs are of different size"},
      {"one point",
       Axes::LinLin,
       {1},
       {1},
       "interpolating_function::init() -- input < 2 elements "},
      {"no points", Axes::LinLin, {}, {}, "interpolating_function::init() -- input < 2 elements "},
      {"not monotonic",
       Axes::LinLin,
       {1, 2, 2},
       {1, 2, 3},
       "interpolating_function::init() non-monotonic raw x input"},
      {"repeated first x",
       Axes::LinLin,
       {1, 1, 2},
       {1, 2, 3},
       "interpolating_function::init() non-monotonic raw x input"},
      {"zero x on a log axis",
       Axes::LogLog,
       {0, 1, 2},
       {1, 2, 3},
       "interpolating_function::init() -- x[0] = 0 is not positive on a logarithmic axis"},
      {"negative y on a log axis",
       Axes::LinLog,
       {0, 1, 2},
       {1, -0.5, 3},
       "interpolating_function::init() -- y[1] = -0.5 is not positive on a logarithmic axis"},
      {"zero y on a log-log axis",
       Axes::LogLog,
       {1, 2, 3},
       {1, 2, 0},
       "interpolating_function::init() -- y[2] = 0 is not positive on a logarithmic axis"},
      // Distinct raw x whose logarithms round to one value.
      {"first two x one on a log axis",
       Axes::LogLog,
       {1e300, std::nextafter(1e300, 2e300), 2e300},
       {1, 2, 3},
       "interpolating_function::init() non-monotonic transformed x input"},
      {"later x one on a log axis",
       Axes::LogLog,
       {1, 1e300, std::nextafter(1e300, 2e300)},
       {1, 2, 3},
       "interpolating_function::init() non-monotonic transformed x input"},
  };
  for (const Case& c : cases) {
    const Spline s = MakeSpline(c.axes);
    EXPECT_EQ(MessageOf([&] { s->init(c.x, c.y, true, 0, true, 0); }), c.message) << c.name;
    EXPECT_EQ(s->ownership_count(), 1u) << c.name;
    // Using xmin() keeps the argument inside whatever domain the failed init left behind, so the
    // exception comes from the missing spline and not from the range check.
    EXPECT_EQ(MessageOf([&] { (*s)(s->xmin()); }),
              "Uninitialized interpolating function being evaluated")
        << c.name;
  }
}

TEST(InterpolatingFunction, UninitialisedFunctionsRaiseForAnyArgument) {
  for (const Axes axes : {Axes::LinLin, Axes::LinLog, Axes::LogLog}) {
    const Spline s = MakeSpline(axes);
    const Spline other = s->new_empty();
    // Dereferencing gives typeid the dynamic type, so this checks that a log-log spline yields an
    // empty log-log spline and not one of the base class.
    EXPECT_EQ(typeid(*other), typeid(*s));
    for (double x : {0.0, 1.0, -1e300, 1e300}) {
      EXPECT_EQ(MessageOf([&] { (*other)(x); }),
                "Uninitialized interpolating function being evaluated");
    }
  }
}

TEST(InterpolatingFunction, InitReturnsTheFunctionWithTheCountItHad) {
  const std::vector<double> x = {1, 2, 4}, y = {1, 4, 16};

  // Nobody holds it: a good init leaves it unheld and alive, a bad one deletes it.
  bool destroyed = false;
  // The destructor writes to a flag that outlives the object, so the test can see the deletion
  // without touching freed memory.
  struct Watched : log_log_interpolating_function_p {
    ~Watched() override { *flag = true; }
    bool* flag = nullptr;
  };
  auto* loose = new Watched;
  loose->flag = &destroyed;
  interpolating_function_p& filled = loose->init(x, y, true, 0, true, 0);
  EXPECT_EQ(&filled, loose);
  EXPECT_EQ(loose->ownership_count(), 0u);
  EXPECT_FALSE(destroyed);
  // Three x against two y makes this init fail, and the unheld object is deleted on the way out.
  // Both loose and filled dangle from here on and must not be used.
  EXPECT_THROW(loose->init(x, {1, 2}, true, 0, true, 0), c2_exception);
  EXPECT_TRUE(destroyed);

  // Held: it survives a bad refill with the domain set so far, and is no longer evaluated from
  // tables of different lengths.
  const Spline held = MakeSpline(Axes::LogLog);
  held->init(x, y, true, 0, true, 0);
  EXPECT_NEAR((*held)(3), 9, 1e-12);
  EXPECT_THROW(held->init({1, 2, 8}, {1, 2}, true, 0, true, 0), c2_exception);
  EXPECT_EQ(held->ownership_count(), 1u);
  EXPECT_EQ(held->xmax(), 8);
  // The argument 3 lies inside the domain from 1 to 8 left by the failed refill, so a range error
  // cannot stand in for the expected message.
  EXPECT_EQ(MessageOf([&] { (*held)(3); }), "Uninitialized interpolating function being evaluated");
  held->init(x, y, true, 0, true, 0);
  EXPECT_NEAR((*held)(3), 9, 1e-12);
}

TEST(InterpolatingFunction, SplinesServeAsPartsOfOtherFunctions) {
  // The inverse of a log-log spline of y = 4 x^2.5 is x = (y / 4)^0.4, with slope 1 / y'.
  std::vector<double> x, y;
  // Multiplying by 3.1 gives nine knots from 0.1 to about 853, and y runs from about 0.013 to
  // 8.5e7. All the targets below lie within that range.
  for (double v = 0.1; v < 1001; v *= 3.1) {
    x.push_back(v);
    y.push_back(4 * std::pow(v, 2.5));
  }
  const Spline s = MakeSpline(Axes::LogLog);
  s->init(x, y, true, 0, true, 0);
  // The spline rises throughout, so the inverse's domain runs from the first y to the last.
  c2_inverse_function_p inverse(s);
  EXPECT_NEAR(inverse.xmin(), y.front(), 1e-14 * y.front());
  EXPECT_NEAR(inverse.xmax(), y.back(), 1e-14 * y.back());
  for (double target : {0.5, 7.0, 3e3, 1e6}) {
    double slope = 0;
    const double root = inverse.value_at(target, &slope, nullptr);
    const double exact = std::pow(target / 4, 0.4);
    EXPECT_NEAR(root, exact, 1e-12 * (1 + exact)) << target;  // find_root's x tolerance
    // Differentiating x = (y / 4)^0.4 gives dx/dy = 0.4 x / y, which is the expected slope here.
    EXPECT_NEAR(slope, 0.4 * exact / target, 1e-11 * exact / target) << target;
  }
}

}  // namespace
