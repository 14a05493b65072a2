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
  if (sim.stabilityLevel == 2) return -2.0e4;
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
  return sim.adaptiveTimeStepping && s.stepCounter <= 2 * sim.growthStepCount ? 0 : 3;
}

double MatrixAt(const ReadNew::SurfacePotentials& s, int i, int j) {
  if (sim.nearestNeighborOn) {
    return U(i) < s.systemCapacitanceSparse.hashRows.size() ? s.systemCapacitanceSparse.Get(i, j)
                                                            : 0.0;
  }
  return s.systemCapacitance.at(U(i)).at(U(j));
}

// The coupling between elements that the diagonal elimination leaves out, -(M - dt J) off the
// diagonal of the element block (the ground's row and column left out), times e. Row by row from
// the matrices themselves: the product needs no matrix of its own.
std::vector<double> LeftOutCoupling(const ReadNew::SurfacePotentials& s, double dt,
                                    const std::vector<double>& e) {
  const int n = s.dielectricCount;
  std::vector<double> r(U(n + 1), 0.0);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    if (sim.nearestNeighborOn) {
      for (int j = 0; j < n; ++j) {
        if (j != i) sum += -(MatrixAt(s, i, j) - dt * s.JacobianAt(i, j)) * e[U(j)];
      }
    } else {
      const std::vector<double>& M = s.systemCapacitance.at(U(i));
      const std::vector<double>& J = s.jacobian.at(U(i));
      if (M.size() < U(n) || J.size() < U(n)) throw std::out_of_range("surface matrix rows");
      for (int j = 0; j < n; ++j) {
        if (j != i) sum += -(M[U(j)] - dt * J[U(j)]) * e[U(j)];
      }
    }
    r[U(i)] = sum;
  }
  return r;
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

// The ground change of the elimination that keeps only the diagonal of the element block, for the
// element right-hand sides r (n + 1 entries, the ground's unused) and the charge the step adds to
// the vehicle. The ground's equation is the sum of all rows, the vehicle's charge balance: the
// coupling between elements left out of the elimination then moves charge between the elements
// and the ground but never makes or loses any. Its reduced capacitance, what is left of the sum
// once the elements are eliminated, is the vehicle's small capacitance to space against the large
// sum of its layer capacitances: it sets how far the vehicle's charge lifts it and is kept however
// small. Only when it is no longer above rounding (the system no longer positive) is it held at
// the hundredth of the ground term.
double ReadNew::SurfacePotentials::EliminatedGroundChange(double dt, const std::vector<double>& r,
                                                          double charge, bool guardElements,
                                                          std::vector<double>& weights) const {
  const int n = dielectricCount;
  const int g = n;
  const double Dg = capacitanceDiagonal[U(g)];
  const double B = Dg - GroundGuard(dt * jacobianDiagonal[U(g)], Dg);
  std::vector<double> a(U(n));
  for (int i = 0; i < n; ++i) {
    const double D = capacitanceDiagonal[U(i)];
    const double t = dt * jacobianDiagonal[U(i)];
    a[U(i)] = D - (guardElements ? ElementGuard(t, D) : t);
  }
  if (weights.empty()) weights = ColumnSums(dt, a, B);
  const std::vector<double>& w = weights;
  double reduced = w[U(g)];
  double q = charge;
  for (int i = 0; i < n; ++i) {
    const double c = capacitanceGroundColumn[U(i)] - dt * JacobianAt(i, g);
    reduced -= w[U(i)] * c / a[U(i)];
    q -= w[U(i)] * r[U(i)] / a[U(i)];
  }
  if (!(std::isfinite(reduced) && reduced > 1e-12 * std::abs(B))) reduced = 0.01 * std::abs(B);
  return q / reduced;
}

// The sums over the rows of every column of M - dt J, with the diagonal the elimination uses.
std::vector<double> ReadNew::SurfacePotentials::ColumnSums(double dt, const std::vector<double>& a,
                                                           double B) const {
  const int n = dielectricCount;
  std::vector<double> w(U(n + 1), 0.0);
  for (int i = 0; i < n; ++i) w[U(i)] = a[U(i)];
  w[U(n)] = B;
  auto add = [&](int i, int j) {
    if (i != j) w[U(j)] += MatrixAt(*this, i, j) - dt * JacobianAt(i, j);
  };
  if (sim.nearestNeighborOn) {
    // Only the entries either sparse matrix holds.
    for (int i = 0; i <= n; ++i) {
      std::vector<int> columns;
      for (const SparseMatrix* m : {&systemCapacitanceSparse, &jacobianSparse}) {
        if (U(i) >= m->hashRows.size()) continue;
        for (const auto& entry : m->hashRows[U(i)]) columns.push_back(entry.first);
      }
      std::sort(columns.begin(), columns.end());
      columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
      for (const int j : columns) {
        if (j >= 0 && j <= n) add(i, j);
      }
    }
  } else {
    for (int i = 0; i <= n; ++i) {
      const std::vector<double>& M = systemCapacitance.at(U(i));
      const std::vector<double>& J = jacobian.at(U(i));
      if (M.size() <= U(n) || J.size() <= U(n)) throw std::out_of_range("surface matrix rows");
      for (int j = 0; j <= n; ++j) {
        if (j != i) w[U(j)] += M[U(j)] - dt * J[U(j)];
      }
    }
  }
  return w;
}

