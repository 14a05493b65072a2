// The BiCGstab family: plain BiCGstab (van der Vorst) and BiCGstab(l) (Sleijpen and Fokkema,
// ETNA 1, 1993) on distributed, hash-row and dense matrices. One algorithm each, written once
// against a small "operator" that supplies the product, the dot product and the vector form of
// the matrix at hand. Every vector that is multiplied by A is a WorkVector (its ghost list stays
// empty in the serial forms); all other work vectors are owned lists.
//
// In the distributed members every branch is taken on reduced values (dot products, norms), so
// all processes of problemComm follow the same path and make the same collective calls.
//
// Speed without changing a bit of the results: dot products that the algorithm needs at the same
// point share one reduction (each still summed in index order on every process); the two products
// of plain BiCGstab whose vectors are ready together (the half step's true residual with A s, the
// full step's true residual with the next A p) share one pass over the matrix; and the ghost
// exchange runs while the rows that need no ghost are computed. Work done ahead for an iteration
// that an exit then skips changes nothing that is returned or logged.
//
// BiCGstab(l) is a coroutine that waits on each of its products: run alone, every product is made
// at once and it never suspends; run together with other systems of the same matrix
// (BiCGstabLTogether), each product suspends it until the products that every system waits on
// have been made in one pass over the matrix. Between products each system runs exactly the code
// it runs alone, so its iterates, reductions and log lines are those of its solve on its own.

#include <algorithm>
#include <array>
#include <cmath>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/ParallelProblem.h"
#include "numerics/RowKernels.h"
#include "numerics/SolveTogether.h"
#include "numerics/SparseMatrix.h"

namespace {

using Vector = std::vector<double>;

// How a member writes to the log: the sparse and distributed members write iterations 1, 11,
// 21, ... and the converged one, in scientific notation with four digits, and leave the log in
// that format; the dense members write every iteration in whatever format the log has.
struct Progress {
  std::string name;  // "BiCGstab" or "BiCGstab(l)"
  bool everyTenth = true;

  void Format(std::ostream& log) const {
    if (everyTenth) log << std::scientific << std::setprecision(4);
  }
  void Line(int k, double e, bool converged) const {
    if (everyTenth && k % 10 != 0 && !converged) return;
    std::ostream& log = *logStream;
    Format(log);
    log << name << " Iteration " << k + 1 << " Error: " << e << '\n';
  }
  void Problem(const std::string& what) const {
    *logStream << "problem in " << name << " iterative solver\n" << what << '\n';
  }
  // The one warning line of a solve that stops short of its tolerance.
  SolveResult Finish(SolveResult result) const {
    if (result.stop == SolveStop::Converged) return result;
    static const char* const reasons[] = {"", "by a breakdown", "on a non-finite value",
                                          "at the iteration limit"};
    std::ostream& log = *logStream;
    Format(log);
    log << "Warning: " << name << " stopped " << reasons[static_cast<int>(result.stop)]
        << " without convergence after " << result.iterations
        << " iterations, Error: " << result.error << '\n';
    return result;
  }
};

bool NotFinite(double x) { return !std::isfinite(x); }

// A solve run as a coroutine: started by the first Resume, suspended on each product that its
// operator defers, finished with its result.
class SolveTask {
public:
  struct promise_type {
    std::optional<SolveResult> result;
    std::exception_ptr failure;

