// Integrals of one triangular panel against closed forms from potential theory and against brute
// force quadrature.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "surface/PanelIntegrals.h"

namespace {

PanelPoint Sub(const PanelPoint& a, const PanelPoint& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const PanelPoint& a, const PanelPoint& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
PanelPoint Cross(const PanelPoint& a, const PanelPoint& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const PanelPoint& a) { return std::sqrt(Dot(a, a)); }
PanelPoint Unit(const PanelPoint& a) {
  const double n = Norm(a);
  return {a[0] / n, a[1] / n, a[2] / n};
}
PanelPoint PanelNormal(const PanelPoint& A, const PanelPoint& B, const PanelPoint& C) {
  return Unit(Cross(Sub(B, A), Sub(C, A)));
}

// Brute force: the integral of f over the triangle by the midpoint rule on k^2 congruent
// sub-triangles, refined far beyond the panel rule.
double BruteForce(const PanelPoint& A, const PanelPoint& B, const PanelPoint& C,
                  const std::function<double(const PanelPoint&)>& f, int k = 400) {
  const double area = Norm(Cross(Sub(B, A), Sub(C, A))) / 2.0;
  auto at = [&](double s, double u) {
    return PanelPoint{A[0] + s * (B[0] - A[0]) + u * (C[0] - A[0]),
                      A[1] + s * (B[1] - A[1]) + u * (C[1] - A[1]),
                      A[2] + s * (B[2] - A[2]) + u * (C[2] - A[2])};
  };
  double sum = 0.0;
  const double h = 1.0 / k;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; i + j < k; ++j) {
      sum += f(at((i + 1.0 / 3.0) * h, (j + 1.0 / 3.0) * h));
      if (i + j + 1 < k) sum += f(at((i + 2.0 / 3.0) * h, (j + 2.0 / 3.0) * h));
    }
  }
  return sum * area / (static_cast<double>(k) * k);
}

// The solid angle the triangle subtends at P (Van Oosterom and Strackee), signed positive when P
// lies on the side its normal (B - A) x (C - A) points to.
double SolidAngle(const PanelPoint& P, const PanelPoint& A, const PanelPoint& B,
                  const PanelPoint& C) {
  const PanelPoint r1 = Sub(A, P);
  const PanelPoint r2 = Sub(B, P);
  const PanelPoint r3 = Sub(C, P);
  const double l1 = Norm(r1), l2 = Norm(r2), l3 = Norm(r3);
  const double numerator = Dot(r1, Cross(r2, r3));
  const double denominator = l1 * l2 * l3 + Dot(r1, r2) * l3 + Dot(r1, r3) * l2 + Dot(r2, r3) * l1;
  return -2.0 * std::atan2(numerator, denominator);
}

// The exact integral of 1/r over a triangle seen from a point P inside it in its plane: for each
// edge, its distance h from P times the difference of asinh(t/h) between the edge's ends, t
// measured along the edge from the foot of the perpendicular.
double InPlaneInverseDistance(const PanelPoint& P, const PanelPoint& A, const PanelPoint& B,
                              const PanelPoint& C) {
  double sum = 0.0;
  const PanelPoint corners[3] = {A, B, C};
  for (int e = 0; e < 3; ++e) {
    const PanelPoint& X = corners[e];
    const PanelPoint& Y = corners[(e + 1) % 3];
    const PanelPoint along = Unit(Sub(Y, X));
    const double tX = Dot(Sub(X, P), along);
    const double tY = Dot(Sub(Y, P), along);
    const PanelPoint XP = Sub(X, P);
    const double h = Norm({XP[0] - tX * along[0], XP[1] - tX * along[1], XP[2] - tX * along[2]});
    sum += h * (std::asinh(tY / h) - std::asinh(tX / h));
  }
  return sum;
}

PanelPoint Centroid(const PanelPoint& A, const PanelPoint& B, const PanelPoint& C) {
  return {(A[0] + B[0] + C[0]) / 3.0, (A[1] + B[1] + C[1]) / 3.0, (A[2] + B[2] + C[2]) / 3.0};
}

