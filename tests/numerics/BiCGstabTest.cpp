#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "SolverSystems.h"
#include "support/LogCapture.h"

namespace {

enum class Member {
  Distributed,
  LDistributed2,
  LDistributed3,
  Sparse,
  LSparse2,
  LSparse3,
  LDense2,
  LDenseScaled2
};

struct MemberInfo {
  Member member;
  const char* name;
  const char* logName;
  bool distributed;
  bool everyTenth;  // progress on iterations 1, 11, 21, ... (else every iteration)
};

const MemberInfo members[] = {
    {Member::Distributed, "Distributed", "BiCGstab", true, true},
    {Member::LDistributed2, "LDistributed2", "BiCGstab(2)", true, true},
    {Member::LDistributed3, "LDistributed3", "BiCGstab(3)", true, true},
    {Member::Sparse, "Sparse", "BiCGstab", false, true},
    {Member::LSparse2, "LSparse2", "BiCGstab(2)", false, true},
    {Member::LSparse3, "LSparse3", "BiCGstab(3)", false, true},
    {Member::LDense2, "LDense2", "BiCGstab(2)", false, false},
    {Member::LDenseScaled2, "LDenseScaled2", "BiCGstab(2)", false, false},
};

// One system in every form, solved by any member; the result's x is the whole solution.
class Solver {
public:
  Solver(const TestSystem& system, bool lastEmpty)
      : system_(system),
        hash_(system.Hash()),
        dense_(system.Dense()),
        distributed_(std::make_unique<DistributedSystem>(system, lastEmpty)) {
    // Scalings of the scaled member: P = 1 / sqrt(diagonal), Q = 2 P, so Q A P has diagonal 2.
    for (int i = 0; i < system.Size(); ++i) {
      P_.push_back(1.0 / std::sqrt(system.entry(i, i)));
      Q_.push_back(2.0 * P_.back());
    }
  }

  ParallelProblem& Settings() { return distributed_->problem; }

  SolveResult Run(Member member, std::vector<double>& x0, const std::vector<double>& b) {
    ParallelProblem& p = distributed_->problem;
    switch (member) {
      case Member::Distributed:
        return Gathered(p.BiCGstabDistributed(distributed_->A, x0, b));
      case Member::LDistributed2:
        return Gathered(p.BiCGstabLDistributed(distributed_->A, x0, b, 2));
      case Member::LDistributed3:
        return Gathered(p.BiCGstabLDistributed(distributed_->A, x0, b, 3));
      case Member::Sparse:
        return p.BiCGstabSparse(hash_, x0, b);
      case Member::LSparse2:
        return p.BiCGstabLSparse(hash_, x0, b, 2);
      case Member::LSparse3:
        return p.BiCGstabLSparse(hash_, x0, b, 3);
      case Member::LDense2:
        return p.BiCGstabLDense(dense_, x0, b, 2);
      case Member::LDenseScaled2: {
        // (Q A P) y = Q b has the solution y = x / P; the caller sees x.
        std::vector<double> y(x0.size()), qb(b.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
          y[i] = x0[i] / P_[i];
          qb[i] = Q_[i] * b[i];
        }
        SolveResult r = p.BiCGstabLDenseScaled(dense_, y, qb, P_, Q_, 2);
        for (std::size_t i = 0; i < y.size(); ++i) r.x[i] *= P_[i];
        return r;
      }
    }
    return {};
  }

private:
  SolveResult Gathered(SolveResult r) {
    r.x = distributed_->Gather(r.x);
    return r;
  }

  TestSystem system_;
  SparseMatrix hash_;
  DenseMatrix dense_;
  std::unique_ptr<DistributedSystem> distributed_;
  std::vector<double> P_, Q_;
};

std::string MemberName(const testing::TestParamInfo<MemberInfo>& info) { return info.param.name; }

std::vector<double> RightHandSide(int n) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = 1.0 + std::sin(0.7 * i);
  return b;
}

class Solve : public testing::TestWithParam<MemberInfo> {};

// Poisson and a non-symmetric system on its pattern, partitioned in blocks and with one process
// owning nothing: every member reaches the tolerance and agrees with Gauss elimination.
TEST_P(Solve, ReachesToleranceAndMatchesGaussElimination) {
  const MemberInfo info = GetParam();
  for (const TestSystem& system : {PoissonSystem(5), SkewedPoissonSystem(4)}) {
    for (const bool lastEmpty : {false, true}) {
      Solver solver(system, lastEmpty);
      solver.Settings().Tolerance = 1e-10;
      solver.Settings().MaxIter = 500;
      const std::vector<double> b = RightHandSide(system.Size());
      const GaussResult exact = ParallelProblem::DenseGaussEliminate(system.Dense(), b);
      ASSERT_TRUE(exact.Solved());
      std::vector<double> x0(b.size(), 0.0);
      LogCapture log;
      const SolveResult r = solver.Run(info.member, x0, b);
      EXPECT_EQ(r.stop, SolveStop::Converged) << log.str();
      EXPECT_LT(r.error, 1e-10);
      EXPECT_GT(r.iterations, 0);
      EXPECT_LT(RelativeDifference(r.x, exact.x), 1e-8) << "lastEmpty " << lastEmpty;
      const std::vector<double> ax = system.Times(r.x);
      EXPECT_LT(RelativeDifference(ax, b), 1e-9);
      // The last line is the converged iteration's.
      const auto lines = log.Lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind(std::string(info.logName) + " Iteration " +
                                       std::to_string(r.iterations) + " Error: ",
                                   0),
                0u)
          << lines.back();
    }
  }
}

