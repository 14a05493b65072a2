/*
 * Turns precomputed element coefficients into the mass matrix, the potential matrix and lumped
 * node masses for the owned nodes. The assembly functions add to what is already there, so a fresh
 * result needs zeroed storage. Dirichlet rows replace assembled ones and therefore come after
 * AssemblePotentialRows, and the diagonal scaling reads the finished diagonal, so it comes last.
 */
#include "fem/FemAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fem/OwnedWalk.h"

void AssembleMassRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                      SparseMatrix& massMatrix) {
  WalkOwnedMatrixEntries(mesh, problem, me, massMatrix, [&](double& a, int, int, std::size_t k) {
    a += mesh.coefficients.Mass(k);
  });
}

double PairConductivity(const PotentialMaterials& materials, int node, int element) {
  const double a = materials.arcNode[static_cast<std::size_t>(node)];
  double sigma = (1.0 - a) * materials.elementConductivity[static_cast<std::size_t>(element)] +
                 a * materials.nodeConductivity[static_cast<std::size_t>(node)];
  if (materials.conductiveScaling && sigma < 1.0) {
    // The cap applies only to scaled values: 0.5 with a scale of 1e8 gives 5e7 and is held at 1e7,
    // while an unscaled 5e7 passes unchanged.
    sigma *= materials.conductionScale;
    if (sigma > 1e7) sigma = 1e7;
  }
  return sigma;
}

void AssemblePotentialRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const PotentialMaterials& materials, double dt,
                           SparseMatrix& potentialMatrix) {
  WalkOwnedMatrixEntries(
      mesh, problem, me, potentialMatrix, [&](double& a, int i, int e, std::size_t k) {
        const double stiffness = mesh.coefficients.Stiffness(k);
        // Sigma depends on the row's node, so entries (i, j) and (j, i) can differ where the
        // discharge blend varies between nodes.
        const double sigma = PairConductivity(materials, i, e);
        a += stiffness * (sigma * dt + materials.elementPermittivity[static_cast<std::size_t>(e)]);
      });
}

void SetDirichletRows(SparseMatrix& matrix, const std::vector<int>& dirichletNodes) {
  for (const int i : dirichletNodes) {
    // Clearing must come first, or it would wipe the unit diagonal.
    matrix.ClearRow(i);
    matrix.Set(i, i, 1.0);
  }
}

std::vector<int> ScaleSymmetricDiagonal(SparseMatrix& matrix, ParallelProblem& problem, int me,
                                        std::vector<double>& root, std::vector<double>& column,
                                        std::vector<double>& row) {
  // The scale factors change what the matrix's row structure snapshots: it is built again.
  matrix.distributedRows = {};
  const std::size_t n = matrix.size;
  for (auto* v : {&root, &column, &row}) {
    if (v->size() < n) v->resize(n, 0.0);
  }
  std::vector<int> zeroDiagonal;
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  for (std::size_t k = 0; k < owned.size(); ++k) {
    const int i = owned[k];
    const int slot = problem.ColumnSlot(i, i);
    // Row takes the position in the owned list, not the node number; a missing diagonal slot
    // counts as zero.
    const double b = slot < 0 ? 0.0 : matrix.Row(k)[static_cast<std::size_t>(slot)];
    const auto u = static_cast<std::size_t>(i);
    // NaN and infinite diagonals are reported too. The loop carries on, so a bad row does not keep
    // this process from the collective sync below.
    if (b == 0.0 || !std::isfinite(b)) {
      zeroDiagonal.push_back(i);
      root[u] = 1.0;
      column[u] = 1.0;
      row[u] = 1.0;
      continue;
    }
    // For b = -4: d = 2, root = -2, column = 0.5, row = -0.5, and row * b * column = 1. The row
    // factor carries the sign, so the scaled diagonal is +1 either way.
    const double d = std::sqrt(std::abs(b));
    root[u] = b / d;
    column[u] = 1.0 / d;
    row[u] = 1.0 / root[u];
  }
  // Owned rows also have columns of halo nodes, whose factors their owners compute, so the sync
  // must precede the copy into columnScale.
  problem.SyncNodeVector(column, 1);
  for (const int i : owned) {
    matrix.rowScale[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(i)];
  }
  std::copy_n(column.begin(), std::min(n, column.size()), matrix.columnScale.begin());
  return zeroDiagonal;
}

void AccumulateLumpedMass(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                          std::vector<double>& nodeMass) {
  // The row sum of the owned node's mass entries: the same element integrals as the consistent
  // mass matrix, read from the coefficient lists instead of being integrated again.
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  std::size_t k = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    double sum = 0.0;
    for (const int e : mesh.ownedNodeElements[n]) {
      const std::size_t count = mesh.elements[static_cast<std::size_t>(e)].size() - 1;
      // k must advance once per node, element and element node, in the order the coefficients were
      // stored; skipping one would shift all later reads. The last entry of an element's list is
      // not counted: five entries give four integrals.
      for (std::size_t l = 0; l < count; ++l) sum += mesh.coefficients.Mass(k++);
    }
    nodeMass[static_cast<std::size_t>(owned[n])] += sum;
  }
}
