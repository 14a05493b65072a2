// Charge and current deposition on the nodes, the inverse Lorentz factor of the speed-limited push
// and the element-centred field.

#include <array>
#include <cmath>
#include <span>

#include "core/PicArrays.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"
#include "pic/picCharge.h"

namespace {

// What a particle of charge q, inverse Lorentz factor g and velocity v gives a vertex of weight wj
// and deposit factor s.
inline NodeDeposit NodeShare(double wj, double s, double q, double g, double vx, double vy,
                             double vz) {
  return {wj * g * q * s, vx * wj * q * s, vy * wj * q * s, vz * wj * q * s};
}

inline void AddTo(NodeDeposit& sum, const NodeDeposit& add) {
  sum.charge += add.charge;
  sum.currentX += add.currentX;
  sum.currentY += add.currentY;
  sum.currentZ += add.currentZ;
}

}  // namespace

void picCharge::InterpolateCharge(ParticleIndex i) {
  elementTable.Update(sim);
  DepositParticle(i);
}

void picCharge::DepositParticle(ParticleIndex i, NodeDeposit* sums) {
  ReadNew& r = sim;
  const int e = element[i];
  if (e < 0) return;
  const ParticleElementTable& table = elementTable;
  // An element outside the particle element list (a position left over from an earlier list that
  // lies past the present one included) has no records.
  if (!table.HasElement(e)) return;
  const std::span<const StepSubTetrahedron> records = table.SubTetrahedra(e);
  if (records.empty()) return;

  // The first sub-tetrahedron holding the point (faces shared by two count for the first); a
  // point just outside every one takes the last, negative weight and all. Either way w ends as
  // the weights in the chosen record: the loop stops at it or ends having computed the last.
  const Point3 x{positionX[i], positionY[i], positionZ[i]};
  const StepSubTetrahedron* chosen = &records.back();
  std::array<double, 4> w{};
  for (const StepSubTetrahedron& record : records) {
    w = record.BarycentricWeights(x);
    bool inside = true;
    for (const double a : w) inside = inside && a >= 0.0 && a <= 1.0;
    if (inside) {
      chosen = &record;
      break;
    }
  }

  const double q = charge[i];
  const double m = mass[i];
  const double W = weight[i];
  const double g = inverseGamma[i];
  const std::size_t k = static_cast<std::size_t>(environmentIndex[i]);
  const double envDt = k < environmentDt.size() ? environmentDt[k] : dt;
  const double D = q * q * envDt / (2.0 * m * W);
  // The element's head is read only for its mass matrix: without one the records were found
  // without it.
  std::size_t nodesInElement = 0;
  std::vector<double>* block = nullptr;
  if (r.fem && static_cast<std::size_t>(e) < r.fem->ecsimMassMatrices.size()) {
    nodesInElement = static_cast<std::size_t>(table.Head(e).nodeCount);
    block = &r.fem->ecsimMassMatrices[static_cast<std::size_t>(e)];
    if (block->size() < nodesInElement * nodesInElement) block = nullptr;
  }
  for (int j = 0; j < 4; ++j) {
    const int n = chosen->vertices[static_cast<std::size_t>(j)];
    tetNodes[static_cast<std::size_t>(j)][i] = n;
    tetWeights[static_cast<std::size_t>(j)][i] = w[static_cast<std::size_t>(j)];
    const auto node = static_cast<std::size_t>(n);
    const double s = chosen->nodeScales[static_cast<std::size_t>(j)];
    const double wj = w[static_cast<std::size_t>(j)];
    if (block != nullptr) {
      const auto row = static_cast<std::size_t>(chosen->localVertices[static_cast<std::size_t>(j)]);
      for (int l = 0; l < 4; ++l) {
        const auto column =
            static_cast<std::size_t>(chosen->localVertices[static_cast<std::size_t>(l)]);
        (*block)[row * nodesInElement + column] += w[static_cast<std::size_t>(l)] * wj * D * s;
      }
    }
    const NodeDeposit add = NodeShare(wj, s, q, g, velocityX[i], velocityY[i], velocityZ[i]);
    if (sums != nullptr) {
      AddTo(sums[node], add);
    } else {
      r.picArrays.nodeChargeDensity[node] += add.charge;
      r.picArrays.nodeCurrentX[node] += add.currentX;
      r.picArrays.nodeCurrentY[node] += add.currentY;
      r.picArrays.nodeCurrentZ[node] += add.currentZ;
    }
  }
}

