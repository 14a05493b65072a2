// The field solver's matrix assembly on the global object (compute processes only).

#include <mpi.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/FemSettings.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "fem/FemAssembly.h"
#include "fem/femCharge.h"
#include "platform/MpiRuntime.h"

namespace {

// A zero diagonal cannot be scaled: the node takes no part in any element. The run stops on every
// process with the first such node named rather than dividing by zero.
void StopOnZeroDiagonal(const std::vector<int>& zeroDiagonal, const char* matrixName) {
  // A process with no zero diagonal contributes -1 and 0, which lose the maximum against any node
  // number or a flag of 1, so it needs no special case.
  double first = zeroDiagonal.empty() ? -1.0 : static_cast<double>(zeroDiagonal.front());
  double any = zeroDiagonal.empty() ? 0.0 : 1.0;
  // The flag is reduced before the early return, so all processes see the same value and either
  // all leave or all go on to the second reduction. A return on the local list alone would leave
  // the others waiting.
  sim.ReduceMax(any);
  if (any == 0.0) return;
  sim.ReduceMax(first);
  std::ostringstream message;
  message << "Zero diagonal in the " << matrixName << " matrix at node "
          << static_cast<long long>(first);
  WriteFailureBanner({message.str()});
  logStream->flush();
  plexa_platform::AbortJob(1);
}

}  // namespace

void femCharge::AssembleMassMatrix() {
  const auto n = static_cast<unsigned>(meshNodeCount);
  if (sim.picOn) {
    ecsimMassMatrices.assign(sim.elements.size(), {});
    for (std::size_t e = 0; e < sim.elements.size(); ++e) {
      // The last item of an entry is its volume number, not a node, so a five-item entry has 4
      // nodes and gets 4 x 4 = 16 zeros. The empty test keeps the unsigned size() - 1 from
      // wrapping.
      const std::size_t count = sim.elements[e].empty() ? 0 : sim.elements[e].size() - 1;
      ecsimMassMatrices[e].assign(count * count, 0.0);
    }
  }
  for (SparseMatrix* matrix : {&spaceChargeMatrix, &massMatrix}) {
    matrix->Init(n, false);
    matrix->ResetDistributed();
  }
  FillMassSystem();
}

void femCharge::FillMassSystem() {
  const int me = static_cast<int>(ComputeIndex());
  const auto n = static_cast<std::size_t>(meshNodeCount);
  nodeMass.assign(n, 0.0);
  massScaleRoot.assign(n, 0.0);
  massColumnScale.assign(n, 0.0);
  massRowScale.assign(n, 0.0);
  AssembleMassRows(sim, sim, me, massMatrix);
  fieldRecovery.Reset();
  StopOnZeroDiagonal(
      ScaleSymmetricDiagonal(massMatrix, sim, me, massScaleRoot, massColumnScale, massRowScale),
      "mass");
  AccumulateLumpedMass(sim, sim, me, nodeMass);
  sim.SyncNodeVector(nodeMass, 0);
}

void femCharge::AssemblePotentialMatrix(double dt) {
  const int me = static_cast<int>(ComputeIndex());
  const PotentialMaterials materials{elementConductivity,
                                     nodeConductivity,
                                     arcNode,
                                     elementPermittivity,
                                     sim.femSettings.conductiveScaling,
                                     conductionScale};
  AssemblePotentialRows(sim, sim, me, materials, dt, potentialMatrix);
  static const std::vector<int> none;
  const auto p = static_cast<std::size_t>(me);
  // The fixed rows go in before the scaling, so that the scale factors are taken from the final
  // diagonals. A process without a node list of its own passes the empty one.
  SetDirichletRows(potentialMatrix, p < sim.dirichletNodes.size() ? sim.dirichletNodes[p] : none);
  StopOnZeroDiagonal(ScaleSymmetricDiagonal(potentialMatrix, sim, me, potentialScaleRoot,
                                            potentialColumnScale, potentialRowScale),
                     "potential");
  // The matrix depends on dt, so the step it was built for is kept beside it.
  assembledTimeStep = dt;
}
