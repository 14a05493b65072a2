// LU solves and matrix products of dense matrices: LAPACK and BLAS on a lone process, ScaLAPACK
// and PBLAS over a process grid otherwise. The operands reach the grid from the data root in
// column panels (pdgemr2d from a one-process grid holding the panel), so no process ever holds a
// whole second copy, and the result comes back to the root the same way.

#include "numerics/DenseLinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

// Fortran LAPACK and BLAS, and ScaLAPACK with its BLACS grid calls (LP64 integers). The trailing
// lengths are the hidden lengths of the character arguments of the Fortran routines.
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLength);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t aLength,
            std::size_t bLength);
void openblas_set_num_threads(int threads);

int Csys2blacs_handle(MPI_Comm comm);
void Cfree_blacs_system_handle(int handle);
void Cblacs_gridinit(int* context, const char* order, int rows, int columns);
void Cblacs_gridmap(int* context, int* map, int leadingDimension, int rows, int columns);
void Cblacs_gridinfo(int context, int* rows, int* columns, int* row, int* column);
void Cblacs_gridexit(int context);
int numroc_(const int* n, const int* block, const int* process, const int* sourceProcess,
            const int* processes);
void descinit_(int* desc, const int* m, const int* n, const int* mb, const int* nb,
               const int* sourceRow, const int* sourceColumn, const int* context,
               const int* leadingDimension, int* info);
void pdgetrf_(const int* m, const int* n, double* a, const int* ia, const int* ja, const int* desca,
              int* ipiv, int* info);
void pdgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* ia,
              const int* ja, const int* desca, const int* ipiv, double* b, const int* ib,
              const int* jb, const int* descb, int* info, std::size_t transLength);
void pdgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
             const double* alpha, const double* a, const int* ia, const int* ja, const int* desca,
             const double* b, const int* ib, const int* jb, const int* descb, const double* beta,
             double* c, const int* ic, const int* jc, const int* descc);
void pdgemr2d_(const int* m, const int* n, const double* a, const int* ia, const int* ja,
               const int* desca, double* b, const int* ib, const int* jb, const int* descb,
               const int* context);
}

namespace dense {
namespace {

constexpr int one = 1;
constexpr int zero = 0;
// Root panels of about 8 M values (64 MB) at most, whatever the row count.
constexpr std::size_t panelValues = std::size_t{1} << 23;

std::size_t Size(int m, int n) {
  return static_cast<std::size_t>(std::max(m, 0)) * static_cast<std::size_t>(std::max(n, 0));
}

// The process grid over a communicator: as square as the process count allows (rows <= columns),
// ranks row by row, so grid process (0, 0) is rank 0. A second grid of the data root alone holds
// the panels on their way in and out.
class Grid {
public:
  Grid(MPI_Comm comm, int root) {
    int size = 1;
    MPI_Comm_size(comm, &size);
    MPI_Comm_rank(comm, &rank_);
    isRoot_ = rank_ == root;
    rows_ = static_cast<int>(std::sqrt(static_cast<double>(size)));
    while (size % rows_ != 0) --rows_;
    columns_ = size / rows_;
    handle_ = Csys2blacs_handle(comm);
    context_ = handle_;
    Cblacs_gridinit(&context_, "Row", rows_, columns_);
    Cblacs_gridinfo(context_, &rows_, &columns_, &myRow_, &myColumn_);
    rootContext_ = handle_;
    int map = root;
    Cblacs_gridmap(&rootContext_, &map, 1, 1, 1);
  }
  ~Grid() {
    if (isRoot_) Cblacs_gridexit(rootContext_);
    Cblacs_gridexit(context_);
    Cfree_blacs_system_handle(handle_);
  }
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  int Context() const { return context_; }
  int RootContext() const { return isRoot_ ? rootContext_ : -1; }
  bool IsRoot() const { return isRoot_; }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int MyRow() const { return myRow_; }
  int MyColumn() const { return myColumn_; }

private:
  int rank_ = 0;
  bool isRoot_ = false;
  int handle_ = 0;
  int context_ = -1;
  int rootContext_ = -1;
  int rows_ = 1, columns_ = 1, myRow_ = 0, myColumn_ = 0;
};

// An m x n matrix spread block-cyclically over the grid: this process's blocks, column-major.
class Spread {
public:
  Spread(const Grid& grid, int m, int n, int block) : grid_(grid), m_(m), n_(n) {
    const int rows = grid.Rows(), columns = grid.Columns();
    const int myRow = grid.MyRow(), myColumn = grid.MyColumn();
    localRows_ = numroc_(&m, &block, &myRow, &zero, &rows);
    const int localColumns = numroc_(&n, &block, &myColumn, &zero, &columns);
    const int leading = std::max(1, localRows_);
    int info = 0;
    const int context = grid.Context();
    descinit_(desc_, &m, &n, &block, &block, &zero, &zero, &context, &leading, &info);
    local_.assign(Size(localRows_, localColumns), 0.0);
    if (local_.empty()) local_.resize(1);  // a valid address for a process without blocks
  }

