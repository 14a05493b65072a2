#pragma once
// The particle-in-cell plasma model. One instance lives in the global object (sim.pic) for the
// whole run; every operation runs on the processes of the compute communicator, each holding its
// own copy of the object and its own share of the particles. A process that never sets the model
// up still constructs and destroys it with every list empty.
//
// Per-process values (the partition lists, the owner of an element, message partners) are compute
// indices: a process's position in computeComm, which is also its rank there.
//
// Units: lengths m, times s, speeds m/s, energies J unless noted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/MeshTypes.h"
#include "core/OutputFormat.h"
#include "pic/ElementSlots.h"
#include "pic/ElementWalk.h"
#include "pic/ParticleElementTable.h"
#include "pic/ParticleStore.h"
#include "plasma/PicEnvironments.h"
#include "plasma/SheathModel.h"

// A node's charge density and current deposited by one deposition pass, before they are added to
// the node vectors.
struct alignas(32) NodeDeposit {
  double charge = 0.0;
  double currentX = 0.0, currentY = 0.0, currentZ = 0.0;
};

// A node's electric field as the kick reads it: the field of the step and the one before,
// weighted in time.
struct alignas(32) NodeField {
  std::array<double, 3> e{};
};

// The environments, search-grid size, particle target and drift come from environmentsP.dat
// (PicEnvironmentSettings); the particle lists are the ParticleStore.
class picCharge : public PicEnvironmentSettings, public ParticleStore {
public:
  // False once environmentsP.dat has been refused, or asks for a grid or a particle store larger
  // than a process can index; the run then stops.
  bool environmentsValid = true;
  // False when the particle elements could not be partitioned; the run then stops.
  bool partitionValid = true;
  // False when a sheath model's environments or set-up were refused on some process; no sheath
  // model is kept and the run stops.
  bool sheathModelsValid = true;
  // The sheath models took their environments from environmentsS.dat (no ion environment here):
  // the ions leaving the sheaths then join the fluid's ion density instead of the particles.
  bool sheathEnvironmentsFromFile = false;

