// The linearly implicit update of the unknowns (dielectric potentials, then the grounds) on the
// root: M dV = dt (I + J dV), by a direct solve (a large dense system factorised over the surface
// processes, a small one on the root) or by the elimination that keeps only the diagonal of the
// element block and the ground rows and columns, with caps on the change of every unknown that slow
// it but keep the charge it would have brought.

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/SurfaceRunSettings.h"
#include "numerics/DenseLinearAlgebra.h"
#include "plasma/EnvironmentClock.h"
#include "surface/SurfacePotentials.h"

namespace {

std::size_t U(int i) { return static_cast<std::size_t>(i); }

double Sign(double x) { return x < 0.0 ? -1.0 : 1.0; }

// The analytic update with full matrices solves for the coupling its elimination leaves out
// until what is left of the element rows is below this share of the step's own right-hand side,
// in Krylov passes of at most `krylovDimension` directions and at most `maximumKrylovPasses`
// products with the matrices in all.
constexpr double refinementTolerance = 1e-8;
constexpr int krylovDimension = 30;
constexpr int maximumKrylovPasses = 120;

// What the root asks of the other processes during a spread analytic update.
constexpr double productsAsked = 1.0;
constexpr double columnSumsAsked = 2.0;

double Norm(const std::vector<double>& v) {
  double sum = 0.0;
  for (const double x : v) sum += x * x;
  return std::sqrt(sum);
}

// Subtrahend t of an element's diagonal D kept from cancelling it.
double ElementGuard(double t, double D) {
  const double ratio = t / D;
  if (ratio >= 0.99 && ratio <= 1.01) {
    return Sign(t) * std::abs(D) * (ratio <= 1.0 ? 0.99 : 1.01);
  }
  return t;
}

// The largest rise and fall [V] of an unknown in one step, by its previous value b.
double UpperCap(double b) {
  if (b >= 5.0) return 1.0;
  if (b > -10.0) return 5.0;
  if (b == -10.0) return 20.0;
  return std::abs(b);
}

double LowerCap(double b, double dt, bool scaleWithStep) {
  if (b >= 0.0) return -50.0;
  if (sim.surfaceRunSettings.stabilityLevel == 2) return -2.0e4;
  return scaleWithStep && dt > 1.0 ? -2000.0 * dt : -2000.0;
}

// Whether a change s of an unknown at b has reached a cap: a change set to the cap comes back
// from (b + cap) - b a rounding off it, below or above, depending on the last bits of b. The
// same change must count alike at any b.
double CapMargin(double cap, double b) { return 1e-12 * (std::abs(cap) + std::abs(b)); }
bool ReachesUpper(double s, double cap, double b) { return s >= cap - CapMargin(cap, b); }
bool ReachesLower(double s, double cap, double b) { return s <= cap + CapMargin(cap, b); }

// Ten times the previous change bounds a long step's change. Without a previous change there is
// nothing to measure against: a variable at rest would otherwise be held there for good.
double RateLimited(double s, double b, double before, double dt) {
  const double bound = 10.0 * std::abs(b - before);
  if (dt > 1.0 && bound > 0.0 && std::abs(s) > bound) return s * bound / std::abs(s);
  return s;
}

void ShiftHistory(ReadNew::SurfacePotentials& s) {
  s.thirdPreviousPotentials = s.secondPreviousPotentials;
  s.secondPreviousPotentials = s.previousPotentials;
  s.previousPotentials = s.potentials;
}

int FirstAttempt(const ReadNew::SurfacePotentials& s) {
  return sim.surfaceRunSettings.adaptiveTimeStepping &&
                 s.stepCounter <= 2 * sim.surfaceRunSettings.growthStepCount
             ? 0
             : 3;
}

double MatrixAt(const ReadNew::SurfacePotentials& s, int i, int j) {
  if (sim.nearestNeighborOn) {
    return U(i) < s.systemCapacitanceSparse.hashRows.size() ? s.systemCapacitanceSparse.Get(i, j)
                                                            : 0.0;
  }
  return s.systemCapacitance.at(U(i)).at(U(j));
}

// The number of unknowns: the dielectric potentials and the grounds.
std::size_t Unknowns(const ReadNew::SurfacePotentials& s) {
  return U(s.dielectricCount + s.GroundCount());
}

// Whether the matrix and the Jacobian both hold a row of every unknown, each with an entry of
// every unknown.
bool SystemComplete(const ReadNew::SurfacePotentials& s) {
  const std::size_t size = Unknowns(s);
  if (s.systemCapacitance.size() < size || s.jacobian.size() < size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (s.systemCapacitance[i].size() < size || s.jacobian[i].size() < size) return false;
  }
  return true;
}

// The products of rows first .. first + R - 1 of M - dt J (each row at least `columns` long) with v
// over the columns below `columns`: each row's terms added (or, `subtract`, taken away) in column
// order and, `skipDiagonal`, without the row's own column. The R rows run side by side, so that
// each sum waits on its own additions only; every sum is the one a row at a time gives.
template <std::size_t R, bool subtract, bool skipDiagonal>
std::array<double, R> RowProducts(const DenseMatrix& Mm, const DenseMatrix& Jm, double dt,
                                  std::size_t first, std::size_t columns,
                                  const std::vector<double>& v) {
  std::array<const double*, R> M{}, J{};
  for (std::size_t q = 0; q < R; ++q) {
    const std::vector<double>& a = Mm.at(first + q);
    const std::vector<double>& b = Jm.at(first + q);
    if (a.size() < columns || b.size() < columns || v.size() < columns) {
      throw std::out_of_range("surface matrix rows");
    }
    M[q] = a.data();
    J[q] = b.data();
  }
  std::array<double, R> sum{};
  const double* x = v.data();
  auto add = [&](std::size_t q, std::size_t j) {
    const double t = (M[q][j] - dt * J[q][j]) * x[j];
    sum[q] = subtract ? sum[q] - t : sum[q] + t;
  };
  auto span = [&](std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to; ++j) {
      for (std::size_t q = 0; q < R; ++q) add(q, j);
    }
  };
  if (!skipDiagonal) {
    span(0, columns);
    return sum;
  }
  const std::size_t low = std::min(first, columns), high = std::min(first + R, columns);
  span(0, low);
  for (std::size_t j = low; j < high; ++j) {
    for (std::size_t q = 0; q < R; ++q) {
      if (first + q != j) add(q, j);
    }
  }
  span(high, columns);
  return sum;
}

// RowProducts of rows 0 .. rows - 1, four at a time, into out.
template <bool subtract, bool skipDiagonal>
void AllRowProducts(const DenseMatrix& M, const DenseMatrix& J, double dt, std::size_t rows,
                    std::size_t columns, const std::vector<double>& v, std::vector<double>& out) {
  constexpr std::size_t together = 4;
  std::size_t i = 0;
  for (; i + together <= rows; i += together) {
    const auto sums = RowProducts<together, subtract, skipDiagonal>(M, J, dt, i, columns, v);
    std::copy(sums.begin(), sums.end(), out.begin() + static_cast<long>(i));
  }
  for (; i < rows; ++i) out[i] = RowProducts<1, subtract, skipDiagonal>(M, J, dt, i, columns, v)[0];
}

// The products of R rows of M - dt J (row q from M[q] and J[q], its own column index[q]) with v
// over the columns below `columns`, each row's terms taken away in column order without its own
// column: the sums RowProducts<R, true, true> gives for those rows, for rows that need not follow
// one another.
template <std::size_t R>
std::array<double, R> TakeAwayRows(const std::array<const double*, R>& M,
                                   const std::array<const double*, R>& J,
                                   const std::array<std::size_t, R>& index, double dt,
                                   std::size_t columns, const double* x) {
  std::array<double, R> sum{};
  auto add = [&](std::size_t q, std::size_t j) {
    const double t = (M[q][j] - dt * J[q][j]) * x[j];
    sum[q] = sum[q] - t;
  };
  std::size_t low = columns, high = 0;
  for (std::size_t q = 0; q < R; ++q) {
    low = std::min(low, index[q]);
    high = std::max(high, index[q] + 1);
  }
  low = std::min(low, columns);
  high = std::max(low, std::min(high, columns));
  for (std::size_t j = 0; j < low; ++j) {
    for (std::size_t q = 0; q < R; ++q) add(q, j);
  }
  for (std::size_t j = low; j < high; ++j) {
    for (std::size_t q = 0; q < R; ++q) {
      if (index[q] != j) add(q, j);
    }
  }
  for (std::size_t j = high; j < columns; ++j) {
    for (std::size_t q = 0; q < R; ++q) add(q, j);
  }
  return sum;
}

