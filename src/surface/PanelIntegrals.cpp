#include "surface/PanelIntegrals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/VectorGeometry.h"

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
// (b - a) x (c - a) scaled to unit length; NaN components for a degenerate triangle.
PanelPoint UnitNormal(const PanelPoint& a, const PanelPoint& b, const PanelPoint& c) {
  const PanelPoint n = Cross(Sub(b, a), Sub(c, a));
  const double length = std::sqrt(Dot(n, n));
  return {n[0] / length, n[1] / length, n[2] / length};
}

// The closed forms of the inner integrals over u in [0, 1 - t] at one abscissa, sharing the square
// roots that both need. a, b, c are the coefficients of |P - y|^2 = c u^2 + b u + a, p and q those
// of n . (P - y) = p + q u.
struct LineTerms {
  double sqrtA;
  double endDistance;  // R(1 - t)
  double end;          // 1 - t
};

LineTerms Terms(double a, double b, double c, double t) {
  const double end = 1.0 - t;
  return {std::sqrt(a), std::sqrt(c * end * end + b * end + a), end};
}

// The closed form of the inner integral of 1/R is log(top / bottom) / sqrt(c).
struct LogEnds {
  double top;
  double bottom;
};

LogEnds InverseDistanceEnds(const LineTerms& terms, double b, double c, double sqrtC) {
  return {2.0 * sqrtC * terms.endDistance + b + 2.0 * c * terms.end, 2.0 * sqrtC * terms.sqrtA + b};
}

double InverseDistance(const LogEnds& ends, double sqrtC) {
  if (ends.top < panelTolerance && ends.bottom < panelTolerance) return 0.0;
  return std::log(ends.top / ends.bottom) / sqrtC;
}

double InverseDistanceOf(const LineTerms& terms, double b, double c, double sqrtC) {
  return InverseDistance(InverseDistanceEnds(terms, b, c, sqrtC), sqrtC);
}

double InverseCubeOf(const LineTerms& terms, double a, double beta, double gamma, double p,
                     double q) {
  const double m0 = 2.0 * beta * p - 4.0 * a * q;
  const double m1 =
      -2.0 * p * (2.0 * gamma * terms.end + beta) + q * (2.0 * beta * terms.end + 4.0 * a);
  // Worked out either way and then chosen, so that a loop over abscissae needs no branch.
  const double value =
      (m0 / terms.sqrtA + m1 / terms.endDistance) / (beta * beta - 4.0 * a * gamma);
  return std::fabs(m1) < panelTolerance && std::fabs(m0) < panelTolerance ? 0.0 : value;
}