  // Initial density of each environment in each element [m^-3], kept for the run.
  std::vector<std::vector<double>> initialElementDensity;
  bool refillPending = false;      // the first population refresh is still to come
  double cycleCount = 0.0;         // completed cycle-averaged records
  double subStepCount = 0.0;       // particle steps taken in the current update
  std::vector<int> elementTarget;  // macro-particles per element of each environment (even)
  // Per element its volume over the mean element volume (empty: 1 for every element). An
  // element's target is elementTarget times this share, so that the control keeps the particles
  // of an environment near one weight however the elements differ in size.
  std::vector<double> elementVolumeShare;
  double meanElementVolume = 0.0;  // [m^3]
  // The particles are the slots [firstParticle, particleCount); firstParticle stays 0.
  std::size_t particleCount = 0;
  std::size_t firstParticle = 0;
  double escapedParticles = 0.0;  // nothing adds to it; the end-of-run report prints the sum
  Point3 gridCellSize{};
  double meanElectronTemperature = 0.0;  // [eV] of the last report
  double maxElectronTemperature = 0.0;   // [eV] of the last report
  double referenceEnergy = 0.0;
  bool firstEnergyReport = true;
  // gridNx x gridNy x gridNz, or 8 while the grid is off; at most maxGridCells.
  std::uint64_t gridCellCount = 0;
  double conformanceSpeed = 1e9;
  std::vector<std::unordered_map<int, Point3>> surfaceVelocities;  // per environment
  std::vector<bool> collidingEnvironments;
  int updateCount = 0;
  int fluxInterval = 0;
  // Per environment, per element: the live particles there after an Element Update or a refill,
  // in slot order; not kept up to date while particles move.
  ElementSlotTable elementParticles;
  std::vector<Point3> elementCentroids;
  std::vector<std::vector<int>> replacementElements;  // per environment
  std::vector<int> replacementCount;
  // Boundary lookup tables: per boundary index its (element, face, face area) triples; per element
  // the boundary faces it touches; the summed area of all pairs.
  std::vector<std::vector<int>> boundaryElements;
  std::vector<std::vector<int>> boundaryFaceIndex;
  std::vector<std::vector<double>> boundaryFaceAreas;
  std::vector<std::vector<int>> elementBoundaryFaces;
  double boundaryArea = 0.0;                                         // [m^2]
  std::vector<std::unordered_map<int, double>> environmentElements;  // element -> [m^-3]
  std::vector<std::unordered_map<int, double>> densityDeficits;      // element -> [m^-3]
  std::vector<double> liveCount;  // per environment, counted by the last push
  std::vector<int> exitFlag;      // per particle
  double speedBound = 0.0;        // speed scale of inverseGamma
  int subSteps = 0;
  // The warning for particle steps longer than the plasma allows was given (once a run).
  bool longStepWarned = false;
  // Per body (volume index): the charge of particles it absorbed this step that no field keeps
  // (its Source lists no "ParticlePIC"), and whether the log has named the body for it.
  std::vector<double> unkeptAbsorbedCharge;
  std::vector<char> unkeptChargeNamed;
  double dt = 0.0;
  int pathStartElement = 0;
  double smallestBoxExtent = 0.0;
  std::vector<Point3> elementField;  // [V/m] per element
  // Work copies of every slot taken at the start of a population refresh; merges and splits write
  // their results into them before the store is rewritten from them.
  std::array<std::vector<double>, 3> snapshotVelocity;
  std::array<std::vector<double>, 3> snapshotPosition;
  std::vector<double> snapshotWeight, snapshotInverseGamma;
  std::vector<int> snapshotPendingNormalize;
  bool renormalizeOn = false;
  // Per environment: whether this step's refresh may merge and split (empty: every step may), and
  // the steps since it last did (ScheduleControl).
  std::vector<char> controlDue;
  std::vector<int> stepsSinceControl;
  // Per environment and element: the sum of the element's counts over those steps.
  std::vector<std::vector<double>> countSinceControl;
  bool storeSurfaceVelocities = false;
  bool useSurfaceVelocities = false;
  double densityBoundaryMass = 0.0, densityBoundaryEnergy = 0.0;
  double fluidRateMass = 0.0, fluidRateEnergy = 0.0;
  double specialBoundaryMass = 0.0, specialBoundaryEnergy = 0.0;
  bool particleCollisions = false;
  std::vector<SheathModel> sheathModels;  // one per sheath face whose element this process owns
  std::unordered_map<int, int> sheathModelFace;              // sheath model -> boundary face
  std::unordered_map<int, int> elementSheathModel;           // element -> sheath model
  std::vector<std::unordered_set<int>> openSurfaceElements;  // per environment
  double rateEnergyChange = 0.0;
  double lossEnergyChange = 0.0;
  // Element of each search-grid cell, -1 when no element holds the cell centre.
  std::vector<int> gridElements;
  // The element and node data of the particle step in its own layout (ParticleElementTable.h),
  // fitted to the mesh tables at the start of the push and of the deposition.
  ParticleElementTable elementTable;
  // The deposition's per-node sums (one cache line holds two nodes' four values, where the node
  // vectors would take four lines per node), added to the node vectors when it ends.
  std::vector<NodeDeposit> nodeDeposits;
  // The kick's electric field at each node, blended in time, three values together (the field
  // vectors would take six lines per node); remade at the start of every kick.
  std::vector<NodeField> nodeFields;
  std::vector<double> angleTable, angleDensity, angleCumulative;
  Point3 gridMin{}, gridMax{};
  std::vector<std::vector<ParticleIndex>> surfaceHitParticles;  // per surface row
  std::vector<std::vector<double>> surfaceHitCharge;            // [C] per surface row
  std::vector<std::vector<double>> surfaceHitEnergy;            // [J] per surface row
  std::unordered_map<int, int> surfaceHitRow;                   // boundary face -> surface row
  // Per surface row, this process's hits in booking order: the macro-particle charge [C] and the
  // relativistic kinetic energy of one real particle [J] at the moment of the hit.
  std::vector<std::vector<double>> surfaceHitBookedCharge, surfaceHitBookedEnergy;
  std::vector<double> maxSpeed, minSpeed, speedSum;  // per environment
  std::vector<double> environmentDt;                 // per environment
  double minBisectionLength = 1e-10;
  int fluxRecordCount = 0;
  double kelvinPerElectronVolt = 11604.525;
  double boltzmannConstant = 1.38e-23;  // [J/K]
  double cycleSamples = 0.0;
  double cycleStartTime = 0.0;
  std::vector<std::vector<double>> cycleDensitySum, cycleTemperatureSum;
  std::vector<double> cyclePotentialSum;
  std::vector<std::vector<double>> fluxTally;  // per environment + 1 rows, per node
  // Smallest node spacing over smallestBoxExtent.
  double spacingRatio = 0.025;
  // pic_initial.dat was found by the last ReadInitialValues; false also after the set-up.
  bool initialValuesFile = false;
  // False once pic_initial.dat was refused (the reason is logged with the file and line); the
  // run then stops.
  bool initialValuesValid = true;