    SolveTask get_return_object() {
      return SolveTask(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_value(SolveResult r) { result = std::move(r); }
    void unhandled_exception() { failure = std::current_exception(); }
  };

  SolveTask(SolveTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  SolveTask& operator=(SolveTask&&) = delete;
  ~SolveTask() {
    if (handle_) handle_.destroy();
  }

  bool Done() const { return handle_.done(); }
  // Runs the solve up to its next deferred product or its end; rethrows what it threw.
  void Resume() {
    handle_.resume();
    if (handle_.done() && handle_.promise().failure) {
      std::rethrow_exception(handle_.promise().failure);
    }
  }
  SolveResult Result() { return std::move(*handle_.promise().result); }
  // The whole solve, for operators that make every product at once.
  SolveResult Run() {
    while (!Done()) Resume();
    return Result();
  }

private:
  explicit SolveTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// The product of an operator that makes it at once: the coroutine goes straight on.
struct Made {
  double dot = 0.0;
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  double await_resume() const noexcept { return dot; }
};

// A vector that is multiplied by A: its owned list and, in the distributed form, the values of
// other processes' nodes that this process's rows need (the flat ghost list of RowStructures).
struct WorkVector {
  Vector owned;
  Vector ghosts;
};

// The local sum of x[i] y[i] in increasing i.
double LocalDot(const Vector& x, const Vector& y) {
  double sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
  return sum;
}

// The distributed form: owned lists in local order, ghosts exchanged before every product.
struct DistributedOperator {
  DistributedOperator(ParallelProblem& problemIn, const SparseMatrix& AIn)
      : problem(problemIn), A(AIn), exchange(problemIn, AIn.distributedRows) {}

  ParallelProblem& problem;
  const SparseMatrix& A;
  rowkernels::GhostExchange exchange;

  WorkVector NewVector() const {
    return {Vector(problem.localIndexNodes.size(), 0.0), Vector(exchange.GhostCount(), 0.0)};
  }
  // The ghost list starts at zero: every product exchanges it first.
  WorkVector FromNodes(const Vector& v) const {
    WorkVector x = NewVector();
    for (std::size_t k = 0; k < x.owned.size(); ++k) {
      const auto node = static_cast<std::size_t>(problem.localIndexNodes[k]);
      if (node < v.size()) x.owned[k] = v[node];
    }
    return x;
  }
  Vector Owned(const Vector& v) const {
    Vector owned(problem.localIndexNodes.size());
    for (std::size_t k = 0; k < owned.size(); ++k)
      owned[k] = v[static_cast<std::size_t>(problem.localIndexNodes[k])];
    return owned;
  }
  // y = A v: the local entries, then the remote entries of every row.
  void Apply(WorkVector& v, Vector& y) {
    rowkernels::Product(A.distributedRows, exchange, v.owned.data(), v.ghosts.data(), y.data());
  }
  // y = A v and the local sum (y, u).
  double ApplyDot(WorkVector& v, Vector& y, const Vector& u) {
    return rowkernels::ProductDot(A.distributedRows, exchange, v.owned.data(), v.ghosts.data(),
                                  y.data(), u.data(), y.size());
  }
  void Residual(const Vector& b, WorkVector& x, Vector& r) {
    rowkernels::Residual(A.distributedRows, exchange, b.data(), x.owned.data(), x.ghosts.data(),
                         r.data());
  }
  // The forms BiCGstab(l) waits on.
  Made ApplyDotAwait(WorkVector& v, Vector& y, const Vector& u) { return {ApplyDot(v, y, u)}; }
  Made ResidualAwait(const Vector& b, WorkVector& x, Vector& r) {
    Residual(b, x, r);
    return {};
  }
  // w = b - A x1 and y = A x2 in one pass; the local sums (w, w), (y, u) and, with squareY, (y, y).
  std::array<double, 3> ResidualAndProduct(const Vector& b, WorkVector& x1, Vector& w,
                                           WorkVector& x2, Vector& y, const Vector& u,
                                           bool squareY) {
    return rowkernels::ResidualAndProduct(A.distributedRows, exchange, b.data(), x1.owned.data(),
                                          x1.ghosts.data(), w.data(), x2.owned.data(),
                                          x2.ghosts.data(), y.data(), u.data(), squareY, w.size());
  }
  double Dot(const Vector& x, const Vector& y) const { return problem.DistributedDot(x, y); }
  // Local sums summed over every process, in one reduction.
  template <std::size_t N>
  std::array<double, N> Reduce(const std::array<double, N>& local) const {
    std::array<double, N> sum{};
    MPI_Allreduce(local.data(), sum.data(), static_cast<int>(N), MPI_DOUBLE, MPI_SUM,
                  problem.problemComm);
    return sum;
  }
  void Store(const Vector& owned, Vector& nodes) const {
    for (std::size_t k = 0; k < owned.size(); ++k)
      nodes[static_cast<std::size_t>(problem.localIndexNodes[k])] = owned[k];
  }
  // Whether this process's share of the shadow residual is zero (decides only whether this
  // process writes the gamma message, so a local test is enough).
  bool ShadowZero(const Vector& z) const {
    for (const double v : z) {
      if (std::abs(v) >= 1e-14) return false;
    }
    return true;
  }
  static constexpr bool nanIsZero = true;
};

// The serial forms: whole lists; Apply is the hash-row, dense or scaled dense product.
template <class Product>
struct SerialOperator {
  Product product;
  std::size_t n;

  WorkVector NewVector() const { return {Vector(n, 0.0), {}}; }
  WorkVector FromNodes(const Vector& v) const { return {v, {}}; }
  Vector Owned(const Vector& v) const { return v; }
  void Apply(WorkVector& v, Vector& y) const { y = product(v.owned); }
  double ApplyDot(WorkVector& v, Vector& y, const Vector& u) const {
    Apply(v, y);
    return LocalDot(y, u);
  }
  void Residual(const Vector& b, WorkVector& x, Vector& r) const {
    const Vector ax = product(x.owned);
    for (std::size_t i = 0; i < n; ++i) r[i] = b[i] - ax[i];
  }
  Made ApplyDotAwait(WorkVector& v, Vector& y, const Vector& u) const {
    return {ApplyDot(v, y, u)};
  }
  Made ResidualAwait(const Vector& b, WorkVector& x, Vector& r) const {
    Residual(b, x, r);
    return {};
  }
  std::array<double, 3> ResidualAndProduct(const Vector& b, WorkVector& x1, Vector& w,
                                           WorkVector& x2, Vector& y, const Vector& u,
                                           bool squareY) const {
    Residual(b, x1, w);
    Apply(x2, y);
    return {LocalDot(w, w), LocalDot(y, u), squareY ? LocalDot(y, y) : 0.0};
  }
  double Dot(const Vector& x, const Vector& y) const { return LocalDot(x, y); }
  template <std::size_t N>
  std::array<double, N> Reduce(const std::array<double, N>& local) const {
    return local;
  }
  void Store(const Vector& owned, Vector& nodes) const { nodes = owned; }
  bool ShadowZero(const Vector& z) const { return Dot(z, z) == 0.0; }
  static constexpr bool nanIsZero = false;
};

template <class Product>
SerialOperator<Product> Serial(Product product, std::size_t n) {
  return {std::move(product), n};
}

// out = x + alpha y, element-wise over the owned lists.
void Axpy(Vector& out, const Vector& x, const Vector& y, double alpha) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = x[i] + alpha * y[i];
}

// With y: out = out + alpha y first; then the local sums of out[i] out[i] and of w[i] out[i],
// side by side in increasing i, in the pass that makes out (each element's value and each sum as
// Axpy and LocalDot give them).
std::array<double, 2> AxpyThenDots(Vector& out, const Vector* y, double alpha, const Vector& w) {
  double* o = out.data();
  const double* ww = w.data();
  double oo = 0.0, wo = 0.0;
  if (y) {
    const double* yy = y->data();
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double v = o[i] + alpha * yy[i];
      o[i] = v;
      oo += v * v;
      wo += ww[i] * v;
      asm("" : "+x"(oo), "+x"(wo));
    }
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double v = o[i];
      oo += v * v;
      wo += ww[i] * v;
      asm("" : "+x"(oo), "+x"(wo));
    }
  }
  return {oo, wo};
}

// The common start of every member, from |b|, the initial residual's norm and its error e.
// Returns true when the solve is already over: b = 0 (the solution is 0), an exact initial guess,
// or no iteration allowed.
bool Start(const ParallelProblem& settings, Vector& x0, double bNorm, double rNorm, double e,
           SolveResult& result) {
  if (bNorm == 0.0) {
    x0.assign(x0.size(), 0.0);
    result = {x0, 0, 0.0, SolveStop::Converged};
    return true;
  }
  if (rNorm == 0.0) {
    result = {x0, 0, 0.0, SolveStop::Converged};
    return true;
  }
  if (settings.MaxIter <= 0) {
    const SolveStop stop = NotFinite(e)             ? SolveStop::NonFinite
                           : settings.Tolerance > e ? SolveStop::Converged
                                                    : SolveStop::IterationLimit;
    result = {x0, 0, e, stop};
    return true;
  }
  return false;
}

// The iteration as published, with the products and reductions that can share a pass or a
// message taken together: the true residual of the half step with t = A s, and the true residual
// of the full step with the next v = A p. The next direction p needs rho = (r, z) of the next
// iteration, so that reduction stays on its own; three reductions and two passes over the matrix
// per iteration instead of six and four.
template <class Operator>
SolveResult PlainBiCGstab(Operator& op, const ParallelProblem& settings, Vector& x0,
                          const Vector& b) {
  const Progress progress{"BiCGstab", true};
  WorkVector X = op.FromNodes(x0);
  const Vector bo = op.Owned(b);
  const std::size_t n = bo.size();
  Vector r(n, 0.0);
  op.Residual(bo, X, r);
  const auto [bb, rr] = op.Reduce(std::array{LocalDot(bo, bo), LocalDot(r, r)});
  const double bNorm = std::sqrt(bb);
  const double rNorm = std::sqrt(rr);
  double e = rNorm / bNorm;
  SolveResult result;
  if (Start(settings, x0, bNorm, rNorm, e, result)) return progress.Finish(result);

  const Vector z = r;
  WorkVector p = op.NewVector(), h = op.NewVector(), s = op.NewVector();
  Vector v(n, 0.0), t(n, 0.0), w(n, 0.0);
  double rhoOld = 1.0, alpha = 1.0, omega = 1.0;
  double rho = rr;  // (r, z) of the first iteration: z is r
  double d = 0.0;   // (z, v)
  // p, v = A p and d of the coming iteration are formed at the end of the one before (all but
  // the first).
  bool directionReady = false;
  const auto nextDirection = [&](double beta) {
    for (std::size_t i = 0; i < n; ++i) p.owned[i] = r[i] + beta * (p.owned[i] - omega * v[i]);
  };
  // Every exit stores the iterate it names into x0 and returns a copy.
  auto finish = [&](const WorkVector& iterate, int iterations, SolveStop stop) {
    op.Store(iterate.owned, x0);
    return progress.Finish({x0, iterations, e, stop});
  };
  for (int k = 0;;) {
    if (rhoOld == 0.0) return finish(X, k, SolveStop::Breakdown);
    if (!directionReady) {
      nextDirection((rho / rhoOld) * (alpha / omega));
      d = op.Reduce(std::array{op.ApplyDot(p, v, z)})[0];
    }
    rhoOld = rho;
    if (d == 0.0) return finish(X, k, SolveStop::Breakdown);
    alpha = rho / d;
    if (NotFinite(alpha)) return finish(X, k, SolveStop::NonFinite);
    // Half step: h = X + alpha p, judged on its true residual; s = r - alpha v and t = A s are
    // formed in the same pass (used only when the half step does not end the solve).
    for (std::size_t i = 0; i < n; ++i) {
      h.owned[i] = X.owned[i] + alpha * p.owned[i];
      s.owned[i] = r[i] + -alpha * v[i];
    }
    const auto [wwHalf, ts, tt] = op.Reduce(op.ResidualAndProduct(bo, h, w, s, t, s.owned, true));
    const double eHalf = std::sqrt(wwHalf) / bNorm;
    if (NotFinite(eHalf)) return finish(X, k, SolveStop::NonFinite);
    e = eHalf;
    if (settings.Tolerance > e) {
      progress.Line(k, e, true);
      return finish(h, k + 1, SolveStop::Converged);
    }
    omega = ts / tt;
    // t = 0 (s exhausted: the recurrence has nothing left to reduce) is a breakdown like
    // omega = 0, not a non-finite value, although 0 / 0 gives one.
    if (omega == 0.0 || tt == 0.0) return finish(h, k + 1, SolveStop::Breakdown);
    if (NotFinite(omega)) return finish(h, k + 1, SolveStop::NonFinite);
    // Full step: X = h + omega s, judged on its true residual; the recurrence r = s - omega t,
    // the next rho = (r, z) and the next direction come first, so that the residual's pass also
    // forms the next v = A p.
    double rzLocal = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      X.owned[i] = h.owned[i] + omega * s.owned[i];
      r[i] = s.owned[i] + -omega * t[i];
      rzLocal += r[i] * z[i];
    }
    const double rhoNext = op.Reduce(std::array{rzLocal})[0];
    nextDirection((rhoNext / rhoOld) * (alpha / omega));
    const auto [wwFull, vz, unused] = op.Reduce(op.ResidualAndProduct(bo, X, w, p, v, z, false));
    (void)unused;
    d = vz;
    const double eFull = std::sqrt(wwFull) / bNorm;
    if (NotFinite(eFull)) return finish(h, k + 1, SolveStop::NonFinite);
    e = eFull;
    const bool converged = settings.Tolerance > e;
    progress.Line(k, e, converged);
    if (converged) return finish(X, k + 1, SolveStop::Converged);
    rho = rhoNext;
    directionReady = true;
    ++k;
    if (k >= settings.MaxIter) return finish(X, k, SolveStop::IterationLimit);
  }
}

// The closing updates of a BiCGstab(l) cycle: X^ += g_1 R_0, R_0 -= g'_l R_l, U_0 -= g_l U_l, then
// for j = 1 .. l-1 U_0 -= g_j U_j, X^ += g''_j R_j, R_0 -= g'_j R_j, made element by element in one
// pass (each element's operations in that order), with (R_0, R_0) and (R_0, z) of the new R_0
// summed on the way in index order. A function of its own, so that its sums stay in registers
// (in the solve's coroutine frame every addition would go through memory). l = 2, the usual
// choice, has a loop of its own with every vector and factor at hand and the sums in registers
// (a store and a load in the chain of every element took half the loop's time). Both loops make
// the same operations in the same order.
template <class Work>
std::array<double, 2> CloseCycle(Vector& Xhat, std::vector<Work>& R, std::vector<Work>& U,
                                 const Vector& z, const Vector& g, const Vector& gp,
                                 const Vector& gpp, std::size_t L) {
  double* xh = Xhat.data();
  double* r0 = R[0].owned.data();
  double* u0 = U[0].owned.data();
  const double* rl = R[L].owned.data();
  const double* ul = U[L].owned.data();
  const double* zz = z.data();
  const std::size_t n = Xhat.size();
  const double g1 = g[1], gpl = gp[L], gl = g[L];
  // middle(i, x, r, u) makes the updates by R_j and U_j for j = 1 .. l-1.
  const auto pass = [&](auto&& middle) {
    double r0r0 = 0.0, r0z = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double x = xh[i] + g1 * r0[i];
      double r = r0[i] + -gpl * rl[i];
      double u = u0[i] + -gl * ul[i];
      middle(i, x, r, u);
      xh[i] = x;
      r0[i] = r;
      u0[i] = u;
      r0r0 += r * r;
      r0z += r * zz[i];
      // Each sum in a register of its own: paired into one vector, GCC kept the pair on the
      // stack.
      asm("" : "+x"(r0r0), "+x"(r0z));
    }
    return std::array<double, 2>{r0r0, r0z};
  };
  if (L == 2) {
    const double* r1 = R[1].owned.data();
    const double* u1 = U[1].owned.data();
    const double uStep = -g[1], xStep = gpp[1], rStep = -gp[1];
    return pass([=](std::size_t i, double& x, double& r, double& u) {
      u = u + uStep * u1[i];
      x = x + xStep * r1[i];
      r = r + rStep * r1[i];
    });
  }
  return pass([&](std::size_t i, double& x, double& r, double& u) {
    for (std::size_t j = 1; j < L; ++j) {
      u = u + -g[j] * U[j].owned[i];
      x = x + gpp[j] * R[j].owned[i];
      r = r + -gp[j] * R[j].owned[i];
    }
  });
}

