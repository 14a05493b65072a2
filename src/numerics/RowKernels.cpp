/*
 * Computes sparse matrix-vector products and residuals, some fused with dot products, for the rows
 * one process holds. A kernel starts a ghost exchange, computes rows of owned columns while
 * messages may still travel, and computes rows that read ghosts once those values have arrived.
 * Where S.complete holds, rows follow the owned entries and dot products are summed in the same
 * pass; otherwise they are summed afterwards over n entries. The dot products cover this process's
 * entries only and are not reduced over the communicator. A GhostExchange carries one exchange at
 * a time, so each Start needs its Finish before the next.
 */
#include "numerics/RowKernels.h"

#include <stdexcept>

namespace rowkernels {

// Keeps one Neighbour for each other process with ghosts or sends, in rising rank order. The ghost
// list is one array with the processes' blocks one after another: with 3, 0 and 2 ghosts the
// blocks begin at 0, 3 and 3, and the list has 5 entries. The check at the end reduces over comm_,
// so its processes must construct together.
GhostExchange::GhostExchange(const ParallelProblem& problem, const RowStructures& S)
    : comm_(problem.problemComm) {
  if (problem.partCount <= 0) return;
  const auto parts = static_cast<std::size_t>(problem.partCount);
  const auto me = static_cast<std::size_t>(ParallelProblem::Me());
  std::size_t ghostBegin = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t ghosts =
        p < problem.ghostSlotMaps.size() ? problem.ghostSlotMaps[p].size() : 0;
    const std::size_t sends = p < problem.sendSlotMaps.size() ? problem.sendSlotMaps[p].size() : 0;
    // A process's exchange with itself carries nothing: its own nodes are never its ghosts.
    if (p != me && (ghosts > 0 || sends > 0)) {
      Neighbour q;
      q.rank = static_cast<int>(p);
      q.ghostBegin = ghostBegin;
      q.ghostCount = ghosts;
      q.sendLocal.resize(sends);
      // The map is turned into a list indexed by slot, so that packing follows the slot order the
      // receiver expects; at() rejects a slot beyond the list.
      for (const auto& [local, slot] : problem.sendSlotMaps[p]) q.sendLocal.at(slot) = local;
      neighbours_.push_back(std::move(q));
    }
    ghostBegin += ghosts;
  }
  ghostCount_ = ghostBegin;
  // Row structures left from another layout would read past the ghost list. Every process learns
  // the verdict before any exchange, so all of them stop together.
  int fits = S.boundaryRows.empty() || S.GhostCount() == ghostCount_ ? 1 : 0;
  if (comm_ != MPI_COMM_NULL) {
    int all = 0;
    MPI_Allreduce(&fits, &all, 1, MPI_INT, MPI_MIN, comm_);
    fits = all;
  }
  if (!fits) {
    throw std::logic_error(
        "distributed product: the row structures were built on another layout; rebuild them");
  }
  requests_.reserve(2 * neighbours_.size());
}

// Packs count vectors into one message per neighbour, vector after vector: with 2 vectors and 3
// send entries, the second vector begins at place 3 of the buffer. Both sides must therefore use
// the same count, at most maxVectors. The owned values are copied here, so MPI does not read the
// caller's vectors, but the buffers stay in use until Finish.
void GhostExchange::Start(const std::array<const double*, maxVectors>& owned, std::size_t count) {
  count_ = count;
  requests_.clear();
  for (Neighbour& q : neighbours_) {
    const std::size_t sends = q.sendLocal.size();
    q.sendBuffer.resize(count * sends);
    q.receiveBuffer.resize(count * q.ghostCount);
    for (std::size_t v = 0; v < count; ++v) {
      double* out = q.sendBuffer.data() + v * sends;
      for (std::size_t s = 0; s < sends; ++s) out[s] = owned[v][q.sendLocal[s]];
    }
    // The partner of a non-empty list is non-empty too (the pattern is symmetric), so only those
    // are posted, and all at once: no order of completion can deadlock.
    q.written = false;
    if (!q.receiveBuffer.empty()) {
      // The position is remembered so that FinishFrom can wait for this receive alone.
      q.receive = requests_.size();
      requests_.emplace_back();
      MPI_Irecv(q.receiveBuffer.data(), static_cast<int>(q.receiveBuffer.size()), MPI_DOUBLE,
                q.rank, 0, comm_, &requests_.back());
    }
    if (!q.sendBuffer.empty()) {
      requests_.emplace_back();
      MPI_Isend(q.sendBuffer.data(), static_cast<int>(q.sendBuffer.size()), MPI_DOUBLE, q.rank, 0,
                comm_, &requests_.back());
    }
  }
}

