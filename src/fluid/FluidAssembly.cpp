/*
 * Assembles matrix rows and node sums for fluid transport on the nodes one process owns, and
 * scales the resulting systems by their diagonals. The Assemble functions clear the owned rows
 * before they add element contributions, whereas AddDivergenceDiagonal and AddFluxDivergence add
 * to what is already there, so the diagonal term has to follow the assembly. In an element's entry
 * the vertices come first and the volume number last, hence the loops that stop one short.
 * ScaleByDiagonalRows and UndoDiagonalScaling belong on either side of a solve and share the
 * factors in s.
 */
#include "fluid/FluidAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "fem/OwnedWalk.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

double Laplacian(const MeshArrays& mesh, std::size_t i) { return mesh.coefficients.Stiffness(i); }

}  // namespace

// The axis number counts from 1. With the bias on, a single axis takes part, and a number other
// than 1 or 2 selects the third.
std::array<bool, 3> BiasedAxes(bool convectiveBiasOn, int convectiveBiasAxis) {
  if (!convectiveBiasOn) return {true, true, true};
  if (convectiveBiasAxis == 1) return {true, false, false};
  if (convectiveBiasAxis == 2) return {false, true, false};
  return {false, false, true};
}

void ResetOwnedMatrixRows(SparseMatrix& matrix, const ParallelProblem& problem, int me) {
  if (matrix.distributed) {
    matrix.ResetDistributed();
    return;
  }
  // Rows of other owners keep their contents, and nodes beyond the row table are skipped.
  for (const int i : OwnedNodesOf(problem, me)) {
    if (U(i) < matrix.hashRows.size()) matrix.ClearRow(i);
  }
}

// The velocity is read at the column's node m. With all axes on and no diffusion, row j times a
// vector phi is therefore the same sum that AddFluxDivergence forms with weight 1.
void AssembleTransportRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const AxisVectors& u, const TransportForm& form, SparseMatrix& matrix) {
  ResetOwnedMatrixRows(matrix, problem, me);
  WalkOwnedMatrixColumns(
      mesh, problem, me, matrix, [&](double& a, int j, int e, int m, std::size_t i) {
        double value = 0.0;
        // The set names rows, not columns. A node in it gets no convection in its own row but
        // keeps its diffusion, and its velocity still enters its neighbours' rows. A null set
        // means that all rows are convected.
        if (form.convectionFreeRows == nullptr || !form.convectionFreeRows->contains(j)) {
          for (std::size_t axis = 0; axis < 3; ++axis) {
            if (form.axes[axis])
              value += u[axis][U(m)] * mesh.coefficients.ShapeGrad(static_cast<int>(axis), i);
          }
        }
        if (form.elementDiffusion != nullptr) {
          value += (*form.elementDiffusion)[U(e)] * Laplacian(mesh, i);
        }
        a += value;
      });
}

void AddDivergenceDiagonal(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const AxisVectors& u, const TransportForm& form, double weight,
                           SparseMatrix& matrix) {
  // The walk of OwnedWalk.h, row by row: the running index i addresses the coefficient lists.
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  std::size_t i = 0;
  for (std::size_t n = 0; n < owned.size() && n < mesh.ownedNodeElements.size(); ++n) {
    const int j = owned[n];
    const bool convected =
        form.convectionFreeRows == nullptr || !form.convectionFreeRows->contains(j);
    double divergence = 0.0;
    for (const int e : mesh.ownedNodeElements[n]) {
      const auto& entry = mesh.elements[U(e)];
      // The index i advances for each vertex, even on rows without convection. Skipping those rows
      // here would shift the coefficients of all later nodes, so the test waits until the matrix
      // is written.
      for (std::size_t l = 0; l + 1 < entry.size(); ++l, ++i) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
          if (form.axes[axis]) {
            divergence +=
                u[axis][U(entry[l])] * mesh.coefficients.ShapeGrad(static_cast<int>(axis), i);
          }
        }
      }
    }
    if (convected) matrix.Set(j, j, matrix.Get(j, j) + weight * divergence);
  }
}