void picCharge::DepositCharges(std::size_t begin, std::size_t end) {
  ReadNew& r = sim;
  elementTable.Update(r);
  const ParticleElementTable& table = elementTable;
  const std::vector<std::vector<double>>* blocks = r.fem ? &r.fem->ecsimMassMatrices : nullptr;
  // The slots are walked in order but their elements are not, so the fetches are staged, each
  // stage reading what the one before fetched: the element's head (and mass matrix entry) far
  // ahead, its sub-tetrahedra (and mass matrix) nearer, the nodes of its first sub-tetrahedron
  // (a tetrahedron's only one) nearest.
  constexpr std::size_t far = 16;
  constexpr std::size_t middle = 8;
  constexpr std::size_t near = 4;
  const auto elementOf = [&](std::size_t j) -> int {
    const int e = alive[j] == 1 ? element[j] : -1;
    return table.HasElement(e) ? e : -1;
  };
  const auto fetchHead = [&](std::size_t j) {
    const int e = elementOf(j);
    if (e < 0) return;
    if (!table.OneRecordEach()) __builtin_prefetch(table.HeadAddress(e));
    const auto u = static_cast<std::size_t>(e);
    if (blocks != nullptr && u < blocks->size()) __builtin_prefetch(blocks->data() + u);
  };
  const auto fetchRecords = [&](std::size_t j) {
    const int e = elementOf(j);
    if (e < 0) return;
    const auto* record = reinterpret_cast<const char*>(table.FirstSubTetrahedron(e));
    for (std::size_t b = 0; b < sizeof(StepSubTetrahedron); b += 64) {
      __builtin_prefetch(record + b);
    }
    const auto u = static_cast<std::size_t>(e);
    if (blocks != nullptr && u < blocks->size() && !(*blocks)[u].empty()) {
      const double* block = (*blocks)[u].data();
      __builtin_prefetch(block, 1);
      __builtin_prefetch(block + 8, 1);
    }
  };
  // The sums start at zero and the node vectors are added to once per node at the end, so where
  // the vectors were zero (as ClearDeposits leaves them) they end as they would have by adding
  // each particle in turn.
  const std::size_t P = r.nodes.size();
  nodeDeposits.assign(P, NodeDeposit{});
  NodeDeposit* sums = nodeDeposits.data();
  const auto fetchNodes = [&](std::size_t j) {
    const int e = elementOf(j);
    if (e < 0 || table.SubTetrahedra(e).empty()) return;
    for (const int node : table.FirstSubTetrahedron(e)->vertices) {
      if (node >= 0 && static_cast<std::size_t>(node) < P) __builtin_prefetch(sums + node, 1);
    }
  };
  // A mesh of tetrahedra without mass matrices to fill (all but the implicit scheme) has one
  // record per element, chosen whatever the weights, and nothing read of the element but it: the
  // sweep is then DepositParticle with the choice and the mass matrix left out and the lists'
  // addresses taken once.
  const bool noBlocks = blocks == nullptr || blocks->empty();
  if (table.OneRecordEach() && noBlocks) {
    std::array<int*, 4> nodesOut{};
    std::array<double*, 4> weightsOut{};
    for (std::size_t j = 0; j < 4; ++j) {
      nodesOut[j] = tetNodes[j].data();
      weightsOut[j] = tetWeights[j].data();
    }
    const int* const aliveIn = alive.data();
    const int* const elementIn = element.data();
    for (std::size_t s = begin; s < end; ++s) {
      if (s + middle < end) fetchRecords(s + middle);
      if (s + near < end) fetchNodes(s + near);
      const int e = elementIn[s];
      if (aliveIn[s] != 1 || !table.HasElement(e)) continue;
      const StepSubTetrahedron& record = *table.FirstSubTetrahedron(e);
      const std::array<double, 4> w =
          record.BarycentricWeights({positionX[s], positionY[s], positionZ[s]});
      const double q = charge[s];
      const double g = inverseGamma[s];
      const double vx = velocityX[s], vy = velocityY[s], vz = velocityZ[s];
      for (std::size_t j = 0; j < 4; ++j) {
        const int node = record.vertices[j];
        nodesOut[j][s] = node;
        weightsOut[j][s] = w[j];
        AddTo(sums[static_cast<std::size_t>(node)],
              NodeShare(w[j], record.nodeScales[j], q, g, vx, vy, vz));
      }
    }
  } else {
    for (std::size_t s = begin; s < end; ++s) {
      if (s + far < end) fetchHead(s + far);
      if (s + middle < end) fetchRecords(s + middle);
      if (s + near < end) fetchNodes(s + near);
      const auto i = static_cast<ParticleIndex>(s);
      if (alive[i] == 1 && element[i] >= 0) DepositParticle(i, sums);
    }
  }
  for (auto* v : {&r.picArrays.nodeChargeDensity, &r.picArrays.nodeCurrentX,
                  &r.picArrays.nodeCurrentY, &r.picArrays.nodeCurrentZ}) {
    if (v->size() < P) v->resize(P, 0.0);
  }
  for (std::size_t node = 0; node < P; ++node) {
    const NodeDeposit& sum = nodeDeposits[node];
    r.picArrays.nodeChargeDensity[node] += sum.charge;
    r.picArrays.nodeCurrentX[node] += sum.currentX;
    r.picArrays.nodeCurrentY[node] += sum.currentY;
    r.picArrays.nodeCurrentZ[node] += sum.currentZ;
  }
}

void picCharge::UpdateInverseGamma(ParticleIndex i) {
  const double m = mass[i];
  const double u2 =
      velocityX[i] * velocityX[i] + velocityY[i] * velocityY[i] + velocityZ[i] * velocityZ[i];
  const double bound = 0.5 * m * speedBound * speedBound;
  inverseGamma[i] = std::sqrt(bound) / std::sqrt(0.5 * m * u2 + bound);
}

void picCharge::ComputeElementField() {
  ReadNew& r = sim;
  const std::size_t elementCount = r.elements.size();
  elementField.assign(elementCount, Point3{0.0, 0.0, 0.0});
  if (!r.fem || r.fem->eField.size() < 3 || r.fem->eFieldPrevious.size() < 3) return;
  for (std::size_t e = 0; e < elementCount; ++e) {
    const std::vector<int>& nodes = r.elements[e];
    const std::size_t n = nodes.size() - 1;  // the last entry is the volume index
    if (n < 1) continue;
    for (std::size_t a = 0; a < 3; ++a) {
      double sum = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        const auto node = static_cast<std::size_t>(nodes[j]);
        sum += r.fem->eField[a][node] + r.fem->eFieldPrevious[a][node];
      }
      elementField[e][a] = -sum / (2.0 * static_cast<double>(n));
    }
  }
}
