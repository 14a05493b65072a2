#include "pic/ParticleElementTable.h"

#include <algorithm>

#include "core/ReadNew.h"

void ParticleElementTable::Clear() {
  version_ = never;
  heads_.clear();
  subTetrahedra_.clear();
  neighbours_.clear();
}

void ParticleElementTable::Rebuild(const ReadNew& r) {
  const std::size_t P = std::min(r.nodeElements.size(), r.nodeVolume.size());
  std::vector<double> nodeScale(P);
  for (std::size_t node = 0; node < P; ++node) {
    nodeScale[node] = 4.0 / (static_cast<double>(r.nodeElements[node].size()) * r.nodeVolume[node]);
  }
  // A vertex without an element list or volume has nothing to scale a deposit by.
  const auto scaleOf = [&](int node) {
    const auto u = static_cast<std::size_t>(node);
    return node >= 0 && u < P ? nodeScale[u] : 0.0;
  };

  const std::size_t E = r.elements.size();
  heads_.assign(E + 1, ElementStepHead{});
  subTetrahedra_.clear();
  neighbours_.clear();
  std::size_t records = 0, links = 0;
  for (const auto& list : r.elementSubTetrahedra) records += list.size();
  for (const auto& list : r.elementNeighbourFaces) links += list.size();
  subTetrahedra_.reserve(records);
  neighbours_.reserve(links);
  for (std::size_t e = 0; e < E; ++e) {
    ElementStepHead& head = heads_[e];
    const std::vector<int>& entry = r.elements[e];
    head.subTetrahedronStart = static_cast<int>(subTetrahedra_.size());
    head.neighbourStart = static_cast<int>(neighbours_.size());
    head.volume = entry.empty() ? -1 : entry.back();
    head.nodeCount = entry.empty() ? 0 : static_cast<int>(entry.size()) - 1;
    // The records and neighbours of the element's position in the particle element list, as the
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
    if (p < r.elementNeighbourFaces.size()) {
      for (const NeighbourFace& face : r.elementNeighbourFaces[p]) {
        neighbours_.push_back(face.element);
      }
    }
  }
  heads_[E].subTetrahedronStart = static_cast<int>(subTetrahedra_.size());
  heads_[E].neighbourStart = static_cast<int>(neighbours_.size());
  version_ = ParticleGeometryVersion();
}
