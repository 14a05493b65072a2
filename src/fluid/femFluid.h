#pragma once
// The multi-component fluid plasma model. Each fluid component (an ion, neutral or electron
// species known by its index, its particle mass and its charge number) has a mass density, a
// temperature and three velocity components at every mesh node. The model advances them in cycles
// of Courant-limited sub-steps on its own clock (fluidTime), hands the component charge densities
// and a Debye-screening term to the field solver, and writes its own result files.
//
// One instance lives in the global object (sim.fluid). Every compute process holds the whole node
// vectors of every component: it computes the rows of the nodes it owns and the vectors are made
// whole with SyncNodeVector. The fluid reductions run over the compute communicator, which Setup
// installs in the global object's ParallelProblem base, so the compute processes make them in the
// same order. Processes outside the compute communicator hold no fluid state: they only follow the
// fluid clock (RunCycle).
//
// Units are SI (kg/m^3, K, m/s); electron temperatures handed between the lookups are in eV.
// Components are numbered from 0 here and in file names, from 1 in log messages.

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/PlasmaEnvironment.h"
#include "fluid/CKReactor.h"
#include "numerics/SparseMatrix.h"

struct TransportForm;

class femFluid {
public:
  using NodeVector = std::vector<double>;                         // one double per mesh node
  using ComponentVectors = std::vector<NodeVector>;               // [component][node]
  using ComponentAxes = std::vector<std::array<NodeVector, 3>>;   // [component][x, y, z][node]
  using ComponentTerms = std::vector<std::array<NodeVector, 5>>;  // [component][term][node]

  // Matrices of the solves, in the distributed layout (owned rows only). systemMatrix is rebuilt
  // for every solve from the others; massMatrix is built only with "Lumped = False", lumpedMass
  // only without it.
  SparseMatrix convectionMatrix;    // convection (and, biased, diffusion) of one component
  SparseMatrix materialMatrix;      // diffusion with the per-material coefficient
  SparseMatrix compressibleMatrix;  // conservative convection, or the advection diagonal
  SparseMatrix massMatrix;          // consistent mass
  NodeVector lumpedMass;            // [m^3] row sums of the mass matrix, whole on every process
  SparseMatrix systemMatrix;

  // Right-hand-side terms of the current sub-step on the owned rows: 0 heat, 1 to 3 momentum
  // x, y, z, 4 mass; and their sums since the last SaveState.
  ComponentTerms sourceTerms;
  ComponentTerms sourceTermSums;

  ComponentAxes velocity;                                              // [m/s]
  ComponentAxes velocityHistory1, velocityHistory2, velocityHistory3;  // one, two, three steps back
  ComponentAxes velocityIterate;  // the previous nonlinear iteration
  ComponentAxes velocitySum, velocitySumPrevious;
  ComponentVectors massDensity;  // [kg/m^3]
  ComponentVectors densityHistory1, densityHistory2, densityHistory3;
  ComponentVectors densitySum, densitySumPrevious;
  ComponentVectors temperature;  // [K]
  ComponentVectors temperatureHistory1, temperatureHistory2, temperatureHistory3;
  ComponentVectors temperatureSum, temperatureSumPrevious;
  ComponentVectors massSourceSum, heatSourceSum;
  NodeVector electronDensitySum, electronTemperatureSum;  // [m^-3], [eV]
  NodeVector electronDensitySumPrevious, electronTemperatureSumPrevious;
  NodeVector potentialSum;              // [V]
  std::array<NodeVector, 3> eFieldSum;  // [V/m]
  std::array<NodeVector, 3> bFieldSum;  // [T]
  // The averaging window: the sums above hold one value per averaged cycle since the last
  // SaveState, averageCount the number of those cycles.
  double lastSaveTime = 0.0;  // [s]
  double averageCount = 0.0;
  double previousAverageCount = 0.0;

