// LU solves and matrix products of dense matrices: LAPACK and BLAS on a lone process, ScaLAPACK
// and PBLAS over a process grid otherwise. The operands reach the grid from the data root in
// column panels, each process receiving its own blocks of a panel in one message, so no process
// ever holds a whole second copy, and the result comes back to the root the same way.

#include "numerics/DenseLinearAlgebra.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
int openblas_get_num_threads();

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
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t sideLength, std::size_t uploLength, std::size_t transLength,
            std::size_t diagLength);
void dlaswp_(const int* n, double* a, const int* lda, const int* k1, const int* k2, const int* ipiv,
             const int* incx);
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

int CommSize(MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  return size;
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

// The columns of the process grid of `size` processes: as square as the count allows, rows <=
// columns.
int GridColumns(int size) {
  int rows = std::max(static_cast<int>(std::sqrt(static_cast<double>(size))), 1);
  while (size % rows != 0) --rows;
  return size / rows;
}

// The unknowns a side of the blocks each process of comm works on, at most, in a system of n.
int UnknownsPerProcess(MPI_Comm comm, int n) { return n / GridColumns(CommSize(comm)); }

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
    columns_ = GridColumns(size);
    rows_ = size / columns_;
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
class WholeColumns;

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
  int Rows() const { return m_; }
  int Columns() const { return n_; }
  const Grid& GridOf() const { return grid_; }

  // The global pivot list of a factorisation of this matrix (entry i: the 1-based row that row
  // i + 1 was swapped with), from the local list pdgetrf left with every process. Collective.
  std::vector<int> GlobalPivots(const std::vector<int>& local) const {
    const int count = std::min(m_, n_);
    std::vector<int> pivots(static_cast<std::size_t>(std::max(count, 1)), 0);
    for (int i = 0; i < localRows_; ++i) {
      const int row = GlobalRow(grid_.MyRow(), i);
      if (row < count) pivots[static_cast<std::size_t>(row)] = local[static_cast<std::size_t>(i)];
    }
    MPI_Allreduce(MPI_IN_PLACE, pivots.data(), count, MPI_INT, MPI_MAX, grid_.Comm());
    return pivots;
  }

  // Rows top .. bottom - 1 of columns first .. first + width - 1: a panel of the matrix, laid
  // out column-major with leading dimension bottom - top wherever it is whole.
  struct Range {
    int first = 0, width = 0, top = 0, bottom = 0;
  };
  // A panel on its way to every process (Start), then whole on every process (Finish). Between
  // the two, Poke lets the transfer move on while the caller computes.
  struct Panel {
    Range range;
    std::vector<double> own, packed;
    std::vector<int> parts, offsets;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  // Collective (non-blocking); every process starts the same panels in the same order.
  void Start(const Range& range, Panel& p) const {
    const auto [first, width, top, bottom] = range;
    p.range = range;
    p.parts.resize(static_cast<std::size_t>(processes_));
    p.offsets.resize(static_cast<std::size_t>(processes_));
    int offset = 0;
    for (int rank = 0; rank < processes_; ++rank) {
      const auto [pr, pc] = grid_.Coordinates(rank);
      const auto r = static_cast<std::size_t>(rank);
      p.parts[r] = static_cast<int>(
          Size(RowsBelow(pr, bottom) - RowsBelow(pr, top), ColumnsOf(first, width, pc)));
      p.offsets[r] = offset;
      offset += p.parts[r];
    }
    p.packed.resize(std::max<std::size_t>(static_cast<std::size_t>(offset), 1));
    // This process's part: its rows of the range, local column by local column.
    const int lo = RowsBelow(grid_.MyRow(), top), hi = RowsBelow(grid_.MyRow(), bottom);
    const int mine = ColumnsOf(first, width, grid_.MyColumn());
    const double* from = local_.data() + Size(localRows_, MyColumnsBelow(first));
    p.own.resize(std::max<std::size_t>(Size(hi - lo, mine), 1));
    for (int c = 0; c < mine; ++c) {
      std::copy(from + Size(localRows_, c) + lo, from + Size(localRows_, c) + hi,
                p.own.data() + Size(hi - lo, c));
    }
    MPI_Iallgatherv(p.own.data(), static_cast<int>(Size(hi - lo, mine)), MPI_DOUBLE,
                    p.packed.data(), p.parts.data(), p.offsets.data(), MPI_DOUBLE, grid_.Comm(),
                    &p.request);
  }
  static void Poke(Panel& p) {
    int done = 0;
    if (p.request != MPI_REQUEST_NULL) MPI_Test(&p.request, &done, MPI_STATUS_IGNORE);
  }
  void Finish(Panel& p, std::vector<double>& panel) const {
    MPI_Wait(&p.request, MPI_STATUS_IGNORE);
    const Range& range = p.range;
    panel.resize(std::max<std::size_t>(Size(range.bottom - range.top, range.width), 1));
    for (int rank = 0; rank < processes_; ++rank) {
      const auto [pr, pc] = grid_.Coordinates(rank);
      const double* from = p.packed.data() + p.offsets[static_cast<std::size_t>(rank)];
      Lay(range, pr, pc, from, panel.data());
    }
  }
  // This process's part of a panel, written where it lies in the whole panel. Local.
  void Place(const Range& range, double* panel) const {
    const int lo = RowsBelow(grid_.MyRow(), range.top);
    const double* from = local_.data() + Size(localRows_, MyColumnsBelow(range.first));
    // Local columns are localRows_ apart: lay them out one at a time.
    const int pr = grid_.MyRow(), pc = grid_.MyColumn();
    std::size_t column = 0;
    for (int c = range.first; c < range.first + range.width; ++c) {
      if ((c / block_) % grid_.Columns() != pc) continue;
      const Range one{c, 1, range.top, range.bottom};
      const double* source = from + Size(localRows_, static_cast<int>(column++)) + lo;
      Lay(one, pr, pc, source, panel + Size(range.bottom - range.top, c - range.first));
    }
  }

  // Lays out the part of a panel that process (pr, pc) holds, given packed (its columns of the
  // range in order, each its rows of the range in order), into the whole panel.
  void Lay(const Range& range, int pr, int pc, const double* packed, double* panel) const {
    const int height = range.bottom - range.top;
    for (int c = range.first; c < range.first + range.width; ++c) {
      if ((c / block_) % grid_.Columns() != pc) continue;
      double* column = panel + Size(height, c - range.first);
      RowRunsWithin(pr, range.top, range.bottom, [&](int row, int length) {
        std::copy_n(packed, length, column + (row - range.top));
        packed += length;
      });
    }
  }

  // Calls copy(global row, length) for every run of the rows of process row pr that lie within
  // top .. bottom - 1, in the order of its local rows.
  template <typename Copy>
  void RowRunsWithin(int pr, int top, int bottom, Copy&& copy) const {
    const int end = std::min(bottom, m_);
    for (int row = pr * block_; row < end; row += block_ * grid_.Rows()) {
      const int begin = std::max(row, top), stop = std::min(row + block_, end);
      if (begin < stop) copy(begin, stop - begin);
    }
  }
  // How many of the global rows 0 .. row - 1 process row pr holds.
  int RowsBelow(int pr, int row) const {
    const int rows = grid_.Rows();
    return numroc_(&row, &block_, &pr, &zero, &rows);
  }
  // This process's local columns among the global columns 0 .. column - 1.
  int MyColumnsBelow(int column) const {
    const int columns = grid_.Columns(), myColumn = grid_.MyColumn();
    return numroc_(&column, &block_, &myColumn, &zero, &columns);
  }
  // Frees this process's blocks.
  void Release() { local_ = Buffer(1); }

private:
  // This process's share (a process without blocks keeps one value, for a valid address).
  static std::size_t LocalSize(const Grid& grid, int m, int n, int block) {
    const int rows = grid.Rows(), columns = grid.Columns();
    const int myRow = grid.MyRow(), myColumn = grid.MyColumn();
    return Size(numroc_(&m, &block, &myRow, &zero, &rows),
                numroc_(&n, &block, &myColumn, &zero, &columns));
  }
  // The global row of local row i of process row pr.
  int GlobalRow(int pr, int i) const {
    return ((i / block_) * grid_.Rows() + pr) * block_ + i % block_;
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

  friend class WholeColumns;
};

// Whether SharedPanels may share memory (SharePanelsOnOneHost).
bool sharePanels = true;

// Two panels of `values` doubles in memory every process of comm shares, when they all run on one
// host (On()); nothing otherwise. Collective construction and destruction.
class SharedPanels {
public:
  SharedPanels(MPI_Comm comm, std::size_t values) : values_(values) {
    MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &host_);
    // Every process sees the same answer: either all share one host, or no host holds them all.
    if (!sharePanels || CommSize(host_) != CommSize(comm)) return;
    int rank = 0;
    MPI_Comm_rank(host_, &rank);
    const auto bytes = static_cast<MPI_Aint>(rank == 0 ? 2 * values * sizeof(double) : 0);
    double* mine = nullptr;
    MPI_Win_allocate_shared(bytes, sizeof(double), MPI_INFO_NULL, host_, &mine, &window_);
    MPI_Aint size = 0;
    int unit = 0;
    MPI_Win_shared_query(window_, 0, &size, &unit, &base_);
    MPI_Win_lock_all(MPI_MODE_NOCHECK, window_);
  }
  ~SharedPanels() {
    if (window_ != MPI_WIN_NULL) {
      MPI_Win_unlock_all(window_);
      MPI_Win_free(&window_);
    }
    MPI_Comm_free(&host_);
  }
  SharedPanels(const SharedPanels&) = delete;
  SharedPanels& operator=(const SharedPanels&) = delete;

  bool On() const { return window_ != MPI_WIN_NULL; }
  // The buffer of step s (steps alternate between the two).
  double* Panel(int s) { return static_cast<double*>(base_) + (s % 2 == 0 ? 0 : values_); }
  // Every process's writes seen by all, and every process past its previous step. Collective.
  void Fence() {
    MPI_Win_sync(window_);
    MPI_Barrier(host_);
    MPI_Win_sync(window_);
  }

private:
  std::size_t values_;
  MPI_Comm host_ = MPI_COMM_NULL;
  MPI_Win window_ = MPI_WIN_NULL;
  void* base_ = nullptr;
};

// An m x k matrix by whole columns: process q of the communicator holds the columns First(q) ..
// First(q + 1) - 1, all m rows of each, column-major with leading dimension m.
//
// The triangular solves of an LU solve with many right-hand sides run on this layout: every
// process works its own columns with the factors' column panels, which each process receives
// whole. Over the block-cyclic layout (pdgetrs) the same solve ran at half the rate the cores
// reach in products, its steps being products only a block deep; here each step is a product
// four blocks deep over all of a process's columns, while the next panel travels. It costs one
// more share of B per process while the columns are exchanged.
class WholeColumns {
public:
  WholeColumns(const Grid& grid, int m, int k)
      : grid_(&grid),
        m_(m),
        k_(k),
        processes_(CommSize(grid.Comm())),
        chunk_((k + processes_ - 1) / processes_) {
    MPI_Comm_rank(grid.Comm(), &rank_);
    mine_ = First(rank_ + 1) - First(rank_);
  }
  // Whether every process's share of B, spread and by columns, can be counted in an MPI count
  // (the same answer on every process: grid process (0, 0) holds the largest spread share).
  static bool Fits(const Spread& B, int processes) {
    const int m = B.Rows(), k = B.Columns();
    const std::size_t most = std::max(Size(m, (k + processes - 1) / processes),
                                      Size(B.RowsBelow(0, m), B.ColumnsOf(0, k, 0)));
    return most <= std::size_t{0x7fffffff};
  }

  // Moves the blocks of B (m x k, spread on the same grid) here, one exchange, and releases them.
  // Collective.
  void From(Spread& B) {
    std::vector<int> sendCounts(static_cast<std::size_t>(processes_)),
        sendOffsets(sendCounts.size()), receiveCounts(sendCounts.size()),
        receiveOffsets(sendCounts.size());
    // A process's local columns in one run of global columns are consecutive: each destination's
    // part is one piece of the local blocks.
    int received = 0;
    for (int q = 0; q < processes_; ++q) {
      const auto uq = static_cast<std::size_t>(q);
      const int before = B.MyColumnsBelow(First(q)), through = B.MyColumnsBelow(First(q + 1));
      sendCounts[uq] = static_cast<int>(Size(B.LocalRows(), through - before));
      sendOffsets[uq] = static_cast<int>(Size(B.LocalRows(), before));
      const auto [pr, pc] = grid_->Coordinates(q);
      receiveCounts[uq] =
          static_cast<int>(Size(B.RowsBelow(pr, m_), B.ColumnsOf(First(rank_), mine_, pc)));
      receiveOffsets[uq] = received;
      received += receiveCounts[uq];
    }
    std::vector<double> arrived(std::max<std::size_t>(static_cast<std::size_t>(received), 1));
    MPI_Alltoallv(B.Local(), sendCounts.data(), sendOffsets.data(), MPI_DOUBLE, arrived.data(),
                  receiveCounts.data(), receiveOffsets.data(), MPI_DOUBLE, grid_->Comm());
    B.Release();
    values_.emplace(Size(m_, mine_));
    for (int q = 0; q < processes_; ++q) {
      const auto [pr, pc] = grid_->Coordinates(q);
      std::size_t at = static_cast<std::size_t>(receiveOffsets[static_cast<std::size_t>(q)]);
      for (int c = First(rank_); c < First(rank_ + 1); ++c) {
        if ((c / B.block_) % grid_->Columns() != pc) continue;
        double* column = values_->data() + Size(m_, c - First(rank_));
        B.RowRunsWithin(pr, 0, m_, [&](int row, int length) {
          std::copy_n(arrived.data() + at, length, column + row);
          at += static_cast<std::size_t>(length);
        });
      }
    }
  }

  // Applies the row interchanges of a factorisation, in order (1-based global rows). Local.
  void Interchange(const std::vector<int>& pivots) {
    const int last = std::min(m_, static_cast<int>(pivots.size()));
    if (mine_ > 0 && last > 0) {
      const int leading = std::max(m_, 1);
      dlaswp_(&mine_, values_->data(), &leading, &one, &last, pivots.data(), &one);
    }
  }

  // Solves L Y = X, then U Z = Y, in place, with the unit lower and the upper triangle of the
  // factors of a square m x m matrix spread over the grid, taken `width` columns at a time. The
  // next panel is on its way while this one is worked. Collective.
  void SolveTriangles(const Spread& factors, int width) {
    const int n = m_;
    if (n == 0) return;
    const int steps = (n + width - 1) / width;
    // Step s of 2 steps works panel s of the lower triangle forwards (s < steps), rows top ..
    // n - 1, then panel 2 steps - 1 - s of the upper triangle backwards, rows 0 .. top + w - 1.
    const auto range = [&](int s) {
      const int top = (s < steps ? s : 2 * steps - 1 - s) * width;
      const int w = std::min(width, n - top);
      return s < steps ? Spread::Range{top, w, top, n} : Spread::Range{top, w, 0, top + w};
    };
    SharedPanels shared(grid_->Comm(), Size(n, width));
    if (shared.On()) {
      factors.Place(range(0), shared.Panel(0));
      shared.Fence();
      for (int s = 0; s < 2 * steps; ++s) {
        if (s + 1 < 2 * steps) factors.Place(range(s + 1), shared.Panel(s + 1));
        Work(s < steps, range(s), shared.Panel(s), [] {});
        shared.Fence();
      }
      return;
    }
    std::array<Spread::Panel, 2> travelling;
    std::vector<double> panel;
    factors.Start(range(0), travelling[0]);
    for (int s = 0; s < 2 * steps; ++s) {
      Spread::Panel& now = travelling[static_cast<std::size_t>(s % 2)];
      Spread::Panel& next = travelling[static_cast<std::size_t>((s + 1) % 2)];
      factors.Finish(now, panel);
      if (s + 1 < 2 * steps) factors.Start(range(s + 1), next);
      Work(s < steps, range(s), panel.data(), [&] { Spread::Poke(next); });
    }
  }

  // The columns go to the root panel by panel, to take. Collective.
  void Gather(const Take& take) {
    const int width = static_cast<int>(std::clamp<std::size_t>(
        panelValues / static_cast<std::size_t>(std::max(m_, 1)), 1, std::max(k_, 1)));
    const bool root = grid_->IsRoot();
    Buffer panel(root ? Size(m_, width) : 1);
    std::vector<int> counts(static_cast<std::size_t>(processes_)), offsets(counts.size());
    for (int first = 0; first < k_; first += width) {
      const int end = std::min(first + width, k_);
      for (int q = 0; q < processes_; ++q) {
        const int from = std::clamp(First(q), first, end),
                  to = std::clamp(First(q + 1), first, end);
        counts[static_cast<std::size_t>(q)] = static_cast<int>(Size(m_, to - from));
        offsets[static_cast<std::size_t>(q)] = static_cast<int>(Size(m_, from - first));
      }
      const int from = std::clamp(First(rank_), first, end);
      const double* mine = values_ ? values_->data() + Size(m_, from - First(rank_)) : nullptr;
      MPI_Gatherv(mine, counts[static_cast<std::size_t>(rank_)], MPI_DOUBLE, panel.data(),
                  counts.data(), offsets.data(), MPI_DOUBLE, grid_->RootRank(), grid_->Comm());
      if (root) take(first, end - first, panel.data());
    }
  }

private:
  // Rows of the product between two looks at a travelling panel.
  static constexpr int sliceRows = 1024;

  int First(int q) const { return std::min(k_, q * chunk_); }
  double* Values() { return values_->data(); }
  // One step of the triangular solves with a whole panel: the diagonal block solved, then its
  // product with the solved rows taken from the rows below it (lower) or above it (upper), in
  // slices of rows with a poke between.
  template <typename Poke>
  void Work(bool lower, const Spread::Range& range, const double* panel, Poke&& poke) {
    if (mine_ == 0) return;
    const int n = m_, top = range.first, w = range.width, height = range.bottom - range.top;
    const int rows = lower ? n - top - w : top;
    double* solved = Values() + top;
    double* updated = Values() + (lower ? top + w : 0);
    const double* other = panel + (lower ? w : 0);
    Triangle(lower, w, panel + (lower ? 0 : top), height, solved);
    for (int r = 0; r < rows; r += sliceRows) {
      const int slice = std::min(sliceRows, rows - r);
      Subtract(slice, w, other + r, height, solved, updated + r);
      poke();
    }
  }
  // Solves T Y = X on this process's columns: T w x w (unit lower or upper), X their w rows.
  void Triangle(bool lower, int w, const double* t, int ldt, double* x) {
    const int leading = std::max(m_, 1);
    const double plus = 1.0;
    dtrsm_("L", lower ? "L" : "U", "N", lower ? "U" : "N", &w, &mine_, &plus, t, &ldt, x, &leading,
           1, 1, 1, 1);
  }
  // C -= A X on this process's columns: A rows x w, X the w solved rows, C rows of them.
  void Subtract(int rows, int w, const double* a, int lda, const double* x, double* c) {
    const int leading = std::max(m_, 1);
    const double plus = 1.0, minus = -1.0;
    dgemm_("N", "N", &rows, &mine_, &w, &minus, a, &lda, x, &leading, &plus, c, &leading, 1, 1);
  }

  const Grid* grid_;
  int m_, k_, processes_, chunk_;
  int rank_ = 0, mine_ = 0;
  std::optional<Buffer> values_;
};

// Columns of the factors taken at a time by the triangular solves.
int SolvePanel(int block) { return 4 * block; }

// op(A) X = B for A already factorised in place by pdgetrf (its local pivot list `pivots`), B
// spread alike: X by whole columns (B's blocks released), or nothing when pdgetrs is the better
// (or the only) way. Every process receives the whole of the factors, so whole columns pay only
// when each process has at least a panel's width of them; a transposed solve, or shares too
// large to count, go to pdgetrs as well. Collective; the same choice on every process.
std::optional<WholeColumns> SolveByColumns(char trans, Spread& A, const std::vector<int>& pivots,
                                           Spread& B, int block) {
  const Grid& grid = A.GridOf();
  const int processes = grid.Rows() * grid.Columns();
  if ((trans != 'N' && trans != 'n') || B.Columns() / processes < SolvePanel(block) ||
      !WholeColumns::Fits(B, processes)) {
    return std::nullopt;
  }
  const std::vector<int> global = A.GlobalPivots(pivots);
  std::optional<WholeColumns> x(std::in_place, grid, B.Rows(), B.Columns());
  x->From(B);
  x->Interchange(global);
  x->SolveTriangles(A, SolvePanel(block));
  return x;
}

// A whole m x n matrix on this process, from fill.
std::vector<double> Whole(int m, int n, const Fill& fill) {
  std::vector<double> values(std::max<std::size_t>(Size(m, n), 1), 0.0);
  if (n > 0) fill(0, n, values.data());
  return values;
}

// The same zero-pivot row on every process of the grid after pdgetrf of an n x n matrix: the
// smallest any process saw (0 for none). pdgetrf returns at once for a matrix of one row without
// looking at its entry, so a lone unknown's zero is found here, by the grid process holding it.
int AgreedPivot(const Grid& grid, int n, const double* local, int info) {
  if (n == 1 && grid.MyRow() == 0 && grid.MyColumn() == 0 && local[0] == 0.0) info = 1;
  int row = info > 0 ? info : 0x7fffffff;
  MPI_Allreduce(MPI_IN_PLACE, &row, 1, MPI_INT, MPI_MIN, grid.Comm());
  return row == 0x7fffffff ? 0 : row;
}

// The CPUs of an affinity mask, as words of 64 that MPI can combine bit by bit.
using CoreMask = std::array<std::uint64_t, CPU_SETSIZE / 64>;

// This process's CPU affinity mask; every CPU of the host when the system does not say.
CoreMask OwnCores() {
  CoreMask mask{};
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < std::min<long>(std::max(online, 1L), CPU_SETSIZE); ++c) CPU_SET(c, &set);
  }
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) mask[static_cast<std::size_t>(c / 64)] |= std::uint64_t{1} << (c % 64);
  }
  return mask;
}

