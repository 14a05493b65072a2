// The function-object base: counted handles, sampling grids and the root finder.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AnalyticFunctions.h"
#include "transport/C2Function.h"
#include "transport/C2FunctionMembers.h"

namespace {

// The gap between 1 and the next double, from which the allowed error of a root is worked out
// below.
constexpr double kEps = std::numeric_limits<double>::epsilon();

TEST(C2Handle, HoldsAreCountedAndTheLastHolderDeletes) {
  bool destroyed = false;
  // Null derivatives are enough here, since this test asks for no slopes. The raw pointer is for
  // looking at the count and may be used only while some handle still holds the function.
  auto* raw = new Analytic([](double x) { return x; }, nullptr, nullptr);
  raw->destroyed = &destroyed;
  {
    c2_ptr a(raw);
    EXPECT_EQ(raw->ownership_count(), 1u);
    {
      c2_ptr b = a;
      EXPECT_EQ(raw->ownership_count(), 2u);
      // A move passes the hold from b to c, so the count stays at 2 where a copy would make it 3.
      const c2_ptr c = std::move(b);
      EXPECT_FALSE(b.valid());  // NOLINT(bugprone-use-after-move): the moved-from state
      EXPECT_EQ(raw->ownership_count(), 2u);
    }
    EXPECT_EQ(raw->ownership_count(), 1u);
    const c2_ptr& same = a;
    // The count is 1 here, so an assignment that released the old hold before taking the new one
    // would delete the function it is about to keep.
    a = same;  // a hold given to its own holder changes nothing
    EXPECT_EQ(raw->ownership_count(), 1u);
    c2_typed_ptr<Analytic> typed(raw);
    c2_ptr widened = typed;
    // The typed handle and the plain one made from it each add a hold to that of a.
    EXPECT_EQ(raw->ownership_count(), 3u);
    EXPECT_FALSE(destroyed);
  }
  // The flag lives outside the function, so it can be read after the deletion, when raw no longer
  // points to anything.
  EXPECT_TRUE(destroyed);

  // A handle given another function drops the first.
  bool firstGone = false, secondGone = false;
  auto* first = new Analytic([](double) { return 1.0; }, nullptr, nullptr);
  auto* second = new Analytic([](double) { return 2.0; }, nullptr, nullptr);
  first->destroyed = &firstGone;
  second->destroyed = &secondGone;
  c2_ptr h(first);
  h.set_function(second);
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(h(0.0), 2.0);
  h.reset();
  EXPECT_TRUE(secondGone);
  EXPECT_FALSE(h.valid());
}

TEST(C2Handle, HandOverKeepsTheFunctionAlive) {
  bool destroyed = false;
  auto* raw = new Analytic([](double x) { return x; }, nullptr, nullptr);
  raw->destroyed = &destroyed;
  c2_ptr a(raw);
  // Handing over gives up the hold without the deletion that normally follows the last one. The
  // function is then alive with a count of 0, and someone must take it up again or it leaks.
  a.hand_over();
  EXPECT_FALSE(a.valid());
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(raw->ownership_count(), 0u);
  c2_ptr again(raw);  // taken back, and freed by this handle
  again.reset();
  EXPECT_TRUE(destroyed);
}

TEST(C2Handle, MisuseRaisesItsMessage) {
  c2_ptr empty;
  EXPECT_EQ(MessageOf([&] { empty(1.0); }), "c2_ptr accessed uninitialized");
  EXPECT_EQ(MessageOf([&] { empty.hand_over(); }), "c2_ptr accessed uninitialized");
  EXPECT_EQ(MessageOf([&] { c2_diff_p d(Sin(), empty); }), "c2_ptr accessed uninitialized");

  // This function is a local object that no handle has ever held. Its count is 0, so there is no
  // hold to release.
  c2_linear_p unowned(0, 0, 1);
  EXPECT_EQ(MessageOf([&] { unowned.release_ownership(); }),
            "attempt to release ownership of an unowned function in class c2_linear_p\n");
}

// The flag falling is the expected return value and is compared only when raises is false.
struct MonotonicCase {
  std::vector<double> data;
  bool falling;
  bool raises;
};

// An equal first pair counts as rising: {1, 1, 2} passes while {2, 2, 1} raises. Later pairs must
// move strictly in the chosen direction, so {1, 2, 2} and {3, 2, 2} raise too.
TEST(SamplingGrid, CheckMonotonicTakesTheDirectionFromTheFirstPair) {
  const std::vector<MonotonicCase> cases = {
      {{}, false, false},       {{4}, false, false},      {{1, 1, 2}, false, false},
      {{1, 2, 2}, false, true}, {{3, 2, 1}, true, false}, {{3, 2, 2}, true, true},
      {{2, 2, 1}, false, true}, {{1, 3, 2}, false, true}, {{5, 4}, true, false},
  };
  for (const MonotonicCase& c : cases) {
    ::testing::Message where;
    for (double v : c.data) where << v << " ";
    if (c.raises) {
      EXPECT_EQ(MessageOf([&] { c2_function::check_monotonic(c.data, "not monotonic"); }),
                "not monotonic")
          << where;
    } else {
      EXPECT_EQ(c2_function::check_monotonic(c.data, "not monotonic"), c.falling) << where;
    }
  }
}

struct GridCase {
  std::vector<double> grid;  // empty: the function has no grid
  double a, b;
  std::vector<double> expected;
};

TEST(SamplingGrid, GridBetweenKeepsInteriorPointsAndPrunesOneSliverPerEnd) {
  // The expected rows reuse these very elements because the lists are compared exactly, and a
  // retyped decimal must not differ in its last bit.
  std::vector<double> tenths;
  for (int i = 0; i <= 10; ++i) tenths.push_back(i / 10.0);
  // A grid point that nearly coincides with a requested end is dropped. From 0.295 the point 0.3
  // is only 0.005 away and goes, while from 0.25 it is 0.05 away and stays. In the second row the
  // grid's own 0 repeats the requested 0 and uses up the pruning at that end, so 0.02 survives.
  const std::vector<GridCase> cases = {
      {{0, 0.5, 1}, 0, 1, {0, 0.5, 1}},
      {{0, 0.02, 1}, 0, 1, {0, 0.02, 1}},  // one point pruned at each end, not two
      {{0, 0.5, 1}, 0.01, 1, {0.01, 0.5, 1}},
      {{0, 0.5, 1}, -3, 7, {-3, 0, 0.5, 1, 7}},
      {{0, 0.5, 1}, 1, 2, {1, 2}},    // a at the last point
      {{0, 0.5, 1}, -1, 0, {-1, 0}},  // b at the first point
      {{}, 2, 5, {2, 5}},
      {tenths, 0.25, 0.75, {0.25, tenths[3], tenths[4], tenths[5], tenths[6], tenths[7], 0.75}},
      {tenths, 0.295, 0.705, {0.295, tenths[4], tenths[5], tenths[6], 0.705}},
  };
  for (const GridCase& c : cases) {
    c2_linear_p f(0, 0, 1);
    if (!c.grid.empty()) f.set_sampling_grid(c.grid);
    // The leftover 99 shows that the call replaces the contents of the list and does not append to
    // them.
    std::vector<double> result = {99};
    f.grid_between(c.a, c.b, result);
    EXPECT_EQ(result, c.expected) << "between " << c.a << " and " << c.b;
  }
}

TEST(SamplingGrid, SetCopiesRisingAndBorrowRefersToTheCallersList) {
  c2_linear_p f(0, 0, 1);
  EXPECT_EQ(f.sampling_grid(), nullptr);
  const std::vector<double> falling = {3, 2, 1};
  f.set_sampling_grid(falling);
  ASSERT_NE(f.sampling_grid(), nullptr);
  // A falling list is accepted, but the stored copy is turned round to rise.
  EXPECT_EQ(*f.sampling_grid(), (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(f.grid_is_borrowed());

  const std::vector<double> lent = {0, 4, 8};
  f.borrow_sampling_grid(lent);
  // Comparing addresses proves that no copy was made, so a borrowed list has to outlive its use by
  // the function.
  EXPECT_EQ(f.sampling_grid(), &lent);
  EXPECT_TRUE(f.grid_is_borrowed());

  // Setting a grid after borrowing must give the function a list of its own and not write through
  // to the lent one.
  f.set_sampling_grid({5, 6});
  EXPECT_EQ(*f.sampling_grid(), (std::vector<double>{5, 6}));
  EXPECT_FALSE(f.grid_is_borrowed());
  EXPECT_EQ(lent, (std::vector<double>{0, 4, 8}));

  EXPECT_EQ(MessageOf([&] {
              f.set_sampling_grid({1, 2, 2});
            }),
            "set_sampling_grid: sampling grid not monotonic");
  EXPECT_EQ(*f.sampling_grid(), (std::vector<double>{5, 6}));
}

// x^3 built from the library's own members: x times x^2.
c2_ptr LibraryCube() {
  // The slope and curvature come from the product rule over the two members, so a root search on
  // this cube also exercises the combiner's derivatives.
  return make_c2<c2_product_p>(make_c2<c2_linear_p>(0, 0, 1), make_c2<c2_quadratic_p>(0, 0, 0, 1));
}

TEST(FindRoot, CubeRootOfTwoWithinTheTolerances) {
  const double root = std::cbrt(2.0);
  struct Start {
    double lower, upper, start;
  };
  // The last start sits where x^3 is flat and straight: the quadratic step is 0/0 there and the
  // search must bisect instead.
  for (const Start s :
       {Start{1, 2, 1.5}, Start{1, 2, 1}, Start{1, 2, 2}, Start{0, 10, 9}, Start{-1, 2, 0}}) {
    const c2_ptr cube = LibraryCube();
    int error = -1;
    double slope = 0, curvature = 0;
    const double x = cube->find_root(s.lower, s.upper, s.start, 2, &error, &slope, &curvature);
    // The error may come from the bracket or from the function value. For [1, 2] the first part is
    // 15 eps, about 3.3e-15. The second, 10 eps in y, is divided by the slope 3 root^2 (about
    // 4.76) to turn it into an error in x.
    const double xtol = 5 * (kEps * (std::abs(s.lower) + std::abs(s.upper)));
    const double ftol = 5 * kEps * 2;
    EXPECT_EQ(error, 0);
    EXPECT_LE(std::abs(x - root), xtol + ftol / (3 * root * root)) << "start " << s.start;
    // The derivatives belong to the x that was returned, not to the exact root.
    EXPECT_NEAR(slope, 3 * x * x, 1e-12);
    EXPECT_NEAR(curvature, 6 * x, 1e-12);
  }
}

TEST(FindRoot, TargetAtABracketEndGivesThatEndExactly) {
  struct Case {
    double target, expected, slope, curvature;
  };
  // On [1, 2] the cube runs from 1 to 8, so these two targets are exactly its end values.
  for (const Case c : {Case{8, 2, 12, 12}, Case{1, 1, 3, 6}}) {
    const AnalyticPtr cube = Cube();
    double slope = 0, curvature = 0;
    EXPECT_EQ(cube->find_root(1, 2, 1.5, c.target, nullptr, &slope, &curvature), c.expected);
    EXPECT_EQ(slope, c.slope);
    EXPECT_EQ(curvature, c.curvature);
    EXPECT_EQ(cube->evaluatedAt, (std::vector<double>{2, 1}));  // upper end first, nothing else
  }
}

TEST(FindRoot, UnbracketedTargetSetsTheFlagOrRaises) {
  const AnalyticPtr cube = Cube();
  int error = 0;
  // The odd starting value makes it visible if a failed search writes to the slope.
  double slope = -7;
  EXPECT_EQ(cube->find_root(1, 2, 1.5, 10, &error, &slope), 0.0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(slope, -7);  // no derivatives for a failure
  EXPECT_EQ(MessageOf([&] { cube->find_root(1, 2, 1.5, 10); }),
            "unbracketed root in find_root at xlower= 1, xupper= 2, value= 10: bailing");
  EXPECT_EQ(MessageOf([&] { cube->find_root(0.1, 0.2, 0.15, 123456789); }),
            "unbracketed root in find_root at xlower= 0.1, xupper= 0.2, value= 1.23457e+08: "
            "bailing");
}

TEST(FindRoot, BracketEndsAreCachedForTheSameBracketOnly) {
  const AnalyticPtr cube = Cube();
  cube->find_root(1, 2, 1.5, 2);
  EXPECT_EQ(cube->EvaluationsAt(1), 1);
  EXPECT_EQ(cube->EvaluationsAt(2), 1);
  cube->ForgetCalls();
  // A different target over the same bracket still reuses both end values.
  const double again = cube->find_root(1, 2, 1.5, 3);
  EXPECT_NEAR(again, std::cbrt(3.0), 1e-14);
  EXPECT_EQ(cube->EvaluationsAt(1) + cube->EvaluationsAt(2), 0);
  // One end changes at a time, first the upper and then the lower, so a cache that compared just
  // one of them would be caught.
  cube->find_root(1, 3, 1.5, 3);
  EXPECT_EQ(cube->EvaluationsAt(3), 1);
  cube->find_root(0.5, 3, 1.5, 3);
  EXPECT_EQ(cube->EvaluationsAt(0.5), 1);
}

TEST(FindRoot, ChangedPartsLeaveTheCachedEndsInUse) {
  // The cache is keyed by the bracket alone: after the line behind the holder is moved, a search
  // over the same bracket still sees the old end values.
  auto line = make_c2<c2_linear_p>(0, 0, 1);
  c2_const_plugin_function_p holder;
  holder.plug(line);
  // The line is 0 at x = 0, so the search stops at the lower end with the end values 0 and 10
  // stored. Those stored values make the next search over [0, 10] give 0 again, although the moved
  // line has its zero at 5.
  EXPECT_EQ(holder.find_root(0, 10, 5, 0), 0.0);
  line->reset_line(0, -5, 1);
  EXPECT_EQ(holder.find_root(0, 10, 5, 0), 0.0);
  EXPECT_NEAR(holder.find_root(0, 9, 5, 0), 5.0, 1e-14);  // a new bracket refreshes the ends
}

TEST(FindRoot, StartAlreadyOnTheTargetIsReturnedUnchanged) {
  const AnalyticPtr line = MakeAnalytic([](double x) { return 2 * x; }, [](double) { return 2.0; },
                                        [](double) { return 0.0; });
  double slope = 0, curvature = -1;
  EXPECT_EQ(line->find_root(0, 10, 1.5, 3, nullptr, &slope, &curvature), 1.5);
  EXPECT_EQ(slope, 2);
  EXPECT_EQ(curvature, 0);
  // The start 1.5 gives exactly 3, so the search needs three evaluations: the upper end, the lower
  // end and the start.
  EXPECT_EQ(line->evaluatedAt, (std::vector<double>{10, 0, 1.5}));
}

TEST(FindRoot, NaNMetOnTheWayIsTheResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ends give -0.5 and 0.5, so the bracket is accepted. From the start at 1 the step along
  // slope 1 leads to 1.5, in the middle of the hole.
  const AnalyticPtr holed =
      MakeAnalytic([=](double x) { return x > 1.45 && x < 1.55 ? nan : x - 1.5; },
                   [](double) { return 1.0; }, [](double) { return 0.0; });
  int error = -1;
  EXPECT_TRUE(std::isnan(holed->find_root(1, 2, 1, 0, &error)));
  // The flag reports an unbracketed target and stays 0 for a NaN, so a caller has to test the
  // result itself.
  EXPECT_EQ(error, 0);
}

}  // namespace
