// LU solves and matrix products of dense matrices: LAPACK and BLAS on a lone process, ScaLAPACK
// and PBLAS over a process grid otherwise. The operands reach the grid from the data root in
// column panels, each process receiving its own blocks of a panel in one message, so no process
// ever holds a whole second copy, and the result comes back to the root the same way.

#include "numerics/DenseLinearAlgebra.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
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

// Zeroed doubles on memory the kernel is asked to back with 2 MB pages: a spread share of a
// 10^4-panel matrix is 25 000 ordinary pages, and on a virtual machine the first touch of each
// (a fault) cost more than the copy that filled it.
class Buffer {
public:
  explicit Buffer(std::size_t count) {
    constexpr std::size_t page = std::size_t{1} << 21;
    const std::size_t bytes =
        (std::max<std::size_t>(count, 1) * sizeof(double) + page - 1) / page * page;
    values_.reset(static_cast<double*>(std::aligned_alloc(page, bytes)));
    if (!values_) throw std::bad_alloc();
    if (bytes >= page) madvise(values_.get(), bytes, MADV_HUGEPAGE);  // a hint: may be refused
    std::fill_n(values_.get(), bytes / sizeof(double), 0.0);
  }
  double* data() { return values_.get(); }
  const double* data() const { return values_.get(); }

private:
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double[], Free> values_;
};

// The process grid over a communicator: as square as the process count allows (rows <= columns),
// ranks row by row, so grid process (0, 0) is rank 0.
class Grid {
public:
  Grid(MPI_Comm comm, int root) : comm_(comm), root_(root) {
    int size = 1;
    MPI_Comm_size(comm, &size);
    MPI_Comm_rank(comm, &rank_);
    isRoot_ = rank_ == root;
    coordinates_.assign(static_cast<std::size_t>(size), {0, 0});
    // A lone process works on its whole matrices through LAPACK: no BLACS grid.
    if (size == 1) return;
    rows_ = static_cast<int>(std::sqrt(static_cast<double>(size)));
    while (size % rows_ != 0) --rows_;
    columns_ = size / rows_;
    handle_ = Csys2blacs_handle(comm);
    context_ = handle_;
    Cblacs_gridinit(&context_, "Row", rows_, columns_);
    Cblacs_gridinfo(context_, &rows_, &columns_, &myRow_, &myColumn_);
    // Where every rank sits in the grid, as BLACS placed it.
    const std::array<int, 2> mine{myRow_, myColumn_};
    MPI_Allgather(mine.data(), 2, MPI_INT, coordinates_.data(), 2, MPI_INT, comm);
  }
  ~Grid() {
    if (Alone()) return;
    Cblacs_gridexit(context_);
    Cfree_blacs_system_handle(handle_);
  }
  bool Alone() const { return coordinates_.size() == 1; }
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  int Context() const { return context_; }
  MPI_Comm Comm() const { return comm_; }
  int RootRank() const { return root_; }
  bool IsRoot() const { return isRoot_; }
  // The grid row and column of a rank of the communicator.
  std::array<int, 2> Coordinates(int rank) const {
    return coordinates_[static_cast<std::size_t>(rank)];
  }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int MyRow() const { return myRow_; }
  int MyColumn() const { return myColumn_; }

private:
  MPI_Comm comm_;
  int root_;
  int rank_ = 0;
  bool isRoot_ = false;
  int handle_ = 0;
  int context_ = -1;
  std::vector<std::array<int, 2>> coordinates_;
  int rows_ = 1, columns_ = 1, myRow_ = 0, myColumn_ = 0;
};

// An m x n matrix spread block-cyclically over the grid: this process's blocks, column-major.
//
// The root's columns travel in panels, packed for each process so that what a process receives
// is a run of whole local columns that lands in place: the columns of one process column are
// consecutive local columns, and the rows of one process row consecutive local rows. One
// scatter (or gather) per panel moves them; the general redistribution (pdgemr2d) moved them
// block by block and took longer than the factorisation.
class Spread {
public:
  Spread(const Grid& grid, int m, int n, int block)
      : grid_(grid),
        m_(m),
        n_(n),
        block_(block),
        processes_(grid.Rows() * grid.Columns()),
        local_(LocalSize(grid, m, n, block)) {
    const int rows = grid.Rows();
    const int myRow = grid.MyRow();
    localRows_ = numroc_(&m, &block, &myRow, &zero, &rows);
    const int leading = std::max(1, localRows_);
    int info = 0;
    const int context = grid.Context();
    if (!grid.Alone()) {
      descinit_(desc_, &m, &n, &block, &block, &zero, &zero, &context, &leading, &info);
    }
  }

