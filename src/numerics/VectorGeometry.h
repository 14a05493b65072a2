#pragma once
// Value operations on points, directions and field vectors held as lists of doubles. Arguments are
// taken by value and left unchanged. VecAdd, VecSubtract, VecDot, VecScale and VecNormSquared work
// over the length of their first operand (the second must be at least that long); the others read
// exactly three components. A triangle is a list of three 3-points V0, V1, V2.

#include <vector>

using Vector = std::vector<double>;
using Triangle = std::vector<std::vector<double>>;

Vector VecAdd(Vector a, Vector b);
Vector VecSubtract(Vector a, Vector b);
double VecDot(Vector a, Vector b);
Vector VecScale(Vector v, double x);
// v . v: the squared length, no square root.
double VecNormSquared(Vector v);
Vector VecCross(Vector a, Vector b);
// v rotated by angle t [rad] about the unit axis k (Rodrigues' formula).
Vector VecRotate(Vector v, Vector k, double t);
double VecDistance(Vector p, Vector q);
// The point at fraction t of the way from p to q: t q - (t - 1) p.
Vector VecLerp(Vector p, Vector q, double t);
Vector VecMidpoint(Vector p, Vector q);
// (V0 + V1 + V2) times the double nearest to 1/3.
Vector TriangleCentroid(Triangle triangle);
// (V1 - V0) x (V2 - V0) normalised; follows the vertex order. A degenerate triangle is not guarded.
Vector TriangleUnitNormal(Triangle triangle);
Vector TriangleUnitNormal(Vector a, Vector b, Vector c);
// Moller-Trumbore test of the segment from a towards b against the triangle. True, with the
// crossing in hit, when the crossing lies more than 1e-10 from a and strictly before b; edges and
// vertices count. A segment (nearly) parallel to the plane (|det| < 1e-10, absolute) or of zero
// length never hits; hit is untouched on false.
bool SegmentTriangleHitPoint(Vector a, Vector b, Triangle triangle, Vector& hit);
