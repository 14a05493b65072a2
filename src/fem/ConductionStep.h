#pragma once
// One conduction step of the field solver on explicit inputs: the implicit step of
// div((eps + sigma dt) grad phi_new) = div(eps grad phi_old) - (charge added during the step),
// followed by the three mass-matrix solves that give E at the nodes and the lumped Laplacian of
// the potential. femCharge::StepConduction runs it on the global object; tests and benchmarks run
// it on a generated mesh without one.

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "core/SolveResult.h"

class femCharge;

// The volume sources of the right-hand side. Each table that is null (or empty) switches its term
// off. Element tables have one entry per element, node tables one per node.
struct ConductionSources {
  const std::vector<double>* analytic = nullptr;  // charge rate [C/(m^3 s)] per element
  // RegFile: per element the source index into regFileValues and a weight.
  const std::vector<int>* regFileSource = nullptr;
  const std::vector<double>* regFileWeight = nullptr;
  std::vector<double> regFileValues;  // per volume source: its table at the step's time
  // Radiation transport: 1 where the element takes the deposit, and the deposit.
  const std::vector<double>* coupledSource = nullptr;
  const std::vector<double>* elementChargeDensity = nullptr;
  // Charge spread over node sets: per node its share, and (NodeBFile) its source index into
  // nodeBFileValues.
  const std::vector<double>* nodeBasedSource = nullptr;
  const std::vector<int>* nodeBFileSource = nullptr;
  std::vector<double> nodeBFileValues;
  // Plasma charge added during the step (differences of the current and previous values).
  const std::vector<double>* particlePicSource = nullptr;  // per element
  const std::vector<double>* specialBoundaryCharge = nullptr;
  const std::vector<double>* specialBoundaryChargePrevious = nullptr;
  const std::vector<double>* picSource = nullptr;  // per element
  const std::vector<double>* nodeChargeDensity = nullptr;
  const std::vector<double>* nodeChargeDensityPrevious = nullptr;
  const std::vector<double>* fluidSource = nullptr;  // per element
  const std::vector<std::vector<double>>* speciesChargeDensity = nullptr;
  const std::vector<std::vector<double>>* speciesChargeDensityPrevious = nullptr;
  const std::vector<double>* debyeScreening = nullptr;  // per element; 1 where null
};

// What one conduction step reads besides the field solver's own members.
struct ConductionContext {
  ConductionContext(const MeshArrays& m, ParallelProblem& p, int index,
                    const std::vector<int>& dirichlet, std::ostream& out)
      : mesh(m), problem(p), me(index), dirichletNodes(dirichlet), log(out) {}

  const MeshArrays& mesh;
  ParallelProblem& problem;                // layout, solver settings, problemComm
  int me = 0;                              // compute index
  const std::vector<int>& dirichletNodes;  // this process's Dirichlet-node list
  std::ostream& log;
  bool fieldsOff = false;
  bool fullWave = false;
  bool conductiveScaling = false;
  bool externalFields = false;  // imported fields or a plane wave: E and B take the source fields
  const std::vector<std::array<double, 3>>* mappedBField = nullptr;  // per node [T]
  double scheduledTimeStep = 0.0;  // the schedule's step; sets the source factor under scaling
  ConductionSources sources;
  // The Body entries per volume index (source, material, ...), which tell the materials whose
  // fields are recovered apart; null: every volume is a material of its own.
  const std::vector<std::vector<int>>* bodies = nullptr;
  // The Dirichlet potential of entry `position` (node `node`) of the list at time t [V], before
  // scaling. Unset: 0 V.
  std::function<double(std::size_t position, int node, double t)> dirichletValue;
  // Applied after the list's values (the sheath model overrides some nodes): rhs entries are
  // unscaled values times the column scale.
  std::function<void(std::vector<double>& rhs)> overrideDirichlet;
  // Run when the potential matrix is built anew (the sheath model collects its held nodes).
  std::function<void()> matrixRebuilt;
  std::function<void()> assembleSources;  // refreshes the external source fields
  std::function<void()> chargeTracking;   // after the injected charge is updated
  // Sets E and B in full-wave mode, told the step size and whether the matrices are out of date
  // (MatricesOutOfDate at the start of the step).
  std::function<void(double dt, bool changed)> fullWaveFields;
};

// What the last conduction step did (for logs, tests and benchmarks).
struct ConductionStepReport {
  bool assembled = false;  // the potential matrix was assembled in this step
  SolveResult potentialSolve;
  std::array<SolveResult, 3> gradientSolves;
  double injectedCharge = 0.0;  // this step's charge over all processes [C]
  // This process's nodes whose row of the step's potential matrix had a zero (or non-finite)
  // diagonal when it was assembled: no permittivity or conductivity around them.
  std::vector<int> zeroDiagonal;
};

// Whether a step of size dt must reassemble the matrices built for assembledTimeStep: the step
// size differs (a NaN counts as different) or a conductivity update flagged a change.
bool MatricesOutOfDate(double dt, double assembledTimeStep, bool conductivityChanged);

// The source factor of a (sub-)step: under Conductive Scaling each of the n sub-steps carries
// 1/n of the scheduled step's charge, so beta = scheduled / (n sub-step); else 1.
double ConductionSourceFactor(bool conductiveScaling, double scheduledTimeStep, int subStepCount,
                              double subStep);

// Adds the volume terms of the right-hand side over this process's owned rows, each term its own
// pass over (owned node i, element e of i, node j of e): rhs[i] += c_i x term. Returns the charge
// this process's rows deposit from the Analytic and RegFile sources in the step [C]: the same
// beta dt M source as the right-hand side, without the column scale, so that the balance counts
// what the step puts in (under Conductive Scaling the n sub-steps add up to the scheduled step's
// charge).
double AddVolumeTerms(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                      const std::vector<double>& columnScale,
                      const std::vector<double>& elementPermittivity,
                      const std::vector<double>& previousPotential,
                      const ConductionSources& sources, double dt, double beta,
                      std::vector<double>& rhs);

// Subtracts, over this process's owned rows, the gradient integrals of phi with the column scale
// c_i (g[d][i] -= ShapeGrad_d c_i phi_j, d = x, y, z) and the lumped Laplacian
// (L[i] -= Stiffness phi_j / nodeMass[i]), each row's entries in walk order: the right-hand sides
// of the step's gradient solves and its Laplacian.
void AddGradientRows(const MeshArrays& mesh, const ParallelProblem& problem, int me,
                     const std::vector<double>& phi, const std::vector<double>& columnScale,
                     const std::vector<double>& nodeMass, std::vector<std::vector<double>>& g,
                     std::vector<double>& L);

// Solves the diagonally scaled system: x holds the (unscaled) start value on entry and the
// solution at the owned nodes on return, every other entry brought up to date from its owner.
// Builds A's row structure. Collective over problemComm.
SolveResult SolveScaled(ParallelProblem& problem, int me, SparseMatrix& A,
                        const std::vector<double>& root, const std::vector<double>& row,
                        std::vector<double>& x, const std::vector<double>& b);

// The first two stages of a field step (conduction or space charge): the clock moves by dt, so
// every lookup of the step sees the end-of-step time, then the potential, field-block, vector-
// potential and E-field histories shift by one step. False, with only the clock moved, when the
// step has no field to solve (fields off, or no nodes).
bool AdvanceClockAndHistories(femCharge& fem, double dt, bool fieldsOff);

// The step itself (all processes of problemComm together).
ConductionStepReport RunConductionStep(femCharge& fem, const ConductionContext& ctx, double dt);
