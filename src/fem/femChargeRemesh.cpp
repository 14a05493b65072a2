// The field solver brought to the mesh grown by adaptive meshing.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/FemSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"

namespace {

// Old entries keep their values; new entries take the fill.
void Keep(std::vector<double>& v, std::size_t n, double fill) { v.resize(n, fill); }

void KeepAll(std::vector<std::vector<double>>& vectors, std::size_t count, std::size_t n,
             double fill) {
  vectors.resize(count);
  for (auto& v : vectors) Keep(v, n, fill);
}

}  // namespace

void femCharge::RebuildAfterRemesh() {
  const auto me = static_cast<std::size_t>(ComputeIndex());
  meshNodeCount = static_cast<std::uint64_t>(sim.nodeCount);
  ownedNodeCount = me < sim.ownedNodes.size() ? sim.ownedNodes[me].size() : 0;
  ownedDirichletCount = me < sim.dirichletNodes.size() ? sim.dirichletNodes[me].size() : 0;
  meshElementCount = sim.elements.size();
  const auto n = static_cast<std::size_t>(meshNodeCount);

  KeepAll(eField, 4, n, 0.0);
  KeepAll(eFieldPrevious, 3, n, 0.0);
  if (sim.femSettings.fullWave) {
    KeepAll(vectorPotential, 3, n, 0.0);
    KeepAll(vectorPotentialPrevious, 3, n, 0.0);
    KeepAll(vectorPotentialPrevious2, 3, n, 0.0);
  }
  KeepAll(bField, 3, n, 0.0);
  // The mapped field table covers the nodes of the mesh as read; nodes grown since have no
  // entry and keep a zero field rather than reading past the table.
  if (sim.femSettings.mappedBField && n > 0) {
    const std::size_t mapped = std::min(n, sim.femSettings.mappedBFieldValues.size());
    for (std::size_t i = 0; i < mapped; ++i) {
      for (std::size_t c = 0; c < 3; ++c) bField[c][i] = sim.femSettings.mappedBFieldValues[i][c];
    }
  }

  const std::vector<double> zeros(n, 0.0);
  fieldBlock.assign(4, zeros);
  fieldBlockPrevious.assign(4, zeros);

  // A new node starts from the tiny non-zero potential of a fresh run.
  Keep(potential, n, 1e-100);
  Keep(potentialPrevious, n, 1e-100);
  Keep(potentialPrevious2, n, 1e-100);

  nodeConductivity = zeros;
  nodePermittivity = zeros;
  arcNode = zeros;
  elementConductivity.assign(meshElementCount, 0.0);
  elementPermittivity.assign(meshElementCount, 0.0);
  UpdateConductivity();
  UpdatePermittivity();

  // The rows of the new layout, as zeros; the potential matrix is built anew by the next step
  // from the new material values, for the new node count and with the held nodes of the new
  // layout (a step before the remesh has built it for the old mesh).
  for (SparseMatrix* matrix : {&spaceChargeMatrix, &massMatrix}) {
    matrix->ResetDistributed();
    matrix->Resize(static_cast<int>(meshNodeCount));
  }
  rebuildMatrices = true;
  FillMassSystem();
}