  // Operations the run calls.
  void Setup(int mode);
  void Initialize();
  void BuildAngularTable();
  // One outer iteration of the step loop's schedule of `stepSize` seconds: N particle steps, each
  // stepping the field solver once (twice with plasma conductivity). Collective on computeComm:
  // every process passes the same step size.
  void Update(double stepSize);
  // The end-of-run report of escaped particles. Collective on computeComm.
  void Finish();

  // Outer update and time-step control (picChargeUpdate.cpp) -----------------------------------

  // External fields from their time tables and the per-update sources; clears the surface hits.
  void PrepareUpdate(double stepSize);
  // environmentDt: per environment the time its fastest particle (with the drift) takes to cross
  // the smallest node spacing, at most `stepSize`; speedBound in the speed-limited mode.
  // Collective on computeComm (four reductions per environment).
  void ComputeTimeStepLimits(double stepSize);
  // Relativistic sum of two parallel speeds; s alone when u^2 < 1e-12.
  static double AddDriftVelocity(double s, double u);
  // N = ceil(stepSize / step), capped at maxIterations when that is positive; 1 for a step that
  // is not positive or a ratio that is not finite.
  static int StepCount(double stepSize, double step, int maxIterations);
  // The warning for an outer step of `stepSize` run in `steps` particle steps, each far longer
  // than the `allowed` step of the plasma; `sizesLine` is the charge.call line of "Sizes" (0:
  // none).
  static std::string LongStepWarning(double stepSize, int steps, double allowed, int sizesLine);
  // The smallest node spacing of the mesh [m].
  double SmallestSpacing() const { return smallestBoxExtent * spacingRatio; }

  // One particle step (picChargeStep.cpp) --------------------------------------------------------

  // Refresh, push and locate, boundaries, sheaths, migration, moments, deposition, then the field
  // step and the velocity update. Returns the seconds of the field phase. Collective on
  // computeComm.
  double Step();
  // The push of the positions and the location of every live particle in the slots below
  // `end`: resets the exit flags and the live and speed statistics, marks each particle that
  // left the mesh, its volume or entered a fixed-density element of its environment, and keeps
  // its position and element before and after the push.
  void PushAndLocate(std::size_t end);
  // Zeroes the node charge density (keeping it as the previous one outside ECSim) and currents,
  // and the ECSim mass matrices, which are dropped outside ECSim, for the deposition.
  void ClearDeposits();
  // The field kick of every live particle in the slots below `end`, with the speed statistics.
  void PushVelocities(std::size_t end);
  // Sum over this process's live particles of 0.5 m w |v|^2 inverseGamma [J].
  double KineticEnergySum() const;

  // Sheath phase (picChargeSheathPhase.cpp) ---------------------------------------------------

  // Sets every sheath model's bulk values, wall potential and wall sources, advances it by `step`
  // and spreads its results over the sheath node vectors, which are then combined over the
  // processes. Collective on computeComm, with or without sheath models here.
  void ProcessSheaths(double step);
  // Particles that left each kinetic sheath at its bulk edge become particles of the element
  // behind the face; the escape lists are emptied.
  void ExchangeSheathParticles();
  // Per particle step, the amounts of thermionic and field emission of a model's wall.
  void SetWallEmission(SheathModel& model, int surface, double step);

  // Charge and current interpolation (picChargeInterpolation.cpp) -----------------------------