// A null phi counts as 1 at each node, which leaves the divergence of u itself. The result is
// added to out, so the caller supplies the starting values.
void AddFluxDivergence(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                       const std::vector<double>* phi, const AxisVectors& u, double weight,
                       std::vector<double>& out) {
  WalkOwnedEntries(mesh, problem, me, [&](int j, int, int m, std::size_t i) {
    const auto k = U(m);
    const double flux = u[0][k] * mesh.coefficients.ShapeGradX(i) +
                        u[1][k] * mesh.coefficients.ShapeGradY(i) +
                        u[2][k] * mesh.coefficients.ShapeGradZ(i);
    out[U(j)] += weight * (phi != nullptr ? (*phi)[k] : 1.0) * flux;
  });
}

std::vector<double> ShockViscosity(const MeshArrays& mesh,
                                   const std::vector<double>& nodeDivergence,
                                   const std::vector<double>& pressure,
                                   const std::vector<double>& signalSpeed,
                                   const ShockCoefficients& coefficients) {
  std::vector<double> viscosity(mesh.elements.size(), 0.0);
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const auto& entry = mesh.elements[e];
    // An entry without vertices keeps viscosity 0; going on would divide by a count of zero.
    if (entry.size() < 2) continue;
    double divergence = 0.0, h = 0.0, speed = 0.0;
    double pMax = -std::numeric_limits<double>::infinity();
    double pMin = std::numeric_limits<double>::infinity();
    for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
      const auto n = U(entry[l]);
      divergence += nodeDivergence[n];
      h += n < mesh.nodeSpacing.size() ? mesh.nodeSpacing[n] : 0.0;
      speed = std::max(speed, signalSpeed[n]);
      pMax = std::max(pMax, pressure[n]);
      pMin = std::min(pMin, pressure[n]);
    }
    const auto count = static_cast<double>(entry.size() - 1);
    divergence /= count;
    h /= count;
    // This term acts only in compression. With quadratic 2, h 0.1 and divergence -20 it gives 2 *
    // 0.01 * 20 = 0.4.
    double nu = divergence < 0.0 ? -coefficients.quadratic * h * h * divergence : 0.0;
    // The pressure jump is taken relative to the sum, and the test keeps that sum from being zero.
    // With linear 0.5, h 0.1, speed 300 and pressures 3 and 1 this adds 0.5 * 0.1 * 300 * 2 / 4 =
    // 7.5, also in expansion.
    if (pMax + pMin > 0.0) nu += coefficients.linear * h * speed * (pMax - pMin) / (pMax + pMin);
    viscosity[e] = nu;
  }
  return viscosity;
}

void AssembleDiffusionRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                           const std::vector<double>& elementDiffusion, SparseMatrix& matrix) {
  ResetOwnedMatrixRows(matrix, problem, me);
  WalkOwnedMatrixEntries(mesh, problem, me, matrix, [&](double& a, int, int e, std::size_t i) {
    a += elementDiffusion[U(e)] * Laplacian(mesh, i);
  });
}

void AssembleAdvectionDiagonal(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                               const std::vector<double>& v, int axis, SparseMatrix& matrix) {
  ResetOwnedMatrixRows(matrix, problem, me);
  // Element by element, as the integrals are evaluated here and not read from the coefficient
  // lists; only the owned vertices' diagonals are written.
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const auto& entry = mesh.elements[e];
    if (entry.size() < 2) continue;
    const std::size_t count = entry.size() - 1;
    for (std::size_t k = 0; k < count; ++k) {
      const int n = entry[k];
      // An element may have vertices of several owners. Each process adds to its own diagonals
      // only, so no contribution is counted twice.
      if (problem.OwnerOf(n) != me) continue;
      double sum = 0.0;
      for (std::size_t l = 0; l < count; ++l) {
        sum += mesh.ElementShapeGrad(static_cast<int>(k), static_cast<int>(l), axis,
                                     static_cast<int>(e)) *
               v[U(entry[l])];
      }
      matrix.Set(n, n, matrix.Get(n, n) + sum);
    }
  }
}

