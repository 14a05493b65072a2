/*
 * Advances the potential, the electric field and, where asked for, the magnetic field by one
 * implicit step in which the plasma's response enters as element mass matrices. The potential
 * solve supplies a starting field E0, and a second linear system then corrects E0 for the particle
 * current and for the response to the field itself. The state lives in the femCharge object, whose
 * clock and histories move before anything is solved. The reductions and solves are collective, so
 * all processes of the communicator must run the step together.
 */
#include "fem/ECSimStep.h"

#include <mpi.h>

#include <algorithm>
#include <cstddef>

#include "fem/ConductionStep.h"
#include "fem/FemAssembly.h"
#include "fem/OwnedWalk.h"
#include "fem/SpaceChargeStep.h"
#include "fem/femCharge.h"

namespace {

constexpr double eps0 = 8.8541878128e-12;  // [F/m]

std::size_t U(int i) { return static_cast<std::size_t>(i); }

double At(const std::vector<double>* v, int i) {
  // A null table or an index past its end reads as 0. So does a negative index, which U turns into
  // a huge number.
  return v != nullptr && U(i) < v->size() ? (*v)[U(i)] : 0.0;
}

// Every process adds its own particles' mass matrices; the sum makes them whole everywhere. The
// lists are packed into one message (every process holds the same element list).
void SumMassMatrices(std::vector<std::vector<double>>& matrices, MPI_Comm comm) {
  int size = 1;
  // Asking a null communicator for its size is an MPI error, so this test comes first.
  if (comm == MPI_COMM_NULL) return;
  MPI_Comm_size(comm, &size);
  if (size < 2) return;
  std::vector<double> packed;
  for (const auto& m : matrices) packed.insert(packed.end(), m.begin(), m.end());
  if (packed.empty()) return;
  // The sum replaces each process's own share: shares of 2 and 3 become 5 on both. The matrices
  // must therefore hold only own shares on entry, since summing the same ones again would give 10.
  MPI_Allreduce(MPI_IN_PLACE, packed.data(), static_cast<int>(packed.size()), MPI_DOUBLE, MPI_SUM,
                comm);
  std::size_t k = 0;
  // Unpacks in the order of packing; the matrix sizes have not changed, so k lands on the start of
  // each one.
  for (auto& m : matrices) {
    std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(k), m.size(), m.begin());
    k += m.size();
  }
}

}  // namespace