// TakeAwayRows of the listed rows (row a from M(a) and J(a)), four at a time, into out[a].
template <typename MRows, typename JRows>
void TakeAwayAll(const std::vector<int>& items, MRows M, JRows J, double dt, std::size_t columns,
                 const double* x, double* out) {
  constexpr std::size_t together = 4;
  const std::size_t count = items.size();
  std::size_t a = 0;
  for (; a + together <= count; a += together) {
    std::array<const double*, together> m{}, jac{};
    std::array<std::size_t, together> index{};
    for (std::size_t q = 0; q < together; ++q) {
      m[q] = M(a + q);
      jac[q] = J(a + q);
      index[q] = U(items[a + q]);
    }
    const auto sums = TakeAwayRows<together>(m, jac, index, dt, columns, x);
    std::copy(sums.begin(), sums.end(), out + a);
  }
  for (; a < count; ++a) {
    out[a] = TakeAwayRows<1>({M(a)}, {J(a)}, {U(items[a])}, dt, columns, x)[0];
  }
}

// (M - dt J) v, row by row (SystemComplete checked).
std::vector<double> SystemTimes(const ReadNew::SurfacePotentials& s, double dt,
                                const std::vector<double>& v) {
  const std::size_t size = Unknowns(s);
  std::vector<double> product(size, 0.0);
  AllRowProducts<false, false>(s.systemCapacitance, s.jacobian, dt, size, size, v, product);
  return product;
}

// Columns first .. first + width - 1 of M - dt J into a column-major panel of a row per unknown, as
// the solve takes them (SystemComplete checked), in blocks of rows so that both the rows read and
// the columns written stay in cache. No whole copy of the system is made: the solve spreads each
// panel as it comes.
dense::Fill SystemColumns(const ReadNew::SurfacePotentials& s, double dt) {
  return [&s, dt](int first, int width, double* panel) {
    const std::size_t size = Unknowns(s);
    const auto f = U(first);
    const auto columns = U(width);
    constexpr std::size_t block = 64;
    for (std::size_t top = 0; top < size; top += block) {
      const std::size_t bottom = std::min(size, top + block);
      for (std::size_t c = 0; c < columns; ++c) {
        double* column = panel + c * size;
        for (std::size_t i = top; i < bottom; ++i) {
          column[i] = s.systemCapacitance[i][f + c] - dt * s.jacobian[i][f + c];
        }
      }
    }
  };
}

// Solves the k x k system A x = b in place by elimination with partial pivoting (A row-major).
// False, leaving x unset, when a pivot is not above `floor` or the solution is not finite.
bool SolveSmall(std::vector<double> A, std::vector<double> b, double floor,
                std::vector<double>& x) {
  const std::size_t k = b.size();
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < k; ++r) {
      if (std::abs(A[r * k + c]) > std::abs(A[p * k + c])) p = r;
    }
    if (!(std::abs(A[p * k + c]) > floor)) return false;
    if (p != c) {
      for (std::size_t j = 0; j < k; ++j) std::swap(A[c * k + j], A[p * k + j]);
      std::swap(b[c], b[p]);
    }
    for (std::size_t r = c + 1; r < k; ++r) {
      const double f = A[r * k + c] / A[c * k + c];
      if (f == 0.0) continue;
      for (std::size_t j = c; j < k; ++j) A[r * k + j] -= f * A[c * k + j];
      b[r] -= f * b[c];
    }
  }
  x.assign(k, 0.0);
  for (std::size_t c = k; c-- > 0;) {
    double sum = b[c];
    for (std::size_t j = c + 1; j < k; ++j) sum -= A[c * k + j] * x[j];
    x[c] = sum / A[c * k + c];
    if (!std::isfinite(x[c])) return false;
  }
  return true;
}

// The elements each process owns, as the root deals them.
const std::vector<int>& ItemsOf(const ReadNew::SurfacePotentials& s, int p) {
  static const std::vector<int> none;
  return U(p) < s.processFirstItems.size() ? s.processFirstItems[U(p)] : none;
}

// The columns first .. last - 1 of the element block that process p sums.
std::pair<std::size_t, std::size_t> BlockOf(int n, int parts, int p) {
  const auto first = U(n) * U(p) / U(parts);
  const auto last = U(n) * U(p + 1) / U(parts);
  return {first, last};
}

// The conduction per area of element row i over the columns first .. last - 1 off the diagonal,
// the entries the Jacobian's row takes.
std::vector<std::pair<int, double>> ConductionOf(const ReadNew::SurfacePotentials& s, int i,
                                                 std::size_t first, std::size_t last) {
  std::vector<std::pair<int, double>> entries;
  const SparseMatrix& G = s.neighborConductionSparse;
  if (U(i) >= G.hashRows.size()) return entries;
  const double perArea = s.ConductionPerArea(i);
  for (const auto& entry : G.hashRows[U(i)]) {
    const int j = entry.first;
    if (j != i && j >= 0 && U(j) >= first && U(j) < last) {
      entries.emplace_back(j, G.Get(i, j) * perArea);
    }
  }
  return entries;
}

// The root's block of columns of process p, every element row: the field row (0 beyond its
// reach), the capacitance row, the number of conduction entries and each one's column and value.
std::vector<double> ColumnBlock(const ReadNew::SurfacePotentials& s, int p) {
  const int n = s.dielectricCount;
  const auto [first, last] = BlockOf(n, std::max(s.partCount, 1), p);
  std::vector<double> out;
  if (!s.IsSurfaceRoot()) return out;
  for (int i = 0; i < n; ++i) {
    const std::vector<double>* E = U(i) < s.eDotNMatrix.size() ? &s.eDotNMatrix[U(i)] : nullptr;
    for (std::size_t j = first; j < last; ++j) {
      out.push_back(E != nullptr && j < E->size() ? (*E)[j] : 0.0);
    }
    const std::vector<double>& M = s.systemCapacitance.at(U(i));
    if (M.size() < last) throw std::out_of_range("surface matrix rows");
    out.insert(out.end(), M.begin() + static_cast<long>(first),
               M.begin() + static_cast<long>(last));
    const auto entries = ConductionOf(s, i, first, last);
    out.push_back(static_cast<double>(entries.size()));
    for (const auto& [j, g] : entries) {
      out.push_back(static_cast<double>(j));
      out.push_back(g);
    }
  }
  return out;
}

// A column block from `message` (from `at`, n rows) into rows; it comes after the process's rows.
void ReadColumnBlock(const std::vector<double>& message, std::size_t at, std::size_t n,
                     std::pair<std::size_t, std::size_t> columns,
                     ReadNew::SurfacePotentials::OwnRows& rows) {
  rows.first = columns.first;
  rows.last = columns.second;
  const std::size_t width = rows.last - rows.first;
  rows.blockField.assign(n * width, 0.0);
  rows.blockCapacitance.assign(n * width, 0.0);
  rows.blockConduction.assign(n, {});
  if (message.empty()) return;
  for (std::size_t i = 0; i < n; ++i) {
    std::copy_n(message.begin() + static_cast<long>(at), width,
                rows.blockField.begin() + static_cast<long>(i * width));
    at += width;
    std::copy_n(message.begin() + static_cast<long>(at), width,
                rows.blockCapacitance.begin() + static_cast<long>(i * width));
    at += width;
    const auto entries = static_cast<std::size_t>(message.at(at++));
    for (std::size_t c = 0; c < entries; ++c) {
      rows.blockConduction[i].emplace_back(static_cast<int>(message.at(at)), message.at(at + 1));
      at += 2;
    }
  }
}