// Testing gives MPI a chance to move messages along while rows are computed. The result can be
// ignored: once all requests are complete, MPI_Testall sets them to null and the later waits
// return at once.
void GhostExchange::Progress() {
  if (requests_.empty()) return;
  int done = 0;
  MPI_Testall(static_cast<int>(requests_.size()), requests_.data(), &done, MPI_STATUSES_IGNORE);
}

// Copies the block of vector v, found at v * ghostCount in the buffer, to this neighbour's part of
// that vector's ghost list. The receive must be complete before the call; setting written keeps
// FinishFrom and Finish from copying twice.
void GhostExchange::Write(Neighbour& q, const std::array<double*, maxVectors>& ghosts) const {
  for (std::size_t v = 0; v < count_; ++v) {
    const double* in = q.receiveBuffer.data() + v * q.ghostCount;
    double* out = ghosts[v] + q.ghostBegin;
    for (std::size_t s = 0; s < q.ghostCount; ++s) out[s] = in[s];
  }
  q.written = true;
}

// Makes the ghosts of one process readable without waiting for the others. It does nothing for a
// process that is no neighbour or whose ghosts are already written. Finish is still needed
// afterwards, for the sends and the remaining receives.
void GhostExchange::FinishFrom(std::size_t process, const std::array<double*, maxVectors>& ghosts) {
  for (Neighbour& q : neighbours_) {
    if (static_cast<std::size_t>(q.rank) != process || q.written) continue;
    if (!q.receiveBuffer.empty()) MPI_Wait(&requests_[q.receive], MPI_STATUS_IGNORE);
    Write(q, ghosts);
  }
}

// Completes the sends as well as the receives, since the next Start repacks the same buffers.
void GhostExchange::Finish(const std::array<double*, maxVectors>& ghosts) {
  if (!requests_.empty()) {
    // Requests FinishFrom completed are null by now; MPI_Waitall passes over them.
    MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
  }
  for (Neighbour& q : neighbours_) {
    if (!q.written) Write(q, ghosts);
  }
  requests_.clear();
}

// Forms y = A x. Interior rows read x alone, so they can run during the exchange; boundary rows
// wait until Finish has filled xGhosts. Row k writes entry rows[k] of y, and entries without a row
// keep their old value. y must not overlap x, which later rows still read.
void Product(const RowStructures& S, GhostExchange& exchange, const double* x, double* xGhosts,
             double* y) {
  const std::uint32_t* rows = S.rows.data();
  exchange.Start({x, nullptr}, 1);
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  ForInteriorRows(
      S,
      [=](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          PrefetchEntries(value, column, start[k]);
          double sum = 0.0;
          for (std::size_t e = start[k], stop = start[k + 1]; e < stop; ++e)
            sum += value[e] * x[column[e]];
          y[rows[k]] = sum;
        }
      },
      [&] { exchange.Progress(); });
  exchange.Finish({xGhosts, nullptr});
  for (const std::uint32_t k : S.boundaryRows) y[rows[k]] = ProductRow(S, k, x, xGhosts);
}

// Forms y = A x and returns y . u. On the complete path n is not used, and each product is
// multiplied by u[k] as soon as it is formed, which saves a second pass over y. On the other path
// the sum runs over all n entries of y, including any that no row has written.
double ProductDot(const RowStructures& S, GhostExchange& exchange, const double* x, double* xGhosts,
                  double* y, const double* u, std::size_t n) {
  if (!S.complete) {
    Product(S, exchange, x, xGhosts, y);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += y[i] * u[i];
    return sum;
  }
  // Row k is owned entry k: the dot product follows the rows.
  double sum = 0.0;
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* localEnd = S.localEnd.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  exchange.Start({x, nullptr}, 1);
  WithLocalColumns(S, [&](auto local) {
    ForRowsInOrder(S, exchange, {xGhosts, nullptr},
                   [&sum, start, localEnd, column, value, x, xGhosts, y, u, local](
                       std::size_t begin, std::size_t end, auto remote) {
                     // Starts from the total of the runs before, so the additions keep the same
                     // order however the rows are cut into runs.
                     double yu = sum;
                     for (std::size_t k = begin; k < end; ++k) {
                       PrefetchEntries(value, local.data, start[k]);
                       double product = 0.0;
                       // Ghost columns stand last in a row. With start[k] = 10, localEnd[k] = 14
                       // and start[k + 1] = 17, entries 10 to 13 read x and 14 to 16 read xGhosts;
                       // in a run without ghosts the whole row reads x.
                       const std::size_t split = remote ? localEnd[k] : start[k + 1];
                       for (std::size_t e = start[k]; e < split; ++e)
                         product += value[e] * x[local(e, k)];
                       if constexpr (remote) {
                         for (std::size_t e = split, stop = start[k + 1]; e < stop; ++e)
                           product += value[e] * xGhosts[column[e]];
                       }
                       y[k] = product;
                       yu += product * u[k];
                     }
                     sum = yu;
                   });
  });
  return sum;
}