  bool acceleratedMode = false;            // accelerated (semi-equilibrium) cycle of coupled cycles
  bool acceleratedStart = false;           // cleared by the first accelerated component step
  bool followUpCycle = false;              // the normal cycle run right after an accelerated one
  bool initialFileFound = false;           // fluid<i>_initial.dat of the component in hand opened
  std::vector<double> boundaryFluxFactor;  // per boundary condition, 0.5
  ComponentAxes pressureGradient;          // [m/s^2]
  ComponentVectors massSource;             // [kg m^-3 s^-1]
  ComponentVectors heatSource;             // [K/s]
  ComponentAxes momentumSource;            // [m/s^2]
  std::vector<double> densityFloor;        // per component: a tenth of its smallest initial density
  std::vector<double> temperatureFloor;    // per component: a tenth of its smallest temperature
  NodeVector solverWork;                   // right-hand side of the solves
  // A pressure-driven flow keeps its total energy: the total energy density [J/m^3] of the
  // component in hand after its energy solve, and the shock viscosity [m^2/s] per element of its
  // sub-step (empty in any other flow).
  NodeVector energyDensity;
  NodeVector shockViscosity;

  int componentCount = 0;
  bool chargedComponents = false;  // a component is charged, or a "Fluid_Source" source exists
  std::vector<PlasmaEnvironment> picEnvironments;  // the particle model's, copied at set-up
  CKReactor reactor;
  std::vector<ChemkinSurfaceType> surfaceTypes;  // of charge.chemkin.bnd; type t is entry t - 1
  double fluidTime = 0.0;                        // [s] the fluid clock
  double gasMassDensity = 0.0, gasPressure = 0.0, gasElectronDensity = 0.0;  // node in hand

  // The schedule: stage stageIndex runs fluidIntervals[stage] cycles of fluidStepSizes[stage];
  // coupled cycles count master-step cycles of a coupling period in periodCycle and the periods
  // since the last accelerated cycle in periodCount.
  int stageStep = 0;  // nonlinear component steps since the last stage change or accelerated cycle
  int periodCycle = 0;
  int stageCycle = 0;
  int periodCount = 0;
  int stageIndex = 0;
  double cycleTime = 0.0;  // [s] length of the current cycle
  double courantDt = 0.0;  // [s] the last Courant-limited step

  // Per component: the fluid components and the non-electron particle species it exchanges
  // momentum with; sized at set-up, filled by the rate readers.
  std::vector<std::vector<int>> fluidMomentumPartners;
  std::vector<std::vector<int>> picMomentumPartners;
  bool averagesReset = true;  // set by SaveState; read and cleared by the particle model

  NodeVector courantLimits;    // [s] per node spacing / (speed + 1e-12) of the last evaluation
  double courantStart = 0.0;   // [s] start value of the Courant minimum
  double velocityLimit = 0.0;  // [m/s] largest velocity component the nonlinear step allows
  bool done = false;           // the last stage of the schedule is finished
  // A solve could not be made (a diagonal that cannot be scaled, a result that is not finite): the
  // failure is noted for the run and the fluid takes no further step. The same on every compute
  // process.
  bool solveFailed = false;

  std::vector<double> massFractions;          // reactor inputs, per component
  std::vector<double> averagedMassFractions;  // inputs of the coarse-grained reactor
  bool jouleHeating = false;
  // The electron source: a particle environment of electrons (picElectrons, environment
  // picElectronEnvironment), else a fluid component with the electron's mass and charge -1.
  bool picElectrons = false;
  bool electronFluid = false;
  int electronComponent = 0;
  int picElectronEnvironment = 0;
  NodeVector reactorElectronTemperature;  // [K] kept by the reactor coupling
  NodeVector reactorElectronMassDensity;  // [kg/m^3]
  // The component sources the reactors of the last cycle set, which every sub-step of the next
  // cycle starts its massSource and heatSource from: those restart at each sub-step.
  ComponentVectors reactorMassSource, reactorHeatSource;
  bool depositionOn = false;
  std::vector<NodeVector> nodeSiteFractions;    // reactor site fractions per site species
  std::unordered_set<int> surfaceReactorNodes;  // nodes keeping their own reactor when coarse