double ReadNew::SurfacePotentials::GroundCorrection(double dt, const std::vector<double>& r,
                                                    double charge,
                                                    std::vector<double>& weights) const {
  return EliminatedGroundChange(dt, r, charge, true, weights);
}

double ReadNew::SurfacePotentials::GroundCorrectionFromCurrents(double dt) const {
  std::vector<double> r(currents.size());
  double charge = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] = dt * currents[i];
    charge += r[i];
  }
  std::vector<double> weights;
  return EliminatedGroundChange(dt, r, charge, false, weights);
}

double ReadNew::SurfacePotentials::ElementUpdate(double dt, double dVg, int i,
                                                 const std::vector<double>& r) const {
  const int g = dielectricCount;
  const double D = capacitanceDiagonal[U(i)];
  const double t = ElementGuard(dt * jacobianDiagonal[U(i)], D);
  return (r[U(i)] - (capacitanceGroundColumn[U(i)] - dt * JacobianAt(i, g)) * dVg) / (D - t);
}

double ReadNew::SurfacePotentials::ClampGroundStep(double x, double dt) const {
  if (sim.stabilityLevel == 3) return x;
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
  if (sim.stabilityLevel == 3) return true;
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
    const SparseMatrix A = SparseAdd(systemCapacitanceSparse, SparseScale(jacobianSparse, -dt));
    // Backward differences of growing order once the history allows them.
    std::vector<double> v(size);
    double weight = 1.0;
    for (std::size_t i = 0; i < size; ++i) {
      if (stepCounter == 1) {
        v[i] = potentials[i];
      } else if (stepCounter == 2) {
        v[i] = 4.0 / 3.0 * potentials[i] - 1.0 / 3.0 * secondPreviousPotentials[i];
        weight = 2.0 / 3.0;
      } else {
        v[i] = 18.0 / 11.0 * potentials[i] - 9.0 / 11.0 * secondPreviousPotentials[i] +
               2.0 / 11.0 * thirdPreviousPotentials[i];
        weight = 6.0 / 11.0;
      }
    }
    std::vector<double> r = SparseTimesVector(A, v);
    for (std::size_t i = 0; i < size; ++i) r[i] += weight * dt * currents[i];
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

void ReadNew::SurfacePotentials::UpdateNearestNeighbor(double& dt, int& stepIndex) {
  ShiftHistory(*this);
  ++stepCounter;
  const int n = dielectricCount;
  const int g = n;
  bool halved = false;
  for (int k = FirstAttempt(*this);; ++k) {
    const double dVg = ClampGroundStep(GroundCorrectionFromCurrents(dt), dt);
    for (int i = 0; i < n; ++i) {
      potentials[U(i)] +=
          (dt * currents[U(i)] - (capacitanceGroundColumn[U(i)] - dt * JacobianAt(i, g)) * dVg) /
          (capacitanceDiagonal[U(i)] - dt * jacobianDiagonal[U(i)]);
    }
    potentials[U(g)] += dVg;
    const bool ok = LimitPotentialSteps(dt, k + 1);
    if (ok || k >= 1 || dt <= 2.0 * sim.firstTimeStep) break;
    potentials = previousPotentials;
    dt /= 2.0;
    if (!halved) --stepIndex;
    halved = true;
  }
  sim.environmentClock->time += dt;
}

void ReadNew::SurfacePotentials::UpdateDirect(double& dt, int& stepIndex) {
  ShiftHistory(*this);
  ++stepCounter;
  const int n = dielectricCount;
  const int g = n;
  const auto size = U(n + 1);
  bool halved = false;
  for (int k = FirstAttempt(*this);; ++k) {
    std::vector<double> r1(size);
    for (std::size_t i = 0; i < size; ++i) r1[i] = dt * currents[i];
    std::vector<double> e1(size), e2(size);
    double charge = 0.0;
    for (const double x : r1) charge += x;
    std::vector<double> weights;  // the column sums, the same for both passes
    const double dVg1 = ClampGroundStep(GroundCorrection(dt, r1, charge, weights), dt);
    for (int i = 0; i < n; ++i) e1[U(i)] = ElementUpdate(dt, dVg1, i, r1);
    e1[U(g)] = dVg1;
    // The coupling between elements that the first pass left out, applied to its changes.
    const std::vector<double> r2 = LeftOutCoupling(*this, dt, e1);
    // The first pass added the step's charge: the second only moves charge about.
    const double dVg2 = ClampGroundStep(GroundCorrection(dt, r2, 0.0, weights), dt);
    for (int i = 0; i < n; ++i) e2[U(i)] = ElementUpdate(dt, dVg2, i, r2);
    e2[U(g)] = dVg2;
    for (std::size_t i = 0; i < size; ++i) potentials[i] += e1[i] + e2[i];
    const bool ok = LimitPotentialSteps(dt, k + 1);
    if (ok || k >= 1 || dt <= 2.0 * sim.firstTimeStep) break;
    potentials = previousPotentials;
    dt /= 2.0;
    if (!halved) --stepIndex;
    halved = true;
  }
  sim.environmentClock->time += dt;
}