// Options that tell the BiCGstab(l) members apart.
struct LOptions {
  bool bGuard = false;     // report e = 1e-25 while |b| < 1e-25
  bool everyTenth = true;  // progress style
  // A zero sigma, or a zero rho0, hands over to plain BiCGstab. A zero rho0 would otherwise stay
  // zero (rho0 = -omega rho0 every cycle), so every later cycle would skip the BiCG part and the
  // solve would spin on an unchanged residual up to MaxIter.
  bool switchOnBreakdown = false;
};

template <class Operator, class Plain>
SolveTask BiCGstabL(Operator& op, const ParallelProblem& settings, Vector& x0, const Vector& b,
                    int l, LOptions options, Plain plain) {
  if (l < 1) l = 1;
  const Progress progress{"BiCGstab(" + std::to_string(l) + ")", options.everyTenth};
  const auto L = static_cast<std::size_t>(l);
  WorkVector X = op.FromNodes(x0);
  const Vector bo = op.Owned(b);
  std::vector<WorkVector> U(L + 1, op.NewVector()), R(L + 1, op.NewVector());
  co_await op.ResidualAwait(bo, X, R[0].owned);
  const auto [bb, r0r0] = op.Reduce(std::array{LocalDot(bo, bo), LocalDot(R[0].owned, R[0].owned)});
  const double bNorm = std::sqrt(bb);
  const auto error = [&](double rNorm) {
    return options.bGuard && bNorm < 1e-25 ? 1e-25 : rNorm / bNorm;
  };
  const double r0Norm = std::sqrt(r0r0);
  double e = error(r0Norm);
  SolveResult result;
  if (Start(settings, x0, bNorm, r0Norm, e, result)) co_return progress.Finish(result);

  Vector z = R[0].owned;
  bool shadowZero = op.ShadowZero(z);
  Vector Xhat = X.owned;
  // tau[i][j] for i < j, and sigma, gamma', gamma, gamma'' indexed 1 .. l; they keep their values
  // from one cycle to the next.
  std::vector<Vector> tau(L + 1, Vector(L + 1, 0.0));
  Vector sigma(L + 1, 0.0), gp(L + 1, 0.0), g(L + 1, 0.0), gpp(L + 1, 0.0);
  double rho0 = 1.0, alpha = 0.0, omega = 1.0;
  // (R_0, z) of the cycle's first BiCG step: taken with |R_0| at the end of the cycle before (R_0
  // does not change in between), and |r0|^2 in the first cycle (z is r0).
  double r0z = r0r0;
  double rjzLocal = 0.0;  // this process's (R_j, z) for j >= 1, from the product that formed R_j
  const auto isZero = [&](double x) { return x == 0.0 || (Operator::nanIsZero && std::isnan(x)); };
  for (int k = 0;;) {
    rho0 = -omega * rho0;
    bool breakdown = false;
    // BiCG part.
    for (std::size_t j = 0; j < L; ++j) {
      const double rho1 = j == 0 ? r0z : op.Reduce(std::array{rjzLocal})[0];
      if (isZero(rho0)) {
        progress.Problem("rho0");
        breakdown = options.switchOnBreakdown;
        break;
      }
      const double beta = (rho1 * alpha) / rho0;
      rho0 = rho1;
      for (std::size_t i = 0; i <= j; ++i) Axpy(U[i].owned, R[i].owned, U[i].owned, -beta);
      const double gammaLocal = co_await op.ApplyDotAwait(U[j], U[j + 1].owned, z);
      const double gamma = op.Reduce(std::array{gammaLocal})[0];
      if (isZero(gamma)) {
        if (!shadowZero) progress.Problem("gamma");
        break;
      }
      alpha = rho0 / gamma;
      for (std::size_t i = 0; i <= j; ++i) Axpy(R[i].owned, R[i].owned, U[i + 1].owned, -alpha);
      // (R_{j+1}, z) is the next step's rho1: summed in the product's pass, reduced when used.
      rjzLocal = co_await op.ApplyDotAwait(R[j], R[j + 1].owned, z);
      Axpy(Xhat, Xhat, U[0].owned, alpha);
    }
    // Minimal-residual part: modified Gram-Schmidt on R_1 .. R_l.
    for (std::size_t j = 1; j <= L && !breakdown; ++j) {
      // The last update of R_j waits for the pass that sums (R_j, R_j) and (R_0, R_j).
      const Vector* last = nullptr;
      double lastFactor = 0.0;
      for (std::size_t i = 1; i < j; ++i) {
        if (sigma[i] == 0.0) {
          if (options.switchOnBreakdown) {
            breakdown = true;
          } else {
            progress.Problem("sigma[i]");
          }
          break;
        }
        if (last) Axpy(R[j].owned, R[j].owned, *last, lastFactor);
        tau[i][j] = op.Dot(R[j].owned, R[i].owned) / sigma[i];
        last = &R[i].owned;
        lastFactor = -tau[i][j];
      }
      if (breakdown) break;
      // sigma_j and (R_0, R_j) in one reduction.
      const auto [rjrj, r0rj] = op.Reduce(AxpyThenDots(R[j].owned, last, lastFactor, R[0].owned));
      sigma[j] = rjrj;
      if (isZero(sigma[j])) {
        if (options.switchOnBreakdown) {
          breakdown = true;
          break;
        }
        std::ostringstream value;
        value.copyfmt(*logStream);
        value << r0rj;
        progress.Problem("sigma[j] " + value.str());
        break;
      }
      gp[j] = r0rj / sigma[j];
    }
    if (breakdown) {
      // x0 holds the iterate of the last completed cycle; the plain member starts from there.
      SolveResult fallback = plain(x0);
      fallback.iterations += k;
      co_return fallback;
    }
    g[L] = gp[L];
    omega = g[L];
    for (std::size_t j = L - 1; j >= 1; --j) {
      double sum = 0.0;
      for (std::size_t i = j + 1; i <= L; ++i) sum += tau[j][i] * g[i];
      g[j] = gp[j] - sum;
    }
    for (std::size_t j = 1; j < L; ++j) {
      double sum = 0.0;
      for (std::size_t i = j + 1; i < L; ++i) sum += tau[j][i] * g[i + 1];
      gpp[j] = g[j + 1] + sum;
    }
    const auto [r0r0Local, r0zLocal] = CloseCycle(Xhat, R, U, z, g, gp, gpp, L);
    op.Store(Xhat, x0);
    // The recurrence residual: no extra product for the convergence test.
    const auto [r0r0Cycle, r0zNext] = op.Reduce(std::array{r0r0Local, r0zLocal});
    r0z = r0zNext;
    e = error(std::sqrt(r0r0Cycle));
    bool converged = settings.Tolerance > e;
    progress.Line(k, e, converged);
    bool restart = false;
    if (converged) {
      // The recurrence residual drifts from b - A x over many cycles (rounding in the updates)
      // and can pass the tolerance while the iterate does not: the exit is judged on the true
      // residual, and a solve that is not there yet starts over from its iterate.
      WorkVector Xt = op.FromNodes(x0);
      Vector r(R[0].owned.size(), 0.0);
      co_await op.ResidualAwait(bo, Xt, r);
      const double trueError = error(std::sqrt(op.Dot(r, r)));
      if (settings.Tolerance > trueError || NotFinite(trueError)) {
        e = trueError;
        converged = settings.Tolerance > e;
        if (converged) co_return SolveResult{x0, k + 1, e, SolveStop::Converged};
        co_return progress.Finish({x0, k + 1, e, SolveStop::NonFinite});
      }
      e = trueError;
      R[0].owned = r;
      restart = true;
    }
    if (NotFinite(e)) co_return progress.Finish({x0, k + 1, e, SolveStop::NonFinite});
    ++k;
    if (k >= settings.MaxIter) co_return progress.Finish({x0, k, e, SolveStop::IterationLimit});
    if (restart) {
      z = R[0].owned;
      shadowZero = op.ShadowZero(z);
      for (auto& u : U) u.owned.assign(u.owned.size(), 0.0);
      r0z = op.Dot(R[0].owned, z);
      rho0 = 1.0;
      alpha = 0.0;
      omega = 1.0;
    }
  }
}

