#pragma once
// The full-wave part of the conduction step: after the potential and its gradient field E_phi
// are known, three scalar systems give the components of the magnetic vector potential A from
//   eps d2A/dt2 + sigma' dA/dt - lap(A) / mu0 = eps dE_phi/dt + sigma' E_phi
// (implicit in time, multiplied by dt^2), then E = E_phi - dA/dt and B = curl A replace the
// quasi-static field. The conductivity is clamped to sigma' = min(sigma, dt / eps) so that the
// conduction term cannot swamp the wave term; the largest ratio sigma / (dt / eps) ever clamped
// scales B (it never falls). femCharge::StepVectorPotential runs this on the global object; tests
// and benchmarks run it on a generated mesh without one.

#include <array>
#include <ostream>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ParallelProblem.h"
#include "core/SolveResult.h"
#include "fem/BoundaryValues.h"
#include "fem/FemAssembly.h"
#include "numerics/SparseMatrix.h"

class femCharge;

inline constexpr double vacuumPermeability = 1.25663706212e-6;  // [H/m]

// The clamped conductivity of the pair (node i, element e) for a step dt: sigma' = min(sigma(i, e),
// dt / eps_e) with sigma(i, e) the discharge blend, and the ratio sigma / (dt / eps_e) when it was
// clamped (1 otherwise).
struct ClampedConductivity {
  double sigma = 0.0;  // [S/m]
  double ratio = 1.0;
};
ClampedConductivity ClampConductivity(const PotentialMaterials& materials, int node, int element,
                                      double dt);

// The vector-boundary maps of the three axes (null: no "Vector Boundary" line for that axis).
using VectorBoundaryAxes = std::array<const VectorBoundaryAxis*, 3>;

// The owned nodes whose component (1, 2, 3) is held at its boundary value: those with an entry on
// that axis that is not "Null", in owned-node order.
std::vector<int> HeldVectorNodes(const VectorBoundaryAxes& axes, const std::vector<int>& owned,
                                 int component);

// The three system matrices and their scalings.
struct VectorPotentialSystem {
  std::array<SparseMatrix, 3>& matrices;
  std::array<std::vector<double>, 3>& root;
  std::array<std::vector<double>, 3>& column;
  std::array<std::vector<double>, 3>& row;
};

// Fills the three matrices (each already laid out as zeros) over the owned rows with
// (eps_e + sigma' dt) M + K dt^2 / mu0, makes the held rows of each component identity rows and
// scales each matrix symmetrically with its own vectors (collective over problemComm). The
// conduction materials are read without the conductive-scaling raise. `clampRatio` becomes the
// largest of its value and the ratios clamped here on any process (so B is scaled alike on all).
// Returns the owned nodes with a zero diagonal in any matrix (left unscaled).
std::vector<int> AssembleVectorPotentialMatrices(const MeshArrays& mesh, ParallelProblem& problem,
                                                 int me, const PotentialMaterials& materials,
                                                 const VectorBoundaryAxes& axes, double dt,
                                                 const VectorPotentialSystem& system,
                                                 double& clampRatio);

// What the full-wave part of a step reads besides the field solver's own members.
struct VectorPotentialContext {
  VectorPotentialContext(const MeshArrays& m, ParallelProblem& p, int index, std::ostream& out)
      : mesh(m), problem(p), me(index), log(out) {}

  const MeshArrays& mesh;
  ParallelProblem& problem;
  int me = 0;
  std::ostream& log;
  VectorBoundaryAxes axes{nullptr, nullptr, nullptr};
  const std::vector<std::array<double, 3>>* mappedBField = nullptr;  // per node [T]
  bool externalFields = false;  // imported fields or a plane wave: add the source fields
};

struct VectorPotentialReport {
  bool assembled = false;  // the matrices were (re)assembled in this step
  std::array<SolveResult, 3> solves;
  std::vector<int> zeroDiagonal;
};

// The full-wave part of a conduction step of size dt, after the potential, the field block and
// the histories of the step are in place. The matrices are built when fem.rebuildMatrices is set
// (which it clears) and reassembled when `changed` (the step's MatricesOutOfDate). Sets
// fem.vectorPotential, fem.eField (x, y, z) and fem.bField. Collective over problemComm.
VectorPotentialReport RunVectorPotentialStep(femCharge& fem, const VectorPotentialContext& ctx,
                                             double dt, bool changed);
