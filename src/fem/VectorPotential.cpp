/*
 * Advances the three components of the vector potential A by one implicit time step and derives
 * the electric and magnetic fields from the result. The wave equation with conduction is
 * multiplied by dt squared: its unknown part goes into one matrix per component, its history terms
 * into the right-hand sides. Assembly has to come first, because it also yields the scale factors
 * used on the right-hand side and the clamp ratio that later multiplies B. The step reads the two
 * earlier levels of A but does not shift them; the caller has to have done so.
 */
#include "fem/VectorPotential.h"

#include <algorithm>
#include <cstddef>

#include "fem/ConductionStep.h"
#include "fem/OwnedWalk.h"
#include "fem/femCharge.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

// A history vector that may not exist yet reads as zeros.
const std::vector<double>& Component(const std::vector<std::vector<double>>& group, std::size_t c,
                                     const std::vector<double>& zeros) {
  return c < group.size() && group[c].size() == zeros.size() ? group[c] : zeros;
}

void EnsureVectors(std::vector<std::vector<double>>& group, std::size_t count, std::size_t n) {
  if (group.size() < count) group.resize(count);
  for (auto& v : group) {
    // A vector whose length does not match the mesh loses its contents and restarts at zero; one
    // that fits keeps its history.
    if (v.size() != n) v.assign(n, 0.0);
  }
}

}  // namespace

ClampedConductivity ClampConductivity(const PotentialMaterials& materials, int node, int element,
                                      double dt) {
  ClampedConductivity result;
  result.sigma = PairConductivity(materials, node, element);
  const double limit = dt / materials.elementPermittivity[U(element)];
  if (result.sigma > limit) {
    // The ratio has to be taken before sigma is overwritten, since it compares the original value
    // with the limit.
    result.ratio = result.sigma / limit;
    result.sigma = limit;
  }
  return result;
}

// Components count from 1. Both the matrix assembly and the right-hand side take their held nodes
// from here, so an identity row and its boundary value always belong to the same node.
std::vector<int> HeldVectorNodes(const VectorBoundaryAxes& axes, const std::vector<int>& owned,
                                 int component) {
  std::vector<int> held;
  if (component < 1 || component > 3) return held;
  const VectorBoundaryAxis* axis = axes[U(component - 1)];
  if (axis == nullptr) return held;
  for (const int n : owned) {
    if (U(n) >= axis->nodeEntry.size() || axis->nodeEntry[U(n)] < 0) continue;
    if (!IsNullVectorBoundary(axes, n, component)) held.push_back(n);
  }
  return held;
}

// Adds to the matrix values, so the matrices must have been reset beforehand. The returned list
// joins the zero-diagonal results of the three components in order, without marking which
// component an item came from.
std::vector<int> AssembleVectorPotentialMatrices(const MeshArrays& mesh, ParallelProblem& problem,
                                                 int me, const PotentialMaterials& materials,
                                                 const VectorBoundaryAxes& axes, double dt,
                                                 const VectorPotentialSystem& system,
                                                 double& clampRatio) {
  // The material tables are the caller's, but the last two members are fixed at false and 1.0
  // whatever the caller has set.
  const PotentialMaterials unscaled{materials.elementConductivity,
                                    materials.nodeConductivity,
                                    materials.arcNode,
                                    materials.elementPermittivity,
                                    false,
                                    1.0};
  const double stiffnessFactor = dt * dt / vacuumPermeability;
  // The three matrices differ only in their held rows: the first is assembled and its values
  // copied into the others (same layout).
  SparseMatrix& first = system.matrices[0];
  // No node or element is numbered -1, so the first entry always evaluates the clamp.
  int lastNode = -1;
  int lastElement = -1;
  ClampedConductivity clamp;
  WalkOwnedMatrixEntries(mesh, problem, me, first, [&](double& a, int i, int e, std::size_t k) {
    // The clamp is evaluated once per (node, element).
    if (i != lastNode || e != lastElement) {
      clamp = ClampConductivity(unscaled, i, e, dt);
      // The maximum starts from the value passed in, so a call can raise the ratio but not lower
      // it.
      clampRatio = std::max(clampRatio, clamp.ratio);
      lastNode = i;
      lastElement = e;
    }
    const double eps = materials.elementPermittivity[U(e)];
    const double K = mesh.coefficients.Stiffness(k);
    // The terms are the second time difference, the conduction term and the curl term, each
    // multiplied by dt squared. With permittivity 2, sigma 0.5 and dt 0.1 the mass factor is 2.05.
    a += (eps + clamp.sigma * dt) * mesh.coefficients.Mass(k) + K * stiffnessFactor;
  });
  // Every process scales its rows of B by the ratio: all must hold the same, the largest of any.
  problem.ReduceMax(clampRatio);
  // The copy must come before any held rows are set; otherwise the identity rows of the first
  // component would end up in the other two.
  for (std::size_t c = 1; c < 3; ++c) {
    std::copy(first.values.begin(), first.values.end(), system.matrices[c].values.begin());
  }
  std::vector<int> zeroDiagonal;
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  for (std::size_t c = 0; c < 3; ++c) {
    // Held rows are set before scaling, so the scale factors are computed from the rows the solver
    // will see. They can therefore differ between components.
    SetDirichletRows(system.matrices[c], HeldVectorNodes(axes, owned, static_cast<int>(c) + 1));
    const std::vector<int> zero = ScaleSymmetricDiagonal(
        system.matrices[c], problem, me, system.root[c], system.column[c], system.row[c]);
    zeroDiagonal.insert(zeroDiagonal.end(), zero.begin(), zero.end());
  }
  return zeroDiagonal;
}