// One system of a solve together: the distributed operator whose products wait for the pass that
// makes the product of every waiting system.
struct TogetherOperator : DistributedOperator {
  using DistributedOperator::DistributedOperator;

  // The product the system waits on: out = A x (and its dot product with `with`), or
  // out = with - A x.
  struct Wanted {
    bool residual = false;
    WorkVector* x = nullptr;
    Vector* out = nullptr;
    const Vector* with = nullptr;
    double dot = 0.0;
  };
  struct Deferred {
    const Wanted& wanted;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    double await_resume() const noexcept { return wanted.dot; }
  };
  Deferred ApplyDotAwait(WorkVector& v, Vector& y, const Vector& u) {
    wanted = {false, &v, &y, &u, 0.0};
    return {wanted};
  }
  Deferred ResidualAwait(const Vector& b, WorkVector& x, Vector& r) {
    wanted = {true, &x, &r, &b, 0.0};
    return {wanted};
  }

  Wanted wanted;
};

// Points the log at `to` while a system runs; its own lines wait there for their turn.
class LogRedirect {
public:
  explicit LogRedirect(std::ostream& to) : saved_(logStream) { logStream = &to; }
  LogRedirect(const LogRedirect&) = delete;
  LogRedirect& operator=(const LogRedirect&) = delete;
  ~LogRedirect() { logStream = saved_; }

private:
  std::ostream* saved_;
};

}  // namespace

