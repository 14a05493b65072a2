/*
 * Advances the potential by one time step and derives the field from it. The order carries the
 * data: sources are sampled first, the cleared system then receives the plasma terms, the element
 * contributions and the held rows, and the solve writes fem.potential, from which LumpedFieldBlock
 * builds the field. Matrix, right-hand side and field block live in the femCharge object and are
 * reused between steps. The context's callbacks supply the physics, and an unset one is skipped or
 * replaced by zero.
 */
#include "fem/SpaceChargeStep.h"

#include <algorithm>
#include <cstddef>

#include "fem/ConductionStep.h"
#include "fem/FemAssembly.h"
#include "fem/OwnedWalk.h"
#include "fem/femCharge.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// A null vector or an index outside it reads as 0, so optional arrays need no check at the call.
double At(const std::vector<double>* v, int i) {
  return v != nullptr && U(i) < v->size() ? (*v)[U(i)] : 0.0;
}

}  // namespace

void LumpedFieldBlock(femCharge& fem, const MeshArrays& mesh, ParallelProblem& problem, int me) {
  const std::size_t n = fem.meshNodeCount;
  fem.fieldBlock.assign(4, std::vector<double>(n, 0.0));
  const std::vector<double>& phi = fem.potential;
  // Only owned rows are summed here; the others stay 0 until SyncNodeVector. Dividing by the node
  // mass replaces a mass-matrix solve, so an owned node's mass must not be zero. The minus on the
  // fourth vector comes from integrating the Laplacian by parts.
  WalkOwnedEntries(mesh, problem, me, [&](int i, int, int j, std::size_t k) {
    const double m = fem.nodeMass[U(i)];
    const double K = mesh.coefficients.GradGradX(k) + mesh.coefficients.GradGradY(k) +
                     mesh.coefficients.GradGradZ(k);
    fem.fieldBlock[0][U(i)] -= mesh.coefficients.ShapeGradX(k) * phi[U(j)] / m;
    fem.fieldBlock[1][U(i)] -= mesh.coefficients.ShapeGradY(k) * phi[U(j)] / m;
    fem.fieldBlock[2][U(i)] -= mesh.coefficients.ShapeGradZ(k) * phi[U(j)] / m;
    fem.fieldBlock[3][U(i)] -= K * phi[U(j)] / m;
  });
  for (auto& v : fem.fieldBlock) problem.SyncNodeVector(v, 0);
}

