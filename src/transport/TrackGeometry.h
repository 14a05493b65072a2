#pragma once
// Geometry of a straight transport step against the volume mesh: the segment-triangle crossing,
// clipping a step to the node box, the bisection walk that collects the elements a step meets,
// the length of a step inside an element, and the track-length (fluence) tally built on them. Plain
// functions of plain values; the stepping action calls them with its own members.

#include <array>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "core/MeshTypes.h"
#include "mesh/PointLocationGeometry.h"

class BaseTree;
class VolumetricsContext;

// Determinant bound, smallest crossing distance and nudge of the crossing tests [m].
inline constexpr double geometryTolerance = 1e-10;
// Division count of the sample points tried when both ends of a clipped step lie in no element.
inline constexpr int outsideSampleCount = 20;

using Triangle3 = std::array<Point3, 3>;

// Moller-Trumbore crossing of the segment P->Q with the triangle, on the unit direction. A hit
// needs geometryTolerance < t < |Q - P|; the crossing point is returned in `hit` with its
// coordinate on the first axis along which P and Q differ raised by geometryTolerance (towards
// larger values whatever the direction of travel), so that it lies just off the face. P == Q
// never hits.
bool SegmentTriangleIntersection(const Point3& P, const Point3& Q, const Triangle3& T, Point3& hit);
// The same test without the crossing point or the nudge.
bool SegmentHitsTriangle(const Point3& P, const Point3& Q, const Triangle3& T);

// Moves P, then Q, onto the face of the box [lo, hi] that the segment crosses first among the faces
// the point lies strictly beyond (faces x max, x min, y max, y min, z max, z min, two triangles
// each). Nothing changes when both lie in the closed box; a point whose segment misses every face
// it lies beyond stays where it is.
void ClipToMeshBox(Point3& P, Point3& Q, const Point3& lo, const Point3& hi);

// 1 / (|u.x| areaX[e] + |u.y| areaY[e] + |u.z| areaZ[e]) for the unit direction u of P->Q; 2 x the
// factor is the inverse of a convex element's projected area across the step. A zero sum logs
// "Trouble in AreaScale: code 26 bg" and gives 1.
double AreaScale(const std::vector<double>& areaX, const std::vector<double>& areaY,
                 const std::vector<double>& areaZ, int e, const Point3& P, const Point3& Q,
                 std::ostream& log);

// Recursive bisection of P->Q: collects the elements (and -1 for points in none) met between the
// known elements at P (startElement) and Q (endElement). A half is examined when its midpoint's
// element differs from the one at its other end, and, when the midpoint repeats the caller's
// (previousMid), only while the half is at least `tolerance` long.
void WalkElements(const BaseTree& tree, const Point3& P, const Point3& Q, int startElement,
                  int endElement, int previousMid, std::unordered_set<int>& collected,
                  double tolerance);

// Charge group of a track: 0 below -0.99 e, 2 above 0.99 e, 1 between.
int ChargeGroup(double q);

// The length [m] of the segment A->B inside element e: the part of it strictly on the inner side
// of every face plane of the element, as the element search tests a point (convex elements).
double ChordInElement(const FacePlanes& planes, int e, const Point3& A, const Point3& B);

// The track-length estimator of the fluence for one step A->B [m] of weight W: every element the
// step passes through gets W x (the step's length inside it) / (its volume), the element that
// holds the whole step included. The elements are found on the copy of the step clipped to the node
// box: when both clipped ends lie in no element, points from the middle outward are tried and the
// parts before and after the first one found are walked. Added to fluxTallies[group][bin].
void TallyTrackLength(VolumetricsContext& context, const BaseTree& tree, Point3 A, Point3 B,
                      double W, int group, int bin, double walkTolerance);
