#pragma once
// Dense solves and products through LAPACK and BLAS on one process, and through ScaLAPACK and
// PBLAS with a block-cyclic layout when a communicator of several processes shares the work.
//
// Matrices are column-major and contiguous: entry (i, j) of an m x n matrix sits at i + j m.
// The operands live on one process of the communicator (the data root, its rank `root`) and
// travel in column panels: `fill(first, width, panel)` writes columns first .. first + width - 1
// into panel (rows x width, column-major), `take(first, width, panel)` receives the result's
// columns the same way. So the root never holds more than the caller's own storage and one panel
// beside the spread pieces, and a caller that keeps its matrix by rows (row i of A is column i of
// the column-major A^T) hands it over without a transpose. Only the data root calls fill and take.

#include <mpi.h>

#include <functional>
#include <memory>
#include <vector>

namespace dense {

using Fill = std::function<void(int first, int width, double* panel)>;
using Take = std::function<void(int first, int width, const double* panel)>;

// The block edge of the block-cyclic layout when the caller does not choose one.
inline constexpr int defaultBlock = 64;

// Solves op(A) X = B, op(A) = A (trans 'N') or A^T ('T'), by LU factorisation with partial
// pivoting; A is n x n, B is n x k, X goes to `take`. Collective over comm (MPI_COMM_SELF or a
// one-process communicator: LAPACK on the spot). Returns 0, or the 1-based row of the first zero
// pivot (the factorisation then divides by it, as an unpivoted elimination would).
int Solve(MPI_Comm comm, int root, char trans, int n, int k, const Fill& fillA, const Fill& fillB,
          const Take& take, int block = defaultBlock);

// C = op(A) op(B), op(A) m x kk and op(B) kk x n (op as in Solve); A is given with its own shape
// (m x kk for 'N', kk x m for 'T'), B likewise. Collective over comm.
void Multiply(MPI_Comm comm, int root, char transA, char transB, int m, int n, int kk,
              const Fill& fillA, const Fill& fillB, const Take& take, int block = defaultBlock);

// One block of two n x n matrices laid out alike: entry (firstRow + r, firstColumn + c), r < rows,
// c < columns, goes to a[r + c leading] and b[r + c leading].
using BlockFill = std::function<void(int firstRow, int rows, int firstColumn, int columns,
                                     double* a, double* b, int leading)>;

// op(A) X = B, A and B n x n, where every process of comm computes its own blocks of A and B in
// place instead of the root handing them over: neither matrix is ever whole on one process (on a
// lone process both are, and LAPACK solves). Construct (collective), Fill, then Solve.
class SpreadSolve {
public:
  SpreadSolve(MPI_Comm comm, int root, int n, int block = defaultBlock);
  ~SpreadSolve();
  SpreadSolve(const SpreadSolve&) = delete;
  SpreadSolve& operator=(const SpreadSolve&) = delete;

  // n.
  int Size() const;
  // Calls fill for each block this process holds, block column by block column. Local.
  void Fill(const BlockFill& fill);
  // Solves as Solve does, X to take on the root, and releases A and B. Collective; returns 0 or
  // the 1-based row of the first zero pivot.
  int Solve(char trans, const Take& take);

private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Solves A x = b on this process alone (LAPACK), A n x n column-major; A is overwritten with its
// factors. Returns 0 or the 1-based row of the first zero pivot (x is then not written).
int SolveLocal(int n, std::vector<double>& A, std::vector<double>& b, char trans = 'N');

// Solve and SpreadSolve, with many right-hand sides, hand the factors' panels to every process
// through memory they share when all the processes of the communicator run on one host, and as
// messages otherwise. False makes them send messages on one host too (to test that path). Local:
// set it alike on every process.
void SharePanelsOnOneHost(bool share);

// The BLAS threads of a process whose CPU affinity mask holds `ownCores` cores, when
// `hostProcesses` processes of the job share its host and their masks cover `hostCores` cores
// together: an equal share of those cores, never more than the process's own, at least one. More
// threads than cores would wait on each other (OpenBLAS threads spin while they wait), and those
// of a process waiting in MPI would keep other processes' cores busy.
int BlasThreadsFor(int ownCores, int hostCores, int hostProcesses);

// The threads a routine here runs for a system of `unknowns` unknowns, `share` at most: one per
// 256 unknowns, at least one. Smaller systems lose more to the threads' hand-overs than they gain.
int BlasThreadsForSize(int share, int unknowns);

// Chooses the most OpenBLAS threads this process's routines may run from the CPU affinity masks
// of the processes of comm that run on its host (BlasThreadsFor) and returns it; when
// OPENBLAS_NUM_THREADS is set, OpenBLAS took that count as it started, nothing changes and the
// count in force is returned. Collective over comm; the run calls it once over MPI_COMM_WORLD at
// start-up, and it may be called again when the masks change.
int ChooseBlasThreads(MPI_Comm comm);

// Hands OpenBLAS the thread count for `unknowns` unknowns (BlasThreadsForSize) before a routine
// here runs, unless OPENBLAS_NUM_THREADS decides: the whole system's on a lone process, the side of
// a process's share of the grid otherwise (n / grid columns: the blocks its BLAS calls work on).
// Before ChooseBlasThreads the share is chosen on this process alone, as if every process of
// MPI_COMM_WORLD shared its host and its mask. Local; every routine here calls it.
void UseBlasThreads(int unknowns);

}  // namespace dense
