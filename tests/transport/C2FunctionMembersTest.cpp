// Combiners, the plug-in holder, the inverse, the connector and the piecewise function, against
// closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "AnalyticFunctions.h"
#include "transport/C2FunctionMembers.h"

namespace {

// Holds a value with its first and second derivative at one point. The closed forms and the
// measured results both use it, so ExpectJet can compare them field by field.
struct Jet {
  double y, d1, d2;
};

// Passing both addresses asks for the two derivatives in the same call as the value. The jet
// starts at zero, so a derivative that the function leaves unwritten reads as 0 and not as an
// indeterminate number.
Jet Evaluate(const c2_function& f, double x) {
  Jet j{};
  j.y = f.value_at(x, &j.d1, &j.d2);
  return j;
}

// The allowance is tol * (1 + |want|): nearly absolute for small numbers and relative for large
// ones. With tol 1e-14 and a wanted value of 99 it is 1e-12, and a tol of 0 demands exact
// equality.
void ExpectJet(const Jet& got, const Jet& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.y, want.y, tol * (1 + std::abs(want.y))) << what << " value";
  EXPECT_NEAR(got.d1, want.d1, tol * (1 + std::abs(want.d1))) << what << " slope";
  EXPECT_NEAR(got.d2, want.d2, tol * (1 + std::abs(want.d2))) << what << " curvature";
}

TEST(Combiners, ValueAndDerivativesOfSinAndExp) {
  struct Case {
    const char* name;
    std::function<c2_ptr(const c2_ptr&, const c2_ptr&)> build;
    std::function<Jet(double)> exact;
    double lower, upper;  // the domain, from sin on [0, 3] and exp on [1, 5]
  };
  using std::cos, std::exp, std::sin;
  const std::vector<Case> cases = {
      {"sin(exp x)",
       [](const c2_ptr& s, const c2_ptr& e) { return make_c2<c2_composed_function_p>(s, e); },
       [](double x) {
         // Every derivative of u = e^x is u again, so the chain rule gives cos(u) u for the slope
         // and -sin(u) u^2 + cos(u) u for the curvature.
         const double u = exp(x);
         return Jet{sin(u), cos(u) * u, -sin(u) * u * u + cos(u) * u};
       },
       1, 5},
      {"sin - exp", [](const c2_ptr& s, const c2_ptr& e) { return make_c2<c2_diff_p>(s, e); },
       [](double x) {
         return Jet{sin(x) - exp(x), cos(x) - exp(x), -sin(x) - exp(x)};
       },
       1, 3},
      {"sin exp", [](const c2_ptr& s, const c2_ptr& e) { return make_c2<c2_product_p>(s, e); },
       [](double x) {
         return Jet{sin(x) * exp(x), exp(x) * (sin(x) + cos(x)), 2 * exp(x) * cos(x)};
       },
       1, 3},
      {"sin / exp", [](const c2_ptr& s, const c2_ptr& e) { return make_c2<c2_ratio_p>(s, e); },
       [](double x) {
         return Jet{exp(-x) * sin(x), exp(-x) * (cos(x) - sin(x)), -2 * exp(-x) * cos(x)};
       },
       1, 3},
  };
  for (const Case& c : cases) {
    // New operands for each case keep the domains and request counts of one combiner out of the
    // next.
    AnalyticPtr s = Sin(), e = Exp();
    s->assign_domain(0, 3);
    e->assign_domain(1, 5);
    const c2_ptr f = c.build(s, e);
    // The composed function takes the domain of its inner operand, [1, 5]. The other three take
    // the overlap of [0, 3] and [1, 5], which is [1, 3].
    EXPECT_EQ(f->xmin(), c.lower) << c.name;
    EXPECT_EQ(f->xmax(), c.upper) << c.name;
    // The point 0.3 lies below every lower bound in the table, so this also shows that a combiner
    // evaluates outside its domain without complaint.
    for (double x : {0.3, 1.1, 2.5}) ExpectJet(Evaluate(*f, x), c.exact(x), 1e-14, c.name);

    // Operands are asked for derivatives only when the caller asks.
    s->ForgetCalls();
    e->ForgetCalls();
    (*f)(0.7);
    EXPECT_EQ(s->firstRequests + s->secondRequests + e->firstRequests + e->secondRequests, 0)
        << c.name;
    double slope = 0;
    f->value_at(0.7, &slope, nullptr);
    // The plain call left the counts at zero, so a count of 1 comes from this call alone. The
    // slope of each combiner needs the slope of both operands, once each.
    EXPECT_EQ(s->firstRequests, 1) << c.name;
    EXPECT_EQ(e->firstRequests, 1) << c.name;
  }
}