  // Calls fill for each of this process's blocks, block column by block column.
  void FillBlocks(Spread& other, const BlockFill& fill) {
    const int rows = grid_.Rows(), columns = grid_.Columns();
    const int leading = std::max(1, localRows_);
    std::size_t column = 0;
    for (int first = grid_.MyColumn() * block_; first < n_; first += block_ * columns) {
      const int width = std::min(block_, n_ - first);
      std::size_t row = 0;
      for (int top = grid_.MyRow() * block_; top < m_; top += block_ * rows) {
        const int height = std::min(block_, m_ - top);
        const std::size_t at = row + column * static_cast<std::size_t>(leading);
        fill(top, height, first, width, local_.data() + at, other.local_.data() + at, leading);
        row += static_cast<std::size_t>(height);
      }
      column += static_cast<std::size_t>(width);
    }
  }

  // The root's columns arrive panel by panel through fill.
  void Scatter(const Fill& fill) {
    RootPanels([&](int first, int width, Buffer& panel, Buffer& packed) {
      if (grid_.IsRoot()) {
        fill(first, width, panel.data());
        Pack(first, width, panel.data(), packed.data());
      }
      MPI_Scatterv(packed.data(), counts_.data(), offsets_.data(), MPI_DOUBLE, LocalAt(first),
                   ReceivedCount(first, width), MPI_DOUBLE, grid_.RootRank(), grid_.Comm());
    });
  }
  // The columns go back to the root panel by panel, to take.
  void Gather(const Take& take) {
    RootPanels([&](int first, int width, Buffer& panel, Buffer& packed) {
      MPI_Gatherv(LocalAt(first), ReceivedCount(first, width), MPI_DOUBLE, packed.data(),
                  counts_.data(), offsets_.data(), MPI_DOUBLE, grid_.RootRank(), grid_.Comm());
      if (grid_.IsRoot()) {
        Unpack(first, width, packed.data(), panel.data());
        take(first, width, panel.data());
      }
    });
  }

  double* Local() { return local_.data(); }
  const int* Desc() const { return desc_; }
  int LocalRows() const { return localRows_; }

private:
  // This process's share (a process without blocks keeps one value, for a valid address).
  static std::size_t LocalSize(const Grid& grid, int m, int n, int block) {
    const int rows = grid.Rows(), columns = grid.Columns();
    const int myRow = grid.MyRow(), myColumn = grid.MyColumn();
    return Size(numroc_(&m, &block, &myRow, &zero, &rows),
                numroc_(&n, &block, &myColumn, &zero, &columns));
  }
  // The columns among first .. first + width - 1 held by process column pc.
  int ColumnsOf(int first, int width, int pc) const {
    const int columns = grid_.Columns();
    const int end = first + width;
    return numroc_(&end, &block_, &pc, &zero, &columns) -
           numroc_(&first, &block_, &pc, &zero, &columns);
  }
  int RowsOf(int pr) const {
    const int rows = grid_.Rows();
    return numroc_(&m_, &block_, &pr, &zero, &rows);
  }
  // This process's first local column at or after global column first.
  double* LocalAt(int first) {
    const int columns = grid_.Columns();
    const int myColumn = grid_.MyColumn();
    const int before = numroc_(&first, &block_, &myColumn, &zero, &columns);
    return local_.data() + Size(localRows_, before);
  }
  int ReceivedCount(int first, int width) const {
    return static_cast<int>(Size(localRows_, ColumnsOf(first, width, grid_.MyColumn())));
  }
  // The counts and offsets of every process's part of the packed panel (by rank).
  void PanelParts(int first, int width) {
    int offset = 0;
    for (int rank = 0; rank < processes_; ++rank) {
      const auto [pr, pc] = grid_.Coordinates(rank);
      counts_[static_cast<std::size_t>(rank)] =
          static_cast<int>(Size(RowsOf(pr), ColumnsOf(first, width, pc)));
      offsets_[static_cast<std::size_t>(rank)] = offset;
      offset += counts_[static_cast<std::size_t>(rank)];
    }
  }
  // Calls copy(global row, packed position, length) for every run of rows of a process row, in
  // the order of its local rows.
  template <typename Copy>
  void RowRuns(int pr, Copy&& copy) const {
    std::size_t at = 0;
    for (int row = pr * block_; row < m_; row += block_ * grid_.Rows()) {
      const int length = std::min(block_, m_ - row);
      copy(static_cast<std::size_t>(row), at, static_cast<std::size_t>(length));
      at += static_cast<std::size_t>(length);
    }
  }
  // Walks the panel's columns process by process (rank order), each process's columns in order.
  template <typename Column>
  void PanelColumns(int first, int width, Column&& column) const {
    for (int rank = 0; rank < processes_; ++rank) {
      const auto [pr, pc] = grid_.Coordinates(rank);
      std::size_t at = static_cast<std::size_t>(offsets_[static_cast<std::size_t>(rank)]);
      const auto height = static_cast<std::size_t>(RowsOf(pr));
      for (int c = first; c < first + width; ++c) {
        if ((c / block_) % grid_.Columns() != pc) continue;
        column(pr, static_cast<std::size_t>(c - first), at);
        at += height;
      }
    }
  }
  void Pack(int first, int width, const double* panel, double* packed) {
    const auto m = static_cast<std::size_t>(m_);
    PanelColumns(first, width, [&](int pr, std::size_t c, std::size_t at) {
      RowRuns(pr, [&](std::size_t row, std::size_t to, std::size_t length) {
        std::copy_n(panel + c * m + row, length, packed + at + to);
      });
    });
  }
  void Unpack(int first, int width, const double* packed, double* panel) {
    const auto m = static_cast<std::size_t>(m_);
    PanelColumns(first, width, [&](int pr, std::size_t c, std::size_t at) {
      RowRuns(pr, [&](std::size_t row, std::size_t from, std::size_t length) {
        std::copy_n(packed + at + from, length, panel + c * m + row);
      });
    });
  }

