#pragma once
// The step report of the field solver: minimum, maximum and mean of a node quantity over the
// processes, and the charge balance of charge_tracking.dat (the charge put in by the sources,
// Gauss's law over the boundary faces and Poisson's equation in each volume).

#include <cstdint>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"

struct NodeStatistics {
  double minimum = 0.0;
  double maximum = 0.0;
  double average = 0.0;  // the mean over all mesh nodes once summed over the processes
};

// The owned nodes' share: minimum and maximum start from +inf and -inf, so a process without owned
// nodes leaves them to the others; every owned node adds value / meshNodeCount to the average.
NodeStatistics OwnedNodeStatistics(const std::vector<int>& ownedNodes,
                                   const std::vector<double>& values, std::uint64_t meshNodeCount);

// Minimum, maximum and average over the processes (three reductions, collective).
NodeStatistics ReduceStatistics(const ParallelProblem& problem, NodeStatistics local);

// Surface integral of E . n over every boundary face (all faces, on every process): each face adds
// its area times the mean of E . n over its three nodes, with the face's stored normal (which
// points into the mesh, so -eps0 times the flux is the enclosed charge). A face without a stored
// area uses its triangle's area; one without a normal adds nothing.
double BoundaryFlux(const MeshArrays& mesh, const std::vector<std::vector<double>>& fieldBlock);

// This process's share of the mass-weighted integral of the lumped Laplacian L over the interior
// (pairs with a boundary node left out): entry 0 the total, entry l + 1 volume l, for l = 0 ...
// maxVolumeId.
std::vector<double> VolumeLaplacianIntegrals(const MeshArrays& mesh, const ParallelProblem& problem,
                                             int me, const std::vector<double>& laplacian);