  // Deposits particle i's charge and current on the nodes of its sub-tetrahedron and its
  // contribution to the ECSim mass matrix of its element; stores the sub-tetrahedron's nodes and
  // weights on the particle. Nothing for element -1.
  void InterpolateCharge(ParticleIndex i);
  // InterpolateCharge with elementTable fitted already. With `sums`, the node charge density and
  // currents go to sums[node] instead of the node vectors (the mass matrix is written either way).
  void DepositParticle(ParticleIndex i, NodeDeposit* sums = nullptr);
  // InterpolateCharge for every live particle with an element in the slots [begin, end), in slot
  // order, with the element records of the particles a few slots ahead fetched meanwhile.
  void DepositCharges(std::size_t begin, std::size_t end);
  // inverseGamma[i] = 1 / sqrt(1 + |v|^2 / speedBound^2).
  void UpdateInverseGamma(ParticleIndex i);
  // elementField: minus the mean over each element's nodes of the two field levels' average.
  void ComputeElementField();

  // Reads environmentsP.dat in the working directory into the settings above and sets the
  // global electronEnvironment and ionEnvironment (picChargeEnvironments.cpp).
  void ReadPicEnvironments();

  // Particle array capacity (picChargeCapacity.cpp) ---------------------------------------------

  // Gives the particle lists 3 x targetParticles / P slots (P the particle processes) and
  // gridElements gridCellCount entries of -1. False, after naming environmentsP.dat and the
  // limit in the log, when that is more slots than a process can index; nothing is allocated then.
  bool SizeParticleArrays();
  // Room for appending: with `count` slots in use, a store of S slots is left alone while
  // count <= floor(S / 2) and otherwise grows to 3 x count, kept entries unchanged. The growth
  // stops at maxParticleSlots; false (logged once) when that leaves fewer than `count` free
  // slots beyond the first `count`. Appenders check HasFreeSlots before writing.
  bool GrowParticleArrays(std::uint64_t count);
  bool HasFreeSlots(std::uint64_t slots) const { return particleCount + slots <= Capacity(); }
  // gridCellCount from the grid sizes (8 while the grid is off). False, after naming the file and
  // the limit in the log, for a grid of more than maxGridCells cells.
  bool SetGridCellCount();
  // Whether the grid of gridCellCount cells fits the memory of this process and of the
  // `processesOnHost` particle processes sharing its host. False, after naming the file, the size
  // and the limit in the log, when it does not: nothing is allocated then.
  bool GridFitsMemory(int processesOnHost);
  // The same for the particle store SizeParticleArrays makes; a slot count beyond what a process
  // can index passes here, for SizeParticleArrays to refuse by that limit.
  bool StoreFitsMemory(int processesOnHost);

  // Search grid and particle location (picChargeSearchGrid.cpp) ---------------------------------

  // Cell of a point: (iz gridNy + iy) gridNx + ix, x fastest; 0 for a point outside the open box
  // (0 is also the corner cell, which lies in the margin around the mesh).
  std::uint64_t GridCellIndex(const Point3& p) const;
  // Fills gridElements: each process tests the cell centres inside the bounding box of each of its
  // mesh elements, then the claims are exchanged and merged so that every process holds the same
  // table. Collective on computeComm.
  void BuildSearchGrid();
  // Element holding the point, or -1: through the grid cell (tested unless picLowResolutionGrid
  // is off), else the search tree; a point outside the grid box gives -1 without the tree.
  int FindGridElement(const Point3& p) const;
  // Element of a particle moved from `previous` to `next`, or -1 outside the mesh: the grid cell's
  // element when it holds the point, else FindElementFallback.
  int LocateParticle(const Point3& previous, const Point3& next, int previousElement) const;
  // The previous element when it still holds the point, else one of its face neighbours, else the
  // search tree.
  int FindElementFallback(const Point3& previous, const Point3& next, int previousElement) const;
  // The first face neighbour of `element` (one of this process's particle elements) that holds
  // `next`; on success `element` becomes it. Only direct neighbours are tried.
  bool WalkNeighbors(const Point3& previous, const Point3& next, int& element) const;
  // LocateParticle with the face neighbours taken from elementTable, which must be fitted.
  int LocateMovedParticle(const Point3& next, int previousElement) const;
  // The walk LocateMovedParticle starts with, over the search tree's planes and elementTable,
  // which must be fitted; and what it does when the walk ends outside any element: the grid
  // cell's element, else the tree.
  ElementWalk StepWalk() const;
  int LocateBeyondWalk(const Point3& next) const;
  // 10000 random points in the grid box, shared out over the particle processes, located by the
  // grid and by the tree; logs the share of equal answers and both times. Collective on
  // computeComm.
  void TestSearchGrid();