std::vector<SolveResult> BiCGstabLTogether(ParallelProblem& problem, const SparseMatrix& A,
                                           const std::vector<std::vector<double>*>& x,
                                           const std::vector<const std::vector<double>*>& b, int l,
                                           const std::function<void(std::size_t)>& heading) {
  const std::size_t count = std::min(x.size(), b.size());
  if (count == 0) return {};
  std::ostream& log = *logStream;
  std::vector<std::ostringstream> logs(count);
  for (std::ostringstream& text : logs) text.copyfmt(log);
  // Every system's operator in place before any solve starts (their set-up is collective).
  std::vector<std::unique_ptr<TogetherOperator>> ops;
  for (std::size_t s = 0; s < count; ++s)
    ops.push_back(std::make_unique<TogetherOperator>(problem, A));
  std::vector<SolveTask> tasks;
  for (std::size_t s = 0; s < count; ++s) {
    const Vector& bs = *b[s];
    tasks.push_back(BiCGstabL(
        *ops[s], problem, *x[s], bs, l, {true, true, true},
        [&problem, &A, &bs](Vector& guess) { return problem.BiCGstabDistributed(A, guess, bs); }));
  }
  // Rounds: each unfinished system, in order, runs to its next product; then the products wanted
  // are made, at most maxVectors to a pass. Every process sees the same systems finish (their
  // tests are on reduced values), so all make the same calls in the same order.
  const RowStructures& S = A.distributedRows;
  rowkernels::GhostExchange& exchange = ops.front()->exchange;
  for (;;) {
    for (std::size_t s = 0; s < count; ++s) {
      if (tasks[s].Done()) continue;
      const LogRedirect redirect(logs[s]);
      tasks[s].Resume();
    }
    std::vector<rowkernels::ProductJob> products;
    std::vector<TogetherOperator::Wanted*> productOf;
    std::vector<rowkernels::ResidualJob> residuals;
    for (std::size_t s = 0; s < count; ++s) {
      if (tasks[s].Done()) continue;
      TogetherOperator::Wanted& w = ops[s]->wanted;
      if (w.residual) {
        residuals.push_back({w.with->data(), w.x->owned.data(), w.x->ghosts.data(), w.out->data()});
      } else {
        products.push_back({w.x->owned.data(), w.x->ghosts.data(), w.out->data(), w.with->data()});
        productOf.push_back(&w);
      }
    }
    if (products.empty() && residuals.empty()) break;
    const std::size_t n = problem.localIndexNodes.size();
    constexpr std::size_t most = rowkernels::GhostExchange::maxVectors;
    for (std::size_t first = 0; first < products.size(); first += most) {
      const std::size_t size = std::min(most, products.size() - first);
      rowkernels::ProductDots(S, exchange, std::span(products).subspan(first, size), n);
    }
    for (std::size_t p = 0; p < products.size(); ++p) productOf[p]->dot = products[p].dot;
    for (std::size_t first = 0; first < residuals.size(); first += most) {
      const std::size_t size = std::min(most, residuals.size() - first);
      rowkernels::Residuals(S, exchange, std::span(residuals).subspan(first, size));
    }
  }
  std::vector<SolveResult> results;
  const auto flags = log.flags();
  const auto precision = log.precision();
  for (std::size_t s = 0; s < count; ++s) {
    results.push_back(tasks[s].Result());
    if (heading) heading(s);
    log << logs[s].str();
    // A solve that set the log's number format leaves it set, as it does alone.
    if (logs[s].flags() != flags || logs[s].precision() != precision) {
      log.flags(logs[s].flags());
      log.precision(logs[s].precision());
    }
  }
  return results;
}

