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

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mesh/MeshTypes.h"
#include "pic/ParticleStore.h"
#include "plasma/PicEnvironments.h"
#include "plasma/SheathModel.h"

// The environments, search-grid size, particle target and drift come from environmentsP.dat
// (PicEnvironmentSettings); the particle lists are the ParticleStore.
class picCharge : public PicEnvironmentSettings, public ParticleStore {
public:
  // False once environmentsP.dat has been refused, or asks for a grid or a particle store larger
  // than a process can index; the driver then ends the run.
  bool environmentsValid = true;
  // False when the particle elements could not be partitioned; the driver then ends the run.
  bool partitionValid = true;

  // Initial density of each environment in each element [m^-3], kept for the run.
  std::vector<std::vector<double>> initialElementDensity;
  bool refillPending = false;      // the first population refresh is still to come
  double cycleCount = 0.0;         // completed cycle-averaged records
  double subStepCount = 0.0;       // particle steps taken in the current update
  std::vector<int> elementTarget;  // macro-particles per element of each environment (even)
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
  // Per environment, per element: the live particles there after an Element Update or a refill;
  // not kept up to date while particles move.
  std::vector<std::vector<std::unordered_set<ParticleIndex>>> elementParticles;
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
  double dt = 0.0;
  int pathStartElement = 0;
  double smallestBoxExtent = 0.0;
  std::vector<Point3> elementField;  // [V/m] per element
  bool renormalizeOn = false;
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
  std::vector<double> angleTable, angleDensity, angleCumulative;
  Point3 gridMin{}, gridMax{};
  std::vector<std::vector<ParticleIndex>> surfaceHitParticles;  // per surface row
  std::vector<std::vector<double>> surfaceHitCharge;            // [C] per surface row
  std::vector<std::vector<double>> surfaceHitEnergy;            // [J] per surface row
  std::unordered_map<int, int> surfaceHitRow;                   // boundary face -> surface row
  std::vector<double> maxSpeed, minSpeed, speedSum;             // per environment
  std::vector<double> environmentDt;                            // per environment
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

  // Operations the driver calls.
  void Setup(int mode);
  void Initialize();
  void BuildAngularTable();
  void Update(double stepSize);
  void Finish();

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

  // Migration (picChargeMigration.cpp) --------------------------------------------------------

  // Moves every live particle whose element another process owns to that process: it leaves a
  // dead slot here and takes a new slot at the end of the owner's range. Collective on
  // computeComm.
  void MigrateParticles();
  // Moves the particle in slot `index` of process `source` to process `destination`; every
  // process calls it with the same source and destination, the index mattering only on the
  // source. Point-to-point on computeComm.
  void TransferParticle(std::size_t index, int source, int destination);
};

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