// Composite Simpson rule over s in [0, 1] of the closed-form line integrals, times the Jacobian.
// Both sums are formed whether asked or not, so the single and the paired entry points give the
// same bits.
template <bool wantPotential, bool wantField>
std::array<double, 2> PanelSums(const PanelList& panel) {
  const PanelPoint& P = panel[0];
  const PanelPoint& A = panel[1];
  const PanelPoint& B = panel[2];
  const PanelPoint& C = panel[3];
  const PanelPoint& n = panel[4];
  const PanelPoint PA = Sub(P, A);
  const PanelPoint AB = Sub(A, B);
  const PanelPoint AC = Sub(A, C);
  const PanelPoint normal = Cross(Sub(B, A), Sub(C, A));
  const double jacobian = std::sqrt(Dot(normal, normal));

  const double a0 = Dot(PA, PA);
  const double a1 = 2.0 * Dot(PA, AB);
  const double a2 = Dot(AB, AB);
  const double b0 = 2.0 * Dot(PA, AC);
  const double b1 = 2.0 * Dot(AB, AC);
  const double c = Dot(AC, AC);
  const double sqrtC = std::sqrt(c);
  const double p0 = Dot(n, PA);
  const double p1 = Dot(n, AB);
  const double q = Dot(n, AC);

  constexpr int points = panelSimpsonInterior + 2;
  constexpr double h = 1.0 / (panelSimpsonInterior + 1);
  // The closed forms at every abscissa first, without a branch, so that several abscissae are
  // worked on at once (the divisions and square roots are most of the cost); then the logarithms;
  // then the sums, in abscissa order as a single loop would take them.
  std::array<LogEnds, points> ends{};
  std::array<double, points> fieldTerm{};
  for (int i = 0; i < points; ++i) {
    const double s = i * h;
    const double a = a0 + s * a1 + s * s * a2;
    const double b = b0 + s * b1;
    const LineTerms terms = Terms(a, b, c, s);
    const auto u = static_cast<std::size_t>(i);
    if constexpr (wantPotential) ends[u] = InverseDistanceEnds(terms, b, c, sqrtC);
    if constexpr (wantField) fieldTerm[u] = InverseCubeOf(terms, a, b, c, p0 + s * p1, q);
  }
  double potential = 0.0;
  double field = 0.0;
  for (int i = 0; i < points; ++i) {
    double weight = 0.0;
    if (i == 0 || i == points - 1) {
      weight = h / 3.0;
    } else {
      weight = h * ((i % 2 == 1) ? 4.0 / 3.0 : 2.0 / 3.0);
    }
    const auto u = static_cast<std::size_t>(i);
    if constexpr (wantPotential) potential += weight * InverseDistance(ends[u], sqrtC);
    if constexpr (wantField) field += weight * fieldTerm[u];
  }
  return {jacobian * potential, jacobian * field};
}

}  // namespace

double AbsoluteValue(double x) { return std::fabs(x); }

double RectangleInverseDistance(double x, double y) {
  // A rectangle of zero width holds nothing; the closed form would read 0 times infinity there.
  if (x == 0.0 || y == 0.0) return 0.0;
  const double r = std::sqrt(x * x + y * y);
  return x * std::atanh(y / r) + y * std::atanh(x / r);
}

double LineInverseDistance(double a, double b, double c, double t) {
  return InverseDistanceOf(Terms(a, b, c, t), b, c, std::sqrt(c));
}

double LineInverseCube(double a, double beta, double gamma, double p, double q, double t) {
  return InverseCubeOf(Terms(a, beta, gamma, t), a, beta, gamma, p, q);
}

double TrianglePotentialIntegral(PanelList panel) { return PanelSums<true, false>(panel)[0]; }

double TriangleFieldIntegral(PanelList panel) { return PanelSums<false, true>(panel)[1]; }

std::array<double, 2> TrianglePotentialAndField(const PanelList& panel) {
  return PanelSums<true, true>(panel);
}

double TriangleFarField(PanelList panel) {
  const PanelPoint& A = panel[1];
  const PanelPoint& B = panel[2];
  const PanelPoint& C = panel[3];
  const PanelPoint G{(A[0] + B[0] + C[0]) / 3.0, (A[1] + B[1] + C[1]) / 3.0,
                     (A[2] + B[2] + C[2]) / 3.0};
  const PanelPoint d = Sub(panel[0], G);
  const double k = Dot(panel[4], d);
  if (k == 0.0) return 0.0;
  const double ab = std::sqrt(Dot(Sub(A, B), Sub(A, B)));
  const double ac = std::sqrt(Dot(Sub(A, C), Sub(A, C)));
  const double cb = std::sqrt(Dot(Sub(C, B), Sub(C, B)));
  const double half = (ab + ac + cb) / 2.0;
  const double area = std::sqrt(half * (half - ab) * (half - ac) * (half - cb));
  return area * k / std::pow(Dot(d, d), 1.5);
}