// Forms r = b - A x with the same order of steps as Product. In interior rows the products are
// subtracted from zero and b is added last: products 3 and 4 with b = 10 give -7, then 3. r must
// not overlap x.
void Residual(const RowStructures& S, GhostExchange& exchange, const double* b, const double* x,
              double* xGhosts, double* r) {
  const std::uint32_t* rows = S.rows.data();
  exchange.Start({x, nullptr}, 1);
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  ForInteriorRows(
      S,
      [=](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          PrefetchEntries(value, column, start[k]);
          double sum = 0.0;
          for (std::size_t e = start[k], stop = start[k + 1]; e < stop; ++e)
            sum -= x[column[e]] * value[e];
          const std::size_t i = rows[k];
          r[i] = b[i] + sum;
        }
      },
      [&] { exchange.Progress(); });
  exchange.Finish({xGhosts, nullptr});
  for (const std::uint32_t k : S.boundaryRows) {
    const std::size_t i = rows[k];
    r[i] = ResidualRow(S, k, b[i], x, xGhosts);
  }
}

namespace {

// The fused pass over a complete structure: row k is owned entry k, so the dot products follow
// the rows. The sums stay in registers within a run of rows and carry over from run to run, which
// keeps their order.
template <bool squareY>
std::array<double, 3> FusedInOrder(const RowStructures& S, GhostExchange& exchange, const double* b,
                                   const double* x1, double* x1Ghosts, const double* x2,
                                   double* x2Ghosts, double* y, const double* u) {
  // In order: r . r for r = b - A x1, y . u for y = A x2, and y . y, which stays 0.0 when squareY
  // is false.
  std::array<double, 3> sums{0.0, 0.0, 0.0};
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* localEnd = S.localEnd.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  WithLocalColumns(S, [&](auto local) {
    ForRowsInOrder(S, exchange, {x1Ghosts, x2Ghosts},
                   [&sums, start, localEnd, column, value, b, x1, x1Ghosts, x2, x2Ghosts, y, u,
                    local](std::size_t begin, std::size_t end, auto remote) {
                     double ww = sums[0], yu = sums[1], yy = sums[2];
                     for (std::size_t k = begin; k < end; ++k) {
                       PrefetchEntries(value, local.data, start[k]);
                       double residual = 0.0, product = 0.0;
                       const std::size_t split = remote ? localEnd[k] : start[k + 1];
                       for (std::size_t e = start[k]; e < split; ++e) {
                         const double a = value[e];
                         const std::size_t j = local(e, k);
                         residual -= x1[j] * a;
                         product += a * x2[j];
                       }
                       if constexpr (remote) {
                         for (std::size_t e = split, stop = start[k + 1]; e < stop; ++e) {
                           const double a = value[e];
                           const std::uint32_t j = column[e];
                           residual -= x1Ghosts[j] * a;
                           product += a * x2Ghosts[j];
                         }
                       }
                       // The residual entry is squared and then dropped, not stored, so no
                       // residual vector is left on this path.
                       const double r = b[k] + residual;
                       y[k] = product;
                       ww += r * r;
                       yu += product * u[k];
                       if constexpr (squareY) yy += product * product;
                     }
                     sums = {ww, yu, yy};
                   });
  });
  return sums;
}

}  // namespace

