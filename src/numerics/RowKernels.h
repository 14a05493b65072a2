#pragma once
// The row kernels of the distributed solvers, on owned lists and flat ghost lists (the layout of
// RowStructures): the ghost exchange of one or two vectors in one message per neighbour, and the
// products that overlap it with the rows that need no ghost value.
//
// Every row is summed in one fixed order, whatever the kernel: its local entries, then its remote
// entries, each group in slot order, from 0.0. A product row adds value x entry; a residual row
// subtracts entry x value and adds the right-hand side last. Rows may be computed in any order
// (interior rows first), but dot products over the results always run in increasing index order,
// so a fused kernel gives bit for bit the values of the separate product and dot product.

#include <mpi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "core/ParallelProblem.h"
#include "numerics/RowStructures.h"

namespace rowkernels {

// Asks the cache for the entries a little way ahead of entry e. The entry arrays are the longest
// streams of a pass and the processor's own prefetching falls behind on them while it follows the
// vectors' streams as well; a request per row keeps them arriving in time. A prefetch never
// faults, so the address may lie past the arrays' ends (it is formed as an integer for that).
template <class Column>
inline void PrefetchEntries(const double* values, const Column* columns, std::size_t e) {
  constexpr std::size_t ahead = 384;  // entries: about 3 KiB of values, 1.5 KiB of 32-bit columns
  const auto at = [e](const auto* array) {
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(array) +
                                         (e + ahead) * sizeof(*array));
  };
  __builtin_prefetch(at(values));
  __builtin_prefetch(at(columns));
}

// value x x[column] summed onto `sum` over the entries [begin, end).
inline double AddProducts(double sum, const RowStructures& S, std::size_t begin, std::size_t end,
                          const double* x) {
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  for (std::size_t e = begin; e < end; ++e) sum += value[e] * x[column[e]];
  return sum;
}

// x[column] x value subtracted from `sum` over the entries [begin, end).
inline double SubtractProducts(double sum, const RowStructures& S, std::size_t begin,
                               std::size_t end, const double* x) {
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  for (std::size_t e = begin; e < end; ++e) sum -= x[column[e]] * value[e];
  return sum;
}

// Row k of A x, with x's owned list and its flat ghost list.
inline double ProductRow(const RowStructures& S, std::size_t k, const double* owned,
                         const double* ghosts) {
  const double local = AddProducts(0.0, S, S.start[k], S.localEnd[k], owned);
  return AddProducts(local, S, S.localEnd[k], S.start[k + 1], ghosts);
}
// Row k of b - A x.
inline double ResidualRow(const RowStructures& S, std::size_t k, double b, const double* owned,
                          const double* ghosts) {
  const double local = SubtractProducts(0.0, S, S.start[k], S.localEnd[k], owned);
  return b + SubtractProducts(local, S, S.localEnd[k], S.start[k + 1], ghosts);
}

// The exchange of the ghost values of up to maxVectors vectors with every neighbour process, one
// message each way per neighbour. Collective over problemComm: every process starts and finishes
// the same exchanges in the same order.
class GhostExchange {
public:
  static constexpr std::size_t maxVectors = 3;

  // Collective over problemComm: throws std::logic_error on every process when the row
  // structures of any process do not fit the problem's current ghost lists.
  GhostExchange(const ParallelProblem& problem, const RowStructures& S);

  std::size_t GhostCount() const { return ghostCount_; }
  // Posts the exchange of the owned lists owned[0 .. count): their values that other processes
  // need go out; the values this process needs come in.
  void Start(const std::array<const double*, maxVectors>& owned, std::size_t count);
  // Lets the transfers proceed while the caller computes.
  void Progress();
  // Waits for the values from process `process` alone and writes them into the flat ghost lists
  // ghosts[0 .. count) (each GhostCount() long); nothing when none come from there.
  void FinishFrom(std::size_t process, const std::array<double*, maxVectors>& ghosts);
  // Waits for the rest of the exchange and writes the values received that FinishFrom has not
  // written into the ghost lists.
  void Finish(const std::array<double*, maxVectors>& ghosts);

private:
  struct Neighbour {
    int rank = 0;
    std::vector<std::size_t> sendLocal;  // owned index of send slot s
    std::size_t ghostBegin = 0, ghostCount = 0;
    std::vector<double> sendBuffer, receiveBuffer;
    std::size_t receive = 0;  // its receive's place in requests_, while one is posted
    bool written = false;     // its values are in the ghost lists
  };
  void Write(Neighbour& q, const std::array<double*, maxVectors>& ghosts) const;
  MPI_Comm comm_ = MPI_COMM_NULL;
  std::vector<Neighbour> neighbours_;
  std::vector<MPI_Request> requests_;
  std::size_t ghostCount_ = 0;
  std::size_t count_ = 0;  // vectors in the exchange under way
};