TEST(PanelIntegrals, ClosedFormLineAndRectangleIntegrals) {
  EXPECT_NEAR(RectangleInverseDistance(1.0, 1.0), 1.7627, 1e-4);
  // Odd in each argument, so signed corners of a rectangle combine by inclusion and exclusion.
  EXPECT_DOUBLE_EQ(RectangleInverseDistance(-2.0, 0.5), -RectangleInverseDistance(2.0, 0.5));
  EXPECT_DOUBLE_EQ(RectangleInverseDistance(2.0, -0.5), -RectangleInverseDistance(2.0, 0.5));
  EXPECT_EQ(RectangleInverseDistance(0.0, 0.7), 0.0);
  // An empty interval.
  EXPECT_EQ(LineInverseDistance(2.0, 0.3, 1.5, 1.0), 0.0);
  EXPECT_EQ(LineInverseCube(2.0, 0.3, 1.5, 0.4, -0.2, 1.0), 0.0);
  EXPECT_EQ(AbsoluteValue(-3.5), 3.5);

  // Against Simpson's rule on a fine grid over u in [0, 1 - t].
  struct Case {
    double a, b, c, p, q, t;
  };
  for (const Case& k : {Case{2.0, 0.3, 1.5, 0.4, -0.2, 0.3}, Case{0.5, -0.9, 2.0, -1.0, 0.7, 0.0},
                        Case{4.0, 1.0, 0.25, 2.0, 1.0, 0.8}}) {
    const int n = 20000;
    const double h = (1.0 - k.t) / n;
    double inverse = 0.0, cube = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double u = i * h;
      const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      const double R = std::sqrt(k.c * u * u + k.b * u + k.a);
      inverse += w / R;
      cube += w * (k.p + k.q * u) / (R * R * R);
    }
    EXPECT_NEAR(LineInverseDistance(k.a, k.b, k.c, k.t), inverse * h / 3.0, 1e-9);
    EXPECT_NEAR(LineInverseCube(k.a, k.b, k.c, k.p, k.q, k.t), cube * h / 3.0, 1e-9);
  }
}

TEST(PanelIntegrals, SkewPanelMatchesDirectIntegration) {
  const PanelPoint A{0.0, 0.0, 0.0}, B{1.0, 0.2, 0.1}, C{0.3, 1.1, -0.2}, P{0.4, 0.5, 1.3};
  const PanelPoint n = Unit({0.3, -0.5, 0.8});
  const PanelList panel{P, A, B, C, n};
  const double potential = TrianglePotentialIntegral(panel);
  const double field = TriangleFieldIntegral(panel);
  EXPECT_NEAR(potential, 0.392, 5e-4);
  EXPECT_NEAR(field, 0.213, 5e-4);
  const double directPotential =
      BruteForce(A, B, C, [&](const PanelPoint& y) { return 1.0 / Norm(Sub(P, y)); });
  const double directField = BruteForce(A, B, C, [&](const PanelPoint& y) {
    const PanelPoint d = Sub(P, y);
    return Dot(n, d) / std::pow(Dot(d, d), 1.5);
  });
  EXPECT_NEAR(potential / directPotential, 1.0, 1e-3);
  EXPECT_NEAR(field / directField, 1.0, 1e-3);
  // The paired evaluation the matrix fill uses gives the same bits.
  const auto both = TrianglePotentialAndField(panel);
  EXPECT_EQ(both[0], potential);
  EXPECT_EQ(both[1], field);
}

