#pragma once
// Base of the global ReadNew object and of every surface-charging problem: the linear-solver
// settings, the problem's communicator, the partition of the volume mesh and the distributed
// layout of node vectors. The numerics (solvers, distributed kernels, reductions) are member
// functions and read these members through `this`, so one code serves every problem.
//
// Node- and element-indexed maps are flat vectors indexed by the 0-based mesh index (-1 where a
// node or element has no entry); maps over a few nodes per process stay hash maps. Per-process
// tables are indexed by the process's part number, ComputeIndex(), which is also its rank in
// problemComm.

#include <mpi.h>

#include <cstddef>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/SolveResult.h"

class SparseMatrix;
class DistributedVector;
class RowStructures;

// A dense matrix: a list of rows, treated as square with n = the number of rows.
using DenseMatrix = std::vector<std::vector<double>>;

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
  std::unordered_map<int, int>
      solveItemOwner;  // item -> process (item modulo matrix-inversion count)

  // Mesh ownership.
  std::vector<int> nodeOwner;         // node -> owning process; -1 or past the end: process 0
  std::vector<int> meshElementOwner;  // element -> owning process
  std::vector<std::vector<int>> meshProcessElements;  // per process: its elements
  std::vector<int> picElementOwner;                   // element -> particle-model process
  std::vector<std::vector<int>> picProcessElements;

  // Distributed layout of node vectors.
  std::vector<int> localNodeIndex;   // node -> local index of an owned node, -1 otherwise
  std::vector<int> localIndexNodes;  // local index -> owned node (inverse of localNodeIndex)
  std::vector<std::unordered_map<int, int>> ghostSlotMaps;   // per process: node -> ghost slot
  std::vector<std::unordered_map<int, int>> ghostSlotNodes;  // per process: ghost slot -> node
  std::vector<std::unordered_map<int, int>> sendNodeSlots;   // per process: owned node -> send slot
  // Per process q: (local index of an owned node that q needs, its send slot), in slot order.
  // ExchangeGhosts fills send buffer q by copying owned[local index] to the slot; a list of
  // pairs instead of a hash map so the copy is a flat loop.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> sendSlotMaps;
  // Per process: owned nodes in ascending order. ownedLocalToGlobal[p][k] == ownedNodes[p][k]
  // and ownedGlobalToLocal[p][ownedNodes[p][k]] == k: distributed matrix rows follow this order.
  std::vector<std::vector<int>> ownedNodes;
  std::vector<std::vector<int>> dirichletNodes;  // per process: owned fixed-potential nodes
  std::vector<int> nodePart;                     // node -> part as read from the partitioner
  std::vector<std::vector<std::pair<int, int>>>
      haloNodes;  // per process: (node, owner), repeats kept
  std::vector<std::unordered_map<int, int>> ownedLocalToGlobal;
  std::vector<std::unordered_map<int, int>> ownedGlobalToLocal;
  std::vector<std::unordered_map<int, int>> haloLocalToGlobal;
  std::vector<std::unordered_map<int, int>> haloGlobalToLocal;

  // Node-node sparsity pattern in compressed rows. The row of node i has rowLength[i] column
  // slots; slot s holds the column node rowColumnNodes[rowStart[i] + s] (the node itself is one
  // of its own columns, and a column appears once per row). rowStart has node count + 1 entries,
  // rowStart[i + 1] - rowStart[i] == rowLength[i]. The node -> slot direction is ColumnSlot.
  // Fill it with SetRowPattern.
  std::vector<std::size_t> rowStart;
  std::vector<int> rowColumnNodes;
  std::vector<int> rowLength;

  // Per process: whole-vector send and receive buffers, sized by the partition. SyncNodeVector
  // gathers only the owned values and does not need them.
  std::vector<std::vector<double>> syncSendBuffers[2];
  std::vector<std::vector<double>> sendBuffers;  // per process q: one value per send slot to q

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

  // Row pattern -------------------------------------------------------------------------------

  // Replaces the row pattern: rows[i] lists the column nodes of node i in slot order.
  void SetRowPattern(const std::vector<std::vector<int>>& rows);
  // The same from compressed rows: row i is columns[start[i]] ... columns[start[i + 1] - 1].
  void SetRowPattern(std::span<const int> start, std::span<const int> columns);
  // The column nodes of node i's row, in slot order.
  std::span<const int> RowColumns(int node) const;
  // The slot of column node `column` in node i's row, or -1 when the pair is not in the pattern.
  int ColumnSlot(int node, int column) const;
  // The part that owns node i: nodeOwner[i], or 0 for a node without an entry.
  int OwnerOf(int node) const;

  // Distributed kernels (collective over problemComm unless said otherwise) -----------------

  // The owned rows of a distributed matrix split into local and remote entries, in increasing
  // node order; a snapshot of the values and of the layout, to be stored in A.distributedRows.
  // Local.
  RowStructures BuildRowStructure(const SparseMatrix& A) const;
  // Refreshes every ghost list of x from the owners' values.
  void ExchangeGhosts(DistributedVector& x);
  // r[k] = b[k] - (A x)[k] for every owned row k with a row structure; other entries keep theirs.
  void DistributedResidual(const SparseMatrix& A, std::vector<double>& r, DistributedVector& x,
                           const std::vector<double>& b);
  // The dot product of the owned parts summed over every process.
  double DistributedDot(const std::vector<double>& x, const std::vector<double>& y) const;
  // out[i] = alpha x[i] + y[i] for every i of out. Local.
  static void DistributedAxpy(std::vector<double>& out, const std::vector<double>& x,
                              const std::vector<double>& y, double alpha);

  // Communication operations (collective over problemComm) -------------------------------------

  void ReduceSum(double& x) const;
  void ReduceMax(double& x) const;
  void ReduceMin(double& x) const;
  // Broadcasts v's values from rank root; every process sizes v beforehand.
  void BroadcastVector(std::vector<double>& v, int root) const;
  void BroadcastDoubleOrBarrier(double& x) const;
  void BroadcastIntOrBarrier(int& n) const;
  // mode 1: this process's halo entries take their owners' values; any other mode: every entry
  // does. Nothing happens in a world of one process.
  void SyncNodeVector(std::vector<double>& v, int mode);
  // Every entry of v takes the value its owner holds.
  void SpreadFromOwners(std::vector<double>& v);
  // The root receives into target the entries of source that the other processes own in the item
  // list chosen by kind (0 processItems, 1 processSecondItems, 3 processSecondItems offset by
  // firstItemCount, other processFirstItems); the root's own entries of target are kept.
  void GatherToRoot(const std::vector<double>& source, std::vector<double>& target, int kind);
  // Deals the surface items to processes (local).
  void AssignElementOwners(int mode);
  // Deals the items of the matrix-inversion spread over the matrix-inversion processes (local).
  void AssignSolveOwners();

  // Matrix algebra ------------------------------------------------------------------------------

  static DenseMatrix DenseAdd(const DenseMatrix& A, const DenseMatrix& B);
  static DenseMatrix DenseScale(const DenseMatrix& A, double x);
  static std::vector<double> DenseTimesVector(const DenseMatrix& A, const std::vector<double>& v);
  static std::vector<double> VecMultiply(const std::vector<double>& a,
                                         const std::vector<double>& b);
  static SparseMatrix SparseAdd(const SparseMatrix& A, const SparseMatrix& B);
  static SparseMatrix SparseScale(const SparseMatrix& A, double x);
  static SparseMatrix SparseMultiply(const SparseMatrix& A, const SparseMatrix& B);
  // y = A v. A distributed matrix (with partitionReady set) fills only this process's rows.
  std::vector<double> SparseTimesVector(const SparseMatrix& A, const std::vector<double>& v) const;
  // A += x B. Collective over problemComm (a barrier before and after).
  void SparseAddScaled(SparseMatrix& A, const SparseMatrix& B, double x) const;

  // Linear solvers ------------------------------------------------------------------------------
  // BiCGstab and BiCGstab(l) (Sleijpen and Fokkema) to the relative error Tolerance in at most
  // MaxIter iterations. x0 is the initial guess and is overwritten with the iterate. The
  // distributed members are collective over problemComm and take node vectors (every process
  // passes the whole b and x0; the result holds this process's owned entries, the others keep
  // x0's values); the serial members make no MPI call. b = 0 gives x = 0.
  SolveResult BiCGstabDistributed(const SparseMatrix& A, std::vector<double>& x0,
                                  const std::vector<double>& b);
  SolveResult BiCGstabLDistributed(const SparseMatrix& A, std::vector<double>& x0,
                                   const std::vector<double>& b, int l);
  SolveResult BiCGstabSparse(const SparseMatrix& A, std::vector<double>& x0,
                             const std::vector<double>& b);
  SolveResult BiCGstabLSparse(const SparseMatrix& A, std::vector<double>& x0,
                              const std::vector<double>& b, int l);
  SolveResult BiCGstabLDense(const DenseMatrix& A, std::vector<double>& x0,
                             const std::vector<double>& b, int l);
  // Solves (Q A P) y = b (row i of A times Q[i], column j times P[j]); x0 and the result are y.
  SolveResult BiCGstabLDenseScaled(const DenseMatrix& A, std::vector<double>& x0,
                                   const std::vector<double>& b, const std::vector<double>& P,
                                   const std::vector<double>& Q, int l);

  // Direct solvers (local): the rows are ordered once by the size of their column entry, then
  // eliminated without further pivoting. A zero pivot is reported, never divided by.
  static GaussResult DenseGaussEliminate(DenseMatrix A, std::vector<double> b);
  static GaussResult SparseGaussEliminate(SparseMatrix A, const std::vector<double>& b);
  // The same system by LU factorisation with partial pivoting (LAPACK, blocked): the solve for
  // large dense systems. A zero pivot is reported the same way.
  static GaussResult DenseLuSolve(const DenseMatrix& A, const std::vector<double>& b);

  // Approximate inverses and the spread dense product, collective over matrixInversionComm
  // (processes outside it return at once). The dense inverse returns, on the root, row c = column
  // c of the inverse; DenseMultiply returns A times the transpose of B on the root, so
  // DenseMultiply(A, DenseInvertApproximate(M)) is A M^-1. The items must be dealt first
  // (distributedItemCount = n, AssignSolveOwners). The dense work is LU factorisation with
  // partial pivoting and BLAS products (LAPACK on one process, ScaLAPACK over several, in blocks
  // of denseBlock); a zero pivot is logged and leaves non-finite entries, as dividing by it would.
  DenseMatrix DenseInvertApproximate(DenseMatrix M);
  DenseMatrix DenseMultiply(DenseMatrix& A, DenseMatrix& B);
  // A M^-1 on the root, from the root's A and M (both n x n), without forming the inverse: one
  // factorisation of M and n solves. A and M are emptied on every process (the root frees each
  // row once it is handed over, which keeps the set-up's peak memory down).
  DenseMatrix DenseTimesInverse(DenseMatrix& A, DenseMatrix& M);
  // Edge of the square blocks of the block-cyclic layout of the spread dense work.
  int denseBlock = 64;
  // The inverse of the incomplete factorisation of the root's M that keeps M's sparsity (no
  // fill-in), on every process of matrixInversionComm (each solves the columns dealt to it, as
  // the dense inverse does); a copy of M elsewhere.
  SparseMatrix SparseInvertApproximate(SparseMatrix M);

  // This process's part number.
  static int Me();

  // Mesh partition (defined with the mesh code, which knows the mesh arrays) ------------------

  // Splits the volume mesh of this object among the compute processes and rebuilds every
  // ownership, halo, row-pattern and exchange member, then makes this object the process-wide
  // sparse layout. The object must also hold the mesh arrays, as the global object does. With
  // partCount below 1 the number of compute processes is taken. Collective over computeComm.
  // False on every compute process, after a message naming the cause, when the partitioner could
  // not be run or its results are missing or malformed; the members are then left as they were.
  bool PartitionMesh();
  // Partitions again only the elements outside `excludedElements` and writes picElementOwner and
  // picProcessElements; the excluded elements go to process 0 (or keep an owner they had), and
  // with one part every element does. Collective over computeComm; false on every compute
  // process on a partitioner failure.
  bool PartitionPicRegion(const std::unordered_set<int>& excludedElements);
};