// This process's column sums: sums[c] (column first + c, the diagonal terms in already) plus, row
// by row in order, each element row's weight times its entry of M - dt J, the Jacobian's entry as
// the root builds it (the field derivative times the field entry, then the conduction).
void BlockColumnSums(const ReadNew::SurfacePotentials::OwnRows& rows, std::size_t n, double dt,
                     const double* slopes, const double* weights, double* sums) {
  const std::size_t first = rows.first;
  const std::size_t width = rows.last - first;
  std::vector<double> J(width);
  for (std::size_t i = 0; i < n; ++i) {
    const double D = slopes[i];
    const double* e = rows.blockField.data() + i * width;
    const double* M = rows.blockCapacitance.data() + i * width;
    const double weight = weights[i];
    // Either side of the diagonal, without a test per column.
    const std::size_t own = i >= first && i < first + width ? i - first : width;
    const std::size_t before = std::min(own, width);
    if (rows.blockConduction[i].empty()) {
      // Each entry straight from the field row: the zero it starts from, plus the field term.
      auto add = [&](std::size_t c) {
        const double entry = D != 0.0 ? 0.0 + e[c] * D : 0.0;
        sums[c] += weight * (M[c] - dt * entry);
      };
      for (std::size_t c = 0; c < before; ++c) add(c);
      for (std::size_t c = own + 1; c < width; ++c) add(c);
      continue;
    }
    std::fill(J.begin(), J.end(), 0.0);
    if (D != 0.0) {
      for (std::size_t c = 0; c < width; ++c) J[c] += e[c] * D;
    }
    for (const auto& [j, g] : rows.blockConduction[i]) J[U(j) - first] += g;
    for (std::size_t c = 0; c < before; ++c) sums[c] += weight * (M[c] - dt * J[c]);
    for (std::size_t c = own + 1; c < width; ++c) sums[c] += weight * (M[c] - dt * J[c]);
  }
}

}  // namespace

void ReadNew::SurfacePotentials::SendOwnRows() {
  const int n = dielectricCount;
  const auto un = U(n);
  const int parts = std::max(partCount, 1);
  const int me = Me();
  const bool root = me == rootRank;
  // Per element: the field row's reach and entries, the capacitance row, the number of
  // conduction entries and each one's column and value; then the process's block of columns.
  // The root packs its own share the same way and keeps it.
  auto pack = [&](int p, std::vector<double>& message) {
    const SparseMatrix& G = neighborConductionSparse;
    for (const int i : ItemsOf(*this, p)) {
      const std::vector<double>* E = U(i) < eDotNMatrix.size() ? &eDotNMatrix[U(i)] : nullptr;
      const std::size_t reach = E != nullptr ? std::min(un, E->size()) : 0;
      message.push_back(static_cast<double>(reach));
      if (reach > 0)
        message.insert(message.end(), E->begin(), E->begin() + static_cast<long>(reach));
      const std::vector<double>& M = systemCapacitance.at(U(i));
      if (M.size() < un) throw std::out_of_range("surface matrix rows");
      message.insert(message.end(), M.begin(), M.begin() + static_cast<long>(un));
      std::vector<std::pair<int, double>> entries;
      if (U(i) < G.hashRows.size()) {
        const double perArea = ConductionPerArea(i);
        for (const auto& entry : G.hashRows[U(i)]) {
          const int j = entry.first;
          if (j != i && j >= 0 && j < n) entries.emplace_back(j, G.Get(i, j) * perArea);
        }
      }
      message.push_back(static_cast<double>(entries.size()));
      for (const auto& [j, g] : entries) {
        message.push_back(static_cast<double>(j));
        message.push_back(g);
      }
    }
    const std::vector<double> block = ColumnBlock(*this, p);
    message.insert(message.end(), block.begin(), block.end());
  };
  std::vector<int> counts(U(parts), 0), displacements(U(parts), 0);
  std::vector<double> message, received;
  if (root) {
    for (int p = 0; p < parts; ++p) {
      displacements[U(p)] = static_cast<int>(message.size());
      if (p == rootRank) continue;
      pack(p, message);
      counts[U(p)] = static_cast<int>(message.size()) - displacements[U(p)];
    }
    pack(me, received);
  }
  int mine = 0;
  MPI_Scatter(counts.data(), 1, MPI_INT, &mine, 1, MPI_INT, rootRank, problemComm);
  if (!root) received.resize(U(mine));
  MPI_Scatterv(message.data(), counts.data(), displacements.data(), MPI_DOUBLE,
               root ? nullptr : received.data(), root ? 0 : mine, MPI_DOUBLE, rootRank,
               problemComm);
  OwnRows& rows = ownRows;
  rows.items = ItemsOf(*this, me);
  const std::size_t count = rows.items.size();
  rows.capacitance.assign(count * un, 0.0);
  rows.field.assign(count * un, 0.0);
  rows.reach.assign(count, 0);
  rows.conduction.assign(count, {});
  rows.jacobian.assign(count * un, 0.0);
  std::size_t at = 0;
  for (std::size_t a = 0; a < count; ++a) {
    const auto reach = static_cast<std::size_t>(received.at(at++));
    rows.reach[a] = reach;
    std::copy_n(received.begin() + static_cast<long>(at), reach,
                rows.field.begin() + static_cast<long>(a * un));
    at += reach;
    std::copy_n(received.begin() + static_cast<long>(at), un,
                rows.capacitance.begin() + static_cast<long>(a * un));
    at += un;
    const auto entries = static_cast<std::size_t>(received.at(at++));
    for (std::size_t c = 0; c < entries; ++c) {
      const auto j = static_cast<int>(received.at(at));
      rows.conduction[a].emplace_back(j, received.at(at + 1));
      at += 2;
    }
  }
  // Then this process's block of columns.
  ReadColumnBlock(received, at, un, BlockOf(n, parts, me), rows);
  rows.fieldDiagonal.clear();
  rows.groundFields.clear();
  if (root) ownRowsSent = true;
}

void ReadNew::SurfacePotentials::BuildOwnJacobianRows(const std::vector<double>& fieldSlopes) {
  const auto un = U(dielectricCount);
  OwnRows& rows = ownRows;
  for (std::size_t a = 0; a < rows.items.size(); ++a) {
    const auto j = U(rows.items[a]);
    double* out = rows.jacobian.data() + a * un;
    std::fill(out, out + un, 0.0);
    // As the root builds its rows: the field row times the element's field derivative, then the
    // conduction.
    const double D = fieldSlopes.at(j);
    if (D != 0.0) {
      const double* e = rows.field.data() + a * un;
      const std::size_t reach = rows.reach[a];
      const std::size_t before = std::min(j, reach);
      for (std::size_t m = 0; m < before; ++m) out[m] += e[m] * D;
      for (std::size_t m = j + 1; m < reach; ++m) out[m] += e[m] * D;
      for (std::size_t m = reach; m < un; ++m) {
        if (m != j) out[m] += 0.0 * D;
      }
    }
    for (const auto& [m, g] : rows.conduction[a]) out[m] += g;
  }
}

// Each request of the root is one message of the same length on every process: what is asked,
// the step and a vector of the elements (one broadcast per request, the column sums' further
// vectors in a second).
void ReadNew::SurfacePotentials::ServeProducts() {
  const auto un = U(dielectricCount);
  const OwnRows& rows = ownRows;
  std::vector<double> request(2 + un), more(2 * un);
  std::vector<double> mine(rows.items.size());
  for (;;) {
    MPI_Bcast(request.data(), static_cast<int>(request.size()), MPI_DOUBLE, rootRank, problemComm);
    const double dt = request[1];
    const double* x = request.data() + 2;
    if (request[0] == productsAsked) {
      TakeAwayOwnRows(x, dt, mine.data());
      MPI_Gatherv(mine.data(), static_cast<int>(mine.size()), MPI_DOUBLE, nullptr, nullptr, nullptr,
                  MPI_DOUBLE, rootRank, problemComm);
    } else if (request[0] == columnSumsAsked) {
      // The field derivatives with the request, then the row weights and the sums so far.
      MPI_Bcast(more.data(), static_cast<int>(more.size()), MPI_DOUBLE, rootRank, problemComm);
      double* block = more.data() + un + rows.first;
      BlockColumnSums(rows, un, dt, x, more.data(), block);
      MPI_Gatherv(block, static_cast<int>(rows.last - rows.first), MPI_DOUBLE, nullptr, nullptr,
                  nullptr, MPI_DOUBLE, rootRank, problemComm);
    } else {
      return;
    }
  }
}

void ReadNew::SurfacePotentials::TakeAwayOwnRows(const double* x, double dt, double* out) const {
  const auto un = U(dielectricCount);
  const OwnRows& rows = ownRows;
  TakeAwayAll(
      rows.items, [&](std::size_t a) { return rows.capacitance.data() + a * un; },
      [&](std::size_t a) { return rows.jacobian.data() + a * un; }, dt, un, x, out);
}

