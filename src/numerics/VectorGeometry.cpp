/*
 * Computes vector algebra and triangle geometry on plain lists of doubles, without shared state.
 * The by-value arguments double as work space: several functions change their copy and return it.
 * The triangle functions are built from the subtract, cross, dot and scale operations, and the
 * segment test rejects in stages, writing its result only at the end.
 */
#include "numerics/VectorGeometry.h"

#include <cmath>
#include <cstddef>
#include <utility>

Vector VecAdd(Vector a, Vector b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

Vector VecSubtract(Vector a, Vector b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

double VecDot(Vector a, Vector b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

Vector VecScale(Vector v, double x) {
  for (double& value : v) value *= x;
  return v;
}

double VecNormSquared(Vector v) { return VecDot(v, v); }

Vector VecCross(Vector a, Vector b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Adds the turned part v cos t, the perpendicular part (k x v) sin t and the part along the axis.
// For v = (1, 0, 0), k = (0, 0, 1) and a quarter turn, k x v = (0, 1, 0) and k . v = 0, which
// gives (0, 1, 0) up to rounding. The axis must have length 1, as it is not normalised here.
Vector VecRotate(Vector v, Vector k, double t) {
  const double c = std::cos(t);
  const double s = std::sin(t);
  const Vector kxv = VecCross(k, v);
  const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  Vector r(3);
  for (std::size_t i = 0; i < 3; ++i) r[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1.0 - c);
  return r;
}

double VecDistance(Vector p, Vector q) {
  const double dx = p[0] - q[0];
  const double dy = p[1] - q[1];
  const double dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vector VecLerp(Vector p, Vector q, double t) {
  return {t * q[0] - (t - 1.0) * p[0], t * q[1] - (t - 1.0) * p[1], t * q[2] - (t - 1.0) * p[2]};
}

Vector VecMidpoint(Vector p, Vector q) {
  return {(p[0] + q[0]) * 0.5, (p[1] + q[1]) * 0.5, (p[2] + q[2]) * 0.5};
}

Vector TriangleCentroid(Triangle triangle) {
  const double third = 1.0 / 3.0;
  Vector c(3);
  for (std::size_t i = 0; i < 3; ++i) {
    c[i] = (triangle[0][i] + triangle[1][i] + triangle[2][i]) * third;
  }
  return c;
}

Vector TriangleUnitNormal(Triangle triangle) {
  // The first operands are rebuilt from three components because VecSubtract runs over the length
  // of its first operand. Vertices (0,0,0), (1,0,0), (0,1,0) give (0, 0, 1); swapping the last two
  // turns the sign.
  const Vector n =
      VecCross(VecSubtract({triangle[1][0], triangle[1][1], triangle[1][2]}, triangle[0]),
               VecSubtract({triangle[2][0], triangle[2][1], triangle[2][2]}, triangle[0]));
  return VecScale(n, 1.0 / std::sqrt(VecDot(n, n)));
}

Vector TriangleUnitNormal(Vector a, Vector b, Vector c) {
  return TriangleUnitNormal(Triangle{std::move(a), std::move(b), std::move(c)});
}

bool SegmentTriangleHitPoint(Vector a, Vector b, Triangle triangle, Vector& hit) {
  constexpr double epsilon = 1e-10;  // absolute: determinant and nearest accepted distance
  const Vector ab = VecSubtract({b[0], b[1], b[2]}, a);
  const double lengthSquared = VecNormSquared(ab);
  if (lengthSquared == 0.0) return false;
  const double length = std::sqrt(lengthSquared);
  // With a unit direction, t below is a distance and can be compared with length directly.
  const Vector d = VecScale(ab, std::sqrt(1.0 / lengthSquared));
  const Vector v0 = {triangle[0][0], triangle[0][1], triangle[0][2]};
  const Vector e1 = VecSubtract({triangle[1][0], triangle[1][1], triangle[1][2]}, v0);
  const Vector e2 = VecSubtract({triangle[2][0], triangle[2][1], triangle[2][2]}, v0);
  const Vector p = VecCross(d, e2);
  const double det = VecDot(e1, p);
  // Both signs of det pass, so the triangle is hit from either side.
  if (det > -epsilon && det < epsilon) return false;
  const double inv = 1.0 / det;
  const Vector s = VecSubtract({a[0], a[1], a[2]}, v0);
  // u and w are the weights of V1 and V2 at the crossing. For the triangle (0,0,0), (1,0,0),
  // (0,1,0) and the segment from (0.25, 0.25, 1) to (0.25, 0.25, -1), det = 1, u = w = 0.25 and t
  // = 1 of length 2, so the hit is (0.25, 0.25, 0).
  const double u = VecDot(s, p) * inv;
  if (u < 0.0 || u > 1.0) return false;
  const Vector q = VecCross(s, e1);
  const double w = VecDot(d, q) * inv;
  if (w < 0.0 || u + w > 1.0) return false;
  const double t = VecDot(e2, q) * inv;
  // Written as a negated range so that a NaN distance is rejected too.
  if (!(t > epsilon && t < length)) return false;
  hit = VecAdd({a[0], a[1], a[2]}, VecScale(d, t));
  return true;
}