// The steps share one holder and depend on their order: empty, sine plugged, exponential in its
// place, own grid, refused plug, unplugged.
TEST(PluginFunction, BehavesAsThePluggedFunctionAndTakesItsDomain) {
  c2_const_plugin_function_p holder;
  EXPECT_EQ(MessageOf([&] { holder(1.0); }), "c2_plugin_function_p called uninitialized");
  std::vector<double> grid;
  EXPECT_EQ(MessageOf([&] { holder.grid_between(0, 1, grid); }),
            "c2_plugin_function_p called uninitialized");

  AnalyticPtr s = Sin(), e = Exp();
  s->assign_domain(0, 3);
  s->set_sampling_grid({0, 1, 2, 3});
  e->assign_domain(1, 2);
  holder.plug(s);
  // One hold belongs to the handle s and the other to the holder.
  EXPECT_EQ(s->ownership_count(), 2u);
  EXPECT_EQ(holder.xmin(), 0);
  EXPECT_EQ(holder.xmax(), 3);
  // With a tolerance of 0 the holder must pass on the plugged function's numbers unaltered.
  ExpectJet(Evaluate(holder, 0.4), {std::sin(0.4), std::cos(0.4), -std::sin(0.4)}, 0, "sin");
  holder.grid_between(0.5, 2.5, grid);
  // The two requested ends are added to the interior points 1 and 2 of the plugged sine's grid {0,
  // 1, 2, 3}.
  EXPECT_EQ(grid, (std::vector<double>{0.5, 1, 2, 2.5}));

  holder.plug(e);
  // Plugging another function gives up the hold on the first at once, leaving the handle s as its
  // single owner.
  EXPECT_EQ(s->ownership_count(), 1u);
  EXPECT_EQ(holder.xmin(), 1);
  EXPECT_EQ(holder(0.5), std::exp(0.5));  // the holder itself does not check its domain

  // The holder's own grid wins over the plugged function's.
  holder.set_sampling_grid({1, 1.5, 2});
  holder.grid_between(1, 2, grid);
  EXPECT_EQ(grid, (std::vector<double>{1, 1.5, 2}));

  EXPECT_EQ(MessageOf([&] { holder.plug(c2_ptr()); }), "c2_ptr accessed uninitialized");
  EXPECT_EQ(holder(0.0), 1.0);  // a refused plug keeps the function held before

  holder.unplug();
  EXPECT_EQ(e->ownership_count(), 1u);
  // Unplugging drops the function but leaves the last domain, [1, 2]. The argument 1.5 below lies
  // inside it, so the error comes from the missing function and not from the range.
  EXPECT_EQ(holder.xmin(), 1);
  EXPECT_EQ(holder.xmax(), 2);
  EXPECT_EQ(MessageOf([&] { holder(1.5); }), "c2_plugin_function_p called uninitialized");
}