void ReadNew::SurfacePotentials::SpreadProducts(const std::vector<double>& e, double dt,
                                                std::vector<double>& r) const {
  const int n = dielectricCount;
  const auto un = U(n);
  const int parts = std::max(partCount, 1);
  std::vector<double> request(2 + un);
  request[0] = productsAsked;
  request[1] = dt;
  std::copy_n(e.begin(), un, request.begin() + 2);
  MPI_Bcast(request.data(), static_cast<int>(request.size()), MPI_DOUBLE, rootRank, problemComm);
  const std::vector<int>& own = ownRows.items;
  std::vector<double> mine(own.size());
  TakeAwayOwnRows(request.data() + 2, dt, mine.data());
  for (std::size_t a = 0; a < own.size(); ++a) r[U(own[a])] = mine[a];
  std::vector<int> counts(U(parts), 0), displacements(U(parts), 0);
  int total = 0;
  for (int p = 0; p < parts; ++p) {
    displacements[U(p)] = total;
    if (p != rootRank) counts[U(p)] = static_cast<int>(ItemsOf(*this, p).size());
    total += counts[U(p)];
  }
  std::vector<double> received(U(total));
  MPI_Gatherv(nullptr, 0, MPI_DOUBLE, received.data(), counts.data(), displacements.data(),
              MPI_DOUBLE, rootRank, problemComm);
  for (int p = 0; p < parts; ++p) {
    if (p == rootRank) continue;
    auto at = U(displacements[U(p)]);
    for (const int i : ItemsOf(*this, p)) r[U(i)] = received[at++];
  }
}

void ReadNew::SurfacePotentials::SpreadColumnSums(double dt, std::vector<double>& sums) const {
  const int n = dielectricCount;
  const auto un = U(n);
  const int parts = std::max(partCount, 1);
  if (elementFieldSlopes.size() < un || sums.size() < un) {
    throw std::out_of_range("surface matrix rows");
  }
  std::vector<double> request(2 + un), more(2 * un);
  request[0] = columnSumsAsked;
  request[1] = dt;
  std::copy_n(elementFieldSlopes.begin(), un, request.begin() + 2);
  for (int i = 0; i < n; ++i) more[U(i)] = AreaWeight(i);
  std::copy_n(sums.begin(), un, more.begin() + static_cast<long>(un));
  MPI_Bcast(request.data(), static_cast<int>(request.size()), MPI_DOUBLE, rootRank, problemComm);
  MPI_Bcast(more.data(), static_cast<int>(more.size()), MPI_DOUBLE, rootRank, problemComm);
  double* block = more.data() + un + ownRows.first;
  BlockColumnSums(ownRows, un, dt, request.data() + 2, more.data(), block);
  std::copy_n(block, ownRows.last - ownRows.first, sums.begin() + static_cast<long>(ownRows.first));
  std::vector<int> counts(U(parts), 0), displacements(U(parts), 0);
  for (int p = 0; p < parts; ++p) {
    const auto [first, last] = BlockOf(n, parts, p);
    displacements[U(p)] = static_cast<int>(first);
    if (p != rootRank) counts[U(p)] = static_cast<int>(last - first);
  }
  MPI_Gatherv(nullptr, 0, MPI_DOUBLE, sums.data(), counts.data(), displacements.data(), MPI_DOUBLE,
              rootRank, problemComm);
}

void ReadNew::SurfacePotentials::EndProducts() const {
  std::vector<double> request(2 + U(dielectricCount), 0.0);
  MPI_Bcast(request.data(), static_cast<int>(request.size()), MPI_DOUBLE, rootRank, problemComm);
}

double ReadNew::SurfacePotentials::ConductionPerArea(int i) const {
  if (i < 0 || i >= dielectricCount) return 0.0;
  const double area = ElementRecord(i).elementArea;
  return area > 0.0 && std::isfinite(area) ? 1.0 / area : 0.0;
}

// The elimination that keeps, of the element block of M - dt J, the diagonal and the surface
// conduction between elements, with the grounds' equations the charge balances of the chassis.
//
// The balance of a chassis is the sum of its rows, each element's weighted by its area (the
// ground's row is weighted already): the coupling between elements left out of the elimination
// then moves charge between the elements and the grounds but never makes or loses any, on panels
// of any size. Its reduced capacitance, what is left of the sums once the elements are
// eliminated, is the vehicle's small capacitance to space against the large sum of its layer
// capacitances (less what the currents' slopes take over the step): it sets how far the charge
// lifts the grounds and is taken as it comes, whatever its sign. A current that grows with the
// potential makes it negative on a long step: the step then goes, as the full solve does, to
// where the currents balance. Only a system singular to rounding leaves the grounds where they
// are.
//
// The conduction is kept whole because on long steps it outweighs the layers by far: a diagonal
// alone would leave the elements behind a moving ground (the conduction holds each to neighbours
// that have not moved yet) and would turn a pair's difference over at every step. Its block is
// solved by conjugate gradients on the rows times their areas, which make it symmetric.
class ReadNew::SurfacePotentials::Elimination {
public:
  Elimination(const SurfacePotentials& s, double dt, bool guardElements)
      : s_(s), dt_(dt), n_(s.dielectricCount), grounds_(s.GroundCount()) {
    const int n = n_;
    const int size = n + grounds_;
    const std::vector<int> groundOf = s.GroundIndices();
    chassis_.resize(U(size));
    for (int i = 0; i < n; ++i) chassis_[U(i)] = groundOf[U(i)] - n;
    for (int m = 0; m < grounds_; ++m) chassis_[U(n + m)] = m;
    a_.resize(U(n));
    area_.assign(U(n), 1.0);
    columns_.resize(U(n * grounds_));
    for (int i = 0; i < n; ++i) {
      const double D = s.capacitanceDiagonal[U(i)];
      const double t = dt == 0.0 ? 0.0 : dt * s.jacobianDiagonal[U(i)];
      a_[U(i)] = D - (guardElements ? ElementGuard(t, D) : t);
      for (int m = 0; m < grounds_; ++m) {
        columns_[U(i * grounds_ + m)] = Entry(i, n + m);
      }
    }
    groundDiagonal_.resize(U(grounds_));
    double scale = 0.0;
    for (int m = 0; m < grounds_; ++m) {
      const auto g = U(n + m);
      groundDiagonal_[U(m)] =
          s.capacitanceDiagonal[g] - (dt == 0.0 ? 0.0 : dt * s.jacobianDiagonal[g]);
      scale =
          std::max({scale, std::abs(s.capacitanceDiagonal[g]), std::abs(groundDiagonal_[U(m)])});
    }
    KeepConduction();
    weights_ = ColumnSums();
    columnSolutions_.assign(U(n * grounds_), 0.0);
    std::vector<double> column(U(n));
    for (int m = 0; m < grounds_; ++m) {
      for (int i = 0; i < n; ++i) column[U(i)] = columns_[U(i * grounds_ + m)];
      const std::vector<double> y = Solve(column);
      for (int i = 0; i < n; ++i) columnSolutions_[U(i * grounds_ + m)] = y[U(i)];
    }
    reduced_.assign(U(grounds_ * grounds_), 0.0);
    for (int k = 0; k < grounds_; ++k) {
      const double* W = weights_.data() + U(k * size);
      for (int m = 0; m < grounds_; ++m) {
        double r = W[n + m];
        for (int i = 0; i < n; ++i) r -= W[i] * columnSolutions_[U(i * grounds_ + m)];
        reduced_[U(k * grounds_ + m)] = r;
      }
    }
    // Below this a pivot of the reduced system is rounding of the terms it came from.
    singularFloor_ = 1e-14 * scale;
  }

  int Grounds() const { return grounds_; }

  // The charge balance's weight of every unknown's row: the area weight of an element, 1 for a
  // ground.
  double RowWeight(int i) const { return i < n_ ? s_.AreaWeight(i) : 1.0; }

  // The charge the right-hand sides r (one per unknown) bring to each chassis, in the units of
  // the ground rows.
  std::vector<double> Charges(const std::vector<double>& r) const {
    std::vector<double> q(U(grounds_), 0.0);
    for (int i = 0; i < n_ + grounds_; ++i) q[U(chassis_[U(i)])] += RowWeight(i) * r[U(i)];
    return q;
  }

  // The ground changes for the element right-hand sides r (the grounds' entries unused) and the
  // charge the step adds to each chassis. None when the reduced system is singular.
  std::vector<double> GroundChanges(const std::vector<double>& r,
                                    const std::vector<double>& charges) {
    const int n = n_;
    const int size = n + grounds_;
    rightSolution_ = Solve(r);
    std::vector<double> q(U(grounds_));
    for (int k = 0; k < grounds_; ++k) {
      const double* W = weights_.data() + U(k * size);
      double sum = charges[U(k)];
      for (int i = 0; i < n; ++i) sum -= W[i] * rightSolution_[U(i)];
      q[U(k)] = sum;
    }
    std::vector<double> dG;
    if (!SolveSmall(reduced_, q, singularFloor_, dG)) dG.assign(U(grounds_), 0.0);
    return dG;
  }

