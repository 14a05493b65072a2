#pragma once
// One space-charge step of the field solver on explicit inputs: the field equation with a
// potential-dependent charge rho(phi), linearised about the previous potential phi*,
//   div(eps grad phi) + kappa phi = -(rho(phi*) + kappa phi*),   kappa = -d(rho)/d(phi),
// solved once per step (no inner iteration), or, for surface charging by the finite elements, the
// conduction step with the current-boundary conductance in the matrix. The field follows by lumped
// projection. femCharge::StepSpaceCharge runs it on the global object; tests run it on a generated
// mesh.

#include <array>
#include <functional>
#include <ostream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "core/SolveResult.h"

class femCharge;

struct SpaceChargeContext {
  SpaceChargeContext(const MeshArrays& m, ParallelProblem& p, int index, std::ostream& out)
      : mesh(m), problem(p), me(index), log(out) {}

  const MeshArrays& mesh;
  ParallelProblem& problem;  // layout, solver settings, problemComm
  int me = 0;                // compute index
  std::ostream& log;
  bool fieldsOff = false;
  bool precondition = false;  // "Precondition": symmetric diagonal scaling of the system
  // Surface charging by the finite elements: the conduction form with the current boundaries.
  bool femSolver = false;
  // kappa per node of the space-charge model in force (null: no space-charge term in the matrix).
  const std::vector<double>* slope = nullptr;
  // The volume source at node n of element e at time t (the space-charge source includes the
  // kappa phi* of the linearisation).
  std::function<double(int node, int element, double t)> sourceValue;
  // Refreshes the plasma densities and slopes from the current potential and, in FEMSOLVER mode,
  // adds the current-boundary terms to potentialRhs.
  std::function<void()> updatePlasmaSources;
  // Whether a node's row holds its boundary potential, and that potential at time t.
  std::function<bool(int node)> fixedRow;
  std::function<double(int node, double t)> boundaryPotential;
  const std::vector<std::array<double, 3>>* mappedBField = nullptr;  // per node [T]
  // Run after the field is known, before it is handed out (FEMSOLVER with surface charging).
  std::function<void()> surfaceCoupling;
};

// The step (all processes of problemComm together). Returns the potential solve's result.
SolveResult RunSpaceChargeStep(femCharge& fem, const SpaceChargeContext& ctx, double dt);

// E = -grad phi and the lumped Laplacian of phi into the four field-block vectors by lumped
// projection over the owned rows, made whole on every process.
void LumpedFieldBlock(femCharge& fem, const MeshArrays& mesh, ParallelProblem& problem, int me);