// The rows of S outside its boundary list, in order, in runs: f(begin, end) for each run of
// consecutive interior rows, with `between` called between runs and every few thousand rows so
// the exchange can proceed.
template <class Run, class Between>
void ForInteriorRows(const RowStructures& S, Run&& f, Between&& between) {
  constexpr std::size_t chunk = 4096;
  std::size_t k = 0;
  auto runTo = [&](std::size_t end) {
    while (k < end) {
      const std::size_t stop = end - k > chunk ? k + chunk : end;
      f(k, stop);
      k = stop;
      between();
    }
  };
  for (const std::uint32_t b : S.boundaryRows) {
    runTo(b);
    k = std::size_t{b} + 1;
  }
  runTo(S.size());
}

// Where a pass in row order finds the local column of entry e of row k: in `columns`, or as the
// row plus its narrow offset (RowStructures::localOffsets). Remote columns are always in `columns`.
struct WideColumns {
  const std::uint32_t* data;
  std::size_t operator()(std::size_t e, std::size_t) const { return data[e]; }
};
struct NarrowColumns {
  const std::int16_t* data;
  std::size_t operator()(std::size_t e, std::size_t k) const {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) + data[e]);
  }
};
// pass(columns) with the narrow form when the structure has it.
template <class Pass>
decltype(auto) WithLocalColumns(const RowStructures& S, Pass&& pass) {
  if (!S.localOffsets.empty()) return pass(NarrowColumns{S.localOffsets.data()});
  return pass(WideColumns{S.columns.data()});
}

// The rows of a complete structure in index order, for the kernels whose dot products follow the
// rows: the rows before the first one with remote entries run while the exchange is under way
// (progressing it every few thousand rows); from there each process's values are waited for at
// the first row that reads them (S.ghostNeeds), the rows in between running while the other
// values are on their way; the exchange is finished before the rows after the last such row.
// run(begin, end, remote) computes rows [begin, end); `remote` is std::false_type while no row of
// the range has remote entries, std::true_type from the first wait on. The order of the sums is
// worth more than a longer overlap: the exchange carries a partition's surface, small against the
// pass over its rows.
template <class Run>
void ForRowsInOrder(const RowStructures& S, GhostExchange& exchange,
                    const std::array<double*, GhostExchange::maxVectors>& ghosts, Run&& run) {
  constexpr std::size_t chunk = 4096;
  const std::size_t rows = S.size();
  const std::size_t first = S.boundaryRows.empty() ? rows : S.boundaryRows.front();
  std::size_t k = 0;
  while (k < first) {
    const std::size_t stop = first - k > chunk ? k + chunk : first;
    run(k, stop, std::false_type{});
    k = stop;
    exchange.Progress();
  }
  for (const RowStructures::GhostNeed& need : S.ghostNeeds) {
    while (k < need.row) {
      const std::size_t stop = need.row - k > chunk ? k + chunk : need.row;
      run(k, stop, std::true_type{});
      k = stop;
      exchange.Progress();
    }
    exchange.FinishFrom(need.process, ghosts);
  }
  exchange.Finish(ghosts);
  if (k < rows) run(k, rows, std::true_type{});
}

// y = A x, x's ghosts exchanged into xGhosts first (overlapped with the interior rows).
void Product(const RowStructures& S, GhostExchange& exchange, const double* x, double* xGhosts,
             double* y);

// y = A x as Product, and the local sum of y[i] u[i] over the whole owned list in increasing i
// (folded into the pass when the rows follow the owned list).
double ProductDot(const RowStructures& S, GhostExchange& exchange, const double* x, double* xGhosts,
                  double* y, const double* u, std::size_t n);

// r = b - A x (rows of S only; other entries of r keep theirs), x's ghosts exchanged first.
void Residual(const RowStructures& S, GhostExchange& exchange, const double* b, const double* x,
              double* xGhosts, double* r);

// The two products of one pass over the matrix: w = b - A x1 and y = A x2, with the ghosts of
// both exchanged in one message per neighbour. Returns the reduced-to-be local sums
// (w, w), (y, u) and, with squareY, (y, y), each accumulated in increasing index order over the
// whole owned lists. With a complete structure, w is not stored (its norm is all the solvers need
// of it); otherwise w is written row by row.
std::array<double, 3> ResidualAndProduct(const RowStructures& S, GhostExchange& exchange,
                                         const double* b, const double* x1, double* x1Ghosts,
                                         double* w, const double* x2, double* x2Ghosts, double* y,
                                         const double* u, bool squareY, std::size_t n);

// Products of one matrix with several vectors in one pass over it, for solves of several systems
// of the same matrix. Each vector's rows and dot products are those of its kernel above, bit for
// bit; the matrix is read once for all of them.

// y = A x and the local sum of y[i] u[i] (into dot), as ProductDot.
struct ProductJob {
  const double* x = nullptr;
  double* xGhosts = nullptr;
  double* y = nullptr;
  const double* u = nullptr;
  double dot = 0.0;
};
// r = b - A x, as Residual.
struct ResidualJob {
  const double* b = nullptr;
  const double* x = nullptr;
  double* xGhosts = nullptr;
  double* r = nullptr;
};
// At most GhostExchange::maxVectors jobs each; n is the owned count (the length of the dot
// products).
void ProductDots(const RowStructures& S, GhostExchange& exchange, std::span<ProductJob> jobs,
                 std::size_t n);
void Residuals(const RowStructures& S, GhostExchange& exchange, std::span<ResidualJob> jobs);

}  // namespace rowkernels
