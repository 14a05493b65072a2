#pragma once
// The field step of the energy-conserving implicit particle scheme on explicit inputs: a Poisson
// solve with the particle and fluid charge, then per component the implicit field update
//   (I + dt/(2 eps0) W) E = E0 - (dt/eps0) J - dt/(2 eps0) W E0,
// in which the plasma response W (the element mass matrices the particle model accumulated) acts
// on the mean of the old and the new field. femCharge::StepECSim runs it on the global object.

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "core/SolveResult.h"

class femCharge;

struct ECSimContext {
  ECSimContext(const MeshArrays& m, ParallelProblem& p, int index,
               const std::vector<int>& dirichlet, std::ostream& out)
      : mesh(m), problem(p), me(index), dirichletNodes(dirichlet), log(out) {}

  const MeshArrays& mesh;
  ParallelProblem& problem;
  int me = 0;
  const std::vector<int>& dirichletNodes;  // this process's Dirichlet-node list
  std::ostream& log;
  bool precondition = false;
  bool diagnostic = false;  // the field update starts from the previous field, no held rows
  bool fullWave = false;
  const std::vector<std::array<double, 3>>* mappedBField = nullptr;
  const std::vector<double>* nodeChargeDensity = nullptr;                  // [C/m^3] per node
  const std::vector<std::vector<double>>* speciesChargeDensity = nullptr;  // per fluid component
  std::array<const std::vector<double>*, 3> nodeCurrent{};  // [A/m^2] x, y, z per node
  // The Dirichlet potential of list entry `position` (node `node`) at time t, and the overrides
  // applied after the list's values (unscaled value times the column scale), as in the conduction
  // step.
  std::function<double(std::size_t position, int node, double t)> dirichletValue;
  std::function<void(std::vector<double>& rhs)> overrideDirichlet;
  // Run when the potential matrix is rebuilt (the sheath model collects its held nodes).
  std::function<void()> matrixRebuilt;
};

struct ECSimStepReport {
  SolveResult potentialSolve;
  std::array<SolveResult, 3> fieldSolves;
};

ECSimStepReport RunECSimStep(femCharge& fem, const ECSimContext& ctx, double dt);