// One sweep over the matrix serves both vectors: each entry is loaded once for the two, and their
// ghosts travel in one message. w receives the residual only when S is not complete, so a caller
// can count on the returned sums but not on w.
std::array<double, 3> ResidualAndProduct(const RowStructures& S, GhostExchange& exchange,
                                         const double* b, const double* x1, double* x1Ghosts,
                                         double* w, const double* x2, double* x2Ghosts, double* y,
                                         const double* u, bool squareY, std::size_t n) {
  exchange.Start({x1, x2}, 2);
  if (S.complete) {
    return squareY ? FusedInOrder<true>(S, exchange, b, x1, x1Ghosts, x2, x2Ghosts, y, u)
                   : FusedInOrder<false>(S, exchange, b, x1, x1Ghosts, x2, x2Ghosts, y, u);
  }
  const std::uint32_t* rows = S.rows.data();
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  ForInteriorRows(
      S,
      [=](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          PrefetchEntries(value, column, start[k]);
          double residual = 0.0, product = 0.0;
          for (std::size_t e = start[k], stop = start[k + 1]; e < stop; ++e) {
            const double a = value[e];
            const std::uint32_t j = column[e];
            residual -= x1[j] * a;
            product += a * x2[j];
          }
          const std::size_t i = rows[k];
          w[i] = b[i] + residual;
          y[i] = product;
        }
      },
      [&] { exchange.Progress(); });
  exchange.Finish({x1Ghosts, x2Ghosts});
  for (const std::uint32_t k : S.boundaryRows) {
    const std::size_t i = rows[k];
    w[i] = ResidualRow(S, k, b[i], x1, x1Ghosts);
    y[i] = ProductRow(S, k, x2, x2Ghosts);
  }
  double ww = 0.0, yu = 0.0, yy = 0.0;
  // Interior rows were written before boundary rows, so the sums get a loop of their own in entry
  // order. w and y must hold a value for every entry below n.
  for (std::size_t i = 0; i < n; ++i) {
    ww += w[i] * w[i];
    yu += y[i] * u[i];
    if (squareY) yy += y[i] * y[i];
  }
  return {ww, yu, yy};
}

namespace {

// ProductDots for N jobs: the entries of a row are read once and each job's row summed as
// ProductRow does; the dot products as ProductDot forms them.
// Starts the exchange of the vectors of N jobs; returns their ghost lists, for its end.
template <std::size_t N, class Job>
std::array<double*, GhostExchange::maxVectors> StartJobs(GhostExchange& exchange, const Job* jobs) {
  std::array<const double*, GhostExchange::maxVectors> owned{};
  std::array<double*, GhostExchange::maxVectors> ghosts{};
  for (std::size_t v = 0; v < N; ++v) {
    owned[v] = jobs[v].x;
    ghosts[v] = jobs[v].xGhosts;
  }
  exchange.Start(owned, N);
  return ghosts;
}

// N is a compile-time constant, which gives the inner loops over the jobs a fixed length. A job's
// y is written while other rows are still to be computed, so it must not overlap the x of any job.
template <std::size_t N>
void ProductDotsOf(const RowStructures& S, GhostExchange& exchange, ProductJob* jobs,
                   std::size_t n) {
  const auto ghosts = StartJobs<N>(exchange, jobs);
  const std::uint32_t* rows = S.rows.data();
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* localEnd = S.localEnd.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  std::array<const double*, N> x{}, xg{};
  std::array<double*, N> y{};
  std::array<const double*, N> u{};
  for (std::size_t v = 0; v < N; ++v) {
    x[v] = jobs[v].x;
    xg[v] = jobs[v].xGhosts;
    y[v] = jobs[v].y;
    u[v] = jobs[v].u;
  }
  std::array<double, N> dots{};
  if (S.complete) {
    // Rows in owned order: the dot products follow the rows.
    WithLocalColumns(S, [&](auto local) {
      ForRowsInOrder(S, exchange, ghosts,
                     [&dots, start, localEnd, column, value, x, xg, y, u, local](
                         std::size_t begin, std::size_t end, auto remote) {
                       std::array<double, N> yu = dots;
                       for (std::size_t k = begin; k < end; ++k) {
                         PrefetchEntries(value, local.data, start[k]);
                         std::array<double, N> sum{};
                         const std::size_t split = remote ? localEnd[k] : start[k + 1];
                         for (std::size_t e = start[k]; e < split; ++e) {
                           const double a = value[e];
                           const std::size_t j = local(e, k);
                           for (std::size_t v = 0; v < N; ++v) sum[v] += a * x[v][j];
                         }
                         if constexpr (remote) {
                           for (std::size_t e = split, stop = start[k + 1]; e < stop; ++e) {
                             const double a = value[e];
                             const std::uint32_t j = column[e];
                             for (std::size_t v = 0; v < N; ++v) sum[v] += a * xg[v][j];
                           }
                         }
                         for (std::size_t v = 0; v < N; ++v) {
                           y[v][k] = sum[v];
                           // u[v] is read just after y[v][k] is stored, so u may be the job's own
                           // y, which yields its squared norm. The y of a later job does not yet
                           // hold this row's value.
                           yu[v] += sum[v] * u[v][k];
                         }
                       }
                       dots = yu;
                     });
    });
    for (std::size_t v = 0; v < N; ++v) jobs[v].dot = dots[v];
    return;
  }
  ForInteriorRows(
      S,
      [rows, start, column, value, x, y](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          PrefetchEntries(value, column, start[k]);
          std::array<double, N> sum{};
          for (std::size_t e = start[k], stop = start[k + 1]; e < stop; ++e) {
            const double a = value[e];
            const std::uint32_t j = column[e];
            for (std::size_t v = 0; v < N; ++v) sum[v] += a * x[v][j];
          }
          const std::size_t i = rows[k];
          for (std::size_t v = 0; v < N; ++v) y[v][i] = sum[v];
        }
      },
      [&] { exchange.Progress(); });
  exchange.Finish(ghosts);
  for (const std::uint32_t k : S.boundaryRows) {
    for (std::size_t v = 0; v < N; ++v) y[v][rows[k]] = ProductRow(S, k, x[v], ghosts[v]);
  }
  for (std::size_t v = 0; v < N; ++v) {
    // Each job is summed by itself in entry order, the same order of additions as in ProductDot.
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += y[v][i] * u[v][i];
    jobs[v].dot = sum;
  }
}