// Goes from element to volume to material. An entry {4, 7, 9, 2} lies in volume 2; if bodies[2] is
// {5, 3}, material 3 is read from materials[2], as materials count from 1. Where a step of this
// lookup fails, the element keeps the default value.
std::vector<double> ElementMaterialValues(const MeshArrays& mesh,
                                          const std::vector<std::vector<int>>& bodies,
                                          const std::vector<FluidMaterial>& materials,
                                          bool kinematic) {
  const FluidMaterial defaults;
  std::vector<double> values(mesh.elements.size(),
                             kinematic ? defaults.kinematic : defaults.thermal);
  for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
    const auto& entry = mesh.elements[e];
    if (entry.empty()) continue;
    const int volume = entry.back();
    if (volume < 0 || U(volume) >= bodies.size() || bodies[U(volume)].size() < 2) continue;
    const int material = bodies[U(volume)][1];
    if (material < 1 || U(material - 1) >= materials.size()) continue;
    const FluidMaterial& pair = materials[U(material - 1)];
    values[e] = kinematic ? pair.kinematic : pair.thermal;
  }
  return values;
}

std::vector<int> ScaleByDiagonalRows(SparseMatrix& A, ParallelProblem& problem, int me,
                                     std::vector<double>& x, std::vector<double>& b, bool apply,
                                     std::vector<double>& s, std::vector<double>& c,
                                     std::vector<double>& r) {
  const std::size_t n = A.size;
  for (auto* v : {&s, &c, &r}) {
    if (v->size() < n) v->resize(n, 1.0);
  }
  std::vector<int> zeroDiagonal;
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  // Matrix rows are addressed by position k in the owned list, but the factors by node number i.
  for (std::size_t k = 0; k < owned.size() && k < A.RowCount(); ++k) {
    const int i = owned[k];
    const int slot = problem.ColumnSlot(i, i);
    const double d = slot < 0 ? 0.0 : A.Row(k)[U(slot)];
    const std::size_t u = U(i);
    // A missing, zero or non-finite diagonal gets factors of 1, which avoids dividing by it, and
    // the node is returned to the caller.
    if (d == 0.0 || !std::isfinite(d)) {
      zeroDiagonal.push_back(i);
      s[u] = c[u] = r[u] = 1.0;
      continue;
    }
    const double root = std::sqrt(std::abs(d));
    // s keeps the sign of d, so the scaled diagonal c * d * r is 1 either way. For d = -4 the root
    // is 2, s = -2, c = 0.5 and r = -0.5, and 0.5 * -4 * -0.5 = 1.
    s[u] = d / root;
    c[u] = 1.0 / root;
    r[u] = 1.0 / s[u];
  }
  // r scales the columns: the owned rows also read it at the halo nodes.
  problem.SyncNodeVector(r, 1);
  // Without apply the factors are ready, but the system stays as it was.
  if (!apply) return zeroDiagonal;
  for (const int i : owned) {
    const std::size_t u = U(i);
    b[u] *= c[u];
    // The columns are scaled by 1/s, so the unknown becomes s * x and the starting guess has to
    // match. The matrix entries stay unchanged; only its scale vectors are set.
    x[u] *= s[u];
    A.rowScale[u] = c[u];
  }
  for (std::size_t i = 0; i < n; ++i) A.columnScale[i] = r[i];
  return zeroDiagonal;
}

void UndoDiagonalScaling(SparseMatrix& A, ParallelProblem& problem, int me,
                         const std::vector<double>& s, std::vector<double>& x) {
  for (const int i : OwnedNodesOf(problem, me)) {
    // Needs the same s that scaled the system. Only owned values are divided here; the sync at the
    // end then updates the halo nodes. The right-hand side stays scaled.
    x[U(i)] /= s[U(i)];
    A.rowScale[U(i)] = 1.0;
  }
  std::fill(A.columnScale.begin(), A.columnScale.end(), 1.0);
  problem.SyncNodeVector(x, 0);
}

// Takes part in a reduction, so all processes must call it, even with an empty list. An empty list
// contributes 1e300: lists {12, 7} and {} give 7 everywhere, and all lists empty give -1.
int FirstUnscaledNode(const ParallelProblem& problem, const std::vector<int>& unscaledRows) {
  double first =
      unscaledRows.empty()
          ? 1e300
          : static_cast<double>(*std::min_element(unscaledRows.begin(), unscaledRows.end()));
  problem.ReduceMin(first);
  return first < 1e300 ? static_cast<int>(first) : -1;
}
