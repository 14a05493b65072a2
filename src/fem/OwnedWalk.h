#pragma once
// The walk every finite-element loop of the field solver makes over this process's rows: the
// owned nodes i (ownedNodes[me] order), each node's ownedNodeElements e and each element's nodes
// j, with one running index k into the element coefficient lists.

#include <cstddef>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "numerics/SparseMatrix.h"

inline const std::vector<int>& OwnedNodesOf(const ParallelProblem& problem, int me) {
  static const std::vector<int> none;
  const auto p = static_cast<std::size_t>(me);
  return p < problem.ownedNodes.size() ? problem.ownedNodes[p] : none;
}

// visit(i, e, j, k) for every (owned node i, element e of i, node j of e).
template <typename Visit>
void WalkOwnedEntries(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                      Visit&& visit) {
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  std::size_t k = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    const int i = owned[n];
    for (const int e : mesh.ownedNodeElements[n]) {
      const auto& entry = mesh.elements[static_cast<std::size_t>(e)];
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) visit(i, e, entry[l], k++);
    }
  }
}

// The same walk over the rows of a distributed matrix: visit(entry (i, j), i, e, k). Pairs outside
// the matrix pattern are skipped (the running index still advances).
template <typename Visit>
void WalkOwnedMatrixEntries(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                            SparseMatrix& matrix, Visit&& visit) {
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  std::size_t k = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    const int i = owned[n];
    auto row = matrix.Row(n);
    for (const int e : mesh.ownedNodeElements[n]) {
      const auto& entry = mesh.elements[static_cast<std::size_t>(e)];
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        const int slot = problem.ColumnSlot(i, entry[l]);
        if (slot >= 0) visit(row[static_cast<std::size_t>(slot)], i, e, k);
        ++k;
      }
    }
  }
}

// The same walk with the column node as well: visit(entry (i, j), i, e, j, k).
template <typename Visit>
void WalkOwnedMatrixColumns(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                            SparseMatrix& matrix, Visit&& visit) {
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  std::size_t k = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    const int i = owned[n];
    auto row = matrix.Row(n);
    for (const int e : mesh.ownedNodeElements[n]) {
      const auto& entry = mesh.elements[static_cast<std::size_t>(e)];
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        const int slot = problem.ColumnSlot(i, entry[l]);
        if (slot >= 0) visit(row[static_cast<std::size_t>(slot)], i, e, entry[l], k);
        ++k;
      }
    }
  }
}
