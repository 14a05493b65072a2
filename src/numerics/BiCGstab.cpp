// The BiCGstab family: plain BiCGstab (van der Vorst) and BiCGstab(l) (Sleijpen and Fokkema,
// ETNA 1, 1993) on distributed, hash-row and dense matrices. One algorithm each, written once
// against a small "operator" that supplies the product, the dot product and the vector form of
// the matrix at hand. Every vector that is multiplied by A is a DistributedVector (its ghost
// lists stay empty in the serial forms); all other work vectors are owned lists.
//
// In the distributed members every branch is taken on reduced values (dot products, norms), so
// all processes of problemComm follow the same path and make the same collective calls.

#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Log.h"
#include "numerics/DistributedVector.h"
#include "numerics/ParallelProblem.h"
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

// The distributed form: owned lists in local order, ghosts exchanged before every product.
struct DistributedOperator {
  ParallelProblem& problem;
  const SparseMatrix& A;

  DistributedVector NewVector() const {
    return DistributedVector(problem.localNodeIndex, problem.ghostSlotMaps);
  }
  DistributedVector FromNodes(const Vector& v) const {
    return DistributedVector(v, problem.localNodeIndex, problem.ghostSlotMaps);
  }
  Vector Owned(const Vector& v) const {
    Vector owned(problem.localIndexNodes.size());
    for (std::size_t k = 0; k < owned.size(); ++k)
      owned[k] = v[static_cast<std::size_t>(problem.localIndexNodes[k])];
    return owned;
  }
  // y = A v: one ghost exchange, then every row's local entries and remote entries.
  void Apply(DistributedVector& v, Vector& y) const {
    problem.ExchangeGhosts(v);
    for (const RowStructure& row : A.distributedRows) {
      double sum = 0.0;
      for (const LocalEntry& e : row.localEntries) sum += e.value * v.owned[e.column];
      for (const RemoteEntry& e : row.remoteEntries) sum += e.value * v.ghosts[e.process][e.slot];
      y[row.localRow] = sum;
    }
  }
  void Residual(const Vector& b, DistributedVector& x, Vector& r) const {
    problem.DistributedResidual(A, r, x, b);
  }
  double Dot(const Vector& x, const Vector& y) const { return problem.DistributedDot(x, y); }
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