VectorPotentialReport RunVectorPotentialStep(femCharge& fem, const VectorPotentialContext& ctx,
                                             double dt, bool changed) {
  VectorPotentialReport report;
  const MeshArrays& mesh = ctx.mesh;
  ParallelProblem& problem = ctx.problem;
  const int me = ctx.me;
  const auto n = static_cast<std::size_t>(fem.meshNodeCount);
  const std::vector<double> zeros(n, 0.0);
  EnsureVectors(fem.vectorPotential, 3, n);
  EnsureVectors(fem.vectorPotentialPrevious, 3, n);
  EnsureVectors(fem.vectorPotentialPrevious2, 3, n);

  // 1. Matrices: built with the potential matrix, reassembled whenever it is.
  const PotentialMaterials materials{fem.elementConductivity, fem.nodeConductivity, fem.arcNode,
                                     fem.elementPermittivity};
  const VectorPotentialSystem system{fem.vectorPotentialMatrices, fem.vectorPotentialScaleRoot,
                                     fem.vectorPotentialColumnScale, fem.vectorPotentialRowScale};
  // The scale vectors are cleared to the full node count before each assembly, so no factor from
  // earlier matrices survives.
  auto assemble = [&] {
    for (std::size_t c = 0; c < 3; ++c) {
      fem.vectorPotentialScaleRoot[c].assign(n, 0.0);
      fem.vectorPotentialColumnScale[c].assign(n, 0.0);
      fem.vectorPotentialRowScale[c].assign(n, 0.0);
    }
    report.zeroDiagonal = AssembleVectorPotentialMatrices(mesh, problem, me, materials, ctx.axes,
                                                          dt, system, fem.conductivityClampRatio);
    report.assembled = true;
  };
  // Matrices never built for this mesh are built whatever the flag says.
  const bool built =
      fem.vectorPotentialMatrices[0].size == n && fem.vectorPotentialMatrices[0].distributed;
  // A rebuild starts the matrices afresh through Init, while a mere change of values only resets
  // them. Either way the reset comes before the assembly, which adds to what it finds. With
  // neither condition met, the matrices, scale factors and clamp ratio of an earlier step are used
  // again.
  if (fem.rebuildMatrices || !built) {
    for (SparseMatrix& matrix : fem.vectorPotentialMatrices) {
      matrix.Init(static_cast<unsigned>(n), false);
      matrix.ResetDistributed();
    }
    assemble();
    fem.rebuildMatrices = false;
  } else if (changed) {
    for (SparseMatrix& matrix : fem.vectorPotentialMatrices) matrix.ResetDistributed();
    assemble();
  }

  // 2. Right-hand sides from the histories of A and of the gradient field.
  const auto& A = fem.vectorPotential;
  const auto& A1 = fem.vectorPotentialPrevious;
  const auto& A2 = fem.vectorPotentialPrevious2;
  std::array<std::vector<double>, 3> rhs;
  for (auto& r : rhs) r.assign(n, 0.0);
  // These point to the gradient field in fieldBlock, not to eField, which already contains the
  // vector potential part of an earlier step.
  const std::array<const std::vector<double>*, 3> E{&Component(fem.fieldBlock, 0, zeros),
                                                    &Component(fem.fieldBlock, 1, zeros),
                                                    &Component(fem.fieldBlock, 2, zeros)};
  const std::array<const std::vector<double>*, 3> Eprev{
      &Component(fem.fieldBlockPrevious, 0, zeros), &Component(fem.fieldBlockPrevious, 1, zeros),
      &Component(fem.fieldBlockPrevious, 2, zeros)};
  int lastNode = -1;
  int lastElement = -1;
  double sigma = 0.0;
  WalkOwnedEntries(mesh, problem, me, [&](int i, int e, int j, std::size_t k) {
    if (i != lastNode || e != lastElement) {
      sigma = ClampConductivity(materials, i, e, dt).sigma;
      lastNode = i;
      lastElement = e;
    }
    const double M = mesh.coefficients.Mass(k);
    const double eps = fem.elementPermittivity[U(e)];
    for (std::size_t c = 0; c < 3; ++c) {
      // Each term below carries this factor, taken at row i and per component, so it has to come
      // from the same assembly as the matrix.
      const double s = fem.vectorPotentialColumnScale[c][U(i)];
      const double a1 = A1[c][U(j)];
      double& r = rhs[c][U(i)];
      // The known part of the second time difference A - 2 A1 + A2. With A1 = 3 and A2 = 1 it is
      // 5, the straight-line continuation of the history.
      r += (2.0 * a1 - A2[c][U(j)]) * eps * s * M;
      // The known part of the conduction term sigma (A - A1) / dt, after multiplication by dt
      // squared.
      r += M * s * a1 * sigma * dt;
      // The change of the gradient field over the step, eps (E - Eprev) / dt times dt squared; it
      // vanishes when that field is steady.
      r += eps * s * dt * M * ((*E[c])[U(j)] - (*Eprev[c])[U(j)]);
      // The conduction current driven by the gradient field.
      r += dt * dt * s * M * sigma * (*E[c])[U(j)];
    }
  });

  // 3. Held components take their boundary value (their rows are identity rows).
  const std::vector<int>& owned = OwnedNodesOf(problem, me);
  for (int c = 1; c <= 3; ++c) {
    for (const int node : HeldVectorNodes(ctx.axes, owned, c)) {
      // Assignment, not addition: whatever the walk summed at a held node is discarded, so this
      // has to follow the walk and precede the solves.
      rhs[U(c - 1)][U(node)] = VectorBoundaryValue(ctx.axes, node, c, fem.currentTime);
    }
  }

  // 4. The three solves.
  for (std::size_t c = 0; c < 3; ++c) {
    ctx.log << '\n' << "Starting ASolver: " << c + 1 << '\n';
    report.solves[c] =
        SolveScaled(problem, me, fem.vectorPotentialMatrices[c], fem.vectorPotentialScaleRoot[c],
                    fem.vectorPotentialRowScale[c], fem.vectorPotential[c], rhs[c]);
  }

  // 5. E = E_phi - dA/dt.
  if (fem.eField.size() < 3) fem.eField.resize(3);
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double>& out = fem.eField[c];
    out.assign(n, 0.0);
    // A is a reference to fem.vectorPotential, so it now reads the solved values. With a gradient
    // field of 10, A = 3, A1 = 1 and dt = 0.5 the result is 10 - 4 = 6.
    for (std::size_t i = 0; i < n; ++i) out[i] = (*E[c])[i] - (A[c][i] - A1[c][i]) / dt;
  }

  // 6. B = lumped curl of A, times the clamp ratio.
  fem.bField.assign(3, std::vector<double>(n, 0.0));
  const double R = fem.conductivityClampRatio;
  auto& B = fem.bField;
  WalkOwnedEntries(mesh, problem, me, [&](int i, int, int j, std::size_t k) {
    const double gx = mesh.coefficients.ShapeGradX(k);
    const double gy = mesh.coefficients.ShapeGradY(k);
    const double gz = mesh.coefficients.ShapeGradZ(k);
    const double m = fem.nodeMass[U(i)];
    // Row i collects the shape gradients of its neighbours times their A, and dividing by the
    // lumped node mass turns the integral into a node value. The x component is dAz/dy - dAy/dz,
    // and the others follow by cyclic exchange.
    B[0][U(i)] += (gy * A[2][U(j)] - gz * A[1][U(j)]) * R / m;
    B[1][U(i)] += (gz * A[0][U(j)] - gx * A[2][U(j)]) * R / m;
    B[2][U(i)] += (gx * A[1][U(j)] - gy * A[0][U(j)]) * R / m;
  });
  // The walk fills only owned rows, so the vectors are synchronised before step 7, which adds to
  // nodes on every process regardless of ownership.
  for (auto& component : B) problem.SyncNodeVector(component, 0);

  // 7. The static mapped field and the external source fields.
  if (ctx.mappedBField != nullptr) {
    // The mapped field is added after the curl part was multiplied by the clamp ratio, so it
    // enters unscaled.
    for (std::size_t i = 0; i < n && i < ctx.mappedBField->size(); ++i) {
      for (std::size_t c = 0; c < 3; ++c) B[c][i] += (*ctx.mappedBField)[i][c];
    }
  }
  if (ctx.externalFields) {
    const std::array<const std::vector<double>*, 3> sourceE{&fem.sourceEx, &fem.sourceEy,
                                                            &fem.sourceEz};
    const std::array<const std::vector<double>*, 3> sourceH{&fem.sourceHx, &fem.sourceHy,
                                                            &fem.sourceHz};
    for (std::size_t c = 0; c < 3; ++c) {
      // The loop stops at the shorter of the two source vectors, so a node receives both source
      // fields or neither.
      for (std::size_t i = 0; i < n && i < sourceE[c]->size() && i < sourceH[c]->size(); ++i) {
        // The source is given as H and becomes B through the vacuum permeability; the electric
        // source field is added as it is.
        B[c][i] += vacuumPermeability * (*sourceH[c])[i];
        fem.eField[c][i] += (*sourceE[c])[i];
      }
    }
  }
  return report;
}
