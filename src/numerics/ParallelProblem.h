#pragma once
// Base of the global ReadNew object and of every surface-charging problem: the linear-solver
// settings, the problem's communicator, the partition of the volume mesh and the distributed
// layout of node vectors. The numerics (solvers, distributed kernels, reductions) are member
// functions and read these members through `this`, so one code serves every problem.
//
// Node- and element-indexed maps are flat vectors indexed by the 0-based mesh index (-1 where a
// node or element has no entry); maps over a few nodes per process stay hash maps.

#include <mpi.h>

#include <unordered_map>
#include <utility>
#include <vector>

class ParallelProblem {
public:
  ParallelProblem() = default;
  ParallelProblem(const ParallelProblem&) = default;
  ParallelProblem& operator=(const ParallelProblem&) = default;
  ParallelProblem(ParallelProblem&&) = default;
  ParallelProblem& operator=(ParallelProblem&&) = default;
  virtual ~ParallelProblem() = default;

  // Solver settings. The charge.call pre-scan gives them their defaults before anything reads
  // them; the values here are those defaults, so a problem that is never pre-scanned is sane.
  bool partitionReady = false;
  bool Precondition = true;
  bool surfaceDiagonalScaling = false;
  double Tolerance = 1e-18;  // converged when Tolerance > |r| / |b|
  int MaxIter = 250;
  int Polynomial = 2;  // l of BiCGstab(l); below 2 selects plain BiCGstab
  int surfacePolynomial = 2;

  // Surface-charging work lists.
  std::vector<int> ownItems;
  std::vector<int> ownFirstItems;
  std::vector<int> ownSecondItems;
  std::vector<std::vector<int>> processFirstItems;
  std::vector<std::vector<int>> processSecondItems;
  std::vector<std::vector<int>> processItems;
  std::vector<int> ownSolveItems;
  std::unordered_map<int, int> solveItemOwner;  // item -> process (item modulo matrix-inversion count)

  // Mesh ownership.
  std::vector<int> nodeOwner;         // node -> owning process
  std::vector<int> meshElementOwner;  // element -> owning process
  std::vector<std::vector<int>> meshProcessElements;  // per process: its elements
  std::vector<int> picElementOwner;   // element -> particle-model process
  std::vector<std::vector<int>> picProcessElements;

  // Distributed layout of node vectors.
  std::vector<int> localNodeIndex;  // node -> local index of an owned node, -1 otherwise
  std::vector<int> localIndexNodes; // local index -> owned node
  std::vector<std::unordered_map<int, int>> ghostSlotMaps;   // per process: node -> ghost slot
  std::vector<std::unordered_map<int, int>> ghostSlotNodes;  // per process: ghost slot -> node
  std::vector<std::unordered_map<int, int>> sendNodeSlots;   // per process: owned node -> send slot
  std::vector<std::unordered_map<int, int>> sendSlotMaps;    // per process: local index -> send slot
  std::vector<std::vector<int>> ownedNodes;                  // per process: owned nodes
  std::vector<std::vector<int>> dirichletNodes;              // per process: owned fixed-potential nodes
  std::vector<int> nodePart;  // node -> part as read from the partitioner
  std::vector<std::vector<std::pair<int, int>>> haloNodes;  // per process: (node, owner), repeats kept
  std::vector<std::unordered_map<int, int>> ownedLocalToGlobal;
  std::vector<std::unordered_map<int, int>> ownedGlobalToLocal;
  std::vector<std::unordered_map<int, int>> haloLocalToGlobal;
  std::vector<std::unordered_map<int, int>> haloGlobalToLocal;
  // Node-node sparsity pattern: per node, neighbour node -> column slot (the node itself included),
  // and back.
  std::vector<std::unordered_map<int, int>> rowColumns;
  std::vector<std::unordered_map<int, int>> rowColumnNodes;
  std::vector<int> rowLength;
  std::vector<std::vector<double>> syncSendBuffers[2];  // per process: send, receive
  std::vector<std::vector<double>> sendBuffers;         // per process: ghost exchange

  // Problem identity and counts.
  MPI_Group problemGroup = MPI_GROUP_NULL;
  MPI_Comm problemComm = MPI_COMM_NULL;
  int partCount = 0;
  int ownershipNodeCount = 0;
  int distributedItemCount = 0;
  int secondItemCount = 0;
  int firstItemCount = 0;
  int nearestNeighborOrder = 1;
  bool femSolverSurface = false;
};
