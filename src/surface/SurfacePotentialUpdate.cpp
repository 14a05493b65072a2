// The linearly implicit update of the unknowns (dielectric potentials, then the ground) on the
// root: M dV = dt (I + J dV), by a direct solve (the dense system factorised over the surface
// processes) or by the elimination that keeps only the diagonal of the element block and the
// ground row and column, with caps on the change of every unknown.

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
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

// Subtrahend t of a ground term G kept from cancelling it.
double GroundGuard(double t, double G) { return t / G >= 0.99 ? 0.99 * std::abs(G) * Sign(t) : t; }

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

// Whether the matrix and the Jacobian both hold n + 1 rows of at least n + 1 entries.
bool SystemComplete(const ReadNew::SurfacePotentials& s) {
  const std::size_t size = U(s.dielectricCount + 1);
  if (s.systemCapacitance.size() < size || s.jacobian.size() < size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (s.systemCapacitance[i].size() < size || s.jacobian[i].size() < size) return false;
  }
  return true;
}

// (M - dt J) v, row by row (SystemComplete checked).
std::vector<double> SystemTimes(const ReadNew::SurfacePotentials& s, double dt,
                                const std::vector<double>& v) {
  const std::size_t size = U(s.dielectricCount + 1);
  std::vector<double> product(size, 0.0);
  for (std::size_t i = 0; i < size; ++i) {
    const std::vector<double>& M = s.systemCapacitance[i];
    const std::vector<double>& J = s.jacobian[i];
    double sum = 0.0;
    for (std::size_t j = 0; j < size; ++j) sum += (M[j] - dt * J[j]) * v[j];
    product[i] = sum;
  }
  return product;
}