TEST(InverseFunction, InverseOfExpIsLnWithSlopeOneOverY) {
  struct Case {
    const char* name;
    double a;                          // source e^(a x) on [0, 2]
    std::function<Jet(double)> exact;  // x(y)
  };
  const std::vector<Case> cases = {
      {"exp", 1,
       [](double y) {
         return Jet{std::log(y), 1 / y, -1 / (y * y)};
       }},
      {"exp(-x)", -1,
       [](double y) {
         return Jet{-std::log(y), -1 / y, 1 / (y * y)};
       }},
  };
  for (const Case& c : cases) {
    const AnalyticPtr source = Exp(c.a);
    source->assign_domain(0, 2);
    c2_inverse_function_p inverse(source);
    EXPECT_EQ(source->evaluatedAt.size(), 2u) << c.name;  // the range, once
    // The falling source checks that the range comes out in rising order: for a = -1 the source
    // runs from 1 down to e^-2, yet xmin must be e^-2 and xmax 1.
    EXPECT_DOUBLE_EQ(inverse.xmin(), std::exp(std::min(0.0, 2 * c.a))) << c.name;
    EXPECT_DOUBLE_EQ(inverse.xmax(), std::exp(std::max(0.0, 2 * c.a))) << c.name;
    // The first guess is the middle of the source's domain [0, 2].
    EXPECT_EQ(inverse.starting_guess(), 1.0) << c.name;
    for (double x : {0.25, 1.0, 1.9}) {
      // Each y is made from a known x, so the root that the inverse finds can be compared with
      // that x as well as with the closed form.
      const double y = std::exp(c.a * x);
      ExpectJet(Evaluate(inverse, y), c.exact(y), 1e-13, c.name);
      EXPECT_NEAR(inverse.last_root(), x, 1e-14) << c.name;
    }
    // The bracket never changes, so the source's ends are evaluated for the first search only.
    EXPECT_EQ(source->EvaluationsAt(0) + source->EvaluationsAt(2), 4) << c.name;
    // The value 100 is above both ranges, which end at e^2 (about 7.39) and at 1. The message
    // reports the source's domain as the bracket, because the inverse searches there for x.
    EXPECT_EQ(MessageOf([&] { inverse(100.0); }),
              "unbracketed root in find_root at xlower= 0, xupper= 2, value= 100: bailing")
        << c.name;
  }
}

TEST(ConnectorFunction, MatchesBothEndsToTheSecondDerivative) {
  const double x0 = 0.2, x2 = 1.3;
  for (const bool autoCenter : {true, false}) {
    const std::string name = autoCenter ? "auto centre" : "centre 0.9";
    bool sinGone = false;
    AnalyticPtr cosine = Cos();
    c2_ptr sine = Sin();
    // The flag is declared before the handles, so it still exists whenever the function's
    // destructor sets it.
    static_cast<Analytic&>(sine.get()).destroyed = &sinGone;
    c2_connector_function_p bridge(x0, sine, x2, cosine, autoCenter, 0.9);
    // This handle is the last one outside the connector. If the connector had kept a hold, the
    // sine would survive the reset and the flag would stay false.
    sine.reset();
    EXPECT_TRUE(sinGone) << name;  // the connector keeps neither end function
    EXPECT_EQ(cosine->ownership_count(), 1u) << name;
    EXPECT_EQ(bridge.xmin(), x0);
    EXPECT_EQ(bridge.xmax(), x2);
    ExpectJet(Evaluate(bridge, x0), {std::sin(x0), std::cos(x0), -std::sin(x0)}, 1e-13, name);
    ExpectJet(Evaluate(bridge, x2), {std::cos(x2), -std::sin(x2), -std::cos(x2)}, 1e-13, name);
    if (!autoCenter) {
      // The given centre value belongs to the midpoint of the bridge, here (0.2 + 1.3) / 2 = 0.75.
      EXPECT_DOUBLE_EQ(bridge((x0 + x2) / 2), 0.9);
    }
  }
}

TEST(ConnectorFunction, AutoCentredBridgeReproducesAQuintic) {
  // Six end conditions fix a quintic; the auto-centred bridge is that quintic everywhere.
  const AnalyticPtr p =
      MakeAnalytic([](double x) { return 1 - 2 * x + 0.5 * std::pow(x, 3) - 0.3 * std::pow(x, 5); },
                   [](double x) { return -2 + 1.5 * x * x - 1.5 * std::pow(x, 4); },
                   [](double x) { return 3 * x - 6 * std::pow(x, 3); });
  // The final argument, 0, has no effect when the centre is automatic: the quintic is about -1.44
  // at the midpoint 1.25, and the bridge must match that.
  c2_connector_function_p bridge(0.5, p, 2.0, p, true, 0);
  for (double x : {0.5, 0.8, 1.25, 1.7, 2.0}) {
    ExpectJet(Evaluate(bridge, x), Evaluate(*p, x), 1e-13, "x = " + std::to_string(x));
  }
}

