#include "mesh/ElementCoefficients.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "numerics/WidestLanes.h"

namespace {

// The tetrahedral entries of a range are worked out a chunk of pairs at a time: first the inputs of
// each entry are laid out side by side, then each value is one element-wise expression over the
// lists, which the compiler runs several entries wide (as wide as the processor allows: the
// divisions are most of the work). Every lane rounds as the single read does.
constexpr std::size_t chunkEntries = 64;

struct TetrahedronChunk {
  std::array<std::array<double, chunkEntries>, 3> vertex;  // scaled gradient of the pair's vertex
  std::array<std::array<double, chunkEntries>, 3> node;    // scaled gradient of the entry's node l
  std::array<double, chunkEntries> size;                   // |det J|
  std::array<double, chunkEntries> massShare;              // 60 on the diagonal (l = a), else 120
};

PLEXA_WIDEST_LANES void ChunkMass(const TetrahedronChunk& in, std::size_t count,
                                  double* __restrict out) {
  for (std::size_t t = 0; t < count; ++t) out[t] = in.size[t] / in.massShare[t];
}

PLEXA_WIDEST_LANES void ChunkStiffness(const TetrahedronChunk& in, std::size_t count,
                                       double* __restrict out) {
  for (std::size_t t = 0; t < count; ++t) {
    out[t] = in.vertex[0][t] * in.node[0][t] / (6.0 * in.size[t]) +
             in.vertex[1][t] * in.node[1][t] / (6.0 * in.size[t]) +
             in.vertex[2][t] * in.node[2][t] / (6.0 * in.size[t]);
  }
}

PLEXA_WIDEST_LANES void ChunkShapeGrad(const std::array<double, chunkEntries>& node,
                                       std::size_t count, double* __restrict out) {
  for (std::size_t t = 0; t < count; ++t) out[t] = node[t] / 24.0;
}

}  // namespace

void ElementCoefficients::Clear() {
  tetrahedra_ = nullptr;
  pairElement_ = {};
  pairVertex_ = {};
  corners_ = {};
  for (auto& list : stored_) list = {};
}

void ElementCoefficients::UseTetrahedra(const TetrahedronFamily* family,
                                        std::vector<std::int32_t> pairElement,
                                        std::vector<std::uint8_t> pairVertex,
                                        std::vector<std::array<std::int32_t, 4>> corners) {
  if (family == nullptr || pairElement.size() != pairVertex.size()) {
    throw std::invalid_argument("ElementCoefficients: a family and one vertex per pair expected");
  }
  for (std::size_t p = 0; p < pairElement.size(); ++p) {
    if (pairElement[p] < 0 || static_cast<std::size_t>(pairElement[p]) >= corners.size() ||
        pairVertex[p] > 3) {
      throw std::invalid_argument("ElementCoefficients: a pair outside the family's elements");
    }
  }
  Clear();
  tetrahedra_ = family;
  pairElement_ = std::move(pairElement);
  pairVertex_ = std::move(pairVertex);
  corners_ = std::move(corners);
}

void ElementCoefficients::Reserve(std::size_t count) {
  for (auto& list : stored_) list.reserve(count);
}

void ElementCoefficients::Append(const std::array<double, quantityCount>& values) {
  if (tetrahedra_) throw std::logic_error("ElementCoefficients: Append to computed lists");
  for (std::size_t q = 0; q < stored_.size(); ++q) stored_[q].push_back(values[q]);
}

std::vector<double> ElementCoefficients::List(Quantity q) const {
  std::vector<double> list(size());
  for (std::size_t k = 0; k < list.size(); ++k) list[k] = Get(q, k);
  return list;
}

void ElementCoefficients::ReadRange(std::size_t first, std::size_t count,
                                    const RangeLists& out) const {
  const std::size_t end = first + count;
  const auto single = [&](std::size_t k) {
    const std::size_t t = k - first;
    if (out.mass) out.mass[t] = Mass(k);
    if (out.stiffness) out.stiffness[t] = Stiffness(k);
    for (int x = 0; x < 3; ++x) {
      if (out.shapeGrad[static_cast<std::size_t>(x)]) {
        out.shapeGrad[static_cast<std::size_t>(x)][t] = ShapeGrad(x, k);
      }
    }
  };
  std::size_t k = first;
  if (!tetrahedra_) {
    for (; k < end; ++k) single(k);
    return;
  }
  for (; k < end && k % 4 != 0; ++k) single(k);
  const TetrahedronFamily& family = *tetrahedra_;
  // An element's values are a random read: the pairs a few ahead are fetched early.
  constexpr std::size_t ahead = 8;
  const auto fetch = [&](std::size_t p) {
    if (p >= pairElement_.size()) return;
    const auto e = static_cast<std::size_t>(pairElement_[p]);
    __builtin_prefetch(&family.scaledGradients[e * 12]);
    __builtin_prefetch(&family.scaledGradients[e * 12 + 8]);
    __builtin_prefetch(&family.determinants[e]);
  };
  for (std::size_t p = k / 4; p < k / 4 + ahead && 4 * p + 4 <= end; ++p) fetch(p);
  TetrahedronChunk chunk;
  while (k + 4 <= end) {
    const std::size_t chunkFirst = k;
    std::size_t n = 0;
    for (; n < chunkEntries && k + 4 <= end; n += 4, k += 4) {
      // The pair's four entries: its vertex a against the element's nodes l = 0 ... 3.
      const std::size_t p = k / 4;
      if (4 * (p + ahead) + 4 <= end) fetch(p + ahead);
      const auto e = static_cast<std::size_t>(pairElement_[p]);
      const std::size_t a = pairVertex_[p];
      const double* G = &family.scaledGradients[e * 12];
      const double d = std::fabs(family.determinants[e]);
      for (std::size_t l = 0; l < 4; ++l) {
        for (std::size_t x = 0; x < 3; ++x) {
          chunk.vertex[x][n + l] = G[3 * a + x];
          chunk.node[x][n + l] = G[3 * l + x];
        }
        chunk.size[n + l] = d;
        chunk.massShare[n + l] = l == a ? 60.0 : 120.0;
      }
    }
    const std::size_t t = chunkFirst - first;
    if (out.mass) ChunkMass(chunk, n, out.mass + t);
    if (out.stiffness) ChunkStiffness(chunk, n, out.stiffness + t);
    for (std::size_t x = 0; x < 3; ++x) {
      if (out.shapeGrad[x]) ChunkShapeGrad(chunk.node[x], n, out.shapeGrad[x] + t);
    }
  }
  for (; k < end; ++k) single(k);
}