// The edge cases of an iterative solve, on the chain system (integer entries, so b = A x* is
// exact and an exact initial guess has a zero residual).
TEST_P(Solve, EdgeCases) {
  const MemberInfo info = GetParam();
  const int n = 300;
  const TestSystem system = ChainSystem(n);
  Solver solver(system, false);
  std::vector<double> exact(n);
  for (int i = 0; i < n; ++i) exact[static_cast<std::size_t>(i)] = (i % 5) - 2.0;
  const std::vector<double> b = system.Times(exact);

  {  // exact initial guess: converged at once, x0 returned, nothing written
    LogCapture log;
    std::vector<double> x0 = exact;
    const SolveResult r = solver.Run(info.member, x0, b);
    EXPECT_EQ(r.stop, SolveStop::Converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.x, exact);
    EXPECT_EQ(log.str(), "");
  }
  {  // b = 0: the solution is 0 whatever the guess
    LogCapture log;
    std::vector<double> x0(n, 3.0);
    const SolveResult r = solver.Run(info.member, x0, std::vector<double>(n, 0.0));
    EXPECT_EQ(r.stop, SolveStop::Converged);
    EXPECT_EQ(r.x, std::vector<double>(n, 0.0));
    EXPECT_EQ(log.str(), "");
  }
  {  // MaxIter 0: x0 comes back, no progress line, one warning
    solver.Settings().MaxIter = 0;
    LogCapture log;
    std::vector<double> x0(n, 0.5);
    const SolveResult r = solver.Run(info.member, x0, b);
    EXPECT_EQ(r.stop, SolveStop::IterationLimit);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.x, std::vector<double>(n, 0.5));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.str();
    EXPECT_EQ(lines[0].rfind("Warning: " + std::string(info.logName) + " stopped", 0), 0u);
  }
  {  // 250 iterations short of the tolerance: 25 progress lines (1, 11, ..., 241), one warning
    solver.Settings().MaxIter = 250;
    solver.Settings().Tolerance = 1e-30;
    LogCapture log;
    std::vector<double> x0(n, 0.0);
    const SolveResult r = solver.Run(info.member, x0, b);
    EXPECT_EQ(r.stop, SolveStop::IterationLimit);
    EXPECT_EQ(r.iterations, 250);
    const auto lines = log.Lines();
    const std::size_t progressLines = info.everyTenth ? 25 : 250;
    ASSERT_EQ(lines.size(), progressLines + 1) << log.str();
    const std::string lastIteration = info.everyTenth ? "241" : "250";
    EXPECT_EQ(lines[progressLines - 1].rfind(
                  std::string(info.logName) + " Iteration " + lastIteration + " Error: ", 0),
              0u)
        << lines[progressLines - 1];
    EXPECT_EQ(lines.back().rfind("Warning: " + std::string(info.logName) +
                                     " stopped at the iteration limit without convergence after "
                                     "250 iterations, Error: ",
                                 0),
              0u)
        << lines.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Members, Solve, testing::ValuesIn(members), MemberName);

// The progress line: "BiCGstab(2) Iteration 1 Error: 1.2345e-01", and the format stays on the log.
TEST(BiCGstabLog, ScientificFourDigitsStayOnTheLog) {
  Solver solver(PoissonSystem(3), false);
  solver.Settings().Tolerance = 1e-12;
  const std::vector<double> b = RightHandSide(27);
  LogCapture log;
  std::vector<double> x0(27, 0.0);
  solver.Run(Member::LSparse2, x0, b);
  const auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  const std::regex line(R"(BiCGstab\(2\) Iteration \d+ Error: \d\.\d{4}e[-+]\d\d)");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
  log.Clear();
  *logStream << 0.5;
  EXPECT_EQ(log.str(), "5.0000e-01");
}

