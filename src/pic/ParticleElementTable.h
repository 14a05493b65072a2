#pragma once
// What the particle step reads of an element and of a node, laid out for the step: one flat head
// per element (indexed by the element itself, no position lookup), the element's sub-tetrahedra
// (each with the deposit factors of its vertices) in one contiguous array in element order, and
// the element across each face. The mesh tables it is made from (sub-tetrahedron records and
// neighbour lists per position of the particle element list, node element lists and volumes) stay
// as they are for the code that reads them; this is a copy, remade whenever
// ParticleGeometryVersion() has moved.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/MeshTypes.h"
#include "core/ParticleGeometryVersion.h"
#include "core/SubTetrahedronWeights.h"

class ReadNew;

// The fields of a SubTetrahedron the barycentric weights and the deposit read, with the deposit
// factor of each vertex, in three whole cache lines: the deposit reads nothing else of the
// element or of its nodes' geometry.
struct alignas(64) StepSubTetrahedron {
  std::array<Point3, 3> normals{};
  std::array<double, 3> sideAreas{};
  Point3 centroid{};
  double tripleVolume = 0.0;
  std::array<int, 4> vertices{};
  std::array<int, 4> localVertices{};
  // Per vertex, 1 over the node's shape volume (the integral of its shape function over its
  // elements): the factor each deposit on the node is multiplied by.
  std::array<double, 4> nodeScales{};

  // SubTetrahedron::BarycentricWeights, bit for bit.
  std::array<double, 4> BarycentricWeights(const Point3& x) const {
    return SubTetrahedronWeights(normals.data(), sideAreas.data(), centroid, tripleVolume, x);
  }
};

struct ElementStepHead {
  int subTetrahedronStart = 0;  // the element's records: [start, next head's start)
  int volume = -1;              // the volume index of its mesh entry
  int nodeCount = 0;            // nodes in its mesh entry
};

class ParticleElementTable {
public:
  // Fits the table to the mesh tables of the global object unless it was made from this version
  // of them already.
  void Update(const ReadNew& r) {
    if (version_ != ParticleGeometryVersion()) Rebuild(r);
  }
  void Clear();

  int ElementCount() const { return static_cast<int>(heads_.size()) - 1; }
  bool HasElement(int e) const { return e >= 0 && e < ElementCount(); }
  // For an element HasElement accepts.
  const ElementStepHead& Head(int e) const { return heads_[static_cast<std::size_t>(e)]; }
  std::span<const StepSubTetrahedron> SubTetrahedra(int e) const {
    const auto u = static_cast<std::size_t>(e);
    if (oneRecordEach_) return {subTetrahedra_.data() + u, 1};
    return {subTetrahedra_.data() + heads_[u].subTetrahedronStart,
            subTetrahedra_.data() + heads_[u + 1].subTetrahedronStart};
  }
  // Whether every element has one record, at its own index (a mesh of tetrahedra): the records
  // are then found without reading the heads.
  bool OneRecordEach() const { return oneRecordEach_; }
  // Addresses for fetching ahead: any element (nothing is read) ...
  const ElementStepHead* HeadAddress(int e) const { return heads_.data() + e; }
  // ... and the first records of an element HasElement accepts (its head is read unless
  // OneRecordEach).
  const StepSubTetrahedron* FirstSubTetrahedron(int e) const {
    const auto u = static_cast<std::size_t>(e);
    return subTetrahedra_.data() + (oneRecordEach_ ? u : heads_[u].subTetrahedronStart);
  }
  // The element across each face of the search tree's face planes, indexed as those planes are
  // (the faces of element e from faceStart[e]): -1 where the face has no neighbour in the mesh
  // tables (the mesh boundary, or an element without a particle list position). Empty without a
  // tree.
  int AcrossFace(int face) const {
    return face >= 0 && static_cast<std::size_t>(face) < acrossFace_.size()
               ? acrossFace_[static_cast<std::size_t>(face)]
               : -1;
  }
  const int* AcrossFaceAddress(int face) const { return acrossFace_.data() + face; }
  std::size_t AcrossFaceCount() const { return acrossFace_.size(); }
  // Whether every element of the tree's planes was a tetrahedron, its faces from 4 e.
  bool TetrahedraOnly() const { return tetrahedraOnly_; }

private:
  void Rebuild(const ReadNew& r);

  static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t version_ = never;
  std::vector<ElementStepHead> heads_;
  std::vector<StepSubTetrahedron> subTetrahedra_;
  std::vector<int> acrossFace_;
  bool tetrahedraOnly_ = false;
  bool oneRecordEach_ = false;
};