  // The changes of the unknowns for the right-hand sides of the last GroundChanges and the
  // ground changes dG.
  std::vector<double> Changes(const std::vector<double>& dG) const {
    const int n = n_;
    std::vector<double> e(U(n + grounds_));
    for (int i = 0; i < n; ++i) {
      double x = rightSolution_[U(i)];
      for (int m = 0; m < grounds_; ++m) x -= columnSolutions_[U(i * grounds_ + m)] * dG[U(m)];
      e[U(i)] = x;
    }
    for (int m = 0; m < grounds_; ++m) e[U(n + m)] = dG[U(m)];
    return e;
  }

  // The changes for element right-hand sides v (the grounds' entries unused) that bring no charge
  // to any chassis.
  std::vector<double> Move(const std::vector<double>& v) {
    const std::vector<double> none(U(grounds_), 0.0);
    return Changes(GroundChanges(v, none));
  }

  // The coupling between elements that the elimination leaves out, -(M - dt J) off the diagonal
  // of the element block (the grounds' rows and columns and the kept conduction left out), times
  // e. Row by row from the matrices themselves: the product needs no matrix of its own.
  std::vector<double> LeftOut(const std::vector<double>& e) const {
    const int n = n_;
    std::vector<double> r(U(n + grounds_), 0.0);
    if (sim.nearestNeighborOn) {
      // Only the entries the sparse matrices hold: a walk over each row's stored entries.
      const SparseMatrix& M = s_.systemCapacitanceSparse;
      const SparseMatrix& J = s_.jacobianSparse;
      for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        if (U(i) < M.hashRows.size()) {
          for (const auto& [j, a] : M.hashRows[U(i)]) {
            if (j >= 0 && j < n && j != i) sum -= M.HashScaled(i, j, a) * e[U(j)];
          }
        }
        if (dt_ != 0.0 && U(i) < J.hashRows.size()) {
          for (const auto& [j, a] : J.hashRows[U(i)]) {
            if (j >= 0 && j < n && j != i) sum += dt_ * J.HashScaled(i, j, a) * e[U(j)];
          }
        }
        r[U(i)] = sum;
      }
    } else if (s_.spreadProducts) {
      s_.SpreadProducts(e, dt_, r);
    } else {
      // Adding -(a x) is taking a x away.
      AllRowProducts<true, true>(s_.systemCapacitance, s_.jacobian, dt_, U(n), U(n), e, r);
    }
    for (int i = 0; i < n; ++i) {
      double sum = r[U(i)];
      for (const auto& [j, k] : kept_[U(i)]) sum += k * e[U(j)];
      r[U(i)] = sum;
    }
    return r;
  }

private:
  // Entry (i, j) of M - dt J.
  double Entry(int i, int j) const {
    const double J = dt_ == 0.0 ? 0.0 : dt_ * s_.JacobianAt(i, j);
    if (sim.nearestNeighborOn) return MatrixAt(s_, i, j) - J;
    const std::vector<double>& M = s_.systemCapacitance.at(U(i));
    if (M.size() <= U(j)) throw std::out_of_range("surface matrix rows");
    return M[U(j)] - J;
  }

  // The conduction between elements of the Jacobian, -dt J_ij as it stands there, row by row;
  // none when an element of a pair has no positive area, or when some row's diagonal does not
  // outweigh its conduction (the block would not be sure to be positive: the diagonal alone
  // serves then, as without conduction).
  void KeepConduction() {
    const int n = n_;
    kept_.assign(U(n), {});
    if (dt_ == 0.0) return;  // no time for any current
    const SparseMatrix& G = s_.neighborConductionSparse;
    bool dominant = true;
    for (int i = 0; i < n && U(i) < G.hashRows.size(); ++i) {
      double off = 0.0;
      for (const auto& entry : G.hashRows[U(i)]) {
        const int j = entry.first;
        if (j == i || j < 0 || j >= n || G.Get(i, j) == 0.0) continue;
        if (!(s_.ConductionPerArea(i) > 0.0 && s_.ConductionPerArea(j) > 0.0)) continue;
        const double k = -dt_ * G.Get(i, j) * s_.ConductionPerArea(i);
        kept_[U(i)].emplace_back(j, k);
        off += std::abs(k);
      }
      std::sort(kept_[U(i)].begin(), kept_[U(i)].end());
      if (!kept_[U(i)].empty() && !(a_[U(i)] >= off)) dominant = false;
    }
    if (!dominant) {
      kept_.assign(U(n), {});
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (!kept_[U(i)].empty()) area_[U(i)] = s_.ElementRecord(i).elementArea;
    }
  }

  // Per chassis k, the sums over its rows, each by its weight, of every column of M - dt J,
  // with the diagonals the elimination uses: row k at [k * (n + grounds)].
  std::vector<double> ColumnSums() const {
    const int n = n_;
    const int size = n + grounds_;
    std::vector<double> w(U(grounds_ * size), 0.0);
    auto sums = [&](int i) { return w.data() + U(chassis_[U(i)] * size); };
    for (int i = 0; i < n; ++i) sums(i)[i] += a_[U(i)] * RowWeight(i);
    for (int m = 0; m < grounds_; ++m) sums(n + m)[n + m] += groundDiagonal_[U(m)];
    if (sim.nearestNeighborOn) {
      // Only the entries either sparse matrix holds off the diagonal, each read once as its row is
      // walked (the scaled value a look-up gives), then added in column order.
      const SparseMatrix& M = s_.systemCapacitanceSparse;
      const SparseMatrix& J = s_.jacobianSparse;
      struct Term {
        int column;
        int matrix;  // 0: M, 1: J
        double value;
      };
      std::vector<Term> terms;
      for (int i = 0; i < size; ++i) {
        terms.clear();
        if (U(i) < M.hashRows.size()) {
          for (const auto& [j, a] : M.hashRows[U(i)]) {
            if (j >= 0 && j < size && j != i) {
              terms.push_back({j, 0, M.HashScaled(i, j, a)});
            }
          }
        }
        if (dt_ != 0.0 && U(i) < J.hashRows.size()) {
          for (const auto& [j, a] : J.hashRows[U(i)]) {
            if (j >= 0 && j < size && j != i) {
              terms.push_back({j, 1, J.HashScaled(i, j, a)});
            }
          }
        }
        std::sort(terms.begin(), terms.end(), [](const Term& x, const Term& y) {
          return x.column != y.column ? x.column < y.column : x.matrix < y.matrix;
        });
        const double weight = RowWeight(i);
        double* row = sums(i);
        for (std::size_t t = 0; t < terms.size();) {
          // Entry (i, j) of M - dt J, a matrix without an entry there giving 0.
          const int j = terms[t].column;
          double m = 0.0, jac = 0.0;
          for (; t < terms.size() && terms[t].column == j; ++t) {
            (terms[t].matrix == 0 ? m : jac) = terms[t].value;
          }
          row[j] += weight * (m - (dt_ == 0.0 ? 0.0 : dt_ * jac));
        }
      }
    } else if (s_.ColumnSumsSpread() && dt_ != 0.0) {
      // The element columns over the element rows by the processes, each its block; then the
      // ground's column over the element rows and the ground's row, each sum in row order.
      s_.SpreadColumnSums(dt_, w);
      for (int i = 0; i < n; ++i) {
        const std::vector<double>& M = s_.systemCapacitance.at(U(i));
        const std::vector<double>& J = s_.jacobian.at(U(i));
        if (M.size() < U(size) || J.size() < U(size))
          throw std::out_of_range("surface matrix rows");
        w[U(n)] += RowWeight(i) * (M[U(n)] - dt_ * J[U(n)]);
      }
      const std::vector<double>& M = s_.systemCapacitance.at(U(n));
      const std::vector<double>& J = s_.jacobian.at(U(n));
      if (M.size() < U(size) || J.size() < U(size)) throw std::out_of_range("surface matrix rows");
      const double weight = RowWeight(n);
      for (int j = 0; j < n; ++j) w[U(j)] += weight * (M[U(j)] - dt_ * J[U(j)]);
    } else {
      for (int i = 0; i < size; ++i) {
        const std::vector<double>& M = s_.systemCapacitance.at(U(i));
        if (M.size() < U(size)) throw std::out_of_range("surface matrix rows");
        const double weight = RowWeight(i);
        double* row = sums(i);
        if (dt_ == 0.0) {
          for (int j = 0; j < size; ++j) {
            if (j != i) row[j] += weight * M[U(j)];
          }
          continue;
        }
        const std::vector<double>& J = s_.jacobian.at(U(i));
        if (J.size() < U(size)) throw std::out_of_range("surface matrix rows");
        // Either side of the diagonal, without a test per column.
        for (int j = 0; j < i; ++j) row[j] += weight * (M[U(j)] - dt_ * J[U(j)]);
        for (int j = i + 1; j < size; ++j) row[j] += weight * (M[U(j)] - dt_ * J[U(j)]);
      }
    }
    return w;
  }

  // y with K y = r over the elements (the first n entries of r), K the kept block. A row without
  // kept conduction is divided by its diagonal; the coupled rows are solved together.
  std::vector<double> Solve(const std::vector<double>& r) const {
    const int n = n_;
    std::vector<double> y(U(n), 0.0);
    std::vector<int> coupled;
    for (int i = 0; i < n; ++i) {
      if (kept_[U(i)].empty()) {
        y[U(i)] = r[U(i)] / a_[U(i)];
      } else {
        coupled.push_back(i);
      }
    }
    if (!coupled.empty()) SolveCoupled(coupled, r, y);
    return y;
  }

  // Conjugate gradients with the diagonal as preconditioner on the coupled rows times their
  // areas, area_i K_ij, which is symmetric (the conductance of a shared edge is the same from
  // either side) and positive (each diagonal outweighs its conduction). Starts from the
  // diagonal's solution; stops at rounding. The elimination stays exact in charge however
  // closely this solves: the grounds' changes are taken from the same solutions.
  void SolveCoupled(const std::vector<int>& rows, const std::vector<double>& r,
                    std::vector<double>& y) const {
    auto times = [&](const std::vector<double>& x, std::vector<double>& out) {
      for (const int i : rows) {
        double sum = a_[U(i)] * x[U(i)];
        for (const auto& [j, k] : kept_[U(i)]) sum += k * x[U(j)];
        out[U(i)] = area_[U(i)] * sum;
      }
    };
    const std::size_t size = y.size();
    std::vector<double> residual(size, 0.0), z(size, 0.0), p(size, 0.0), Sp(size, 0.0);
    for (const int i : rows) y[U(i)] = r[U(i)] / a_[U(i)];
    times(y, Sp);
    double bNorm = 0.0, rz = 0.0;
    for (const int i : rows) {
      const double b = area_[U(i)] * r[U(i)];
      bNorm += b * b;
      residual[U(i)] = b - Sp[U(i)];
      z[U(i)] = residual[U(i)] / (area_[U(i)] * a_[U(i)]);
      p[U(i)] = z[U(i)];
      rz += residual[U(i)] * z[U(i)];
    }
    const double stop = 1e-28 * bNorm;
    const int limit = 10 * static_cast<int>(rows.size()) + 100;
    for (int iteration = 0; iteration < limit; ++iteration) {
      double rr = 0.0;
      for (const int i : rows) rr += residual[U(i)] * residual[U(i)];
      if (!(rr > stop)) return;
      times(p, Sp);
      double pSp = 0.0;
      for (const int i : rows) pSp += p[U(i)] * Sp[U(i)];
      if (!(pSp > 0.0 && std::isfinite(pSp))) return;
      const double alpha = rz / pSp;
      double next = 0.0;
      for (const int i : rows) {
        y[U(i)] += alpha * p[U(i)];
        residual[U(i)] -= alpha * Sp[U(i)];
        z[U(i)] = residual[U(i)] / (area_[U(i)] * a_[U(i)]);
        next += residual[U(i)] * z[U(i)];
      }
      const double beta = next / rz;
      rz = next;
      for (const int i : rows) p[U(i)] = z[U(i)] + beta * p[U(i)];
    }
  }

  const SurfacePotentials& s_;
  double dt_;
  int n_;
  int grounds_;
  std::vector<int> chassis_;     // the chassis (0-based) of each unknown's row
  std::vector<double> a_;        // the kept diagonal of the element block
  std::vector<double> area_;     // the areas of the coupled rows (1 elsewhere)
  std::vector<double> columns_;  // the grounds' columns of the element rows, [i * grounds + m]
  std::vector<double> groundDiagonal_;  // the grounds' diagonals
  // Per element row the kept conduction: (column, -dt J) in column order.
  std::vector<std::vector<std::pair<int, double>>> kept_;
  std::vector<double> weights_;          // the weighted column sums per chassis
  std::vector<double> columnSolutions_;  // K^-1 of the grounds' columns, [i * grounds + m]
  std::vector<double> rightSolution_;
  std::vector<double> reduced_;  // grounds x grounds
  double singularFloor_ = 0.0;
};