SolveResult RunSpaceChargeStep(femCharge& fem, const SpaceChargeContext& ctx, double dt) {
  SolveResult result;
  const MeshArrays& mesh = ctx.mesh;
  ParallelProblem& problem = ctx.problem;
  const int me = ctx.me;

  // 1. and 2. Clock and histories.
  if (!AdvanceClockAndHistories(fem, dt, ctx.fieldsOff)) return result;

  // 3. Source values at the end of the step, taken before the plasma densities are refreshed:
  // the step sees the densities of the previous potential.
  std::vector<std::vector<double>> sources(mesh.elements.size());
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  for (std::size_t o = 0; o < owned.size() && o < mesh.ownedNodeElements.size(); ++o) {
    for (const int e : mesh.ownedNodeElements[o]) {
      auto& values = sources[U(e)];
      // An element shared by several owned nodes is evaluated on the first visit only. Elements
      // touching no owned node keep an empty list.
      if (!values.empty()) continue;
      const auto& entry = mesh.elements[U(e)];
      // The last number of an element entry is not treated as a node, hence one value fewer than
      // the entry has numbers.
      values.assign(entry.size() - 1, 0.0);
      if (!ctx.sourceValue) continue;
      for (std::size_t l = 0; l + 1 < entry.size(); ++l) {
        values[l] = ctx.sourceValue(entry[l], e, fem.currentTime);
      }
    }
  }

  // 4. Empty system, then the plasma update (which adds the current-boundary terms).
  const auto n = static_cast<unsigned>(fem.meshNodeCount);
  // Must be cleared before updatePlasmaSources runs, since that callback adds to it; the assembly
  // below then adds on top.
  fem.potentialRhs.assign(n, 0.0);
  if (fem.spaceChargeMatrix.size != n || !fem.spaceChargeMatrix.distributed) {
    fem.spaceChargeMatrix.Init(n, false);
  }
  fem.spaceChargeMatrix.ResetDistributed();
  if (ctx.updatePlasmaSources) ctx.updatePlasmaSources();

  // 5. Assembly.
  std::vector<double>& b = fem.potentialRhs;
  const std::vector<double>& phiOld = fem.potentialPrevious;
  WalkOwnedMatrixColumns(
      mesh, problem, me, fem.spaceChargeMatrix, [&](double& a, int i, int e, int j, std::size_t k) {
        const double K = mesh.coefficients.GradGradX(k) + mesh.coefficients.GradGradY(k) +
                         mesh.coefficients.GradGradZ(k);
        const double M = mesh.coefficients.Mass(k);
        const auto& values = sources[U(e)];
        // Finds the local position of column node j. If j is not in the element, l ends at
        // values.size() and the source reads as 0.
        std::size_t l = 0;
        const auto& entry = mesh.elements[U(e)];
        while (l + 1 < entry.size() && entry[l] != j) ++l;
        const double source = l < values.size() ? values[l] : 0.0;
        const double eps = fem.elementPermittivity[U(e)];
        if (ctx.femSolver) {
          const double arc = At(&fem.arcNode, i);
          // The arc value blends element and node conductivity: 4 and 8 with arc = 0.25 give 5. It
          // is taken at row node i, so entries (i, j) and (j, i) can differ and the matrix need
          // not be symmetric.
          const double sigma =
              (1.0 - arc) * At(&fem.elementConductivity, e) + arc * At(&fem.nodeConductivity, i);
          // Conduction is implicit over the step and the permittivity part carries the old
          // potential: with dt = 0 both sides reduce to K eps, leaving the old potential as the
          // solution of the rows that are not held.
          a += K * (sigma * dt + eps);
          a -= dt * At(&fem.currentBoundaryConductance, e) * M;
          b[U(i)] += dt * source * M + K * eps * phiOld[U(j)];
        } else {
          if (ctx.slope != nullptr) a += K * eps + At(ctx.slope, j) * M;
          b[U(i)] += M * source;
        }
      });

  // The dielectrics' currents arrive at their surface nodes: their slopes on the diagonal.
  if (ctx.femSolver && fem.surfaceNodeConductance.size() == n) {
    // These conductances carry no mass factor and go straight onto the diagonal: dt = 0.1 and g =
    // -2 add 0.2. This has to precede the held rows, whose diagonal must stay 1.
    for (const int i : owned) {
      const double g = fem.surfaceNodeConductance[U(i)];
      if (g != 0.0) fem.spaceChargeMatrix.Set(i, i, fem.spaceChargeMatrix.Get(i, i) - dt * g);
    }
  }

  // 6. Held rows: boundary nodes that do not carry current.
  for (const int i : owned) {
    // Clearing the row discards what assembly and the plasma update put there, so this follows
    // every other addition. The right-hand side is replaced, not added to.
    if (!mesh.boundaryNodeSet.contains(i)) continue;
    if (!ctx.fixedRow || !ctx.fixedRow(i)) continue;
    fem.spaceChargeMatrix.ClearRow(i);
    fem.spaceChargeMatrix.Set(i, i, 1.0);
    b[U(i)] = ctx.boundaryPotential ? ctx.boundaryPotential(i, fem.currentTime) : 0.0;
  }

  // 7. Solve. Every process ends with the whole potential, scaled or not.
  std::vector<double> root(n, 1.0), column(n, 1.0), row(n, 1.0);
  // Scaling comes after the held rows so that their diagonal and value are scaled alike. When it
  // is off, the factors stay 1 and the same solve call serves both cases.
  if (ctx.precondition) {
    ScaleSymmetricDiagonal(fem.spaceChargeMatrix, problem, me, root, column, row);
    for (const int i : owned) b[U(i)] *= column[U(i)];
  }
  ctx.log << '\n' << "Starting Potential Solver" << '\n';
  result = SolveScaled(problem, me, fem.spaceChargeMatrix, root, row, fem.potential, b);
  // The matrix object is kept for the next step, so this step's factors are put back to 1.
  if (ctx.precondition) {
    std::fill(fem.spaceChargeMatrix.rowScale.begin(), fem.spaceChargeMatrix.rowScale.end(), 1.0);
    std::fill(fem.spaceChargeMatrix.columnScale.begin(), fem.spaceChargeMatrix.columnScale.end(),
              1.0);
  }

  // 8. Field block by lumped projection.
  LumpedFieldBlock(fem, mesh, problem, me);

  // 9. Surface coupling of FEMSOLVER mode, then the field handed out.
  if (ctx.surfaceCoupling) ctx.surfaceCoupling();
  // Copied after the coupling, so changes it makes to the field block reach eField. The fourth
  // vector, the Laplacian, stays in the block.
  for (std::size_t d = 0; d < 3 && d < fem.eField.size(); ++d) fem.eField[d] = fem.fieldBlock[d];
  if (ctx.mappedBField != nullptr) {
    fem.bField.resize(3, std::vector<double>(n, 0.0));
    // Nodes beyond the end of the mapped field keep the value they had, 0 if the vectors were just
    // created.
    for (std::size_t i = 0; i < n && i < ctx.mappedBField->size(); ++i) {
      for (std::size_t d = 0; d < 3; ++d) fem.bField[d][i] = (*ctx.mappedBField)[i][d];
    }
  }
  return result;
}
