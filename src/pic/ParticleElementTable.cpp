#include "pic/ParticleElementTable.h"

#include <algorithm>
#include <cmath>

#include "core/PicArrays.h"
#include "core/ReadNew.h"
#include "mesh/OctTree.h"
#include "mesh/PointLocationGeometry.h"

void ParticleElementTable::Clear() {
  version_ = never;
  heads_.clear();
  subTetrahedra_.clear();
  acrossFace_.clear();
  tetrahedraOnly_ = false;
  oneRecordEach_ = false;
}

namespace {

// The face of element e among the tree's planes that the shared face's nodes lie on (to rounding,
// against the face's size), or -1. The neighbour lists name a shared face by three of its nodes,
// the planes by three corners of the element that need not be the same three on a quadrilateral.
int FaceHolding(const ReadNew& r, const FacePlanes& planes, int e, const NeighbourFace& shared) {
  int best = -1;
  double bestOffset = 0.0;
  for (int f = planes.faceStart[static_cast<std::size_t>(e)];
       f < planes.faceStart[static_cast<std::size_t>(e) + 1]; ++f) {
    const FacePlane& plane = planes.faces[static_cast<std::size_t>(f)];
    const double norm = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    if (!(norm > 0.0)) continue;
    double offset = 0.0;
    for (const int node : shared.nodes) {
      if (node < 0 || static_cast<std::size_t>(node) >= r.nodes.size()) return -1;
      const Point3& x = r.nodes[static_cast<std::size_t>(node)];
      offset = std::max(offset, std::abs(FacePlaneSide(plane, x[0], x[1], x[2])) / norm);
    }
    // |n| is twice the area of the face's triangle: its root is the face's length scale.
    offset /= std::sqrt(norm);
    if (best == -1 || offset < bestOffset) {
      best = f;
      bestOffset = offset;
    }
  }
  return best != -1 && bestOffset < 1e-6 ? best : -1;
}

}  // namespace

void ParticleElementTable::Rebuild(const ReadNew& r) {
  // A deposit on a node becomes a density over the volume the field's load integrates that
  // node's density over, so that the load gives back the particles' charge on every element
  // shape (a quarter of each tetrahedron around the node, but about an eighth of a hexahedron and
  // a sixth of a prism).
  const std::size_t P = r.nodeShapeVolume.size();
  std::vector<double> nodeScale(P, 0.0);
  for (std::size_t node = 0; node < P; ++node) {
    const double volume = r.nodeShapeVolume[node];
    if (volume > 0.0) nodeScale[node] = 1.0 / volume;
  }
  // A vertex without an element list or volume has nothing to scale a deposit by.
  const auto scaleOf = [&](int node) {
    const auto u = static_cast<std::size_t>(node);
    return node >= 0 && u < P ? nodeScale[u] : 0.0;
  };

  const std::size_t E = r.elements.size();
  heads_.assign(E + 1, ElementStepHead{});
  subTetrahedra_.clear();
  std::size_t records = 0;
  for (const auto& list : r.elementSubTetrahedra) records += list.size();
  subTetrahedra_.reserve(records);
  for (std::size_t e = 0; e < E; ++e) {
    ElementStepHead& head = heads_[e];
    const std::vector<int>& entry = r.elements[e];
    head.subTetrahedronStart = static_cast<int>(subTetrahedra_.size());
    head.volume = entry.empty() ? -1 : entry.back();
    head.nodeCount = entry.empty() ? 0 : static_cast<int>(entry.size()) - 1;
    // The records of the element's position in the particle element list, as the
    // position table gives it (a position left over from an earlier list included).
    const int position = r.ElementLocalPosition(static_cast<int>(e));
    if (position < 0) continue;
    const auto p = static_cast<std::size_t>(position);
    if (p < r.elementSubTetrahedra.size()) {
      for (const SubTetrahedron& t : r.elementSubTetrahedra[p]) {
        subTetrahedra_.push_back({{t.normals[0], t.normals[1], t.normals[2]},
                                  {t.sideAreas[0], t.sideAreas[1], t.sideAreas[2]},
                                  t.centroid,
                                  t.tripleVolume,
                                  t.vertices,
                                  t.localVertices,
                                  {scaleOf(t.vertices[0]), scaleOf(t.vertices[1]),
                                   scaleOf(t.vertices[2]), scaleOf(t.vertices[3])}});
      }
    }
  }
  acrossFace_.clear();
  tetrahedraOnly_ = false;
  if (r.octree) {
    const FacePlanes& planes = r.octree->state().facePlanes;
    acrossFace_.assign(planes.faces.size(), -1);
    tetrahedraOnly_ = true;
    for (std::size_t e = 0; e + 1 < planes.faceStart.size(); ++e) {
      tetrahedraOnly_ = tetrahedraOnly_ && planes.faceStart[e] == static_cast<int>(4 * e);
    }
    tetrahedraOnly_ = tetrahedraOnly_ && planes.faces.size() == 4 * (planes.faceStart.size() - 1);
    const auto count = std::min(E, static_cast<std::size_t>(std::max(planes.ElementCount(), 0)));
    for (std::size_t e = 0; e < count; ++e) {
      const int position = r.ElementLocalPosition(static_cast<int>(e));
      if (position < 0 ||
          static_cast<std::size_t>(position) >= r.picArrays.elementNeighbourFaces.size()) {
        continue;
      }
      for (const NeighbourFace& shared :
           r.picArrays.elementNeighbourFaces[static_cast<std::size_t>(position)]) {
        const int f = FaceHolding(r, planes, static_cast<int>(e), shared);
        if (f != -1 && acrossFace_[static_cast<std::size_t>(f)] == -1) {
          acrossFace_[static_cast<std::size_t>(f)] = shared.element;
        }
      }
    }
  }
  heads_[E].subTetrahedronStart = static_cast<int>(subTetrahedra_.size());
  oneRecordEach_ = subTetrahedra_.size() == E;
  for (std::size_t e = 0; e < E && oneRecordEach_; ++e) {
    oneRecordEach_ = heads_[e].subTetrahedronStart == static_cast<int>(e);
  }
  version_ = ParticleGeometryVersion();
}
