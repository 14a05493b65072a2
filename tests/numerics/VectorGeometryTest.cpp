/*
 * Checks vector helpers, triangle helpers and the segment-triangle hit test against values worked
 * out by hand. Results expected to be exact are compared with equality, while rotations and hit
 * points go through ExpectNear with a small tolerance. The hit test runs as a parameterised suite:
 * each case gives one segment, which is tried against the same fixed triangle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "numerics/VectorGeometry.h"

namespace {

void ExpectNear(const Vector& actual, const Vector& expected, double tolerance = 1e-15) {
  // A size mismatch ends the helper here, before the loop could index past the end of the shorter
  // vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

TEST(VectorHelpers, ComponentwiseOperationsUseTheFirstOperandsLength) {
  // The third component of the longer operand is ignored. In the dot product below, the 7 is left
  // out as well: 4 + 10 + 18 = 32.
  EXPECT_EQ(VecAdd({1, 2}, {10, 20, 30}), (Vector{11, 22}));
  EXPECT_EQ(VecSubtract({1, 2, 3, 4}, {1, 1, 1, 1}), (Vector{0, 1, 2, 3}));
  EXPECT_EQ(VecDot({1, 2, 3}, {4, 5, 6, 7}), 32.0);
  EXPECT_EQ(VecScale({1, -2}, 3.0), (Vector{3, -6}));
  EXPECT_EQ(VecNormSquared({3, 4, 0}), 25.0);
}

TEST(VectorHelpers, ThreeVectorOperations) {
  EXPECT_EQ(VecCross({1, 0, 0}, {0, 1, 0}), (Vector{0, 0, 1}));
  EXPECT_EQ(VecCross({0, 1, 0}, {1, 0, 0}), (Vector{0, 0, -1}));
  // A quarter turn about z takes x to y; the cosine of the rounded angle is not quite zero, hence
  // the tolerance.
  ExpectNear(VecRotate({1, 0, 0}, {0, 0, 1}, std::numbers::pi / 2), {0, 1, 0});
  ExpectNear(VecRotate({0, 0, 2}, {0, 0, 1}, 1.0), {0, 0, 2});  // along the axis: unchanged
  EXPECT_EQ(VecDistance({1, 2, 3}, {4, 6, 3}), 5.0);
  const Vector p = {1, -2, 3}, q = {5, 6, -7};
  EXPECT_EQ(VecLerp(p, q, 0.0), p);
  EXPECT_EQ(VecLerp(p, q, 1.0), q);
  EXPECT_EQ(VecLerp(p, q, 0.5), VecMidpoint(p, q));
  EXPECT_EQ(VecMidpoint({0, 0, 0}, {1, 2, 3}), (Vector{0.5, 1, 1.5}));
}

TEST(TriangleHelpers, CentroidAndNormal) {
  const Triangle t = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
  EXPECT_EQ(TriangleCentroid(t), (Vector{3 * (1.0 / 3.0), 3 * (1.0 / 3.0), 0}));
  EXPECT_EQ(TriangleUnitNormal(t), (Vector{0, 0, 1}));
  // Swapping two vertices reverses the winding, which turns the normal round.
  EXPECT_EQ(TriangleUnitNormal(Triangle{t[0], t[2], t[1]}), (Vector{0, 0, -1}));
  EXPECT_EQ(TriangleUnitNormal(t[0], t[1], t[2]), (Vector{0, 0, 1}));
}

struct HitCase {
  std::string name;
  Vector a, b;
  bool hits;
  Vector point;  // when it hits
};

// The unit right triangle in the plane z = 0.
const Triangle unit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

class SegmentTriangle : public testing::TestWithParam<HitCase> {};

TEST_P(SegmentTriangle, Crossing) {
  const HitCase& c = GetParam();
  // A marker that no case expects as its hit point, so a write on a miss would show.
  Vector hit = {-7, -7, -7};
  EXPECT_EQ(SegmentTriangleHitPoint(c.a, c.b, unit, hit), c.hits);
  if (c.hits) {
    ExpectNear(hit, c.point, 1e-14);
  } else {
    EXPECT_EQ(hit, (Vector{-7, -7, -7}));  // untouched
  }
}

// Oblique falls from z = 1 to -1 and so crosses halfway, at (0.25, 0.25, 0). Outside meets the
// plane where x + y = 1.6, beyond the sloping edge x + y = 1. Vertices and edges count as hits,
// but touching the plane with either end of the segment does not. A start 5e-11 above the plane is
// still treated as on it, while 1e-9 is far enough away to count.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTriangle,
    testing::Values(
        HitCase{"Through", {0.2, 0.2, 1}, {0.2, 0.2, -1}, true, {0.2, 0.2, 0}},
        HitCase{"FromBelow", {0.2, 0.3, -2}, {0.2, 0.3, 2}, true, {0.2, 0.3, 0}},
        HitCase{"Oblique", {0, 0, 1}, {0.5, 0.5, -1}, true, {0.25, 0.25, 0}},
        HitCase{"ThroughVertex", {1, 0, 1}, {1, 0, -1}, true, {1, 0, 0}},
        HitCase{"ThroughEdge", {0.5, 0.5, 1}, {0.5, 0.5, -1}, true, {0.5, 0.5, 0}},
        HitCase{"Outside", {0.8, 0.8, 1}, {0.8, 0.8, -1}, false, {}},
        HitCase{"NegativeSide", {-0.1, 0.2, 1}, {-0.1, 0.2, -1}, false, {}},
        HitCase{"StopsShort", {0.2, 0.2, 1}, {0.2, 0.2, 0.5}, false, {}},
        HitCase{"PointsAway", {0.2, 0.2, 1}, {0.2, 0.2, 2}, false, {}},
        HitCase{"EndsOnPlane", {0.2, 0.2, 1}, {0.2, 0.2, 0}, false, {}},  // t == L
        HitCase{"StartsOnPlane", {0.2, 0.2, 0}, {0.2, 0.2, -1}, false, {}},
        HitCase{"StartsWithinEpsilon", {0.2, 0.2, 5e-11}, {0.2, 0.2, -1}, false, {}},
        HitCase{"StartsJustPastEpsilon", {0.2, 0.2, 1e-9}, {0.2, 0.2, -1}, true, {0.2, 0.2, 0}},
        HitCase{"ParallelInPlane", {-1, 0.2, 0}, {2, 0.2, 0}, false, {}},
        HitCase{"ParallelAbove", {-1, 0.2, 1}, {2, 0.2, 1}, false, {}},
        HitCase{"ZeroLength", {0.2, 0.2, 0}, {0.2, 0.2, 0}, false, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
