/*
 * Finds the closed groups of triangles whose corner order makes their normals point inward. One
 * pass over the triangles counts how each edge is used and joins triangles sharing an edge in a
 * union-find forest. A second pass rules out triangles with an edge not matched by exactly one
 * opposite neighbour. The last sums signed volumes per group, and a negative total marks the group
 * as inward.
 */
#include "surface/SurfaceOrientation.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>

namespace {

// An undirected edge between two 1-based node numbers.
std::uint64_t EdgeKey(int a, int b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  // Independent of direction: (5, 2) and (2, 5) both put 5 in the high half and 2 in the low half.
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

struct EdgeUse {
  int count = 0;
  std::size_t first = 0;  // the first element on the edge
  int forward = 0;        // uses running it from the lower to the higher node number
};

// Halves the path as it climbs, so lookups modify `parent` even when no pieces are joined.
std::size_t Root(std::vector<std::size_t>& parent, std::size_t k) {
  while (parent[k] != k) k = parent[k] = parent[parent[k]];
  return k;
}

}  // namespace

std::vector<InwardPiece> InwardClosedPieces(const NodeList& nodes,
                                            const std::vector<std::array<int, 3>>& triangles) {
  const std::size_t n = triangles.size();
  const auto valid = [&](int node) {
    return node >= 1 && static_cast<std::size_t>(node) <= nodes.size();
  };
  std::unordered_map<std::uint64_t, EdgeUse> edges;
  edges.reserve(3 * n);
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  std::vector<bool> judged(n, true);
  for (std::size_t e = 0; e < n; ++e) {
    const auto& c = triangles[e];
    for (int i = 0; i < 3; ++i) {
      const int a = c[static_cast<std::size_t>(i)];
      const int b = c[static_cast<std::size_t>((i + 1) % 3)];
      if (!valid(a) || !valid(b) || a == b) {
        // The bad edge is not recorded, but the element's other edges still join it to its
        // neighbours, so it later bars their whole piece.
        judged[e] = false;
        continue;
      }
      EdgeUse& use = edges[EdgeKey(a, b)];
      if (use.count++ == 0) {
        use.first = e;
      } else {
        parent[Root(parent, e)] = Root(parent, use.first);
      }
      if (a < b) ++use.forward;
    }
  }
  // A piece is judged only when all its edges are shared by two elements running them both ways.
  for (std::size_t e = 0; e < n; ++e) {
    const auto& c = triangles[e];
    for (int i = 0; i < 3 && judged[e]; ++i) {
      const int a = c[static_cast<std::size_t>(i)];
      const int b = c[static_cast<std::size_t>((i + 1) % 3)];
      // Elements still judged had all three edges recorded above, so this lookup inserts nothing.
      const EdgeUse& use = edges[EdgeKey(a, b)];
      // Triangles (1,2,3) and (2,1,4) run edge 1-2 once each way, giving forward 1; the same
      // direction twice would give 0 or 2.
      if (use.count != 2 || use.forward != 1) judged[e] = false;
    }
  }
  struct Piece {
    std::size_t first = 0;
    std::size_t count = 0;
    double volume = 0.0;
    bool judged = true;
  };
  std::unordered_map<std::size_t, Piece> pieces;
  // The map has no useful iteration order, so roots are kept as first met.
  std::vector<std::size_t> order;
  for (std::size_t e = 0; e < n; ++e) {
    const std::size_t root = Root(parent, e);
    auto [it, fresh] = pieces.try_emplace(root);
    Piece& piece = it->second;
    if (fresh) {
      piece.first = e;
      order.push_back(root);
    }
    ++piece.count;
    if (!judged[e]) {
      piece.judged = false;
      // Skipping here also keeps invalid node numbers out of the lookups below.
      continue;
    }
    // Six times the signed volume of the tetrahedron from the origin to the element.
    const auto& c = triangles[e];
    const Point3& p = nodes[static_cast<std::size_t>(c[0] - 1)];
    const Point3& q = nodes[static_cast<std::size_t>(c[1] - 1)];
    const Point3& r = nodes[static_cast<std::size_t>(c[2] - 1)];
    // Corners (1,0,0), (0,1,0), (0,0,1) add +1; swapping two of them adds -1. Over a closed,
    // consistently turned piece the sum does not depend on where the origin lies.
    piece.volume += p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                    p[2] * (q[0] * r[1] - q[1] * r[0]);
  }
  std::vector<InwardPiece> inward;
  for (const std::size_t root : order) {
    const Piece& piece = pieces[root];
    if (piece.judged && piece.volume < 0.0)
      inward.push_back({piece.first, piece.count, piece.volume / 6.0});
  }
  return inward;
}