// Pieces: y = x on [0, 1], y = 10 + x on [1, 2] (a step at the shared end), a gap, then
// y = (x - 3)^2 on [3, 4].
struct PiecewiseFixture : ::testing::Test {
  PiecewiseFixture() {
    auto first = make_c2<c2_linear_p>(0, 0, 1);
    first->assign_domain(0, 1);
    // Just this piece gets a grid of its own, so the tests see how pieces with and without one
    // join into the common grid.
    first->set_sampling_grid({0, 0.5, 1});
    auto second = make_c2<c2_linear_p>(0, 10, 1);
    second->assign_domain(1, 2);
    auto third = make_c2<c2_quadratic_p>(3, 0, 0, 1);
    third->assign_domain(3, 4);
    f.append_piece(first);
    f.append_piece(second);
    f.append_piece(third);
  }
  c2_piecewise_function_p f;
};

TEST_F(PiecewiseFixture, PiecesServeTheirDomainsAndALineBridgesTheGap) {
  ASSERT_EQ(f.pieces().size(), 4u);  // the bridge is a piece of its own
  EXPECT_EQ(f.xmin(), 0);
  EXPECT_EQ(f.xmax(), 4);
  // The first piece supplies 0.5 and 1, the second its upper end 2, the bridge 3 and the third 4.
  // Shared ends appear once, and the start of the domain is not in the list.
  EXPECT_EQ(*f.sampling_grid(), (std::vector<double>{0.5, 1, 2, 3, 4}));

  struct Case {
    double x, y, slope;
    int piece;
  };
  // A shared end belongs to the later piece: x = 1 gives 11, not 1, and x = 2 falls to the bridge.
  // That line runs from (2, 12) to (3, 0), so its slope is -12 and its value at 2.5 is 6. The
  // points jump back and forth, so the piece used last cannot simply be used again.
  const std::vector<Case> cases = {
      {0.25, 0.25, 1, 0}, {1, 11, 1, 1},     {1.5, 11.5, 1, 1}, {2.5, 6, -12, 2},
      {2, 12, -12, 2},    {3.5, 0.25, 1, 3}, {4, 1, 2, 3},      {0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    double slope = 0;
    EXPECT_DOUBLE_EQ(f.value_at(c.x, &slope, nullptr), c.y) << "x = " << c.x;
    EXPECT_DOUBLE_EQ(slope, c.slope) << "x = " << c.x;
    EXPECT_EQ(f.last_piece(), c.piece) << "x = " << c.x;
  }
}

TEST_F(PiecewiseFixture, RefusedArgumentsAndPiecesChangeNothing) {
  EXPECT_EQ(MessageOf([&] { f(4.5); }), "piecewise function argument 4.5 out of range 0 -- 4");
  // The ends carry no tolerance: an argument only 1e-7 below the domain is refused.
  EXPECT_EQ(MessageOf([&] { f(-1e-7); }), "piecewise function argument -1e-07 out of range 0 -- 4");

  // The piece begins at 3.5, before the current end at 4. The refusal must leave no hold on it and
  // no trace in the pieces, the domain or the grid.
  auto overlapping = make_c2<c2_linear_p>(0, 0, 1);
  overlapping->assign_domain(3.5, 5);
  EXPECT_EQ(MessageOf([&] { f.append_piece(overlapping); }),
            "function domains not increasing in c2_piecewise_function");
  EXPECT_EQ(overlapping->ownership_count(), 1u);
  EXPECT_EQ(f.pieces().size(), 4u);
  EXPECT_EQ(f.xmax(), 4);
  EXPECT_EQ(*f.sampling_grid(), (std::vector<double>{0.5, 1, 2, 3, 4}));
  EXPECT_EQ(MessageOf([&] { f.append_piece(c2_ptr()); }), "c2_ptr accessed uninitialized");

  c2_piecewise_function_p empty;
  EXPECT_EQ(MessageOf([&] { empty(0.0); }), "attempting to evaluate an empty piecewise function");
}

}  // namespace