TEST(PanelIntegrals, FieldAlongThePanelNormalIsTheSolidAngle) {
  const PanelPoint A{0.2, -0.1, 0.3}, B{1.1, 0.3, 0.0}, C{0.4, 0.9, 0.5};
  const PanelPoint n = PanelNormal(A, B, C);
  const PanelPoint G = Centroid(A, B, C);
  auto offset = [&](double along, double side) {
    return PanelPoint{G[0] + along * n[0] + side, G[1] + along * n[1], G[2] + along * n[2]};
  };
  // Points above the panel, below it (negative), off to one side and far away.
  for (const PanelPoint& P : {offset(0.5, 0.0), offset(-0.5, 0.0), offset(0.3, 0.8),
                              offset(2.0, 1.0), offset(-20.0, 3.0)}) {
    const double expected = SolidAngle(P, A, B, C);
    EXPECT_NEAR(TriangleFieldIntegral({P, A, B, C, n}) / expected, 1.0, 2e-3)
        << P[0] << " " << P[1] << " " << P[2];
  }
  // Far away the point-charge estimate agrees; in the panel's plane along its own normal it is 0.
  const PanelPoint far = offset(40.0, 10.0);
  EXPECT_NEAR(TriangleFarField({far, A, B, C, n}) / TriangleFieldIntegral({far, A, B, C, n}), 1.0,
              2e-3);
  const PanelPoint inPlane{G[0] + 3.0 * (B[0] - A[0]), G[1] + 3.0 * (B[1] - A[1]),
                           G[2] + 3.0 * (B[2] - A[2])};
  EXPECT_NEAR(Dot(Sub(inPlane, G), n), 0.0, 1e-12);
  const PanelPoint exactlyInPlane{1.0, 1.0, 0.0};
  EXPECT_EQ(TriangleFarField({exactlyInPlane, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 0.0);
}

// Rigid motions of a panel: a rotation by angle t about the unit axis k, then a shift.
PanelPoint Move(const PanelPoint& v, const PanelPoint& k, double t, const PanelPoint& shift) {
  const PanelPoint kv = Cross(k, v);
  const double kd = Dot(k, v);
  PanelPoint r;
  for (int i = 0; i < 3; ++i) {
    r[i] = v[i] * std::cos(t) + kv[i] * std::sin(t) + k[i] * kd * (1.0 - std::cos(t)) + shift[i];
  }
  return r;
}

TEST(PanelIntegrals, SelfPotentialMatchesTheExactInPlaneIntegral) {
  const PanelPoint A{0.0, 0.0, 0.0}, B{1.0, 0.0, 0.0}, C{0.3, 0.8, 0.0};
  const double value = TriangleSelfPotential({PanelPoint{}, A, B, C, {0.0, 0.0, 1.0}});
  EXPECT_NEAR(value, 2.18, 5e-3);
  EXPECT_NEAR(value / InPlaneInverseDistance(Centroid(A, B, C), A, B, C), 1.0, 2e-3);
  // Edge A-B lies along the bottom of the box: that corner part is empty.
  const PanelBox box = TriangleBoxComplement({PanelPoint{}, A, B, C, {0.0, 0.0, 1.0}});
  EXPECT_EQ(box.cornerPoints, (std::array<int, 3>{2, 3, 3}));
  EXPECT_EQ((std::array<double, 4>{box.xmin, box.xmax, box.ymin, box.ymax}),
            (std::array<double, 4>{0.0, 1.0, 0.0, 0.8}));

  // The equilateral triangle of side L: sqrt(3) L ln(2 + sqrt(3)) from its centre.
  const double L = 0.7;
  const PanelPoint E0{0.0, 0.0, 0.0}, E1{L, 0.0, 0.0}, E2{L / 2.0, L * std::sqrt(3.0) / 2.0, 0.0};
  EXPECT_NEAR(TriangleSelfPotential({PanelPoint{}, E0, E1, E2, {0.0, 0.0, 1.0}}) /
                  (std::sqrt(3.0) * L * std::log(2.0 + std::sqrt(3.0))),
              1.0, 2e-3);

  // The same panel moved rigidly, and with the opposite orientation, keeps its value: in a plane
  // z = 5 (no rotation, the same box), in the plane x = 0 (normal along x), tilted and upside
  // down. A rotated panel meets its box differently, so only the exact value is shared.
  const double exact = InPlaneInverseDistance(Centroid(A, B, C), A, B, C);
  EXPECT_EQ(TriangleSelfPotential({PanelPoint{},
                                   Move(A, {0, 0, 1}, 0.0, {0, 0, 5}),
                                   Move(B, {0, 0, 1}, 0.0, {0, 0, 5}),
                                   Move(C, {0, 0, 1}, 0.0, {0, 0, 5}),
                                   {0.0, 0.0, 1.0}}),
            value);
  struct Motion {
    PanelPoint axis;
    double angle;
    PanelPoint shift;
  };
  const double halfPi = std::numbers::pi / 2.0;
  for (const Motion& m :
       {Motion{{0, -1, 0}, -halfPi, {2, 1, 0}}, Motion{{0, 1, 0}, halfPi, {0, 0, 0}},
        Motion{Unit({1, 2, -0.5}), 1.1, {-3, 0.5, 2}},
        Motion{{1, 0, 0}, std::numbers::pi, {0, 0, 1}}}) {
    const PanelPoint a = Move(A, m.axis, m.angle, m.shift);
    const PanelPoint b = Move(B, m.axis, m.angle, m.shift);
    const PanelPoint c = Move(C, m.axis, m.angle, m.shift);
    EXPECT_NEAR(TriangleSelfPotential({PanelPoint{}, a, b, c, PanelNormal(a, b, c)}) / exact, 1.0,
                3e-3)
        << m.angle;
    EXPECT_NEAR(TriangleSelfPotential({PanelPoint{}, a, c, b, PanelNormal(a, c, b)}) / exact, 1.0,
                3e-3)
        << m.angle;
  }
}

}  // namespace