  // "Normal" velocity walls, per component: the wall nodes for which a wall normal was found,
  // with that unit normal and the nodes of the element carrying the wall face (only wall nodes
  // have entries), found once at set-up; and the target velocity of every owned wall node, x, y,
  // z node vectors made whole, rebuilt at every sub-step (empty without Normal walls).
  std::vector<std::unordered_set<int>> normalBoundaryNodes;
  std::vector<std::unordered_map<int, std::array<double, 3>>> nodeNormals;
  std::vector<std::unordered_map<int, std::vector<int>>> normalElementNodes;
  ComponentAxes normalProjection;  // [m/s]

  std::int64_t nodeCount = 0;
  std::int64_t ownedNodeCount = 0;
  std::int64_t elementCount = 0;
  double convectionCoefficient = 0.01;  // [m^2/s] least diffusion of the biased transport matrix

  // Conservation tables ("FluidTrackConserved = True"): the inventories of the last report, what
  // crossed the boundary faces since the set-up, and the totals of the first report after it. Mass
  // [kg], the temperature inventory [K m^3], momentum [kg m/s].
  double bulkMass = 0.0, boundaryMass = 0.0, referenceMass = 0.0;
  double bulkEnergy = 0.0, boundaryEnergy = 0.0, referenceEnergy = 0.0;
  double bulkMomentumX = 0.0, boundaryMomentumX = 0.0, referenceMomentumX = 0.0;
  double bulkMomentumY = 0.0, boundaryMomentumY = 0.0, referenceMomentumY = 0.0;
  double bulkMomentumZ = 0.0, boundaryMomentumZ = 0.0, referenceMomentumZ = 0.0;
  bool conservationFirst = true;  // the next report writes the titles and fixes the references

  // Results (femFluidResults.cpp, femFluidReport.cpp). The record writers declared with the
  // cycle's steps below write on the root (the ProcessH5 forms on every compute process); they
  // read the node vectors as this process holds them.

  // One row of each conserved_*.dat table on the root. Collective on the compute communicator:
  // ten reductions in a fixed order.
  void WriteConservation();

  // Entries of the run
  // -------------------------------------------------------------------------------

  // Set-up on the compute processes (the argument has no effect): the component count, the state
  // of the schedule, the charged-component detection with the charge density and source arrays,
  // and the compute communicator in the global object. No result file is touched.
  void Setup(int mode);
  // After every check of the set-up has passed, on the compute processes: empties the plot and
  // conservation tables of a run before, opens the text result files (root) and writes their
  // ElmerPost headers.
  void OpenResultFiles();
  // Logs "femFluid::InitialMatrices()" and runs InitialValueProblem.
  void InitialMatrices();
  // AssembleMassMatrix.
  void BuildMatrices();
  // The last fluid set-up step, on every process: where the electrons come from and, with the
  // Chemkin coupling, the reactor's creation from charge.chemkin.inp and charge.chemkin.bnd
  // (femFluidChecks.cpp). Collective on the world communicator with the Chemkin coupling.
  bool QualityChecks();
  // One cycle of the schedule. Every process calls it: the compute processes advance the model,
  // and every process then takes the root's fluid clock, done and fluidDone (collective over the
  // world communicator), so that the step loop takes the same turns everywhere.
  void RunCycle();
  // Adds the cycle to the averages and writes the cycle records when a window is complete.
  void WriteCycleAverages();
  // RunCycle until the schedule is done.
  void RunToEnd();

  // Cycle and schedule (femFluidCycle.cpp) ------------------------------------------------------

  // The stage scheduler, first step of every cycle; nothing once done.
  void AdvanceStage();
  // Sets courantDt and courantLimits; with a moderated step, slows nodes whose Courant time is
  // shorter than it.
  void CourantTimestep();
  // Whether the averaged densities of the last period differ from the period before by less than
  // densityStabilityThreshold. Collective on the compute communicator.
  bool CheckDensityStability();
  // Closes the averaging window.
  void SaveState();
  // Adds the current state of the owned nodes to the sums.
  void AccumulateAverages();

