#pragma once
// The FEM field solver. Its currentTime is the master clock of the run.
//
// Node vectors hold one double per mesh node (full length on every process; the owner computes an
// entry and SyncNodeVector spreads it); element vectors one double per volume element. A member of
// three node vectors is {x, y, z}.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fem/MaterialFieldRecovery.h"
#include "fem/PlasmaSources.h"
#include "numerics/SparseMatrix.h"

// The plasma source arrays (space-charge densities and slopes, screening factors, the ground
// potential) are the solver's own: it refreshes them from its potential every assembly.
class femCharge : public PlasmaSourceArrays {
public:
  using NodeVector = std::vector<double>;

  femCharge();

  // System matrices (distributed rows) and their symmetric diagonal scalings: root =
  // sign(a_ii) sqrt|a_ii|, column = 1 / sqrt|a_ii|, row = 1 / root.
  SparseMatrix spaceChargeMatrix;
  SparseMatrix potentialMatrix;
  NodeVector potentialScaleRoot, potentialColumnScale, potentialRowScale;
  // Per owned node, the residual (unscaled) the last potential solve left: charge not yet in the
  // field, added to the next step's change.
  NodeVector unsolvedResidual;
  bool unresolvedChargeLogged = false;  // the log said the plasma's charge is below the floor
  std::array<SparseMatrix, 3> vectorPotentialMatrices;
  std::array<NodeVector, 3> vectorPotentialScaleRoot, vectorPotentialColumnScale,
      vectorPotentialRowScale;
  SparseMatrix massMatrix;
  NodeVector massScaleRoot, massColumnScale, massRowScale;
  // The materials of the mesh and the system that projects the nodal field material by material
  // (built at the first conduction step, again after the mass matrix or the materials change).
  MaterialFieldRecovery fieldRecovery;

  // Fields and material values.
  double fieldTimeWeight = 0.5;    // weight of the current field in the push after an ECSim step
  std::vector<NodeVector> eField;  // four: Ex, Ey, Ez and a fourth that stays zero
  std::vector<NodeVector> eFieldPrevious;  // three
  std::vector<NodeVector> bField;          // three [T]
  double conductivityClampRatio = 1.0;
  NodeVector potentialRhs;
  std::vector<NodeVector> vectorPotential, vectorPotentialPrevious, vectorPotentialPrevious2;
  std::vector<NodeVector> fieldBlock, fieldBlockPrevious;       // four each
  NodeVector potential, potentialPrevious, potentialPrevious2;  // [V]
  NodeVector elementConductivity;                               // per element [S/m]
  NodeVector plasmaConductivity;  // the plasma's part of it at the last plasma update [S/m]
  NodeVector nodeConductivity;
  NodeVector arcNode;              // 1 at nodes that have broken down, else 0
  NodeVector elementPermittivity;  // per element [F/m]
  NodeVector nodePermittivity;
  std::vector<std::vector<double>> ecsimMassMatrices;  // per element n x n
  double injectedCharge = 0.0;
  NodeVector nodeMass;  // lumped mass: the integral of the node's shape function
  NodeVector sourceEx, sourceEy, sourceEz;
  NodeVector sourceHx, sourceHy, sourceHz;
  std::unordered_map<int, double> nodeNormalField;
  NodeVector currentBoundarySource, currentBoundaryConductance;
  // FEMSOLVER: each dielectric's current [A] and its slope [A/V] at the outer surface nodes of its
  // layers, where the charge it collects sits.
  NodeVector surfaceNodeCurrent, surfaceNodeConductance;
  double currentBoundaryConductanceScale = 1.0;
  std::array<std::vector<double>, 11> boundaryIntegrals;
  NodeVector resultScratch;

  // Clock, counts and switches.
  double currentTime = 0.0;  // [s] master clock
  double timeStep = 1e-12;   // [s] size of the last step
  double assembledTimeStep = 0.0;
  double resultTime = 0.0;  // [s] time stamp of the writers with coupled fluid cycles
  std::uint32_t stepCounter = 0;
  std::uint64_t meshNodeCount = 0;
  std::uint64_t ownedNodeCount = 0;
  std::uint64_t ownedDirichletCount = 0;
  std::uint64_t meshElementCount = 0;
  bool firstAssembly = true;
  bool initialValueProblem = false;  // fem_initial.dat was found
  bool rebuildMatrices = true;
  bool conductivityChanged = false;
  std::unordered_set<int> arcedNodes;           // every node broken down in the run
  std::unordered_set<int> arcedNodesThisEvent;  // those of the current discharge event

  // Conduction sub-stepping of "Conductive Scaling = True".
  double conductionSubStep = 1e-9;  // [s]
  int conductionSubStepCount = 0;
  double conductionScale = 1.0;

  // Prints "femCharge::readCall()", runs the charge.call pass on the global object, then derives
  // the conduction sub-step.
  void readCall();

  // Mesh set-up stages (defined in src/mesh/).
  void fillNodes();
  void fillElements();
  void fillBoundary();
  void NodeNeighbors();
  void NodeMatForce();
  void NodeAreas();
  // Node boundary constraints: node maps, this process's Dirichlet list and its value tables.
  void NodeCst();
  // The volume-boundary step of the file checks: logs "femCharge::FindVolumeBoundary()".
  void FindVolumeBoundary();