  template <typename Step>
  void RootPanels(Step&& step) {
    const int width = static_cast<int>(std::clamp<std::size_t>(
        panelValues / static_cast<std::size_t>(std::max(m_, 1)), 1, std::max(n_, 1)));
    const bool root = grid_.IsRoot();
    Buffer panel(root ? Size(m_, width) : 1);
    Buffer packed(root ? Size(m_, width) : 1);
    counts_.assign(static_cast<std::size_t>(processes_), 0);
    offsets_.assign(static_cast<std::size_t>(processes_), 0);
    for (int first = 0; first < n_; first += width) {
      const int w = std::min(width, n_ - first);
      if (root) PanelParts(first, w);
      step(first, w, panel, packed);
    }
  }

  const Grid& grid_;
  int m_, n_, block_, processes_;
  int localRows_ = 0;
  int desc_[9] = {};
  Buffer local_;
  std::vector<int> counts_, offsets_;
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

struct SpreadSolve::Parts {
  Parts(MPI_Comm comm, int root, int size, int edge)
      : grid(comm, root),
        n(size),
        block(edge),
        a(std::in_place, grid, n, n, block),
        b(std::in_place, grid, n, n, block) {}
  Grid grid;
  int n, block;
  std::optional<Spread> a, b;
};

SpreadSolve::SpreadSolve(MPI_Comm comm, int root, int n, int block) {
  KeepOneThreadPerProcess();
  parts_ = std::make_unique<Parts>(comm, root, std::max(n, 0), std::max(block, 1));
}

SpreadSolve::~SpreadSolve() = default;

int SpreadSolve::Size() const { return parts_->n; }

void SpreadSolve::Fill(const BlockFill& fill) {
  if (parts_->a && parts_->b) parts_->a->FillBlocks(*parts_->b, fill);
}

int SpreadSolve::Solve(char trans, const Take& take) {
  Parts& p = *parts_;
  const int n = p.n;
  int pivot = 0;
  if (n > 0 && p.a && p.b) {
    std::vector<int> pivots(static_cast<std::size_t>(p.a->LocalRows() + p.block));
    int info = 0;
    if (p.grid.Alone()) {
      dgetrf_(&n, &n, p.a->Local(), &n, pivots.data(), &info);
      pivot = info > 0 ? info : 0;
      dgetrs_(&trans, &n, &n, p.a->Local(), &n, pivots.data(), p.b->Local(), &n, &info, 1);
    } else {
      pdgetrf_(&n, &n, p.a->Local(), &one, &one, p.a->Desc(), pivots.data(), &info);
      pivot = AgreedPivot(p.grid.Comm(), info);
      pdgetrs_(&trans, &n, &n, p.a->Local(), &one, &one, p.a->Desc(), pivots.data(), p.b->Local(),
               &one, &one, p.b->Desc(), &info, 1);
    }
    p.a.reset();
    p.b->Gather(take);
  }
  p.a.reset();
  p.b.reset();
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