SolveResult ParallelProblem::BiCGstabDistributed(const SparseMatrix& A, std::vector<double>& x0,
                                                 const std::vector<double>& b) {
  DistributedOperator op(*this, A);
  return PlainBiCGstab(op, *this, x0, b);
}

SolveResult ParallelProblem::BiCGstabLDistributed(const SparseMatrix& A, std::vector<double>& x0,
                                                  const std::vector<double>& b, int l) {
  DistributedOperator op(*this, A);
  return BiCGstabL(op, *this, x0, b, l, {true, true, true},
                   [&](Vector& x) { return BiCGstabDistributed(A, x, b); })
      .Run();
}

SolveResult ParallelProblem::BiCGstabSparse(const SparseMatrix& A, std::vector<double>& x0,
                                            const std::vector<double>& b) {
  const auto product = [&](const Vector& v) { return SparseTimesVector(A, v); };
  auto op = Serial(product, x0.size());
  return PlainBiCGstab(op, *this, x0, b);
}

SolveResult ParallelProblem::BiCGstabLSparse(const SparseMatrix& A, std::vector<double>& x0,
                                             const std::vector<double>& b, int l) {
  const auto product = [&](const Vector& v) { return SparseTimesVector(A, v); };
  auto op = Serial(product, x0.size());
  return BiCGstabL(op, *this, x0, b, l, {true, true, true},
                   [&](Vector& x) { return BiCGstabSparse(A, x, b); })
      .Run();
}

SolveResult ParallelProblem::BiCGstabLDense(const DenseMatrix& A, std::vector<double>& x0,
                                            const std::vector<double>& b, int l) {
  const auto product = [&](const Vector& v) { return DenseTimesVector(A, v); };
  auto op = Serial(product, x0.size());
  return BiCGstabL(op, *this, x0, b, l, {false, false, false},
                   [](Vector& x) { return SolveResult{x}; })
      .Run();
}

SolveResult ParallelProblem::BiCGstabLDenseScaled(const DenseMatrix& A, std::vector<double>& x0,
                                                  const std::vector<double>& b,
                                                  const std::vector<double>& P,
                                                  const std::vector<double>& Q, int l) {
  // Q (A (P v)): the scaling is applied around every product, never stored in A.
  const auto product = [&](const Vector& v) {
    Vector y = DenseTimesVector(A, VecMultiply(P, v));
    for (std::size_t i = 0; i < y.size(); ++i) y[i] *= Q[i];
    return y;
  };
  auto op = Serial(product, x0.size());
  return BiCGstabL(op, *this, x0, b, l, {false, false, false},
                   [](Vector& x) { return SolveResult{x}; })
      .Run();
}