  // Initial values and mass matrix (femFluidInitial.cpp) ----------------------------------------

  // Sizes every per-component array and fills the initial values from the bodies and the optional
  // fluid<i>_initial.dat files; derives the floors and the limits.
  void InitialValueProblem();
  // Initialises the sparse matrices and builds the lumped mass (whole on every process) or the
  // consistent mass matrix (owned rows).
  void AssembleMassMatrix();
  // courantStart and velocityLimit from the smallest node spacing.
  void NodeLengthScales();
  // speciesChargeDensityPrevious takes speciesChargeDensity, which is recomputed from the
  // densities.
  void UpdateChargeDensity();

  // Matrix assembly of one component on the owned rows (femFluidAssembly.cpp) --------------------

  // kind 0: plain convection; kind 1: the biased transport matrix (convection, or only its
  // "Convective Bias" axis, dropped on adaptive-layer rows, plus diffusion).
  void AssembleConvectionMatrix(int component, int kind);
  // Diffusion with the second ("thermal") value of each element material's "Fluid Material" pair.
  void AssembleMaterialMatrix(int component);
  // The same with the first ("kinematic") value.
  void AssembleMaterialMatrixNonlinear(int component);
  // Per-element diffusivities with the shock viscosity of the sub-step added (when there is one).
  std::vector<double> WithShockViscosity(std::vector<double> values) const;
  // Conservative convection with "Compressible = True", zeros otherwise.
  void AssembleCompressibleMatrix(int component);
  // The diagonal of the lumped derivative of the velocity along `axis` of that axis.
  void AssembleVelocityAdvection(int component, int axis);
  // Clears the owned rows of systemMatrix.
  void ResetOwnedRows();
  // a + b, and s x, on the owned nodes; 0 elsewhere.
  NodeVector AddOwned(NodeVector a, NodeVector b) const;
  NodeVector ScaleOwned(NodeVector x, double s) const;
  // Diagonal scaling of a solve (see ScaleByDiagonalRows in FluidAssembly.h). Returns the owned
  // nodes whose diagonal is zero or not finite (left unscaled). Collective on the compute
  // communicator.
  std::vector<int> ScaleByDiagonal(SparseMatrix& A, NodeVector& x, NodeVector& b, bool apply,
                                   NodeVector& s, NodeVector& c, NodeVector& r);

  // Values by element and node (femFluidValues.cpp); none changes state or communicates ----------

  // Means over the element's nodes; 0 for an element index outside the mesh (and for an axis
  // other than 0, 1, 2).
  double ElementDensity(int element, int component) const;             // [kg/m^3]
  double ElementTemperature(int element, int component) const;         // [K]
  double ElementVelocity(int element, int component, int axis) const;  // [m/s]
  // The electron number density [m^-3] and temperature [eV, or as the particle model stores it]
  // at a node, from the electron source of the run.
  double ElectronDensityAt(int node) const;
  double ElectronTemperatureAt(int node) const;

  // Reactor coupling (femFluidChemkinDecks.cpp, femFluidReactor.cpp); no communication -------

  // charge.chemkin.inp into the reactor's settings, echoed to the log. False, with the reason
  // logged, when the file cannot be opened, a value is not a number or "ReactorTime" is not
  // above 0 s.
  bool ReadChemkinInput();
  // With surface chemistry: charge.chemkin.bnd into surfaceTypes, checked against the "Chemkin
  // Surface" assignments of charge.call.
  bool ReadChemkinBoundaries();
  // The node's state as the reactor's inputs; ReactorGasState returns the gas temperature [K].
  void ReactorInputs(int node);
  double ReactorGasState(int node);
  // The reactor's results as the node's sources, site fractions, deposition and electron state.
  void ReactorSources(int node);
  // The node sources a sub-step starts from: the reactors' of the last cycle, zeros without.
  void StartSources();
  // One calculation for one node: inputs, Solve, sources; the detailed log for node 0.
  void UpdateReactor(int node);
  // "Coarse-Grained Chemkin = True": one calculation on the average of this process's owned
  // nodes that are not surface nodes, whose sources then follow from it. Nothing on a process
  // without such a node.
  void UpdateAveragedReactor();
  // After the last stage: the reactor's finishing sequence; the root prints the library's error
  // stack to the console.
  void FinishReactor();