  DistributedVector NewVector() const {
    DistributedVector v;
    v.owned.assign(n, 0.0);
    return v;
  }
  DistributedVector FromNodes(const Vector& v) const {
    DistributedVector d;
    d.owned = v;
    return d;
  }
  Vector Owned(const Vector& v) const { return v; }
  void Apply(DistributedVector& v, Vector& y) const { y = product(v.owned); }
  void Residual(const Vector& b, DistributedVector& x, Vector& r) const {
    const Vector ax = product(x.owned);
    for (std::size_t i = 0; i < n; ++i) r[i] = b[i] - ax[i];
  }
  double Dot(const Vector& x, const Vector& y) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += x[i] * y[i];
    return sum;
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

template <class Operator>
SolveResult PlainBiCGstab(const Operator& op, const ParallelProblem& settings, Vector& x0,
                          const Vector& b) {
  const Progress progress{"BiCGstab", true};
  DistributedVector X = op.FromNodes(x0);
  const Vector bo = op.Owned(b);
  const std::size_t n = bo.size();
  Vector r(n, 0.0);
  op.Residual(bo, X, r);
  const double bNorm = std::sqrt(op.Dot(bo, bo));
  const double rNorm = std::sqrt(op.Dot(r, r));
  double e = rNorm / bNorm;
  SolveResult result;
  if (Start(settings, x0, bNorm, rNorm, e, result)) return progress.Finish(result);

  const Vector z = r;
  DistributedVector p = op.NewVector(), h = op.NewVector(), s = op.NewVector();
  Vector v(n, 0.0), t(n, 0.0), w(n, 0.0);
  double rhoOld = 1.0, alpha = 1.0, omega = 1.0;
  // Every exit stores the iterate it names into x0 and returns a copy.
  auto finish = [&](const DistributedVector& iterate, int iterations, SolveStop stop) {
    op.Store(iterate.owned, x0);
    return progress.Finish({x0, iterations, e, stop});
  };
  for (int k = 0;;) {
    const double rho = op.Dot(r, z);
    if (rhoOld == 0.0) return finish(X, k, SolveStop::Breakdown);
    const double beta = (rho / rhoOld) * (alpha / omega);
    rhoOld = rho;
    for (std::size_t i = 0; i < n; ++i) p.owned[i] = r[i] + beta * (p.owned[i] - omega * v[i]);
    op.Apply(p, v);
    const double d = op.Dot(z, v);
    if (d == 0.0) return finish(X, k, SolveStop::Breakdown);
    alpha = rho / d;
    if (NotFinite(alpha)) return finish(X, k, SolveStop::NonFinite);
    // Half step: h = X + alpha p, judged on its true residual.
    Axpy(h.owned, X.owned, p.owned, alpha);
    op.Residual(bo, h, w);
    const double eHalf = std::sqrt(op.Dot(w, w)) / bNorm;
    if (NotFinite(eHalf)) return finish(X, k, SolveStop::NonFinite);
    e = eHalf;
    if (settings.Tolerance > e) {
      progress.Line(k, e, true);
      return finish(h, k + 1, SolveStop::Converged);
    }
    Axpy(s.owned, r, v, -alpha);
    op.Apply(s, t);
    const double ts = op.Dot(t, s.owned), tt = op.Dot(t, t);
    omega = ts / tt;
    // t = 0 (s exhausted: the recurrence has nothing left to reduce) is a breakdown like
    // omega = 0, not a non-finite value, although 0 / 0 gives one.
    if (omega == 0.0 || tt == 0.0) return finish(h, k + 1, SolveStop::Breakdown);
    if (NotFinite(omega)) return finish(h, k + 1, SolveStop::NonFinite);
    // Full step: X = h + omega s, judged on its true residual.
    Axpy(X.owned, h.owned, s.owned, omega);
    op.Residual(bo, X, w);
    const double eFull = std::sqrt(op.Dot(w, w)) / bNorm;
    if (NotFinite(eFull)) return finish(h, k + 1, SolveStop::NonFinite);
    e = eFull;
    const bool converged = settings.Tolerance > e;
    progress.Line(k, e, converged);
    if (converged) return finish(X, k + 1, SolveStop::Converged);
    Axpy(r, s.owned, t, -omega);
    ++k;
    if (k >= settings.MaxIter) return finish(X, k, SolveStop::IterationLimit);
  }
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
SolveResult BiCGstabL(const Operator& op, const ParallelProblem& settings, Vector& x0,
                      const Vector& b, int l, LOptions options, Plain plain) {
  if (l < 1) l = 1;
  const Progress progress{"BiCGstab(" + std::to_string(l) + ")", options.everyTenth};
  const auto L = static_cast<std::size_t>(l);
  DistributedVector X = op.FromNodes(x0);
  const Vector bo = op.Owned(b);
  std::vector<DistributedVector> U(L + 1, op.NewVector()), R(L + 1, op.NewVector());
  op.Residual(bo, X, R[0].owned);
  const double bNorm = std::sqrt(op.Dot(bo, bo));
  const auto error = [&](double rNorm) {
    return options.bGuard && bNorm < 1e-25 ? 1e-25 : rNorm / bNorm;
  };
  const double r0Norm = std::sqrt(op.Dot(R[0].owned, R[0].owned));
  double e = error(r0Norm);
  SolveResult result;
  if (Start(settings, x0, bNorm, r0Norm, e, result)) return progress.Finish(result);

  const Vector z = R[0].owned;
  const bool shadowZero = op.ShadowZero(z);
  Vector Xhat = X.owned;
  // tau[i][j] for i < j, and sigma, gamma', gamma, gamma'' indexed 1 .. l; they keep their values
  // from one cycle to the next.
  std::vector<Vector> tau(L + 1, Vector(L + 1, 0.0));
  Vector sigma(L + 1, 0.0), gp(L + 1, 0.0), g(L + 1, 0.0), gpp(L + 1, 0.0);
  double rho0 = 1.0, alpha = 0.0, omega = 1.0;
  const auto isZero = [&](double x) { return x == 0.0 || (Operator::nanIsZero && std::isnan(x)); };
  for (int k = 0;;) {
    rho0 = -omega * rho0;
    bool breakdown = false;
    // BiCG part.
    for (std::size_t j = 0; j < L; ++j) {
      const double rho1 = op.Dot(R[j].owned, z);
      if (isZero(rho0)) {
        progress.Problem("rho0");
        breakdown = options.switchOnBreakdown;
        break;
      }
      const double beta = (rho1 * alpha) / rho0;
      rho0 = rho1;
      for (std::size_t i = 0; i <= j; ++i) Axpy(U[i].owned, R[i].owned, U[i].owned, -beta);
      op.Apply(U[j], U[j + 1].owned);
      const double gamma = op.Dot(U[j + 1].owned, z);
      if (isZero(gamma)) {
        if (!shadowZero) progress.Problem("gamma");
        break;
      }
      alpha = rho0 / gamma;
      for (std::size_t i = 0; i <= j; ++i) Axpy(R[i].owned, R[i].owned, U[i + 1].owned, -alpha);
      op.Apply(R[j], R[j + 1].owned);
      Axpy(Xhat, Xhat, U[0].owned, alpha);
    }
    // Minimal-residual part: modified Gram-Schmidt on R_1 .. R_l.
    for (std::size_t j = 1; j <= L && !breakdown; ++j) {
      for (std::size_t i = 1; i < j; ++i) {
        if (sigma[i] == 0.0) {
          if (options.switchOnBreakdown) {
            breakdown = true;
          } else {
            progress.Problem("sigma[i]");
          }
          break;
        }
        tau[i][j] = op.Dot(R[j].owned, R[i].owned) / sigma[i];
        Axpy(R[j].owned, R[j].owned, R[i].owned, -tau[i][j]);
      }
      if (breakdown) break;
      sigma[j] = op.Dot(R[j].owned, R[j].owned);
      if (isZero(sigma[j])) {
        if (options.switchOnBreakdown) {
          breakdown = true;
          break;
        }
        const double r0rj = op.Dot(R[0].owned, R[j].owned);
        std::ostringstream value;
        value.copyfmt(*logStream);
        value << r0rj;
        progress.Problem("sigma[j] " + value.str());
        break;
      }
      gp[j] = op.Dot(R[0].owned, R[j].owned) / sigma[j];
    }
    if (breakdown) {
      // x0 holds the iterate of the last completed cycle; the plain member starts from there.
      SolveResult fallback = plain(x0);
      fallback.iterations += k;
      return fallback;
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
    Axpy(Xhat, Xhat, R[0].owned, g[1]);
    Axpy(R[0].owned, R[0].owned, R[L].owned, -gp[L]);
    Axpy(U[0].owned, U[0].owned, U[L].owned, -g[L]);
    for (std::size_t j = 1; j < L; ++j) {
      Axpy(U[0].owned, U[0].owned, U[j].owned, -g[j]);
      Axpy(Xhat, Xhat, R[j].owned, gpp[j]);
      Axpy(R[0].owned, R[0].owned, R[j].owned, -gp[j]);
    }
    op.Store(Xhat, x0);
    // The recurrence residual: no extra product for the convergence test.
    e = error(std::sqrt(op.Dot(R[0].owned, R[0].owned)));
    const bool converged = settings.Tolerance > e;
    progress.Line(k, e, converged);
    if (converged) return {x0, k + 1, e, SolveStop::Converged};
    if (NotFinite(e)) return progress.Finish({x0, k + 1, e, SolveStop::NonFinite});
    ++k;
    if (k >= settings.MaxIter) return progress.Finish({x0, k, e, SolveStop::IterationLimit});
  }
}

}  // namespace

SolveResult ParallelProblem::BiCGstabDistributed(const SparseMatrix& A, std::vector<double>& x0,
                                                 const std::vector<double>& b) {
  return PlainBiCGstab(DistributedOperator{*this, A}, *this, x0, b);
}

SolveResult ParallelProblem::BiCGstabLDistributed(const SparseMatrix& A, std::vector<double>& x0,
                                                  const std::vector<double>& b, int l) {
  return BiCGstabL(DistributedOperator{*this, A}, *this, x0, b, l, {true, true, true},
                   [&](Vector& x) { return BiCGstabDistributed(A, x, b); });
}

SolveResult ParallelProblem::BiCGstabSparse(const SparseMatrix& A, std::vector<double>& x0,
                                            const std::vector<double>& b) {
  const auto product = [&](const Vector& v) { return SparseTimesVector(A, v); };
  return PlainBiCGstab(Serial(product, x0.size()), *this, x0, b);
}

SolveResult ParallelProblem::BiCGstabLSparse(const SparseMatrix& A, std::vector<double>& x0,
                                             const std::vector<double>& b, int l) {
  const auto product = [&](const Vector& v) { return SparseTimesVector(A, v); };
  return BiCGstabL(Serial(product, x0.size()), *this, x0, b, l, {true, true, true},
                   [&](Vector& x) { return BiCGstabSparse(A, x, b); });
}

SolveResult ParallelProblem::BiCGstabLDense(const DenseMatrix& A, std::vector<double>& x0,
                                            const std::vector<double>& b, int l) {
  const auto product = [&](const Vector& v) { return DenseTimesVector(A, v); };
  return BiCGstabL(Serial(product, x0.size()), *this, x0, b, l, {false, false, false},
                   [](Vector& x) { return SolveResult{x}; });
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
  return BiCGstabL(Serial(product, x0.size()), *this, x0, b, l, {false, false, false},
                   [](Vector& x) { return SolveResult{x}; });
}
