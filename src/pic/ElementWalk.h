#pragma once
// The walk from the element a particle came from to the element holding its new position, over
// the search tree's face planes and the elements across them. It runs once per particle per step,
// so it is inline with its tables fixed once per pass: a particle that stayed costs the four plane
// tests of a tetrahedron and nothing else.

#include <cstddef>

#include "mesh/PointLocationGeometry.h"

class ElementWalk {
public:
  // What From gives when the walk did not end in an element: it left the mesh, circled (rounding
  // on a face) or ran out of hops. The grid and the tree decide then.
  static constexpr int unresolved = -2;
  static constexpr int walkLength = 8;

  // acrossFace: the element across each face, indexed as planes.faces (-1 where none), or
  // nullptr when there is no such table and the walk only tests the element it starts from.
  // tetrahedraOnly: every element has four faces, from 4 e; the walk then reads no face index,
  // whose line for a scattered element is one more miss to wait for.
  ElementWalk(const FacePlanes& planes, const int* acrossFace, bool tetrahedraOnly)
      : faceStart_(planes.faceStart.data()),
        faces_(planes.faces.data()),
        acrossFace_(acrossFace),
        elementCount_(planes.ElementCount()),
        tetrahedraOnly_(tetrahedraOnly &&
                        planes.faces.size() == 4 * static_cast<std::size_t>(elementCount_)) {}

  bool IsElement(int e) const { return e >= 0 && e < elementCount_; }

  // One step of the walk from element e (IsElement): whether e holds the point, strictly inside
  // every face plane; if not, the element across the face the point lies furthest outside of (the
  // first face it is not strictly inside of, or a later one further out; NaN counts as outside),
  // -1 where there is none.
  struct Hop {
    bool holds;
    int next;
  };
  // Whether a face with plane side `side` replaces the face chosen so far (worst, -1 for none).
  static bool FurtherOut(double side, int worst, double worstSide) {
    return !(side < 0.0) && (worst == -1 || side > worstSide);
  }
  Hop Step(int e, double x, double y, double z) const {
    const int first = FirstFace(e);
    const int end = tetrahedraOnly_ ? first + 4 : faceStart_[static_cast<std::size_t>(e) + 1];
    if (end - first == 4) {
      // A tetrahedron, without a branch on the point: whether a particle stays or leaves does not
      // follow a pattern the processor could predict, and a third of them leave each step.
      const FacePlane* f = faces_ + first;
      const double sides[4] = {FacePlaneSide(f[0], x, y, z), FacePlaneSide(f[1], x, y, z),
                               FacePlaneSide(f[2], x, y, z), FacePlaneSide(f[3], x, y, z)};
      int worst = -1;
      double worstSide = 0.0;
      for (int k = 0; k < 4; ++k) {
        const bool further = FurtherOut(sides[k], worst, worstSide);
        worst = further ? k : worst;
        worstSide = further ? sides[k] : worstSide;
      }
      const bool holds = worst == -1;
      const int across = acrossFace_ != nullptr ? acrossFace_[first + (holds ? 0 : worst)] : -1;
      return {holds, holds ? e : across};
    }
    int worst = -1;
    double worstSide = 0.0;
    for (int f = first; f < end; ++f) {
      const double side = FacePlaneSide(faces_[f], x, y, z);
      if (FurtherOut(side, worst, worstSide)) {
        worst = f;
        worstSide = side;
      }
    }
    if (worst == -1) return {true, e};
    return {false, acrossFace_ != nullptr ? acrossFace_[worst] : -1};
  }

  // The walk from element e, hops counting the steps already taken to reach it.
  int From(int e, double x, double y, double z, int hops = 0) const {
    for (; hops < walkLength && IsElement(e); ++hops) {
      const Hop hop = Step(e, x, y, z);
      if (hop.holds) return e;
      e = hop.next;
    }
    return unresolved;
  }

  // For fetching ahead, for element e (IsElement): the elements across its faces (nullptr without
  // that table) and the bytes of its face planes.
  const int* AcrossFaces(int e) const {
    return acrossFace_ != nullptr ? acrossFace_ + FirstFace(e) : nullptr;
  }
  const FacePlane* FacesBegin(int e) const { return faces_ + FirstFace(e); }
  const FacePlane* FacesEnd(int e) const {
    return tetrahedraOnly_ ? faces_ + FirstFace(e) + 4
                           : faces_ + faceStart_[static_cast<std::size_t>(e) + 1];
  }

private:
  int FirstFace(int e) const {
    return tetrahedraOnly_ ? 4 * e : faceStart_[static_cast<std::size_t>(e)];
  }

  const int* faceStart_;
  const FacePlane* faces_;
  const int* acrossFace_;
  int elementCount_;
  bool tetrahedraOnly_;
};