// The elimination's changes e for the right-hand sides r, made to solve the element rows of the
// whole system as well: the coupling it left out is taken in by GMRES on the element rows with
// the elimination as the preconditioner (on the right). Every direction the elimination gives
// moves charge about without adding any, so each iterate keeps the charge balances exact however
// far the solve goes; it only stops when the element rows are met to refinementTolerance of r
// (one direction and no product more when the first changes meet them already).
void ReadNew::SurfacePotentials::Refine(Elimination& elimination, const std::vector<double>& r,
                                        std::vector<double>& e, double floor) {
  const int n = dielectricCount;
  const auto un = U(n);
  const std::size_t size = e.size();
  std::vector<double> rElements(r.begin(), r.begin() + static_cast<long>(un));
  const double target = std::max(refinementTolerance * Norm(rElements), floor);
  // What the element rows miss with changes e: the coupling left out.
  auto elements = [un](std::vector<double> v) {
    v.resize(un);
    return v;
  };
  auto padded = [size](std::vector<double> v) {
    v.resize(size, 0.0);
    return v;
  };
  // e stays the elimination's answer on r and the element right-hand sides `applied` besides;
  // the element rows then miss the coupling left out less what `applied` makes up.
  std::vector<double> applied(un, 0.0);
  auto missing = [&] {
    std::vector<double> v = elements(elimination.LeftOut(e));
    for (std::size_t i = 0; i < un; ++i) v[i] -= applied[i];
    return v;
  };
  std::vector<double> residual = missing();
  double beta = Norm(residual);
  if (!(beta > target)) {
    if (beta > 0.0) {
      const std::vector<double> step = elimination.Move(padded(residual));
      for (std::size_t i = 0; i < size; ++i) e[i] += step[i];
    }
    return;
  }
  // T v = v - LeftOut(Move(v)): the element rows of the whole system after the elimination.
  auto T = [&](const std::vector<double>& v) {
    std::vector<double> out = elements(elimination.LeftOut(elimination.Move(padded(v))));
    for (std::size_t i = 0; i < un; ++i) out[i] = v[i] - out[i];
    return out;
  };
  int products = 0;
  bool met = false;
  while (beta > target && products < maximumKrylovPasses && std::isfinite(beta)) {
    const int m = krylovDimension;
    std::vector<std::vector<double>> V;
    V.reserve(U(m + 1));
    std::vector<double> v0 = residual;
    for (double& x : v0) x /= beta;
    V.push_back(std::move(v0));
    std::vector<std::vector<double>> H(U(m + 1), std::vector<double>(U(m), 0.0));
    std::vector<double> cs(U(m), 0.0), sn(U(m), 0.0), g(U(m + 1), 0.0);
    g[0] = beta;
    int j = 0;
    bool converged = false;
    for (; j < m && products < maximumKrylovPasses; ++j) {
      std::vector<double> w = T(V[U(j)]);
      ++products;
      for (int i = 0; i <= j; ++i) {
        double h = 0.0;
        for (std::size_t k = 0; k < un; ++k) h += w[k] * V[U(i)][k];
        H[U(i)][U(j)] = h;
        for (std::size_t k = 0; k < un; ++k) w[k] -= h * V[U(i)][k];
      }
      const double next = Norm(w);
      H[U(j + 1)][U(j)] = next;
      for (int i = 0; i < j; ++i) {
        const double a = H[U(i)][U(j)], b = H[U(i + 1)][U(j)];
        H[U(i)][U(j)] = cs[U(i)] * a + sn[U(i)] * b;
        H[U(i + 1)][U(j)] = -sn[U(i)] * a + cs[U(i)] * b;
      }
      const double a = H[U(j)][U(j)], b = H[U(j + 1)][U(j)];
      const double radius = std::hypot(a, b);
      if (!(radius > 0.0) || !std::isfinite(radius)) break;
      cs[U(j)] = a / radius;
      sn[U(j)] = b / radius;
      H[U(j)][U(j)] = radius;
      H[U(j + 1)][U(j)] = 0.0;
      g[U(j + 1)] = -sn[U(j)] * g[U(j)];
      g[U(j)] = cs[U(j)] * g[U(j)];
      if (!(std::abs(g[U(j + 1)]) > target) || !(next > 0.0)) {
        converged = true;
        ++j;
        break;
      }
      for (double& x : w) x /= next;
      V.push_back(std::move(w));
    }
    if (j == 0) break;
    // y from the triangle, z = V y, and the changes for z.
    std::vector<double> y(U(j), 0.0);
    for (int i = j - 1; i >= 0; --i) {
      double sum = g[U(i)];
      for (int k = i + 1; k < j; ++k) sum -= H[U(i)][U(k)] * y[U(k)];
      y[U(i)] = sum / H[U(i)][U(i)];
    }
    std::vector<double> z(un, 0.0);
    for (int i = 0; i < j; ++i) {
      for (std::size_t k = 0; k < un; ++k) z[k] += y[U(i)] * V[U(i)][k];
    }
    const std::vector<double> step = elimination.Move(padded(z));
    bool finite = true;
    for (const double x : step) finite = finite && std::isfinite(x);
    if (!finite) break;
    for (std::size_t i = 0; i < size; ++i) e[i] += step[i];
    // Met to the tolerance, as the Krylov space tells; otherwise what is left of the element rows,
    // afresh, for the next pass.
    if (converged) {
      met = true;
      break;
    }
    for (std::size_t i = 0; i < un; ++i) applied[i] += z[i];
    residual = missing();
    ++products;
    beta = Norm(residual);
  }
  // Short of the tolerance, the step's potentials carry the coupling not solved for: said once.
  static bool shortfallSaid = false;
  if (!met && !(beta <= target) && !shortfallSaid) {
    shortfallSaid = true;
    std::ostringstream line;
    line << "Warning: surface charging: the potential update's refinement stopped after "
         << products << " products with the matrices, its element rows met to "
         << beta / std::max(Norm(rElements), target) << " of their right-hand side where "
         << refinementTolerance
         << " was asked; the step goes on with the rest of the coupling left out (said once)";
    WriteWarning(*logStream, line.str());
  }
}

