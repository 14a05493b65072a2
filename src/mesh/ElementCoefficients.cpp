#include "core/ElementCoefficients.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/WidestLanes.h"

namespace {

// The tetrahedral entries are worked out two pairs (eight entries) at a time, each value one lane
// of an eight-wide expression: the twelve scaled gradients of a pair's element, rearranged by
// component, are its four nodes' gradients side by side, so no entry is laid out on its own. The
// divisions are most of the arithmetic and run as wide as the processor allows; every lane rounds
// as the single read does.
using Lanes = double __attribute__((vector_size(64)));
using HalfLanes = double __attribute__((vector_size(32)));

// Where the values of a run of whole pairs go (entry 4 x (pair - first pair) + l); null: not
// worked out.
struct PairOutputs {
  double* mass;
  double* stiffness;
  std::array<double*, 3> shapeGrad;
};

PLEXA_WIDEST_LANES void TetrahedronPairs(const TetrahedronFamily& family,
                                         const std::int32_t* pairElement,
                                         const std::uint8_t* pairVertex, std::size_t pairCount,
                                         std::size_t prefetchable, const PairOutputs& out) {
  const double* gradients = family.scaledGradients.data();
  const double* determinants = family.determinants.data();
  // An element's values are a random read: the pairs a few ahead are fetched early. The first
  // pairs of a range were fetched by the read of the range before (a walk reads rows in order).
  constexpr std::size_t ahead = 16;
  const auto fetch = [&](std::size_t p) {
    const auto e = static_cast<std::size_t>(pairElement[p]);
    __builtin_prefetch(gradients + e * 12);
    __builtin_prefetch(gradients + e * 12 + 8);
    __builtin_prefetch(determinants + e);
  };
  const Lanes lane = {0, 1, 2, 3, 0, 1, 2, 3};
  std::array<double*, 5> lists{out.mass, out.stiffness, out.shapeGrad[0], out.shapeGrad[1],
                               out.shapeGrad[2]};
  std::array<Lanes, 5> values{};
  for (std::size_t p = 0; p < pairCount; p += 2) {
    if (p + ahead < prefetchable) fetch(p + ahead);
    if (p + ahead + 1 < prefetchable) fetch(p + ahead + 1);
    // A lone last pair takes both halves; only the first is stored.
    const bool whole = p + 1 < pairCount;
    const std::size_t q = whole ? p + 1 : p;
    const double* G0 = gradients + static_cast<std::size_t>(pairElement[p]) * 12;
    const double* G1 = gradients + static_cast<std::size_t>(pairElement[q]) * 12;
    const std::size_t a0 = pairVertex[p], a1 = pairVertex[q];
    // A = G0[0..7], B = G0[8..11] G1[8..11], C = G1[0..7]; node l's component x is G[3l + x].
    Lanes A, C;
    HalfLanes B0, B1;
    std::memcpy(&A, G0, sizeof A);
    std::memcpy(&B0, G0 + 8, sizeof B0);
    std::memcpy(&B1, G1 + 8, sizeof B1);
    std::memcpy(&C, G1, sizeof C);
    const Lanes B = __builtin_shufflevector(B0, B1, 0, 1, 2, 3, 4, 5, 6, 7);
    const Lanes AC0 = __builtin_shufflevector(A, C, 0, 3, 6, 9, 8, 11, 14, 1);
    const Lanes AC1 = __builtin_shufflevector(A, C, 1, 4, 7, 9, 9, 12, 15, 1);
    const Lanes AC2 = __builtin_shufflevector(A, C, 2, 5, 0, 0, 10, 13, 0, 0);
    const Lanes X = __builtin_shufflevector(AC0, B, 0, 1, 2, 9, 4, 5, 6, 13);
    const Lanes Y = __builtin_shufflevector(AC1, B, 0, 1, 2, 10, 4, 5, 6, 14);
    const Lanes Z = __builtin_shufflevector(AC2, B, 0, 1, 8, 11, 4, 5, 12, 15);
    const double d0 = std::fabs(determinants[pairElement[p]]);
    const double d1 = std::fabs(determinants[pairElement[q]]);
    const Lanes size = {d0, d0, d0, d0, d1, d1, d1, d1};
    if (lists[0]) {
      const auto v0 = static_cast<double>(a0), v1 = static_cast<double>(a1);
      const Lanes diagonal = {v0, v0, v0, v0, v1, v1, v1, v1};
      values[0] = size / (lane == diagonal ? Lanes{} + 60.0 : Lanes{} + 120.0);
    }
    if (lists[1]) {
      // The pair's vertex a against each node l: every lane of a half holds a's gradient.
      const Lanes vx = {G0[3 * a0], G0[3 * a0], G0[3 * a0], G0[3 * a0],
                        G1[3 * a1], G1[3 * a1], G1[3 * a1], G1[3 * a1]};
      const Lanes vy = {G0[3 * a0 + 1], G0[3 * a0 + 1], G0[3 * a0 + 1], G0[3 * a0 + 1],
                        G1[3 * a1 + 1], G1[3 * a1 + 1], G1[3 * a1 + 1], G1[3 * a1 + 1]};
      const Lanes vz = {G0[3 * a0 + 2], G0[3 * a0 + 2], G0[3 * a0 + 2], G0[3 * a0 + 2],
                        G1[3 * a1 + 2], G1[3 * a1 + 2], G1[3 * a1 + 2], G1[3 * a1 + 2]};
      const Lanes scaledSize = 6.0 * size;
      values[1] = vx * X / scaledSize + vy * Y / scaledSize + vz * Z / scaledSize;
    }
    if (lists[2]) values[2] = X / 24.0;
    if (lists[3]) values[3] = Y / 24.0;
    if (lists[4]) values[4] = Z / 24.0;
    for (std::size_t v = 0; v < lists.size(); ++v) {
      if (!lists[v]) continue;
      if (whole) {
        std::memcpy(lists[v] + 4 * p, &values[v], sizeof(Lanes));
      } else {
        std::memcpy(lists[v] + 4 * p, &values[v], sizeof(HalfLanes));
      }
    }
  }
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
  const std::size_t firstPair = k / 4, pairCount = (end - k) / 4;
  if (pairCount > 0) {
    const std::size_t t = k - first;
    const auto at = [&](double* list) { return list ? list + t : nullptr; };
    TetrahedronPairs(*tetrahedra_, pairElement_.data() + firstPair, pairVertex_.data() + firstPair,
                     pairCount, pairElement_.size() - firstPair,
                     {at(out.mass),
                      at(out.stiffness),
                      {at(out.shapeGrad[0]), at(out.shapeGrad[1]), at(out.shapeGrad[2])}});
    k += 4 * pairCount;
  }
  for (; k < end; ++k) single(k);
}