// Columns first .. first + width - 1 of M - dt J into a column-major panel of n + 1 rows, as the
// solve takes them (SystemComplete checked), in blocks of rows so that both the rows read and the
// columns written stay in cache. No whole copy of the system is made: the solve spreads each
// panel as it comes.
dense::Fill SystemColumns(const ReadNew::SurfacePotentials& s, double dt) {
  return [&s, dt](int first, int width, double* panel) {
    const std::size_t size = U(s.dielectricCount + 1);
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

}  // namespace

double ReadNew::SurfacePotentials::ConductionPerArea(int i) const {
  if (i < 0 || i >= dielectricCount) return 0.0;
  const double area = ElementRecord(i).elementArea;
  return area > 0.0 && std::isfinite(area) ? 1.0 / area : 0.0;
}

// The elimination that keeps, of the element block of M - dt J, the diagonal and the surface
// conduction between elements, with the ground's equation the vehicle's charge balance.
//
// The balance is the sum of all rows, each element's weighted by its area (the ground's row is
// weighted already): the coupling between elements left out of the elimination then moves charge
// between the elements and the ground but never makes or loses any, on panels of any size. Its
// reduced capacitance, what is left of the sum once the elements are eliminated, is the vehicle's
// small capacitance to space against the large sum of its layer capacitances: it sets how far the
// vehicle's charge lifts it and is kept however small. Only when it is no longer above rounding
// (the system no longer positive) is it held at the hundredth of the ground term.
//
// The conduction is kept whole because on long steps it outweighs the layers by far: a diagonal
// alone would leave the elements behind a moving ground (the conduction holds each to neighbours
// that have not moved yet) and would turn a pair's difference over at every step. Its block is
// solved by conjugate gradients on the rows times their areas, which make it symmetric.
class ReadNew::SurfacePotentials::Elimination {
public:
  Elimination(const SurfacePotentials& s, double dt, bool guardElements) : s_(s), dt_(dt) {
    const int n = s.dielectricCount;
    const int g = n;
    const double Dg = s.capacitanceDiagonal[U(g)];
    const double B = Dg - GroundGuard(dt * s.jacobianDiagonal[U(g)], Dg);
    a_.resize(U(n));
    area_.assign(U(n), 1.0);
    column_.resize(U(n));
    for (int i = 0; i < n; ++i) {
      const double D = s.capacitanceDiagonal[U(i)];
      const double t = dt * s.jacobianDiagonal[U(i)];
      a_[U(i)] = D - (guardElements ? ElementGuard(t, D) : t);
      column_[U(i)] = s.capacitanceGroundColumn[U(i)] - dt * s.JacobianAt(i, g);
    }
    KeepConduction();
    weights_ = ColumnSums(B);
    columnSolution_ = Solve(column_);
    reduced_ = weights_[U(g)];
    for (int i = 0; i < n; ++i) reduced_ -= weights_[U(i)] * columnSolution_[U(i)];
    if (!(std::isfinite(reduced_) && reduced_ > 1e-12 * std::abs(B))) reduced_ = 0.01 * std::abs(B);
  }

  // The charge balance's weight of every unknown's row: the area weight of an element, 1 for the
  // ground.
  double RowWeight(int i) const { return i < s_.dielectricCount ? s_.AreaWeight(i) : 1.0; }

  // The ground change for the element right-hand sides r (n + 1 entries, the ground's unused)
  // and the charge the step adds to the vehicle, in the units of the ground's row.
  double GroundChange(const std::vector<double>& r, double charge) {
    const int n = s_.dielectricCount;
    rightSolution_ = Solve(r);
    double q = charge;
    for (int i = 0; i < n; ++i) q -= weights_[U(i)] * rightSolution_[U(i)];
    return q / reduced_;
  }

  // The changes of the unknowns for the right-hand sides of the last GroundChange and the ground
  // change dVg (capped by the caller).
  std::vector<double> Changes(double dVg) const {
    const int n = s_.dielectricCount;
    std::vector<double> e(U(n + 1));
    for (int i = 0; i < n; ++i) e[U(i)] = rightSolution_[U(i)] - columnSolution_[U(i)] * dVg;
    e[U(n)] = dVg;
    return e;
  }

  // The coupling between elements that the elimination leaves out, -(M - dt J) off the diagonal
  // of the element block (the ground's row and column and the kept conduction left out), times
  // e. Row by row from the matrices themselves: the product needs no matrix of its own.
  std::vector<double> LeftOut(const std::vector<double>& e) const {
    const int n = s_.dielectricCount;
    std::vector<double> r(U(n + 1), 0.0);
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      if (sim.nearestNeighborOn) {
        for (int j = 0; j < n; ++j) {
          if (j != i) sum += -(MatrixAt(s_, i, j) - dt_ * s_.JacobianAt(i, j)) * e[U(j)];
        }
      } else {
        const std::vector<double>& M = s_.systemCapacitance.at(U(i));
        const std::vector<double>& J = s_.jacobian.at(U(i));
        if (M.size() < U(n) || J.size() < U(n)) throw std::out_of_range("surface matrix rows");
        for (int j = 0; j < n; ++j) {
          if (j != i) sum += -(M[U(j)] - dt_ * J[U(j)]) * e[U(j)];
        }
      }
      for (const auto& [j, k] : kept_[U(i)]) sum += k * e[U(j)];
      r[U(i)] = sum;
    }
    return r;
  }

private:
  // The conduction between elements of the Jacobian, -dt J_ij as it stands there, row by row;
  // none when an element of a pair has no positive area, or when some row's diagonal does not
  // outweigh its conduction (the block would not be sure to be positive: the diagonal alone
  // serves then, as without conduction).
  void KeepConduction() {
    const int n = s_.dielectricCount;
    kept_.assign(U(n), {});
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

  // The sums over the rows, each by its weight, of every column of M - dt J, with the diagonal
  // the elimination uses (B the ground's).
  std::vector<double> ColumnSums(double B) const {
    const int n = s_.dielectricCount;
    std::vector<double> w(U(n + 1), 0.0);
    for (int i = 0; i < n; ++i) w[U(i)] = a_[U(i)] * RowWeight(i);
    w[U(n)] = B;
    if (sim.nearestNeighborOn) {
      // Only the entries either sparse matrix holds.
      for (int i = 0; i <= n; ++i) {
        std::vector<int> columns;
        for (const SparseMatrix* m : {&s_.systemCapacitanceSparse, &s_.jacobianSparse}) {
          if (U(i) >= m->hashRows.size()) continue;
          for (const auto& entry : m->hashRows[U(i)]) columns.push_back(entry.first);
        }
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        const double weight = RowWeight(i);
        for (const int j : columns) {
          if (j >= 0 && j <= n && j != i) {
            w[U(j)] += weight * (MatrixAt(s_, i, j) - dt_ * s_.JacobianAt(i, j));
          }
        }
      }
    } else {
      for (int i = 0; i <= n; ++i) {
        const std::vector<double>& M = s_.systemCapacitance.at(U(i));
        const std::vector<double>& J = s_.jacobian.at(U(i));
        if (M.size() <= U(n) || J.size() <= U(n)) throw std::out_of_range("surface matrix rows");
        const double weight = RowWeight(i);
        for (int j = 0; j <= n; ++j) {
          if (j != i) w[U(j)] += weight * (M[U(j)] - dt_ * J[U(j)]);
        }
      }
    }
    return w;
  }

  // y with K y = r over the elements (the first n entries of r), K the kept block. A row without
  // kept conduction is divided by its diagonal; the coupled rows are solved together.
  std::vector<double> Solve(const std::vector<double>& r) const {
    const int n = s_.dielectricCount;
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
  // closely this solves: the ground's change is taken from the same solutions.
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
  std::vector<double> a_;       // the kept diagonal of the element block
  std::vector<double> area_;    // the areas of the coupled rows (1 elsewhere)
  std::vector<double> column_;  // the ground's column of the element rows
  // Per element row the kept conduction: (column, -dt J) in column order.
  std::vector<std::vector<std::pair<int, double>>> kept_;
  std::vector<double> weights_;  // the weighted column sums
  std::vector<double> columnSolution_;
  std::vector<double> rightSolution_;
  double reduced_ = 0.0;
};

double ReadNew::SurfacePotentials::ClampGroundStep(double x, double dt) const {
  if (sim.surfaceRunSettings.stabilityLevel == 3) return x;
  const int g = dielectricCount;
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
  bool result = true;
  // The ground first, then the elements in order.
  for (int m = 0; m <= n; ++m) {
    const int k = m == 0 ? n : m - 1;
    const double b = previousPotentials[U(k)];
    double s = RateLimited(potentials[U(k)] - b, b, secondPreviousPotentials[U(k)], dt);
    potentials[U(k)] = b + s;
    const double upper = UpperCap(b);
    const double lower = LowerCap(b, dt, true);
    if (s >= upper) {
      if (attempt < 2) return false;
      potentials[U(k)] = b + upper;
      result = false;
    } else if (s <= lower) {
      if (attempt < 2) return false;
      potentials[U(k)] = b + lower;
      result = false;
    } else if (!std::isfinite(s)) {
      potentials[U(k)] = b;
    }
  }
  return result;
}

bool ReadNew::SurfacePotentials::SolveImplicitUpdate(double& dt) {
  // Without a surface communicator this process is the whole problem.
  const bool alone = problemComm == MPI_COMM_NULL;
  const bool root = alone || IsSurfaceRoot();
  const MPI_Comm comm = alone ? MPI_COMM_SELF : problemComm;
  // The root's size of the dense system (0 for the sparse one, -1 for matrices short of it) and
  // block edge, on every process: they share the factorisation.
  int shape[2] = {0, denseBlock};
  if (root && !sim.nearestNeighborOn) shape[0] = SystemComplete(*this) ? dielectricCount + 1 : -1;
  MPI_Bcast(shape, 2, MPI_INT, rootRank, comm);
  const int denseSize = shape[0];
  const int block = shape[1];
  if (denseSize < 0) throw std::out_of_range("surface matrix rows");
  if (!root) {
    // The other processes hold their share of the factorisation only.
    if (denseSize > 0) dense::Solve(comm, rootRank, 'N', denseSize, 1, {}, {}, {}, block);
    return true;
  }

  ++stepCounter;
  ShiftHistory(*this);
  const int n = dielectricCount;
  const auto size = U(n + 1);
  std::vector<double> x;
  if (sim.nearestNeighborOn) {
    // The same step as the dense solve. Backward differences over the earlier steps would carry
    // the trend of the charge on after its source stops (and their fixed weights do not fit steps
    // of growing size): the step adds exactly the charge its currents bring.
    const SparseMatrix A = SparseAdd(systemCapacitanceSparse, SparseScale(jacobianSparse, -dt));
    std::vector<double> r = SparseTimesVector(A, potentials);
    for (std::size_t i = 0; i < size; ++i) r[i] += dt * currents[i];
    const GaussResult solved = SparseGaussEliminate(A, r);
    if (solved.Solved()) x = solved.x;
  } else {
    // LU with partial pivoting over the surface processes: the system reaches them from the
    // root's rows in column panels and is factorised where it lies.
    std::vector<double> r = SystemTimes(*this, dt, potentials);
    for (std::size_t i = 0; i < size; ++i) r[i] += dt * currents[i];
    const dense::Fill rightSide = [&r](int, int, double* panel) {
      std::copy(r.begin(), r.end(), panel);
    };
    std::vector<double> solution;
    const dense::Take take = [&solution, size](int, int, const double* panel) {
      solution.assign(panel, panel + size);
    };
    const int pivot = dense::Solve(comm, rootRank, 'N', denseSize, 1, SystemColumns(*this, dt),
                                   rightSide, take, block);
    if (pivot > 0) {
      *logStream << "Gauss elimination: zero pivot in row " << pivot - 1 << '\n';
    } else {
      x = std::move(solution);
    }
  }
  // A singular system leaves the unknowns where they were.
  if (x.size() == size) potentials = x;
  const bool result = LimitPotentialSteps(dt, 20);
  sim.environmentClock->time += dt;
  return result;
}

// The analytic step, with the halvings an adaptive run allows: the elimination on the step's
// currents, and in a second pass on the coupling the first left out (guarded elements then).
void ReadNew::SurfacePotentials::AnalyticStep(double& dt, int& stepIndex, bool secondPass) {
  ShiftHistory(*this);
  ++stepCounter;
  const auto size = U(dielectricCount + 1);
  bool halved = false;
  for (int k = FirstAttempt(*this);; ++k) {
    Elimination elimination(*this, dt, secondPass);
    std::vector<double> r(size);
    double charge = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
      r[i] = dt * currents[i];
      charge += elimination.RowWeight(static_cast<int>(i)) * r[i];
    }
    const double dVg = ClampGroundStep(elimination.GroundChange(r, charge), dt);
    const std::vector<double> e = elimination.Changes(dVg);
    for (std::size_t i = 0; i < size; ++i) potentials[i] += e[i];
    if (secondPass) {
      // The coupling between elements that the first pass left out, applied to its changes. The
      // first pass added the step's charge: the second only moves charge about.
      const std::vector<double> left = elimination.LeftOut(e);
      const double dVg2 = ClampGroundStep(elimination.GroundChange(left, 0.0), dt);
      const std::vector<double> e2 = elimination.Changes(dVg2);
      for (std::size_t i = 0; i < size; ++i) potentials[i] += e2[i];
    }
    const bool ok = LimitPotentialSteps(dt, k + 1);
    if (ok || k >= 1 || dt <= 2.0 * sim.surfaceRunSettings.firstTimeStep) break;
    potentials = previousPotentials;
    dt /= 2.0;
    if (!halved) --stepIndex;
    halved = true;
  }
  sim.environmentClock->time += dt;
}

void ReadNew::SurfacePotentials::UpdateNearestNeighbor(double& dt, int& stepIndex) {
  AnalyticStep(dt, stepIndex, false);
}

void ReadNew::SurfacePotentials::UpdateDirect(double& dt, int& stepIndex) {
  AnalyticStep(dt, stepIndex, true);
}
