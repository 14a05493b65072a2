#pragma once
// Helpers of the field-solver tests: the process layout of a test job and a generated box mesh
// with its node topology, a hand-made block partition and the coefficient lists.

#include <mpi.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "core/ProcessLayout.h"
#include "fem/FemAssembly.h"
#include "fem/femCharge.h"
#include "mesh/BoxMeshGenerator.h"
#include "mesh/NodeTopology.h"
#include "numerics/DistributedLayout.h"
#include "numerics/SparseMatrix.h"

// Every process of the job is a compute process, numbered by its world rank.
class ComputeLayoutScope {
public:
  ComputeLayoutScope()
      : savedRank_(worldRank),
        savedSize_(worldSize),
        savedIndex_(computeIndexOfRank),
        savedComm_(computeComm),
        savedCount_(computeCount) {
    MPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
    MPI_Comm_size(MPI_COMM_WORLD, &worldSize);
    computeIndexOfRank.resize(static_cast<std::size_t>(worldSize));
    std::iota(computeIndexOfRank.begin(), computeIndexOfRank.end(), 0);
    computeComm = MPI_COMM_WORLD;
    computeCount = worldSize;
  }
  ~ComputeLayoutScope() {
    worldRank = savedRank_;
    worldSize = savedSize_;
    computeIndexOfRank = savedIndex_;
    computeComm = savedComm_;
    computeCount = savedCount_;
  }
  ComputeLayoutScope(const ComputeLayoutScope&) = delete;
  ComputeLayoutScope& operator=(const ComputeLayoutScope&) = delete;

private:
  int savedRank_, savedSize_;
  std::vector<int> savedIndex_;
  MPI_Comm savedComm_;
  int savedCount_;
};

struct FemTestProblem : ParallelProblem, MeshArrays {};

// A box of `cells` of `kind` over [0, size], topology built, nodes split into contiguous blocks
// among the processes of the job (the problem becomes the sparse layout).
inline void BuildPartitionedBox(FemTestProblem& m, const BoxMeshSpec& spec) {
  const BoxMesh box = GenerateBoxMesh(spec);
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  m.partCount = size;
  m.problemComm = MPI_COMM_WORLD;
  const int nodeCount = static_cast<int>(box.nodes.size());
  std::vector<int> parts(static_cast<std::size_t>(nodeCount));
  for (int i = 0; i < nodeCount; ++i) parts[i] = std::min(size - 1, i * size / nodeCount);
  BuildBoxProblem(m, m, box, parts);
}

inline double SumOverProcesses(double x) {
  MPI_Allreduce(MPI_IN_PLACE, &x, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return x;
}

// A field solver at rest on the mesh, as its set-up leaves it: zero fields, the tiny start
// potential, one permittivity and no conductivity in every element, and the scaled mass matrix
// with its lumped mass.
inline void SetFieldSolverAtRest(femCharge& fem, FemTestProblem& m, int me, double permittivity) {
  const auto n = static_cast<std::size_t>(m.nodeCount);
  fem.meshNodeCount = n;
  const std::vector<double> zeros(n, 0.0);
  fem.eField.assign(4, zeros);
  fem.eFieldPrevious.assign(3, zeros);
  fem.bField.assign(3, zeros);
  fem.fieldBlock.assign(4, zeros);
  fem.fieldBlockPrevious.assign(4, zeros);
  fem.vectorPotential.assign(3, zeros);
  fem.vectorPotentialPrevious.assign(3, zeros);
  fem.vectorPotentialPrevious2.assign(3, zeros);
  fem.potential.assign(n, 1e-100);
  fem.potentialPrevious = fem.potential;
  fem.potentialPrevious2 = fem.potential;
  fem.nodeConductivity = zeros;
  fem.arcNode = zeros;
  fem.elementPermittivity.assign(m.elements.size(), permittivity);
  fem.elementConductivity.assign(m.elements.size(), 0.0);
  fem.massMatrix.Init(static_cast<unsigned>(n), false);
  fem.massMatrix.ResetDistributed();
  AssembleMassRows(m, m, me, fem.massMatrix);
  ScaleSymmetricDiagonal(fem.massMatrix, m, me, fem.massScaleRoot, fem.massColumnScale,
                         fem.massRowScale);
  fem.nodeMass.assign(n, 0.0);
  AccumulateLumpedMass(m, m, me, fem.nodeMass);
  m.SyncNodeVector(fem.nodeMass, 0);
}