// A non-finite matrix entry stops the solve with that status instead of running to MaxIter.
TEST(BiCGstabLog, NonFiniteMatrixStopsTheSolve) {
  TestSystem system = ChainSystem(20);
  system.entry = [](int i, int j) {
    return i == 7 && j == 7 ? std::numeric_limits<double>::quiet_NaN() : (i == j ? 2.0 : -1.0);
  };
  for (const Member member :
       {Member::Sparse, Member::LSparse2, Member::Distributed, Member::LDistributed2}) {
    Solver solver(system, false);
    LogCapture log;
    std::vector<double> x0(20, 0.0);
    const SolveResult r = solver.Run(member, x0, std::vector<double>(20, 1.0));
    EXPECT_NE(r.stop, SolveStop::Converged);
    EXPECT_LT(r.iterations, solver.Settings().MaxIter);
    EXPECT_NE(log.str().find("Warning: "), std::string::npos) << log.str();
  }
}

// Below |b| = 1e-25 the sparse and distributed BiCGstab(l) members report the error 1e-25, so
// with any tolerance above that they stop after one cycle; plain BiCGstab has no such guard.
TEST(BiCGstabLog, TinyRightHandSideGuard) {
  const TestSystem system = PoissonSystem(3);
  std::vector<double> b = RightHandSide(27);
  for (double& v : b) v *= 1e-30;
  struct Case {
    Member member;
    bool guarded;
  };
  for (const Case c : {Case{Member::LSparse2, true}, Case{Member::LDistributed2, true},
                       Case{Member::Sparse, false}}) {
    Solver solver(system, false);
    solver.Settings().Tolerance = 1e-10;
    LogCapture log;
    std::vector<double> x0(27, 0.0);
    const SolveResult r = solver.Run(c.member, x0, b);
    EXPECT_EQ(r.stop, SolveStop::Converged);
    if (c.guarded) {
      EXPECT_EQ(r.iterations, 1);
      EXPECT_EQ(r.error, 1e-25);
      EXPECT_EQ(log.Lines(), std::vector<std::string>{"BiCGstab(2) Iteration 1 Error: 1.0000e-25"});
    } else {
      EXPECT_GT(r.iterations, 1);
      EXPECT_LT(r.error, 1e-10);
    }
  }
}

// A = 2 I: the first BiCG step solves the system exactly, so the residuals behind it are zero.
// The sparse and distributed BiCGstab(l) members meet a zero sigma and hand over to plain
// BiCGstab, which starts again from the caller's guess; the dense member writes the sigma message
// and ends on the exact iterate.
TEST(BiCGstabBreakdown, ZeroSigmaSwitchesOrIsReported) {
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({i});
  const TestSystem system{rows, [](int, int) { return 2.0; }};
  const std::vector<double> b = {1, 2, 3, 4, 5};
  const std::vector<std::string> switched = {"problem in BiCGstab(2) iterative solver", "gamma",
                                             "BiCGstab Iteration 1 Error: 0.0000e+00"};
  struct Case {
    Member member;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Member::LSparse2, switched},
      {Member::LDistributed2, switched},
      {Member::LDense2,
       {"problem in BiCGstab(2) iterative solver", "gamma",
        "problem in BiCGstab(2) iterative solver", "sigma[j] 0",
        "BiCGstab(2) Iteration 1 Error: 0"}},
  };
  for (const Case& c : cases) {
    Solver solver(system, false);
    LogCapture log;
    std::vector<double> x0(5, 0.0);
    const SolveResult r = solver.Run(c.member, x0, b);
    EXPECT_EQ(r.stop, SolveStop::Converged);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_EQ(r.x, (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}));
    EXPECT_EQ(log.Lines(), c.lines);
  }
}

// omega = 0 after the first cycle (found by search; exact in double arithmetic), so rho0 = 0 in
// the second: rho0 would stay 0 in every later cycle, the BiCG part would be skipped each time and
// the solve would spin on an unchanged residual up to MaxIter. The switching members hand over to
// plain BiCGstab from the last cycle's iterate instead and converge.
TEST(BiCGstabBreakdown, ZeroRho0SwitchesToPlain) {
  const double a[3][3] = {{3, 0, -2}, {2, 3, 1}, {0, -2, -1}};
  const TestSystem system{{{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, [&](int i, int j) { return a[i][j]; }};
  const std::vector<double> b = {2, 0, 0};
  for (const Member member : {Member::LSparse2, Member::LDistributed2}) {
    Solver solver(system, false);
    solver.Settings().Tolerance = 1e-12;
    solver.Settings().MaxIter = 200;
    LogCapture log;
    std::vector<double> x0(3, 0.0);
    const SolveResult r = solver.Run(member, x0, b);
    EXPECT_EQ(r.stop, SolveStop::Converged);
    EXPECT_LT(r.iterations, 20);
    ASSERT_EQ(r.x.size(), 3u);
    EXPECT_NEAR(r.x[0], -0.4, 1e-10);
    EXPECT_NEAR(r.x[1], 0.8, 1e-10);
    EXPECT_NEAR(r.x[2], -1.6, 1e-10);
  }
}

}  // namespace