  // Set-up and per-step operations the run calls (femChargeSetup.cpp).
  std::unordered_set<int>
      workingDischargedNodes;  // cleared by the step loop around breakdown tests
  // Resets the clock, the step counter and the flags and makes the compute processes the
  // solver's problem. The run's set-up runs it; the
  // constructor only resets the state (the global object is built before MPI and before the run
  // directory is known, so it creates no file).
  void InitOutputFiles();
  // The mesh readers and checks, each after its label; false (with the messages) when the deck
  // does not fit the mesh.
  bool FilesQualityChecks();
  // Rebuilds this process's owned items from nodeOwner (ownItems).
  void ParallelSums();
  // The deck checks against the mesh, on the global object (defined with the deck readers in
  // src/decks/DeckChecks.cpp). False after the first failed check's lines on the log.
  bool BasicChecks();
  void InitialMatrices();
  // Sizes every node and element vector, the materials, and reads fem_initial.dat.
  void InitialFields();
  void BuildMatrices();
  // Brings every node and element vector to the mesh grown by adaptive meshing (old entries kept,
  // new nodes at potential 1e-100 and zero fields), recomputes the materials and rebuilds the mass
  // matrix, its scaling and the lumped node mass (femChargeRemesh.cpp). Compute processes only.
  void RebuildAfterRemesh();
  // The keys of `boundaryCheckMap` are the boundary numbers surface charging read.
  bool GeneralBoundaryChecks(const std::map<int, std::string>& boundaryCheckMap);
  void Advance(double stepSize);
  void UpdatePlasmaConductivity();
  // Adds the plasma part of the last UpdatePlasmaConductivity to the element conductivities again
  // (after a material update rebuilt them), without computing it anew.
  void RestorePlasmaConductivity();
  void UpdateConductivity();
  void UpdateNodeConductivity();
  void UpdatePermittivity();
  // After the step with field coupling, on every compute process (collective): the normal field
  // of every surface element, from the vacuum side of its face, and its mean potential (or, in
  // FEMSOLVER mode, the range of the surface potentials) to surface charging, on the root.
  void CoupleSurfacePotentials();
  void ReportUpdate();
  void RecordDischargedNodes();

  // Steps (femChargeStep.cpp), compute processes together.
  // One conduction step of size dt; the clock moves by dt first.
  void StepConduction(double dt);
  // One space-charge step (plasma space charge or FEMSOLVER surface charging), linearised about
  // the previous potential (femChargePlasma.cpp).
  void StepSpaceCharge(double dt);
  // One field step of the implicit particle scheme (femChargeECSim.cpp).
  void StepECSim(double dt);
  // The potential-dependent plasma sources: FEMSOLVER current boundaries (with their right-hand
  // side terms) and the space-charge densities and slopes at the present potential.
  void UpdatePlasmaSources();
  // FEMSOLVER mode: the current-boundary source and conductance of the ground volume and of the
  // stack-up layer elements (collective).
  void CurrentBoundaryCoupling();
  // The current [A/m^2] into surface element `element` at its node (or at the ground potential),
  // and its slope in the potential.
  double BoundaryCurrent(int node, int element, bool atGround);
  double BoundaryCurrentSlope(int node, int element, bool atGround);
  // Solves A x = b for the scaled system: x holds the start value on entry and the solution at the
  // owned nodes on return. Stores A's row structure.
  void SolveLinearSystem(SparseMatrix& A, std::vector<double>& x, const std::vector<double>& b);
  // Refreshes the external source fields sourceEx ... sourceHz from the imported fields and the
  // EMWAVE plane wave at currentTime (both add up); clears firstAssembly (femChargeSources.cpp).
  void AssembleSources();
  // Full-wave mode (femChargeVectorPotential.cpp): the vector-potential part of a conduction step,
  // which (re)builds the three vector-potential matrices when the step's matrices are new or out
  // of date (`changed`) and sets eField and bField.
  void StepVectorPotential(double dt, bool changed);
  // Appends the charge balance to charge_tracking.dat when tracking is on (StepReport.cpp).
  void WriteChargeTracking();
  // Recreates the eleven per-volume integral vectors (BoundaryIntegrals.cpp).
  void BoundaryIntegrals();

  // Assembly (femChargeAssembly.cpp), compute processes only.
  void AssembleMassMatrix();
  // The caller has given potentialMatrix its layout and sized the three scaling vectors.
  void AssemblePotentialMatrix(double dt);

private:
  void ResetState();
  // FEMSOLVER with surface charging, after the potential solve: ground potential, limiter and the
  // normal field at the surface nodes.
  void CoupleFemSolverSurface();
  // FEMSOLVER mode: the normal field [V/m] at each surface node (layer nodes above the layers),
  // positive pointing out of the vehicle, from the flux the vacuum takes there.
  std::map<int, double> VacuumFaceFields();
  double BoundaryCurrentAt(double V, int element);
  // The stack-up layer elements above a surface element's face, or null.
  const std::vector<int>* LayerList(int surfaceElement) const;
  // Fills the mass matrix (whose rows the caller has laid out as zeros) from the coefficient
  // lists, scales it symmetrically and accumulates the lumped node mass.
  void FillMassSystem();
};

struct ConductionSubStepping {
  double subStep;
  int subStepCount;
  double scale;
};

// The conduction sub-step from the "Material" conductivities (value 2 of each entry): 1 / the
// largest when it is above 0 (else `previousSubStep`), held within [1e-9, 1e-4]; `steps` sub-steps;
// scale = first interval size (1.0 without one) / (steps x sub-step). Without conductive scaling
// the sub-step stays and the scale is 1. With no positive step count the scale stays 1 rather than
// dividing by zero (such a deck is refused by the schedule check).
class ReadNew;
// The Debye screening factor of element e's particle and fluid sources, and the fill of every
// element's factor (returns the last one; 0, vector untouched, when screening is off).
double DebyeScreeningFactor(ReadNew& r, int element);
double FillDebyeScreeningFactors(ReadNew& r);

ConductionSubStepping DeriveConductionSubStep(bool conductiveScaling, int steps,
                                              const std::vector<std::array<double, 8>>& materials,
                                              const std::vector<double>& intervalSizes,
                                              double previousSubStep);
