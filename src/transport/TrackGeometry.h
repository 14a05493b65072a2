#pragma once
// Geometry of a straight transport step against the volume mesh: the segment-triangle crossing,
// the length of a step inside each element it meets, and the track-length (fluence) tally built on
// them. Plain functions of plain values; the stepping action calls them with its own members.

#include <array>
#include <utility>
#include <vector>

#include "core/MeshTypes.h"
#include "mesh/PointLocationGeometry.h"

class BaseTree;
class VolumetricsContext;

// Determinant bound, smallest crossing distance and nudge of the crossing tests [m].
inline constexpr double geometryTolerance = 1e-10;

using Triangle3 = std::array<Point3, 3>;

// Moller-Trumbore crossing of the segment P->Q with the triangle, on the unit direction. A hit
// needs geometryTolerance < t < |Q - P|; the crossing point is returned in `hit` with its
// coordinate on the first axis along which P and Q differ raised by geometryTolerance (towards
// larger values whatever the direction of travel), so that it lies just off the face. P == Q
// never hits.
bool SegmentTriangleIntersection(const Point3& P, const Point3& Q, const Triangle3& T, Point3& hit);
// The same test without the crossing point or the nudge.
bool SegmentHitsTriangle(const Point3& P, const Point3& Q, const Triangle3& T);

// Charge group of a track: 0 below -0.99 e, 2 above 0.99 e, 1 between.
int ChargeGroup(double q);

// Relative size, to the coordinates, of the distance from a face plane below which a segment
// whose both ends lie that close runs in the plane.
inline constexpr double inPlaneTolerance = 1e-12;

// The part [lo, hi] (0 <= lo < hi <= 1) of the segment A + t (B - A) that lies in the closed
// region of element e bounded by its face planes (convex elements, as the element search sees
// them); a segment that runs in a face plane is on its inner side. False when that part has no
// length.
bool ChordInterval(const FacePlanes& planes, int e, const Point3& A, const Point3& B, double& lo,
                   double& hi);

// The length [m] of the step A->B inside each element it meets, found among the elements the
// search tree lists along the step, inside the mesh or not and whatever its shape. A part that
// lies in a face or an edge common to several elements is shared equally among them, so that the
// lengths add up to the step's length inside the mesh. `chords` is replaced.
void TrackChords(const BaseTree& tree, const Point3& A, const Point3& B,
                 std::vector<std::pair<int, double>>& chords);

// The track-length estimator of the fluence for one step A->B [m] of weight W: every element the
// step passes through gets W x (the step's length inside it, TrackChords) / (its volume). Added
// to fluxTallies[group][bin].
void TallyTrackLength(VolumetricsContext& context, const BaseTree& tree, const Point3& A,
                      const Point3& B, double W, int group, int bin);