double ReadNew::SurfacePotentials::ClampGroundStep(double x, double dt, int ground) const {
  if (sim.surfaceRunSettings.stabilityLevel == 3) return x;
  const int g = ground < 0 ? dielectricCount : ground;
  const double b = previousPotentials[U(g)];
  x = RateLimited(x, b, secondPreviousPotentials[U(g)], dt);
  if (x >= UpperCap(b)) return UpperCap(b);
  const double L = LowerCap(b, dt, false);
  if (x <= L) return L;
  if (!std::isfinite(x)) return 0.0;
  return x;
}

bool ReadNew::SurfacePotentials::LimitPotentialSteps(double dt, int attempt) {
  if (sim.surfaceRunSettings.stabilityLevel == 3) return true;
  const int n = dielectricCount;
  const int unknowns = static_cast<int>(std::min(Unknowns(*this), potentials.size()));
  bool result = true;
  // The grounds first, then the elements in order.
  for (int m = 0; m < unknowns; ++m) {
    const int k = m < unknowns - n ? n + m : m - (unknowns - n);
    const double b = previousPotentials[U(k)];
    double s = RateLimited(potentials[U(k)] - b, b, secondPreviousPotentials[U(k)], dt);
    potentials[U(k)] = b + s;
    const double upper = UpperCap(b);
    const double lower = LowerCap(b, dt, true);
    if (ReachesUpper(s, upper, b)) {
      if (attempt < 2) return false;
      potentials[U(k)] = b + upper;
      result = false;
    } else if (ReachesLower(s, lower, b)) {
      if (attempt < 2) return false;
      potentials[U(k)] = b + lower;
      result = false;
    } else if (!std::isfinite(s)) {
      potentials[U(k)] = b;
    }
  }
  return result;
}

std::vector<double> ReadNew::SurfacePotentials::TakeHeldCharge() {
  std::vector<double> held = std::move(heldCharge);
  heldCharge.clear();
  held.resize(Unknowns(*this), 0.0);
  return held;
}

void ReadNew::SurfacePotentials::HoldBack(const std::vector<double>& uncapped) {
  // What the caps took off each unknown; a change that was not a number brought nothing.
  const std::size_t size = std::min(uncapped.size(), potentials.size());
  std::vector<std::pair<std::size_t, double>> cut;
  for (std::size_t j = 0; j < size; ++j) {
    const double d = uncapped[j] - potentials[j];
    if (d != 0.0 && std::isfinite(d)) cut.emplace_back(j, d);
  }
  heldCharge.clear();
  if (cut.empty()) return;
  // The charge of those volts on every row: M times the cut.
  heldCharge.assign(size, 0.0);
  // The cut by unknown, for the sparse rows that hold fewer entries than the cut.
  std::vector<double> cutOf;
  std::vector<char> isCut;
  if (sim.nearestNeighborOn) {
    cutOf.assign(size, 0.0);
    isCut.assign(size, 0);
    for (const auto& [j, d] : cut) {
      cutOf[j] = d;
      isCut[j] = 1;
    }
  }
  std::vector<std::pair<std::size_t, double>> terms;
  for (std::size_t i = 0; i < size; ++i) {
    double sum = 0.0;
    if (sim.nearestNeighborOn) {
      if (i >= systemCapacitanceSparse.hashRows.size()) continue;
      const auto row = static_cast<int>(i);
      const auto& entries = systemCapacitanceSparse.hashRows[i];
      if (entries.size() < cut.size()) {
        // The row's entries in the cut columns, added in column order as the walk over the cut
        // adds them: the columns the row does not hold add exact zeros. So a row costs its own
        // entries, not a look-up per capped unknown.
        terms.clear();
        for (const auto& entry : entries) {
          const auto j = static_cast<std::size_t>(entry.first);
          if (entry.first >= 0 && j < size && isCut[j] != 0) {
            terms.emplace_back(j, systemCapacitanceSparse.Get(row, entry.first));
          }
        }
        std::sort(terms.begin(), terms.end());
        for (const auto& [j, m] : terms) sum += m * cutOf[j];
      } else {
        for (const auto& [j, d] : cut)
          sum += systemCapacitanceSparse.Get(row, static_cast<int>(j)) * d;
      }
    } else {
      if (i >= systemCapacitance.size()) continue;
      const std::vector<double>& M = systemCapacitance[i];
      for (const auto& [j, d] : cut) {
        if (j < M.size()) sum += M[j] * d;
      }
    }
    heldCharge[i] = sum;
  }
  NoteHeldCharge();
}

void ReadNew::SurfacePotentials::NoteHeldCharge() {
  if (heldChargeNoted || heldCharge.empty()) return;
  const int n = dielectricCount;
  const int grounds = GroundCount();
  const std::size_t size =
      std::min(Unknowns(*this), std::min(heldCharge.size(), potentials.size()));
  if (size < Unknowns(*this)) return;
  const int w = dielectricCount + conductorCount;
  const double meanArea =
      w > 0 && totalArea > 0.0 && std::isfinite(totalArea) ? totalArea / w : 1.0;
  // Per chassis, in coulombs: what is held and what the chassis holds, the rows of its elements
  // and its ground each by its area.
  const std::vector<int> groundOf = GroundIndices();
  auto chassisOf = [&](int i) { return i < n ? groundOf.at(U(i)) - n : i - n; };
  auto weight = [&](int i) { return i < n ? AreaWeight(i) : 1.0; };
  std::vector<double> held(U(grounds), 0.0);
  for (int i = 0; i < static_cast<int>(size); ++i) {
    held.at(U(chassisOf(i))) += meanArea * weight(i) * heldCharge[U(i)];
  }
  std::vector<double> charge(U(grounds), 0.0);
  for (int i = 0; i < static_cast<int>(size); ++i) {
    double row = 0.0;
    if (sim.nearestNeighborOn) {
      if (U(i) >= systemCapacitanceSparse.hashRows.size()) continue;
      for (const auto& [j, a] : systemCapacitanceSparse.hashRows[U(i)]) {
        if (j >= 0 && U(j) < size)
          row += systemCapacitanceSparse.HashScaled(i, j, a) * potentials[U(j)];
      }
    } else {
      if (U(i) >= systemCapacitance.size()) continue;
      const std::vector<double>& M = systemCapacitance[U(i)];
      for (std::size_t j = 0; j < size && j < M.size(); ++j) row += M[j] * potentials[j];
    }
    charge.at(U(chassisOf(i))) += meanArea * weight(i) * row;
  }
  for (int m = 0; m < grounds; ++m) {
    const double q = charge[U(m)] + held[U(m)];
    if (!(std::abs(held[U(m)]) > 0.1 * std::abs(q))) continue;
    *logStream << "Chassis " << chassisIndex + m + 1 << ": the step caps hold back " << held[U(m)]
               << " C of its " << q
               << " C; the potentials and fields reported leave it out until later steps take it in"
               << '\n';
    heldChargeNoted = true;
  }
}