  // Sources of a sub-step (femFluidSources.cpp) -------------------------------------------------

  // Rebuilds the node sources of every component for a sub-step of length h [s] (imported rates
  // added on the owned nodes), refreshes the charge densities and assembles every component's
  // sourceTerms.
  void UpdateSources(double h);
  // sourceTerms[component] on the owned rows: heat, momentum (with the Lorentz force of the field
  // solver's fields) and mass sources, the deck's body sources, and the "DFlux" and "DOpen"
  // boundaries; added to sourceTermSums. All zero in accelerated stepping.
  void ApplyComponentSources(int component, double h);

  // Density and temperature solves (femFluidDensity.cpp, femFluidTemperature.cpp) --------------
  // Each is collective on the compute communicator and leaves the solved vector whole on every
  // compute process.

  // One implicit Euler step with the convection matrix and the window's averaged mass source.
  void SolveDensity(int component, double dt);
  // One BDF step (order stageStep, at most 3) with the convection, compressible and material
  // matrices and the current mass source.
  void SolveDensityNonlinear(int component, double dt);
  // Moves the free densities towards the floor by the common fraction that brings the component's
  // mass back to targetMass [kg] (at most 0.99 of the way).
  void CorrectDensityMass(int component, double targetMass);
  // The same three for the temperature; the solves assemble the convection matrix first (biased,
  // respectively plain), which the density and velocity solves of the component then reuse.
  void SolveTemperature(int component, double dt);
  void SolveTemperatureNonlinear(int component, double dt);
  void CorrectTemperatureEnergy(int component, double targetEnergy);
  // A pressure-driven flow's energy step: the total energy density rho (c_v T + |u|^2 / 2) carried
  // by the flow before the sub-step with the work of its pressure, div((E + p) u), implicit Euler
  // on the conservative form, so that what the flow gains or loses in one place another loses or
  // gains. The internal energy diffuses with the material's thermal value (and the shock
  // viscosity), as the mass does. Needs the convection matrix of the velocity before the sub-step
  // and the density after it; leaves energyDensity, and the temperature it gives with the velocity
  // before the sub-step (TemperatureFromEnergy).
  void SolveEnergyNonlinear(int component, double dt);
  // The temperature of energyDensity, the density and the current velocity: the kinetic energy the
  // flow lost (to the shock viscosity, to the implicit steps, to the velocity limit) is heat.
  // Held nodes take their boundary values; the floor as after a temperature solve.
  void TemperatureFromEnergy(int component);
  // c_v [J/(kg K)] of the component: an ideal gas of heatCapacityRatio.
  double HeatCapacity(int component) const;

  // Component step and velocity solve (femFluidStep.cpp); collective on the compute communicator -

  // One accelerated sub-step of length h [s] of a component: temperature, density, pressure
  // gradient, the three velocity solves with the momentum-transfer stabilisation, the velocity
  // limit with its momentum correction, and the progress report.
  void StepComponent(int component, double h);
  // One nonlinear sub-step: BDF temperature and density solves, then fixed-point iterations of the
  // three velocity solves until their change falls below the tolerance, then the velocity limit.
  void StepComponentNonlinear(int component, double h);
  // pressureGradient[component]: the Galerkin gradient of n k T per unit density [m/s^2] with
  // "PressureGrad = True", zeros otherwise.
  void ComputePressureGradient(int component);
  // Restores the free-node momentum of one axis to momentumBefore after the velocity limit, by
  // moving the free velocities towards -velocityLimit (at most 0.99 of the way).
  void CorrectVelocityMomentum(int component, int axis, double momentumBefore);
  // The velocity limit of one axis: free velocities clamped into [-velocityLimit, velocityLimit]
  // and, when a node of any process was clamped, the momentum correction.
  void LimitVelocity(int component, int axis);
  // The momentum-transfer stabilisation of one axis after its accelerated solve: at owned nodes
  // not held by a wall, the velocity takes the slowest partner's mean velocity when that speeds a
  // charged component up or slows a neutral one down. True when a node of any process did; the
  // velocity is then made whole again.
  bool StabilizeMomentumTransfer(int component, int axis);