int CoreCount(const CoreMask& mask) {
  int count = 0;
  for (const std::uint64_t word : mask) count += std::popcount(word);
  return count;
}

// Below about this many unknowns per thread a thread more costs more in hand-overs than it saves:
// a 129-unknown LU took 0.24 ms on one thread, 0.5 ms on two and 67 ms on four on a busy host of
// 8 cores, while one of 513 unknowns took 4.8 ms on one and 2.5 ms on two.
constexpr int unknownsPerThread = 256;

// The most threads this process's routines may run (0 until chosen), and the count last handed
// to OpenBLAS (0 for none).
int coreShare = 0;
int threadsInForce = 0;

// OPENBLAS_NUM_THREADS, when set, fixed the thread count as OpenBLAS started: it is left alone.
bool EnvironmentDecides() { return std::getenv("OPENBLAS_NUM_THREADS") != nullptr; }

}  // namespace

void SharePanelsOnOneHost(bool share) { sharePanels = share; }

int BlasThreadsFor(int ownCores, int hostCores, int hostProcesses) {
  const int share = hostCores / std::max(hostProcesses, 1);
  return std::max(1, std::min(ownCores, share));
}

int BlasThreadsForSize(int share, int unknowns) {
  return std::clamp(unknowns / unknownsPerThread, 1, std::max(share, 1));
}