  // Geometry set-up (picChargeGeometry.cpp) ----------------------------------------------------

  // Grid box and cells, the grid build and test, the speed statistics, the spacing ratio and the
  // initial population with its densities and moments. Collective on computeComm.
  void BuildGeometry();
  // The initial values file and the population refresh fill the first population.
  void ReadInitialValues();
  void RefreshPopulation();

  // Particle creation and re-injection (picChargeCreation.cpp) ---------------------------------

  // Creates count / 2 pairs (count 0 or less: picInjectionNumber) in `element` for `environment`,
  // each particle with `mass`, `weight` and the charge chargePerParticle x weight, inserted into
  // elementParticles. Isotropic mode: speed from SampleFluxEnergyPic x `energy` (kT [J]), a
  // direction uniform on the sphere, the pair flying in opposite directions. Directional mode:
  // kinetic energy `energy` for both, one direction of the cos^2 cone about `direction`, the pair
  // identical. Speeds are capped at 0.995 c; the isotropic mode gives 1e-6 m/s for E <= 0. While
  // useSurfaceVelocities is set, an element with a stored surface velocity gives every particle
  // that velocity and draws only the positions. Draws per pair: the sampler (isotropic) or phi
  // and theta (directional), the direction (isotropic), then the two positions.
  void CreateParticlePairs(int element, double chargePerParticle, double mass, double weight,
                           double energy, int environment, int count, bool directional,
                           Point3 direction);
  // Gives slot `index` a new element from its environment's replacement list, a position there, an
  // energy from its environment and an isotropic direction; environment, mass, charge, weight and
  // the flags stay. With surface charging on and surfaceCheck 1 the particle is first booked as a
  // hit on the surface row of the "Surf_I_Charge" face its last move crossed. An environment
  // without replacement elements keeps the particle where it is and marks it dead. `dt` is not
  // used.
  void ReinjectParticle(ParticleIndex index, double dt, int surfaceCheck);
  // (1 / sqrt(1 - |v|^2 / c^2) - 1) c^2 m of slot i [J].
  double HitKineticEnergy(ParticleIndex i) const;

  // Boundary and sheath-surface set-up (picChargeBoundaries.cpp) -------------------------------

  // The boundary lookup tables, the sheath models of the sheath faces whose element this process
  // owns, the open-surface element sets, this process's element faces and neighbour records and
  // the sub-tetrahedra. The tables are sized whether or not there are boundary faces. No
  // communication.
  void SetupBoundaries();

  // Path crossing (picChargePaths.cpp) -----------------------------------------------------------

  // Elements met along a path, each once, ordered by the distance from the path's start at which
  // they were first met (ties by the order they were met), so a walk over them follows the path.
  struct CrossedElements {
    Point3 origin{};
    std::vector<std::pair<double, int>> met;  // (distance from origin, element)
    std::unordered_set<int> seen;
    void Add(int element, const Point3& at);
    // The elements in path order.
    std::vector<int> InPathOrder() const;
  };
  // The first element along the particle's last move (start to push position) that owns a
  // boundary face (a key of layerElementBoundary), or -1; the start element when it is one.
  // Found by WalkExitElement; BisectExitElement answers where the walk cannot.
  int FindExitFace(ParticleIndex index);
  // The walk from `start` (holding a) along the segment a -> b through the elements it crosses,
  // each entered through the face (or, at an edge or corner, the element around it) where the
  // previous one ends: the first of them that owns a boundary face; else `end` (the element of b)
  // when it owns one, else -1. Elements the segment crosses for less than 1e-12 of its length
  // may be stepped over. Empty where the walk cannot tell: the segment leaves the mesh through an
  // element without a boundary face (it may come back), runs along a face, or starts outside
  // `start`. With `toLeaving` the walk goes on past boundary elements to the element through
  // whose face the segment leaves the mesh (empty when it ends inside the mesh).
  std::optional<int> WalkExitElement(const Point3& a, const Point3& b, int start, int end,
                                     bool toLeaving = false) const;
  // The same element by recursive bisection of the move down to minBisectionLength, locating
  // each midpoint.
  int BisectExitElement(ParticleIndex index);
  // Adds to `crossed` the elements a straight segment from a (in eA) to b (in eB) passes through,
  // by recursive bisection; `last` is the parent's midpoint element (-1 at the top).
  void BisectPath(const Point3& a, const Point3& b, int eA, int eB, int last,
                  CrossedElements& crossed);

