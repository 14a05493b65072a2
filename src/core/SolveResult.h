#pragma once
// What a linear solve hands back to its caller: the solution and how the solve ended. The
// iterative solvers also write their progress lines and, when they stop short of their tolerance,
// one warning line to the log; the caller decides what a status other than Converged means.

#include <vector>

enum class SolveStop {
  Converged,       // the error met the tolerance (or b = 0, or the initial guess was exact)
  Breakdown,       // a zero inner product ended the iteration before the tolerance
  NonFinite,       // an inner product or the error became infinite or not a number
  IterationLimit,  // MaxIter iterations ran without meeting the tolerance
};

struct SolveResult {
  std::vector<double> x;  // the solution, in the form the member documents
  int iterations = 0;     // completed iterations (cycles for BiCGstab(l))
  double error = 0.0;     // the last relative error |r| / |b| computed
  SolveStop stop = SolveStop::Converged;

  bool Converged() const { return stop == SolveStop::Converged; }
};

// Result of the direct solvers. A zero pivot stops the elimination: x is then n zeros and
// zeroPivotRow names the row (in the eliminated order) whose pivot was zero.
struct GaussResult {
  std::vector<double> x;
  int zeroPivotRow = -1;

  bool Solved() const { return zeroPivotRow < 0; }
};