int ChooseBlasThreads(MPI_Comm comm) {
  CoreMask mask = OwnCores();
  const int own = CoreCount(mask);
  MPI_Comm host = MPI_COMM_NULL;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &host);
  int hostProcesses = 1;
  MPI_Comm_size(host, &hostProcesses);
  MPI_Allreduce(MPI_IN_PLACE, mask.data(), static_cast<int>(mask.size()), MPI_UINT64_T, MPI_BOR,
                host);
  MPI_Comm_free(&host);
  coreShare = BlasThreadsFor(own, CoreCount(mask), hostProcesses);
  return EnvironmentDecides() ? openblas_get_num_threads() : coreShare;
}

void UseBlasThreads(int unknowns) {
  if (EnvironmentDecides()) return;
  if (coreShare == 0) {
    int initialised = 0;
    MPI_Initialized(&initialised);
    int processes = 1;
    if (initialised != 0) MPI_Comm_size(MPI_COMM_WORLD, &processes);
    const int own = CoreCount(OwnCores());
    coreShare = BlasThreadsFor(own, own, processes);
  }
  const int threads = BlasThreadsForSize(coreShare, unknowns);
  if (threads == threadsInForce) return;
  openblas_set_num_threads(threads);
  threadsInForce = threads;
}

int SolveLocal(int n, std::vector<double>& A, std::vector<double>& b, char trans) {
  if (n <= 0) return 0;
  UseBlasThreads(n);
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
  UseBlasThreads(UnknownsPerProcess(comm, n));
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
    std::optional<WholeColumns> x;
    {
      Spread A(grid, n, n, block);
      A.Scatter(fillA);
      std::vector<int> pivots(static_cast<std::size_t>(A.LocalRows() + block));
      int info = 0;
      if (n > 0) pdgetrf_(&n, &n, A.Local(), &one, &one, A.Desc(), pivots.data(), &info);
      pivot = AgreedPivot(grid, n, A.Local(), info);
      B.Scatter(fillB);
      if (n > 0 && k > 0) {
        x = SolveByColumns(trans, A, pivots, B, block);
        if (!x) {
          pdgetrs_(&trans, &n, &k, A.Local(), &one, &one, A.Desc(), pivots.data(), B.Local(), &one,
                   &one, B.Desc(), &info, 1);
        }
      }
    }
    if (x) {
      x->Gather(take);
    } else {
      B.Gather(take);
    }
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
  UseBlasThreads(UnknownsPerProcess(comm, n));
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
      pivot = AgreedPivot(p.grid, n, p.a->Local(), info);
      std::optional<WholeColumns> x = SolveByColumns(trans, *p.a, pivots, *p.b, p.block);
      if (x) {
        p.a.reset();
        p.b.reset();
        x->Gather(take);
        return pivot;
      }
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
  UseBlasThreads(UnknownsPerProcess(comm, std::max({m, n, kk})));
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