  // Population refresh and refill (picChargePopulation.cpp) -----------------------------------

  // Throws this process's particles away and creates a fresh population in each of its elements
  // from the element moments (or, for an environment whose density comes from a data file, from
  // its density and temperature now).
  void RefillElements();
  // Decides, per environment, whether this step's refresh merges and splits: once in the time a
  // particle of the environment's mean thermal speed takes to cross four elements of the mesh's
  // mean size (every step when that is shorter than the step), acting then on each element's
  // count averaged over the steps since it last acted.
  void ScheduleControl();
  // Fills elementVolumeShare from the mesh as it is now (it may have been adapted or moved).
  void MeasureElementVolumes();
  // The macro-particles element e should hold of environment l.
  double TargetIn(std::size_t l, int e) const;
  // One merge among the particles of `sorted` (the set's slots by snapshot weight, lightest first),
  // written into the snapshots: the set loses one particle and keeps its weight. By the default
  // rule the lightest particle and its nearest in velocity share out the weight of one of them
  // (ReweightGroup), or, in a set too small for that, the closest pair in velocity becomes one of
  // them, drawn by weight; by the linear rule the closest three become two. `m` is the
  // environment's particle mass.
  void MergeLightest(ElementSlots& set, const std::vector<std::pair<double, ParticleIndex>>& sorted,
                     double m);
  // The default rule's merge in a set of more than five: the lightest particle and its nearest in
  // velocity share out one particle's weight, keeping the group's weight, momentum, energy, sum of
  // squared energies, charge centre and pressure tensor (picChargePopulation.cpp). False, with
  // nothing changed, where the group offers no such share.
  bool ReweightGroup(ElementSlots& set,
                     const std::vector<std::pair<double, ParticleIndex>>& sorted);
  // Weight, weighted velocity sum and weighted half square speed of a set's snapshots (per unit
  // of the particles' mass).
  struct SetMoments {
    double weight = 0.0;
    Point3 momentum{};
    double energy = 0.0;
  };
  SetMoments MomentsOf(const ElementSlots& set) const;
  // Gives a set whose merges are done the momentum and energy of `target` again, by a shift and a
  // stretch of its snapshot velocities about their mean.
  void RestoreMoments(const ElementSlots& set, const SetMoments& target);
  // Rebuilds every environment's re-injection list over the whole mesh from the element volumes and
  // temperatures, shifted one environment time step upstream of the drift.
  void UpdateReplacementElements();

  // Element partition and moments (picChargeMoments.cpp) ---------------------------------------

  // The particle elements' owners: the mesh partition, or a partition of the elements where some
  // environment may live when some elements admit none and there are several particle processes.
  // False on every process when the partitioner failed. Collective on computeComm.
  bool PartitionElements();
  // The particle processes' owner of an element; 0 for an index with no entry. Never adds one.
  int PicOwnerOf(int element) const;
  // Adds each live particle's weight over its element volume to the density rows (on top of the
  // initial values already there) and floors every entry at 1e-6. Collective on computeComm.
  void ComputeInitialDensities();
  // Temperature, weight, energy and momentum rows from the particles, and the Debye term of the
  // particle sources. Collective on computeComm.
  void ComputeInitialMoments();
  // Density rows and element particle sets rebuilt from the particles at the end of the initial
  // state. Collective on computeComm.
  void AllocateMomentArrays();
  // Logs how far the element densities stray from the environments' total density now.
  void ReportDensityDeviation();

  // Migration (picChargeMigration.cpp) --------------------------------------------------------