  // Normal-velocity walls (femFluidNormal.cpp) --------------------------------------------------

  // Finds the wall normal and the wall element of every node of a "Normal" wall, on every process.
  void SetupNormalBoundaries();
  // The node's normal and element from the first of its wall faces that an element of the node
  // carries; false (and the log told) when there is none.
  bool BoundaryMetrics(int component, int node);
  // Whether an element of the node has a face through the three face nodes; if so the face's
  // normal and the element's nodes are stored for the node.
  bool BoundaryNodeNormal(int component, int node, int m1, int m2, int m3);
  // normalProjection from the velocities at the start of the sub-step (collective on the compute
  // communicator); nothing without Normal walls.
  void UpdateNormalProjections();
  // The wall node's target velocity: the mean velocity of its wall element turned tangential.
  std::array<double, 3> ProjectNormal(int component, int node) const;

  // Mixing between the components (femFluidMixing.cpp); local to the process ----------------------

  // Relaxes the temperatures, then (MixVelocities) the velocities of the components at the node
  // towards their common mass-weighted values over mixingTime [s], keeping the node's mean
  // temperature and momentum.
  void MixTemperatures(int node, double mixingTime);
  void MixVelocities(int node, double mixingTime);
  // After a mixing pass: the nodes it left unmixed, one line per cause, written when the line
  // differs from the one written last for that cause.
  void ReportUnmixedNodes();

  // The particle model's plasma inputs (femFluidPlasmaInputs.cpp) and the fluid writers
  // (femFluidResults.cpp)

  void WriteFluidElmerHeader(int component, int recordCount);
  void WriteCycleElmerHeader(int component, int recordCount);
  void UpdatePlasmaInputs();
  void ReportUpdate();
  void WriteFluidResults(int component);
  void WriteFluidResultsH5(int component);
  void WriteFluidResultsProcessH5(int component);
  void WriteCycleResults(int component);
  void WriteCycleResultsH5(int component);
  void WriteCycleResultsProcessH5(int component);
  void WriteDepositionResults();

private:
  // The cycle's work on a compute process; calls itself once for the follow-up cycle.
  void Cycle();
  // The sub-steps of one cycle; returns the time they covered.
  double SubSteps();
  // After the sub-steps: a cycle that covered less than its length (the sub-step limit reached)
  // or left a value that is not finite notes the run's failure and sets solveFailed, the same on
  // every compute process. Collective over the compute processes.
  void CheckCycleFollowed(double covered);
  // The fluid and deposition records, and the cycle records, as the output mode asks.
  void WriteResultRecords();
  void WriteCycleRecords();
  // fluidDebyeTerm from the charged components.
  void UpdateDebyeTerm();

  // Shared steps of the solves (femFluidSolve.cpp) ----------------------------------------------

