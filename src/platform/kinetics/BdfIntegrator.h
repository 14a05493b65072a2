#pragma once
// A stiff integrator for y' = f(t, y): the variable-order (1 to 5), quasi-constant step backward
// differentiation formulas of Shampine and Reichelt ("The MATLAB ODE Suite", SIAM J. Sci.
// Comput. 18, 1997) with their NDF constant set to 0, i.e. plain BDF. The history is kept as
// backward differences and rescaled when the step changes; each step solves its implicit
// equation by a simplified Newton iteration with an LU factorisation of I - (h/alpha) J, the
// Jacobian refreshed only when the iteration fails to converge.

#include <functional>
#include <vector>

namespace kinetics {

struct OdeSystem {
  // f(t, y) into `f` (sized like y).
  std::function<void(double t, const std::vector<double>& y, std::vector<double>& f)> rhs;
  // df/dy into `J`, row-major n x n (entry [i * n + k] = df_i/dy_k).
  std::function<void(double t, const std::vector<double>& y, std::vector<double>& J)> jacobian;
};

struct BdfSettings {
  double absoluteTolerance = 1e-15;
  double relativeTolerance = 1e-6;
  double initialStep = 0.0;  // [s] first step tried; <= 0: estimated from f at the start
  double maximumStep = 0.0;  // [s] longest step; <= 0: no limit
  bool nonNegative = false;  // negative components are set to 0 after every step
  long maximumSteps = 100000;
};

enum class BdfStop {
  reachedEnd,
  stepLimit,      // maximumSteps attempts made
  stepTooSmall,   // the step fell below the spacing of doubles at t
  notFinite,      // f or the solution is not finite
  singularMatrix  // I - (h/alpha) J could not be factorised at the smallest step
};

struct BdfResult {
  BdfStop stop = BdfStop::reachedEnd;
  double time = 0.0;  // where the integration stopped
  long steps = 0;     // accepted steps
  long rejectedSteps = 0;
  long rhsEvaluations = 0;
  long jacobianEvaluations = 0;
  long factorizations = 0;
  int lastOrder = 1;
};

// Integrates from t = 0 to tEnd (> 0), y holding the start value and, on return, the value at
// result.time.
BdfResult IntegrateBdf(const OdeSystem& system, double tEnd, std::vector<double>& y,
                       const BdfSettings& settings);

const char* BdfStopText(BdfStop stop);

}  // namespace kinetics