  // Moves every live particle whose element another process owns to that process: it leaves a
  // dead slot here and takes a new slot at the end of the owner's range. Collective on
  // computeComm.
  void MigrateParticles();
  // Moves the particle in slot `index` of process `source` to process `destination`; every
  // process calls it with the same source and destination, the index mattering only on the
  // source. Point-to-point on computeComm.
  void TransferParticle(std::size_t index, int source, int destination);

  // Reports and result files (picChargeReport.cpp, picChargeEnergy.cpp, picChargeTracks.cpp,
  // picChargeResultFiles.cpp) ------------------------------------------------------------------

  // Root only, open from the set-up to the end of the run (closed streams drop what they get).
  // Held by pointer so that the model stays movable.
  std::unique_ptr<ResultStream> picFluxStream = std::make_unique<ResultStream>();
  std::unique_ptr<ResultStream> cycleResultsStream = std::make_unique<ResultStream>();
  std::unique_ptr<ResultStream> sheathSurfaceStream = std::make_unique<ResultStream>();
  int cycleRecordCount = 0;   // ElmerPost records of cycle0CHARGE_results.dat
  int sheathRecordCount = 0;  // ElmerPost records of sheathSURFACE_results.dat

  // Opens the files of the set-up (root) with their ElmerPost headers and sizes the cycle sums.
  void OpenResultFiles();
  // After every check of the set-up has passed: empties the simple plots and the energy tracking
  // of a run before and opens the files of the set-up (OpenResultFiles).
  void StartResultFiles();
  void CloseResultFiles();
  // Once per update, after the particle steps and the conservation report: the flux record when
  // due, the surface hits, the flux reset, the EEDF, the simple plots and the cycle sample.
  // Collective on computeComm.
  void ReportUpdate();
  // surfaceHitCharge and surfaceHitEnergy: every process's booked hits of each surface row,
  // process 0's first, each process's in booking order. Collective on computeComm.
  void GatherSurfaceHits();
  // One block of simple_plot_eedf.dat. Collective on computeComm.
  void WriteEedf();
  // One line each of simple_plot_pic_temp.dat and simple_plot_pic_dens.dat, and the mean
  // electron temperature. Collective on computeComm (six reductions per environment).
  void WriteSimplePlots();
  // Adds the update to the cycle sums and ends the cycle when its time is up.
  void AddCycleSample();
  void ResetCycleSums();
  // The energy, momentum, number and charge from the element moments and from the live
  // particles, in the log. Collective on computeComm.
  void ReportConservation();
  // The track snapshot when due; with the ECSim diagnostic the energy totals and one line of
  // energy_tracking.dat. Collective on computeComm.
  void WriteEnergyTracking();
  // PIC_track_<updateCount>_.dat every picTrackOutPeriod updates (root only).
  void WriteParticleTrack();
  // One record of picFLUX_results.dat from the root's fluxTally (root only).
  void WritePicFlux();
  void WriteCycleResultsHeader(int recordCount);
  void WriteCycleResults();
  void WriteSheathSurfaceHeader(int recordCount);

  // Boundary crossing, sources and collisions ---------------------------------------------------

  // A live particle whose push left the mesh or entered another body (exitFlag 1): kept,
  // reflected, re-injected, absorbed with its charge and flux booked, or taken into a sheath, by
  // the body and loss-surface probabilities and one draw (none when absorption is certain).
  // No communication (picChargeBoundaryCrossing.cpp).
  void HandleBoundaryCrossing(ParticleIndex i, double dt);
  // The bookkeeping of a particle already removed at a boundary: the face current of a flux
  // update and the surface hit of a "Surf_I_Charge" face (the slot is then re-injected and stays
  // removed).
  void AbsorbParticle(ParticleIndex i, double dt);
  // Names once in the log each body that absorbed particles whose charge no field keeps (booked
  // in unkeptAbsorbedCharge by this step's absorptions, which it clears). Collective on the
  // particle processes (picChargeBoundaryCrossing.cpp).
  void NameUnkeptAbsorptions();
  // Turns the particle back at the boundary face its move crossed, with the same booking as an
  // absorption; a particle on a "Surf_I_Charge" face is booked and re-injected instead.
  void ReflectParticle(ParticleIndex i, double dt);
  // The face of boundary element `a` that the move from `from` to `to` crosses: the first face of
  // elementBoundaryFaces[a] hit, else its last face (hit false); -1 when it lists none. `a` is
  // the first boundary element along the move, which need not be the one it leaves the mesh
  // through (a move beside one wall out through another): when none of a's faces is crossed and
  // `startElement` (the element holding `from`) is given, the face crossed is sought on the
  // element the move leaves the mesh through.
  int FindCrossedFace(int a, const Point3& from, const Point3& to, bool& hit, Point3& at,
                      int startElement = -1) const;
  // An update whose flux tallies are written ("PIC_Flux" and its period).
  bool IsFluxUpdate() const;