PanelBox TriangleBoxComplement(const PanelList& panel) {
  const PanelPoint& A = panel[1];
  const PanelPoint& B = panel[2];
  const PanelPoint& C = panel[3];
  const PanelPoint N = UnitNormal(A, B, C);
  PanelBox box;
  box.xmax = std::max({A[0], B[0], C[0]});
  box.xmin = std::min({A[0], B[0], C[0]});
  box.ymax = std::max({A[1], B[1], C[1]});
  box.ymin = std::min({A[1], B[1], C[1]});
  const std::array<PanelPoint, 4> K{
      PanelPoint{box.xmin, box.ymin, 0.0}, PanelPoint{box.xmax, box.ymin, 0.0},
      PanelPoint{box.xmax, box.ymax, 0.0}, PanelPoint{box.xmin, box.ymax, 0.0}};
  // The box corner each panel corner sits on, or -1.
  std::array<int, 3> onCorner{-1, -1, -1};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 4; ++k) {
      const PanelPoint d =
          Sub(panel[static_cast<std::size_t>(c + 1)], K[static_cast<std::size_t>(k)]);
      if (Dot(d, d) < panelTolerance) onCorner[static_cast<std::size_t>(c)] = k;
    }
  }
  // Each edge, walked against the panel's orientation, with the box corner beyond it.
  const std::array<std::array<int, 2>, 3> edges{{{1, 0}, {2, 1}, {0, 2}}};
  for (std::size_t e = 0; e < 3; ++e) {
    const int first = edges[e][0];
    const int second = edges[e][1];
    const PanelPoint& X = panel[static_cast<std::size_t>(first + 1)];
    const PanelPoint& Y = panel[static_cast<std::size_t>(second + 1)];
    box.corners[e][0] = X;
    box.corners[e][1] = Y;
    box.cornerPoints[e] = 2;
    for (int k = 0; k < 4; ++k) {
      if (k == onCorner[static_cast<std::size_t>(first)] ||
          k == onCorner[static_cast<std::size_t>(second)]) {
        continue;
      }
      const PanelPoint& corner = K[static_cast<std::size_t>(k)];
      // A NaN normal (the corner on the edge's line) fails the test.
      if (Dot(UnitNormal(X, Y, corner), N) > 0.0) {
        box.corners[e][2] = corner;
        box.cornerPoints[e] = 3;
        break;
      }
    }
  }
  return box;
}

double TriangleSelfPotential(PanelList panel) {
  PanelPoint& A = panel[1];
  PanelPoint& B = panel[2];
  PanelPoint& C = panel[3];
  const PanelPoint& n = panel[4];
  // The flatness test comes first: a panel already in a plane z = constant needs no rotation, and
  // for n = +-z the rotation axis n x z would be 0/0.
  const bool flat = std::fabs(A[2] - B[2]) <= panelTolerance &&
                    std::fabs(A[2] - C[2]) <= panelTolerance &&
                    std::fabs(B[2] - C[2]) <= panelTolerance;
  if (!flat) {
    const PanelPoint axis{n[1], -n[0], 0.0};
    const double length = std::sqrt(Dot(axis, axis));
    const Vector k{axis[0] / length, axis[1] / length, 0.0};
    const double angle = std::acos(n[2] / std::sqrt(Dot(n, n)));
    for (PanelPoint* corner : {&A, &B, &C}) {
      const Vector r = VecRotate({(*corner)[0], (*corner)[1], (*corner)[2]}, k, angle);
      *corner = {r[0], r[1], r[2]};
    }
  }
  const PanelPoint G{(A[0] + B[0] + C[0]) / 3.0, (A[1] + B[1] + C[1]) / 3.0,
                     (A[2] + B[2] + C[2]) / 3.0};
  A = Sub(A, G);
  B = Sub(B, G);
  C = Sub(C, G);
  panel[0] = {0.0, 0.0, 0.0};

  const PanelBox box = TriangleBoxComplement(panel);
  double result =
      RectangleInverseDistance(box.xmax, box.ymax) - RectangleInverseDistance(box.xmax, box.ymin) -
      RectangleInverseDistance(box.xmin, box.ymax) + RectangleInverseDistance(box.xmin, box.ymin);
  for (std::size_t e = 0; e < 3; ++e) {
    if (box.cornerPoints[e] != 3) continue;
    result -= TrianglePotentialIntegral(
        {panel[0], box.corners[e][0], box.corners[e][1], box.corners[e][2], panel[4]});
  }
  return result;
}