// With no dot products to sum, the order of the rows does not matter, so complete structures need
// no path of their own.
template <std::size_t N>
void ResidualsOf(const RowStructures& S, GhostExchange& exchange, ResidualJob* jobs) {
  const auto ghosts = StartJobs<N>(exchange, jobs);
  const std::uint32_t* rows = S.rows.data();
  const std::uint32_t* start = S.start.data();
  const std::uint32_t* column = S.columns.data();
  const double* value = S.values.data();
  std::array<const double*, N> b{}, x{};
  std::array<double*, N> r{};
  for (std::size_t v = 0; v < N; ++v) {
    b[v] = jobs[v].b;
    x[v] = jobs[v].x;
    r[v] = jobs[v].r;
  }
  ForInteriorRows(
      S,
      [=](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          PrefetchEntries(value, column, start[k]);
          std::array<double, N> sum{};
          for (std::size_t e = start[k], stop = start[k + 1]; e < stop; ++e) {
            const double a = value[e];
            const std::uint32_t j = column[e];
            for (std::size_t v = 0; v < N; ++v) sum[v] -= x[v][j] * a;
          }
          const std::size_t i = rows[k];
          for (std::size_t v = 0; v < N; ++v) r[v][i] = b[v][i] + sum[v];
        }
      },
      [&] { exchange.Progress(); });
  exchange.Finish(ghosts);
  for (const std::uint32_t k : S.boundaryRows) {
    const std::size_t i = rows[k];
    for (std::size_t v = 0; v < N; ++v) r[v][i] = ResidualRow(S, k, b[v][i], x[v], ghosts[v]);
  }
}

[[noreturn]] void TooManyJobs() {
  throw std::invalid_argument("row kernels: more vectors in one pass than the exchange carries");
}

}  // namespace

// Maps the job count, known only at run time, to a kernel compiled for that count. With no jobs
// nothing is exchanged, so all processes must pass the same number of jobs for their messages to
// match. More than three jobs throw before any message is sent.
void ProductDots(const RowStructures& S, GhostExchange& exchange, std::span<ProductJob> jobs,
                 std::size_t n) {
  switch (jobs.size()) {
    case 0:
      return;
    case 1:
      return ProductDotsOf<1>(S, exchange, jobs.data(), n);
    case 2:
      return ProductDotsOf<2>(S, exchange, jobs.data(), n);
    case 3:
      return ProductDotsOf<3>(S, exchange, jobs.data(), n);
    default:
      TooManyJobs();
  }
}

// Picks the kernel by job count as ProductDots does, under the same rule that all processes pass
// equally many jobs.
void Residuals(const RowStructures& S, GhostExchange& exchange, std::span<ResidualJob> jobs) {
  switch (jobs.size()) {
    case 0:
      return;
    case 1:
      return ResidualsOf<1>(S, exchange, jobs.data());
    case 2:
      return ResidualsOf<2>(S, exchange, jobs.data());
    case 3:
      return ResidualsOf<3>(S, exchange, jobs.data());
    default:
      TooManyJobs();
  }
}

}  // namespace rowkernels