  // Per particle step, lowers each environment's particle source rate in this process's elements
  // by the one-sided thermal flux through their open faces (picChargeOpenSurface.cpp).
  void ApplySpecialBoundaryLoss(double dt);

  // Emission of the thermionic and field-emission surfaces over one update of `dt` seconds from
  // the boundary elements this process owns (picChargeSourceSurfaces.cpp).
  void EmitSourceSurfaces(double dt);
  // The fixed-density and top-up elements of the density surfaces and their new particles in this
  // process's elements; called by the population refresh.
  void RenormalizeSourceSurfaces();
  bool emissionWithoutElectronsLogged = false;

  // The Monte-Carlo collision of every live particle of a colliding environment, or the element
  // collision frequencies with per-particle collisions off (picChargeCollisions.cpp).
  void ApplyCollisions();
  // The particle-species rates of the rate tables acting for `x` seconds: new particles, weight
  // taken away and, with per-particle collisions off, velocities scaled toward the new energy
  // (picChargeVolumeSources.cpp).
  void AddVolumeSources(double x);
};

// The ElmerPost header of picFLUX_results.dat announcing recordCount records (root only).
void WritePicFluxHeader(picCharge& model, int recordCount);

// The even per-element target of an environment admitted by `admittingElements` elements (0 when
// none admits it).
int ElementTargetFor(double targetParticles, std::size_t environmentCount, int admittingElements);

// The largest search grid: cell indices travel as MPI integers.
inline constexpr std::uint64_t maxGridCells = 2147483647;  // 2^31 - 1

// Number of particle processes (the size of computeComm; 1 outside it) and this process's index.
int PicProcessCount();

// Every entry replaced by its sum over the particle processes (all-reduce on computeComm); every
// process passes the same length. Nothing happens with one process.
void SumOverPicRanks(std::vector<double>& v);
// The sums over the particle processes into the vector of process 0 only; the others keep their
// values. Nothing happens with one process.
void ReduceToPicRoot(std::vector<double>& v);

// Whether environment `environment` may not live in `element`: true for -1, for a body without
// "PIC_Body" codes and where the body's code for it is -9999.
bool IsEnvironmentBlocked(int element, int environment);

// The elements (listed in the order of nodeElements of n1, once per matching face) that have the
// triangle n1, n2, n3 in one of their faces; elements of a body blocked for environment 0 or
// without "PIC_Body" codes are skipped.
std::vector<int> BoundaryFaceElements(int n1, int n2, int n3);

// Moller-Trumbore test of the segment p0 -> p1 against the triangle v0, v1, v2 with no tolerance:
// edges and corners count, the start point counts and the end point does not; a zero-length
// segment or one parallel to the plane never hits. On a hit the crossing goes to `hit`.
bool ReflectAtFace(const Point3& p0, const Point3& p1, const Point3& v0, const Point3& v1,
                   const Point3& v2, Point3& hit);

// The factors of the equal-length construction of two momenta with sum P from a random momentum r
// (a = |r|, b = |P|, cosTheta the cosine between them).
double MergeGeometry(double a, double b, double cosTheta);
double MergeGeometrySimple(double a, double b, double cosTheta);
// p1 + p2 = P with |p1| = |p2| = |r| in the plane of P and r when |P| <= 2 |r|; (P + r) / 2 and
// (P - r) / 2 otherwise.
std::pair<Point3, Point3> EqualLengthPair(const Point3& P, const Point3& r);