  // How a solve treats a node: its assembled equation (free), held at 0 (null: a free node of a
  // "Fluid_Null" volume) or held at its boundary value (fixed).
  enum class NodeKind : char { free, null, fixed };
  std::vector<NodeKind> DensityNodeKinds(int component) const;
  std::vector<NodeKind> TemperatureNodeKinds(int component) const;
  // Whether the node's velocity on the axis may change freely: no boundary at all, or a "Null"
  // velocity boundary on that axis.
  bool FreeOnAxis(int node, int axis, int component) const;
  // FreeOnAxis for every node of the vectors of size n (1 free, 0 held).
  std::vector<char> FreeNodesOnAxis(std::size_t n, int axis, int component) const;
  // The owned rows of systemMatrix cleared and given the mass part (lumped diagonal or the
  // consistent rows); solverWork zeros.
  void StartSystem();
  // The mass operator applied to v (lumped: every node; consistent: the owned rows).
  NodeVector MassTimes(const NodeVector& v) const;
  // The order of the BDF steps of the current sub-step: stageStep (1, 2, then 3 after every stage
  // change); always 1 for a pressure-driven flow. Its density and temperature take the flow of the
  // velocity before the sub-step and its velocity the pressure after them: in the one-step form
  // this exchange carries a sound wave unchanged, while the multistep combinations amplify it at
  // every sub-step, whatever the sub-step's length.
  int StepOrder() const;
  // The time-history combination of a BDF step on every node.
  static NodeVector BdfCombination(int order, const NodeVector& v1, const NodeVector& v2,
                                   const NodeVector& v3);
  // Row n of systemMatrix becomes the identity row with the right-hand side `value`.
  void WriteBoundaryRow(int node, double value);
  // The tail of every solve: diagonal scaling with "Precondition", the log line "Component <c+1>:
  // Starting <what>", the distributed solve of systemMatrix x = solverWork, the unscaling, and x
  // made whole on every compute process. A zero or non-finite diagonal under "Precondition", or a
  // solution that is not finite, leaves x as it was, notes the run's failure and sets solveFailed.
  // With `conserved`, the residual the solve leaves is put back at its nodes (over the volume each
  // stands for): the inventory a conservative step moves is then kept to rounding, whatever the
  // solver's tolerance. Collective on the compute communicator.
  void SolveSystem(int component, NodeVector& x, std::string_view what, bool conserved = false);
  // The sum over (element, node) pairs with a free node of V(e) rho w / N(e) (w = 1 without a
  // weight), each pair once over the processes: over the owned nodes' elements (byElements false)
  // or over this process's elements (true). Collective on the compute communicator.
  double FreeInventory(const NodeVector& rho, const NodeVector* weight,
                       const std::vector<NodeKind>& kinds, bool byElements) const;
  // The accelerated velocity system of one axis, or (iteration >= 0) the nonlinear one of that
  // iteration, solved into velocity[component][axis]; the boundary rows written are recorded in
  // velocityBoundaryRows.
  void SolveVelocityAxis(int component, int axis, double h, int iteration);
  // The history shift of one component, oldest first.
  void ShiftHistories(int component);
  // Steps 6 to 14 of the density solve and their temperature counterparts: boundary rows, the
  // solve, partial absorption (density), the floor and the inventory-restoring correction.
  void FinishDensitySolve(int component, const std::vector<NodeKind>& kinds);
  // A pressure-driven flow compresses its gas adiabatically: systemMatrix, which holds w times the
  // transport matrix of `form` (div(T u)), takes the diagonal that turns it into
  // u . grad T + (gamma - 1) T div u. Nothing without the pressure force.
  void AddCompressionWork(int component, const TransportForm& form, double w);
  void FinishTemperatureSolve(int component, const std::vector<NodeKind>& kinds);
  // The floor of the free temperatures, with the correction that takes back the density-weighted
  // energy it adds.
  void FloorTemperature(int component, const std::vector<NodeKind>& kinds);
  // shockViscosity from the current velocity of a pressure-driven flow; emptied otherwise.
  // Collective on the compute communicator.
  void UpdateShockViscosity(int component);
  // Whether this process counts element e in the element-by-element sums: its owner does (the
  // owner of its first node when the partition gave the element none).
  static bool CountsElement(std::size_t e);
  // A sum over the averaging window divided by its cycle count; 0 for an empty window.
  double Averaged(double sum) const { return averageCount > 0.0 ? sum / averageCount : 0.0; }

  // Per node, from the last velocity solve: 1 where a Normal wall or the axis's velocity boundary
  // held it, 2 where only its "Fluid_Null" volume did, 0 elsewhere.
  std::vector<char> velocityBoundaryRows;
  bool stabilizationWarned = false;  // the warning of the current accelerated step was written
  std::vector<char> heldRows;        // per node: the system in hand holds it (WriteBoundaryRow)
  bool shortSolveWarned = false;     // a solve stopped short of its tolerance and the log was told
};