bool ReadNew::SurfacePotentials::SolveImplicitUpdate(double& dt) {
  // Without a surface communicator this process is the whole problem.
  const bool alone = problemComm == MPI_COMM_NULL;
  const bool root = alone || IsSurfaceRoot();
  const MPI_Comm comm = alone ? MPI_COMM_SELF : problemComm;
  // The root's size of the dense system (0 for the sparse one, -1 for matrices short of it), block
  // edge and size from which the factorisation is spread, on every process: they share it.
  int shape[3] = {0, denseBlock, spreadSolveSize};
  if (root && !sim.nearestNeighborOn) {
    shape[0] = SystemComplete(*this) ? static_cast<int>(Unknowns(*this)) : -1;
  }
  MPI_Bcast(shape, 3, MPI_INT, rootRank, comm);
  const int denseSize = shape[0];
  const int block = shape[1];
  if (denseSize < 0) throw std::out_of_range("surface matrix rows");
  const bool spread = denseSize > 0 && denseSize >= shape[2];
  if (!root) {
    // The other processes hold their share of the factorisation only.
    if (spread) dense::Solve(comm, rootRank, 'N', denseSize, 1, {}, {}, {}, block);
    return true;
  }

  ++stepCounter;
  ShiftHistory(*this);
  const auto size = Unknowns(*this);
  const std::vector<double> held = TakeHeldCharge();
  std::vector<double> x;
  if (sim.nearestNeighborOn) {
    // The same step as the dense solve. Backward differences over the earlier steps would carry
    // the trend of the charge on after its source stops (and their fixed weights do not fit steps
    // of growing size): the step adds exactly the charge its currents bring.
    const SparseMatrix A = SparseAdd(systemCapacitanceSparse, SparseScale(jacobianSparse, -dt));
    std::vector<double> r = SparseTimesVector(A, potentials);
    for (std::size_t i = 0; i < size; ++i) r[i] += dt * currents[i] + held[i];
    const GaussResult solved = SparseGaussEliminate(A, r);
    if (solved.Solved()) x = solved.x;
  } else {
    // LU with partial pivoting over the surface processes: the system reaches them from the
    // root's rows in column panels and is factorised where it lies.
    std::vector<double> r = SystemTimes(*this, dt, potentials);
    for (std::size_t i = 0; i < size; ++i) r[i] += dt * currents[i] + held[i];
    const dense::Fill rightSide = [&r](int, int, double* panel) {
      std::copy(r.begin(), r.end(), panel);
    };
    std::vector<double> solution;
    const dense::Take take = [&solution, size](int, int, const double* panel) {
      solution.assign(panel, panel + size);
    };
    const int pivot = spread ? dense::Solve(comm, rootRank, 'N', denseSize, 1,
                                            SystemColumns(*this, dt), rightSide, take, block)
                             : dense::Solve(MPI_COMM_SELF, 0, 'N', denseSize, 1,
                                            SystemColumns(*this, dt), rightSide, take, block);
    if (pivot > 0) {
      *logStream << "Gauss elimination: zero pivot in row " << pivot - 1 << '\n';
    } else {
      x = std::move(solution);
    }
  }
  // A singular system leaves the unknowns where they were, and keeps the charge it held.
  if (x.size() != size) {
    heldCharge = held;
    sim.environmentClock->time += dt;
    return true;
  }
  potentials = x;
  const bool result = LimitPotentialSteps(dt, 20);
  HoldBack(x);
  sim.environmentClock->time += dt;
  return result;
}

// The analytic step, with the halvings an adaptive run allows: the elimination on the step's
// currents (and the charge the caps held back before), then, with full matrices, on the coupling
// it left out until that no longer changes the outcome (guarded elements then).
void ReadNew::SurfacePotentials::AnalyticStep(double& dt, int& stepIndex, bool secondPass) {
  ShiftHistory(*this);
  ++stepCounter;
  const int n = dielectricCount;
  const auto size = Unknowns(*this);
  const std::vector<double> held = TakeHeldCharge();
  bool halved = false;
  for (int k = FirstAttempt(*this);; ++k) {
    Elimination elimination(*this, dt, secondPass);
    const int grounds = elimination.Grounds();
    std::vector<double> r(size);
    for (std::size_t i = 0; i < size; ++i) r[i] = dt * currents[i] + held[i];
    std::vector<double> e =
        elimination.Changes(elimination.GroundChanges(r, elimination.Charges(r)));
    if (secondPass) Refine(elimination, r, e);
    std::vector<double> uncapped(size);
    for (std::size_t i = 0; i < size; ++i) uncapped[i] = previousPotentials[i] + e[i];
    // The grounds' caps, as the full solve meets them: the elements keep their own changes.
    for (int m = 0; m < grounds; ++m) e[U(n + m)] = ClampGroundStep(e[U(n + m)], dt, n + m);
    for (std::size_t i = 0; i < size; ++i) potentials[i] += e[i];
    const bool ok = LimitPotentialSteps(dt, k + 1);
    if (ok || k >= 1 || dt <= 2.0 * sim.surfaceRunSettings.firstTimeStep) {
      HoldBack(uncapped);
      break;
    }
    potentials = previousPotentials;
    dt /= 2.0;
    if (!halved) --stepIndex;
    halved = true;
  }
  sim.environmentClock->time += dt;
}

const std::vector<double>& ReadNew::SurfacePotentials::GroundResponse(int m) {
  static const std::vector<double> none;
  const int grounds = GroundCount();
  const std::size_t size = Unknowns(*this);
  if (m < 0 || m >= grounds || capacitanceDiagonal.size() < size) return none;
  const bool complete =
      sim.nearestNeighborOn
          ? systemCapacitanceSparse.hashRows.size() >= size
          : systemCapacitance.size() >= size &&
                std::all_of(systemCapacitance.begin(),
                            systemCapacitance.begin() + static_cast<long>(size),
                            [size](const std::vector<double>& row) { return row.size() >= size; });
  if (!complete) return none;
  if (groundResponses.size() != U(grounds)) groundResponses.assign(U(grounds), {});
  std::vector<double>& response = groundResponses[U(m)];
  if (response.size() == size) return response;
  // No time passes: the capacitance alone, the layers carrying the elements along. The
  // elimination keeps only the element block's diagonal, which would leave charge on the
  // dielectrics' tops: the coupling it leaves out is solved for until the element rows, the
  // charge on every top, are met to rounding of the coulomb brought.
  Elimination elimination(*this, 0.0, false);
  const int w = dielectricCount + conductorCount;
  const double meanArea =
      w > 0 && totalArea > 0.0 && std::isfinite(totalArea) ? totalArea / w : 1.0;
  std::vector<double> r(size, 0.0);
  r[U(dielectricCount + m)] = 1.0 / meanArea;
  response = elimination.Changes(elimination.GroundChanges(r, elimination.Charges(r)));
  if (dielectricCount > 0) Refine(elimination, r, response, 1e-12 / meanArea);
  return response;
}

void ReadNew::SurfacePotentials::UpdateNearestNeighbor(double& dt, int& stepIndex) {
  // Where a material's secondary yield exceeds one, an element's current can grow with its
  // potential and its diagonal no longer outweighs its neighbours' coupling: the elimination alone
  // would leave the step far off the implicit one, so the step is refined (and the elements
  // guarded) as with full matrices. Elsewhere the diagonal outweighs the near pairs' coupling and
  // the elimination serves.
  const auto aboveOne = [](const auto& table) {
    return std::any_of(table.begin(), table.end(),
                       [](const auto& material) { return material && material->deltaMax > 1.0; });
  };
  AnalyticStep(dt, stepIndex, aboveOne(dielectricMaterials) || aboveOne(conductorMaterials));
}

void ReadNew::SurfacePotentials::UpdateDirect(double& dt, int& stepIndex) {
  AnalyticStep(dt, stepIndex, true);
}