ECSimStepReport RunECSimStep(femCharge& fem, const ECSimContext& ctx, double dt) {
  ECSimStepReport report;
  const MeshArrays& mesh = ctx.mesh;
  ParallelProblem& problem = ctx.problem;
  const int me = ctx.me;
  const auto n = static_cast<unsigned>(fem.meshNodeCount);
  const std::vector<int>& owned = OwnedNodesOf(problem, me);

  // 1.-3. Clock, histories, the plasma response of every process.
  fem.timeStep = dt;
  // The clock moves first, so the held potentials below are looked up at the end-of-step time.
  fem.currentTime += dt;
  fem.stepCounter += 1;
  for (std::size_t d = 0; d < 3 && d < fem.eFieldPrevious.size(); ++d) {
    fem.eFieldPrevious[d] = fem.eField[d];
  }
  fem.vectorPotentialPrevious = fem.vectorPotential;
  SumMassMatrices(fem.ecsimMassMatrices, problem.problemComm);
  // This return comes after the collective sum, so a process without nodes still takes part in it.
  if (n == 0) return report;

  // 4. The potential matrix, (eps + sigma dt) K with identity rows at the held nodes, scaled.
  if (fem.rebuildMatrices) {
    fem.potentialMatrix.Init(n, false);
    fem.potentialMatrix.ResetDistributed();
    fem.potentialScaleRoot.assign(n, 0.0);
    fem.potentialColumnScale.assign(n, 0.0);
    fem.potentialRowScale.assign(n, 0.0);
    const PotentialMaterials materials{fem.elementConductivity, fem.nodeConductivity, fem.arcNode,
                                       fem.elementPermittivity};
    AssemblePotentialRows(mesh, problem, me, materials, dt, fem.potentialMatrix);
    // The identity rows go in before the scaling, so that the scale factors are computed from the
    // final matrix.
    SetDirichletRows(fem.potentialMatrix, ctx.dirichletNodes);
    ScaleSymmetricDiagonal(fem.potentialMatrix, problem, me, fem.potentialScaleRoot,
                           fem.potentialColumnScale, fem.potentialRowScale);
    if (ctx.matrixRebuilt) ctx.matrixRebuilt();
    // In full-wave mode the flag stays set and the matrix is assembled anew in every step.
    if (!ctx.fullWave) fem.rebuildMatrices = false;
  }

  // 5. Charge of the particles and the charged fluid components, then the held potentials.
  const std::vector<double>& s = fem.potentialColumnScale;
  std::vector<double>& b = fem.potentialRhs;
  b.assign(n, 0.0);
  if (ctx.nodeChargeDensity != nullptr) {
    WalkOwnedEntries(mesh, problem, me, [&](int i, int, int j, std::size_t k) {
      // Row i of the matrix is scaled, so its right-hand side carries the same factor s[i].
      b[U(i)] += mesh.coefficients.Mass(k) * s[U(i)] * At(ctx.nodeChargeDensity, j);
    });
  }
  if (ctx.speciesChargeDensity != nullptr && !ctx.speciesChargeDensity->empty()) {
    WalkOwnedEntries(mesh, problem, me, [&](int i, int, int j, std::size_t k) {
      double rho = 0.0;
      for (const auto& species : *ctx.speciesChargeDensity) rho += At(&species, j);
      b[U(i)] += mesh.coefficients.Mass(k) * s[U(i)] * rho;
    });
  }
  for (std::size_t p = 0; p < ctx.dirichletNodes.size(); ++p) {
    const int d = ctx.dirichletNodes[p];
    const double value = ctx.dirichletValue ? ctx.dirichletValue(p, d, fem.currentTime) : 0.0;
    // Assigns rather than adds: the charge gathered at a held node is discarded, and its identity
    // row returns the given value. This has to follow the charge loops.
    b[U(d)] = value * s[U(d)];
  }
  if (ctx.overrideDirichlet) ctx.overrideDirichlet(b);

  // 6.-8. Potential, and unless diagnosing, the electrostatic field of it: E0.
  ctx.log << '\n' << "Starting Potential Solver" << '\n';
  // The previous step's potential serves as the start value of the solve.
  report.potentialSolve = SolveScaled(problem, me, fem.potentialMatrix, fem.potentialScaleRoot,
                                      fem.potentialRowScale, fem.potential, b);
  fem.eField.resize(4, std::vector<double>(n, 0.0));
  // When diagnosing, eField keeps the field it came in with, and that field becomes E0.
  if (!ctx.diagnostic) {
    LumpedFieldBlock(fem, mesh, problem, me);
    for (std::size_t d = 0; d < 3; ++d) fem.eField[d] = fem.fieldBlock[d];
  }
  fem.eFieldPrevious.resize(3);
  // Replaces the copy made at the start of the step: from here on eFieldPrevious holds E0, which
  // stays intact while the solves overwrite eField.
  for (std::size_t d = 0; d < 3; ++d) fem.eFieldPrevious[d] = fem.eField[d];
  const std::vector<std::vector<double>>& E0 = fem.eFieldPrevious;

  // 9. The field-update system, one matrix for the three components.
  if (fem.spaceChargeMatrix.size != n || !fem.spaceChargeMatrix.distributed) {
    fem.spaceChargeMatrix.Init(n, false);
  }
  // The mass matrices change with the particles, so the entries are cleared and rebuilt in every
  // step, even when the structure is kept.
  fem.spaceChargeMatrix.ResetDistributed();
  std::array<std::vector<double>, 3> r;
  for (auto& v : r) v.assign(n, 0.0);
  // The system is (I + half M) E = E0 - dt J / eps0 - half M E0, so M acts on the mean of the old
  // and new field. For dt = 1e-12 s, half is 0.0565; a lone node with w = 1, E0 = 100 and no
  // current gets E = 94.35 / 1.0565 = 89.3.
  const double half = dt / (2.0 * eps0);
  for (std::size_t o = 0; o < owned.size(); ++o) {
    const int i = owned[o];
    auto row = fem.spaceChargeMatrix.Row(o);
    const int diagonal = problem.ColumnSlot(i, i);
    if (diagonal >= 0) row[U(diagonal)] += 1.0;
    for (std::size_t c = 0; c < 3; ++c) {
      r[c][U(i)] += E0[c][U(i)] - dt * At(ctx.nodeCurrent[c], i) / eps0;
    }
    // A node without an element list keeps its identity row, so its field changes by the current
    // term alone.
    if (o >= mesh.ownedNodeElements.size()) continue;
    const auto& elements = mesh.ownedNodeElements[o];
    for (std::size_t q = 0; q < elements.size(); ++q) {
      const int e = elements[q];
      if (U(e) >= fem.ecsimMassMatrices.size()) continue;
      const auto& entry = mesh.elements[U(e)];
      const std::size_t count = entry.size() - 1;
      const auto& W = fem.ecsimMassMatrices[U(e)];
      if (W.size() < count * count) continue;
      // Position of node i within the element, which selects its row of the row-major matrix W. In
      // a four-node element with i in third place, a = 2 and the weight towards the second node is
      // W[4 * 2 + 1] = W[9].
      const auto a =
          static_cast<std::size_t>(std::find(entry.begin(), entry.end() - 1, i) - entry.begin());
      for (std::size_t l = 0; l < count; ++l) {
        const int j = entry[l];
        const double w = W[count * a + l];
        const int slot = problem.ColumnSlot(i, j);
        if (slot >= 0) row[U(slot)] += half * w;
        for (std::size_t c = 0; c < 3; ++c) r[c][U(i)] -= half * w * E0[c][U(j)];
      }
    }
  }

  // 10. The three components.
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double>& E = fem.eField[c];
    if (!ctx.diagnostic) {
      for (const int d : ctx.dirichletNodes) {
        fem.spaceChargeMatrix.ClearRow(d);
        fem.spaceChargeMatrix.Set(d, d, 1.0);
        // Component c is not solved yet, so E still equals E0 here and the held nodes keep that
        // value.
        r[c][U(d)] = E[U(d)];
      }
    }
    // Without preconditioning the scales stay 1, and SolveScaled works on the plain system.
    std::vector<double> root(n, 1.0), column(n, 1.0), rowScale(n, 1.0);
    if (ctx.precondition) {
      ScaleSymmetricDiagonal(fem.spaceChargeMatrix, problem, me, root, column, rowScale);
      for (const int i : owned) r[c][U(i)] *= column[U(i)];
    }
    ctx.log << '\n' << "Starting E-Fields Solver" << '\n';
    report.fieldSolves[c] =
        SolveScaled(problem, me, fem.spaceChargeMatrix, root, rowScale, E, r[c]);
    if (ctx.precondition) {
      // All three components share this matrix, so its own scale vectors go back to 1 before the
      // next one is set up.
      std::fill(fem.spaceChargeMatrix.rowScale.begin(), fem.spaceChargeMatrix.rowScale.end(), 1.0);
      std::fill(fem.spaceChargeMatrix.columnScale.begin(), fem.spaceChargeMatrix.columnScale.end(),
                1.0);
    }
  }

  // 11. Magnetic field: the curl of the vector potential in full-wave mode, plus the mapped field.
  if (ctx.fullWave || ctx.mappedBField != nullptr) {
    fem.bField.assign(3, std::vector<double>(n, 0.0));
    if (ctx.fullWave) {
      auto& A = fem.vectorPotential;
      A.resize(3, std::vector<double>(n, 0.0));
      for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
          // Only the part of E beyond the potential's field drives A, following dA/dt = -(E + grad
          // phi). The loop can cover all nodes because SolveScaled also updated the entries owned
          // by other processes.
          A[c][i] -= dt * (fem.eField[c][i] - fem.fieldBlock[c][i]);
        }
      }
      auto& B = fem.bField;
      WalkOwnedEntries(mesh, problem, me, [&](int i, int, int j, std::size_t k) {
        const double gx = mesh.coefficients.ShapeGradX(k), gy = mesh.coefficients.ShapeGradY(k),
                     gz = mesh.coefficients.ShapeGradZ(k);
        const double m = fem.nodeMass[U(i)];
        // Curl of A at node i: the gradient integrals summed over its elements, divided by the
        // lumped node mass.
        B[0][U(i)] += (gy * A[2][U(j)] - gz * A[1][U(j)]) / m;
        B[1][U(i)] += (gz * A[0][U(j)] - gx * A[2][U(j)]) / m;
        B[2][U(i)] += (gx * A[1][U(j)] - gy * A[0][U(j)]) / m;
      });
      // The walk fills owned rows only; this brings in the other nodes' values.
      for (auto& v : B) problem.SyncNodeVector(v, 0);
    }
    if (ctx.mappedBField != nullptr) {
      // Every process adds the mapped field at all its nodes itself, so no further sync is needed.
      // Nodes past the end of the table get nothing.
      for (std::size_t i = 0; i < n && i < ctx.mappedBField->size(); ++i) {
        for (std::size_t d = 0; d < 3; ++d) fem.bField[d][i] += (*ctx.mappedBField)[i][d];
      }
    }
  }
  return report;
}