  // The root's columns arrive panel by panel through fill.
  void Scatter(const Fill& fill) {
    RootPanels([&](int first, int width, std::vector<double>& panel, const int* desc) {
      if (grid_.IsRoot()) fill(first, width, panel.data());
      const int column = first + 1;
      const int context = grid_.Context();
      pdgemr2d_(&m_, &width, panel.data(), &one, &one, desc, local_.data(), &one, &column, desc_,
                &context);
    });
  }
  // The columns go back to the root panel by panel, to take.
  void Gather(const Take& take) {
    RootPanels([&](int first, int width, std::vector<double>& panel, const int* desc) {
      const int column = first + 1;
      const int context = grid_.Context();
      pdgemr2d_(&m_, &width, local_.data(), &one, &column, desc_, panel.data(), &one, &one, desc,
                &context);
      if (grid_.IsRoot()) take(first, width, panel.data());
    });
  }

  double* Local() { return local_.data(); }
  const int* Desc() const { return desc_; }
  int LocalRows() const { return localRows_; }

private:
  template <typename Step>
  void RootPanels(Step&& step) {
    const int width = static_cast<int>(std::clamp<std::size_t>(
        panelValues / static_cast<std::size_t>(std::max(m_, 1)), 1, std::max(n_, 1)));
    std::vector<double> panel(grid_.IsRoot() ? Size(m_, width) : 1, 0.0);
    for (int first = 0; first < n_; first += width) {
      const int w = std::min(width, n_ - first);
      int desc[9] = {};
      if (grid_.IsRoot()) {
        int info = 0;
        const int context = grid_.RootContext();
        const int leading = std::max(1, m_);
        descinit_(desc, &m_, &w, &m_, &w, &zero, &zero, &context, &leading, &info);
      } else {
        desc[0] = 1;
        desc[1] = -1;  // not in the root's grid
        desc[2] = m_;
        desc[3] = w;
      }
      step(first, w, panel, desc);
    }
  }

  const Grid& grid_;
  int m_, n_;
  int localRows_ = 0;
  int desc_[9] = {};
  std::vector<double> local_;
};

int CommSize(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size;
}

// A whole m x n matrix on this process, from fill.
std::vector<double> Whole(int m, int n, const Fill& fill) {
  std::vector<double> values(std::max<std::size_t>(Size(m, n), 1), 0.0);
  if (n > 0) fill(0, n, values.data());
  return values;
}

// The same zero-pivot row on every process of comm: the smallest any process saw (0 for none).
int AgreedPivot(MPI_Comm comm, int info) {
  int row = info > 0 ? info : 0x7fffffff;
  MPI_Allreduce(MPI_IN_PLACE, &row, 1, MPI_INT, MPI_MIN, comm);
  return row == 0x7fffffff ? 0 : row;
}

}  // namespace

void KeepOneThreadPerProcess() {
  int initialised = 0;
  MPI_Initialized(&initialised);
  int processes = 1;
  if (initialised != 0) MPI_Comm_size(MPI_COMM_WORLD, &processes);
  if (processes > 1 && std::getenv("OPENBLAS_NUM_THREADS") == nullptr) openblas_set_num_threads(1);
}

int SolveLocal(int n, std::vector<double>& A, std::vector<double>& b, char trans) {
  if (n <= 0) return 0;
  KeepOneThreadPerProcess();
  std::vector<int> pivots(static_cast<std::size_t>(n));
  int info = 0;
  dgetrf_(&n, &n, A.data(), &n, pivots.data(), &info);
  if (info > 0) return info;
  dgetrs_(&trans, &n, &one, A.data(), &n, pivots.data(), b.data(), &n, &info, 1);
  return 0;
}

int Solve(MPI_Comm comm, int root, char trans, int n, int k, const Fill& fillA, const Fill& fillB,
          const Take& take, int block) {
  if (n <= 0) return 0;
  KeepOneThreadPerProcess();
  const int processes = CommSize(comm);
  if (processes == 1) {
    std::vector<double> A = Whole(n, n, fillA);
    std::vector<int> pivots(static_cast<std::size_t>(std::max(n, 1)));
    int info = 0;
    const int leading = std::max(n, 1);
    dgetrf_(&n, &n, A.data(), &leading, pivots.data(), &info);
    const int pivot = info > 0 ? info : 0;
    std::vector<double> B = Whole(n, k, fillB);
    if (n > 0 && k > 0) {
      dgetrs_(&trans, &n, &k, A.data(), &leading, pivots.data(), B.data(), &leading, &info, 1);
    }
    std::vector<double>().swap(A);
    if (k > 0) take(0, k, B.data());
    return pivot;
  }
  const Grid grid(comm, root);
  int pivot = 0;
  {
    Spread B(grid, n, k, block);
    {
      Spread A(grid, n, n, block);
      A.Scatter(fillA);
      std::vector<int> pivots(static_cast<std::size_t>(A.LocalRows() + block));
      int info = 0;
      if (n > 0) pdgetrf_(&n, &n, A.Local(), &one, &one, A.Desc(), pivots.data(), &info);
      pivot = AgreedPivot(comm, info);
      B.Scatter(fillB);
      if (n > 0 && k > 0) {
        pdgetrs_(&trans, &n, &k, A.Local(), &one, &one, A.Desc(), pivots.data(), B.Local(), &one,
                 &one, B.Desc(), &info, 1);
      }
    }
    B.Gather(take);
  }
  return pivot;
}

void Multiply(MPI_Comm comm, int root, char transA, char transB, int m, int n, int kk,
              const Fill& fillA, const Fill& fillB, const Take& take, int block) {
  const bool aT = transA == 'T' || transA == 't';
  const bool bT = transB == 'T' || transB == 't';
  const int aRows = aT ? kk : m, aColumns = aT ? m : kk;
  const int bRows = bT ? n : kk, bColumns = bT ? kk : n;
  const double alpha = 1.0, beta = 0.0;
  KeepOneThreadPerProcess();
  const int processes = CommSize(comm);
  if (processes == 1) {
    const std::vector<double> A = Whole(aRows, aColumns, fillA);
    const std::vector<double> B = Whole(bRows, bColumns, fillB);
    std::vector<double> C(std::max<std::size_t>(Size(m, n), 1), 0.0);
    const int lda = std::max(aRows, 1), ldb = std::max(bRows, 1), ldc = std::max(m, 1);
    if (m > 0 && n > 0 && kk > 0) {
      dgemm_(&transA, &transB, &m, &n, &kk, &alpha, A.data(), &lda, B.data(), &ldb, &beta, C.data(),
             &ldc, 1, 1);
    }
    if (n > 0) take(0, n, C.data());
    return;
  }
  const Grid grid(comm, root);
  Spread C(grid, m, n, block);
  {
    Spread A(grid, aRows, aColumns, block);
    Spread B(grid, bRows, bColumns, block);
    A.Scatter(fillA);
    B.Scatter(fillB);
    if (m > 0 && n > 0 && kk > 0) {
      pdgemm_(&transA, &transB, &m, &n, &kk, &alpha, A.Local(), &one, &one, A.Desc(), B.Local(),
              &one, &one, B.Desc(), &beta, C.Local(), &one, &one, C.Desc());
    }
  }
  C.Gather(take);
}

}  // namespace dense
