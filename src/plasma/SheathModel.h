#pragma once
// The one-dimensional sheath in front of one boundary face.
//
// The volume mesh cannot resolve the thin layer between a wall and the bulk plasma, so the particle
// model keeps one `SheathModel` per face of a "PIC Sheath Model" surface and advances it once per
// particle step. The sheath axis x runs from the wall (x = 0) to the bulk edge (x =
// `sheathLength`). A model runs in one of two modes, fixed at creation:
//   - kinetic: macro-particles of every environment move along the axis with three velocity
//     components on a uniform grid of `lastCell` + 1 cells (nodes 0 at the wall to `lastCell` + 1
//     at the bulk edge), with a Poisson solve, injection at the bulk edge, wall sources and
//     population control in every sub-step;
//   - Boltzmann: no particles; the sheath thickness follows from the bulk Debye length and the
//     wall-to-bulk potential difference, and the probe potential from whether the first volume
//     nodes lie inside the sheath.
// It hands back the potential at `probeDistance` (`nodePotential`), the particles that left at the
// bulk edge (the escape lists) and the sheath quantities at the bulk edge.
//
// Temperatures are energies k T in joules unless marked [eV]; the model's k is 1.38e-23 J/K, and
// 6.242e18 converts joules to electronvolts.
//
// Every random draw comes from the process's one engine through `draws`, in a fixed order (listed
// beside each operation), so a run with a fixed seed repeats exactly.

#include <array>
#include <cstddef>
#include <iosfwd>
#include <random>
#include <string>
#include <vector>

#include "core/Constants.h"
#include "core/PlasmaEnvironment.h"

// The model's own constants, rounded as its formulas were derived.
inline constexpr double sheathBoltzmannConstant = 1.38e-23;  // [J/K]
inline constexpr double sheathEvPerJoule = 6.242e18;         // [eV/J]

// The process's random engine and its two uniform distributions, [0, 1) and [-1, 1). The model
// holds these as pointers: copies of a model draw from the same engine.
struct SheathDraws {
  std::mt19937_64* rng = nullptr;
  std::uniform_real_distribution<double>* uniform01 = nullptr;
  std::uniform_real_distribution<double>* uniformSigned = nullptr;

  double Unit() { return (*uniform01)(*rng); }
  double Signed() { return (*uniformSigned)(*rng); }
};

// A dimensionless energy x = E / kT for a new particle. The density of x is close to x exp(-x)
// (the energy distribution of a Maxwellian flux) on [x1, x2), the interval where x exp(-x) is at
// least 0.1 / e: one draw sets a level y between x1 exp(-x1) and 0.99 / e, then up to 101 draws
// x = x1 + u (x2 - x1) are tried until x exp(-x) >= y (after 101 failures the last x is returned).
// So the result is uniform over the part of [x1, x2) above the level, and a call takes 2 to 102
// draws of uniform01.
double SampleFluxEnergy(SheathDraws& draws);

// x1 and x2 above: the two real solutions of x exp(-x) = 0.1 / e, -W0(z) and -W-1(z) with
// z = -0.1 / e and the two real branches of the Lambert W function (about 0.0382 and 4.8897).
struct FluxEnergyBounds {
  double lower;
  double upper;
};
FluxEnergyBounds SampleFluxEnergyBounds();

// Solves the n x n system with the given diagonal and -1 on both off-diagonals; `values` holds the
// right-hand side and is replaced by the solution, `diagonal` is consumed. Thomas elimination
// without pivoting: the sheath's Poisson matrix is diagonally dominant. An empty system is left
// alone.
void SolveTridiagonal(std::vector<double> diagonal, std::vector<double>& values);

// The particles of the next sub-step, collected during one kinetic sub-step before population
// control copies them back into the particle arrays. A buffer index is a particle's position in
// the parallel lists.
struct SheathRecombinationBuffer {
  // [environment][cell]: buffer indices of the cell's particles of that environment, in the order
  // they were added.
  std::vector<std::vector<std::vector<int>>> cellLists;
  std::vector<double> bufferPosition;
  std::vector<double> bufferVelocityX;
  std::vector<double> bufferVelocityY;
  std::vector<double> bufferVelocityZ;
  std::vector<double> bufferCharge;  // of one real particle
  std::vector<double> bufferWeight;
  std::vector<double> bufferTimeFactor;

  std::size_t Size() const { return bufferVelocityX.size(); }
  // Appends one particle under (environment, cell).
  void Add(int environment, unsigned cell, double x, double vx, double vy, double vz, double q,
           double weight, double timeFactor);
  // Empties every list, the cell lists included (their shape is kept).
  void Clear();
};

// Particle steps a kinetic model may split one particle step into before it gives up on the rest
// of the step (the inner step follows the fastest particle only in the adaptive mode).
inline constexpr int maxSheathSubSteps = 10000;

class SheathModel {
public:
  double normalAngle = 0.5 * piValue;  // [rad] between the sheath axis and the face normal
  std::vector<double> rotationAxis;    // unit axis turning sheath-frame vectors onto the normal
  double debyeLength = 1e12;           // [m] kinetic: smallest on the grid; Boltzmann: combined
  double wallPotential = 0.0;          // [V] node 0 of the Poisson solve
  double edgePotential = 0.0;          // [V] node lastCell + 1 (with neumannEdge: the slope there)
  double poissonDiagonal = 2.0;
  // Bulk plasma at the face, set by the particle model before every step.
  double ionDensity = 0.0;           // [m^-3]
  double electronDensity = 0.0;      // [m^-3]
  double electronTemperature = 0.0;  // [J]
  double ionTemperature = 0.0;       // [J]
  double probeDistance = 0.0;        // [m] where nodePotential is evaluated; set by the creator
  double outerStep = 0.0;            // [s] the particle step to advance over
  double surfacePotential = 0.0;     // [V] the wall
  double bulkPotential = 0.0;        // [V] the bulk edge
  double ionMass = 0.0;              // [kg]
  // Boltzmann mode.
  double edgeVelocity = 0.0;       // [m/s] speed of the sheath edge
  double sheathThickness = 1e-6;   // [m]
  double previousThickness = 0.0;  // [m]
  bool firstStep = true;
  double sheathDrop = 0.0;     // [V] surfacePotential - nodePotential
  double nodePotential = 0.0;  // [V] result: the potential at probeDistance
  std::vector<PlasmaEnvironment> environments;

  // Particles that left at the bulk edge during the current particle step; the particle model
  // empties these after use.
  std::vector<double> escapedPosition;
  std::vector<double> escapedSpeed;  // |(vx, vy, vz)|
  std::vector<double> escapedCharge;
  std::vector<double> escapedMass;
  std::vector<double> escapedWeight;
  std::vector<double> escapedTimeFactor;
  std::vector<int> escapedEnvironment;

  SheathRecombinationBuffer nextParticles;
  std::vector<double> surfaceNormal;  // outward unit normal of the face; set by the creator
  double surfaceArea = 0.0;           // [m^2]; set by the creator
  double innerStep = 0.0;             // [s] one kinetic sub-step
  double fieldBlend = 0.5;            // weight of the predicted-position field in the push
  double potentialLimit = 300.0;      // [V] bound of nodePotential in kinetic mode
  // Switches no input sets: every run keeps these defaults.
  bool neumannEdge = false;  // the Poisson edge condition fixes the slope instead of the value
  double maxSurfacePotential = 10.0;  // [V] largest |surfacePotential| so far, never below 10
  bool limitSpeed = false;    // particles faster than one cell per inner step move a fraction of it
  bool adaptiveStep = false;  // the inner step moves the fastest particle one cell
  bool ionSourceFromEnvironments = false;  // environments from environmentsS.dat
  bool useEnvironmentValues = false;       // inject from the environments' values at time 0
  bool cubicField = false;                 // cubic field interpolation and charge deposition

  // Wall sources of this step, one entry per environment; set by the particle model.
  std::vector<bool> densitySourceFlags;
  std::vector<bool> fieldEmissionFlags;
  double fieldEmissionAmount = 0.0;
  std::vector<bool> thermionicFlags;
  double thermionicAmount = 0.0;
  std::vector<double> sourceDensity;  // [m^-3]
  // [m/s] fixed source velocity; a component not above -1e10 means none is given.
  std::vector<double> sourceVelocityX;
  std::vector<double> sourceVelocityY;
  std::vector<double> sourceVelocityZ;
  bool recombine = false;  // population control merges and splits in this sub-step

  // Particle arrays: all of one size (the capacity); only the first particleCount are live.
  std::vector<double> position;   // [m]
  std::vector<double> velocityX;  // [m/s] sheath frame
  std::vector<double> velocityY;
  std::vector<double> velocityZ;
  std::vector<double> particleCharge;  // [C] of one real particle
  std::vector<double> particleMass;    // [kg] of one real particle
  std::vector<double> particleWeight;  // real particles per m^2 of face
  std::vector<double> timeFactor;      // fraction of the step the particle moves
  std::vector<int> particleEnvironment;

  // Volume particles that struck the face during the particle step; emptied by every kinetic
  // sub-step and otherwise unused.
  std::vector<double> incomingVelocityX;
  std::vector<double> incomingVelocityY;
  std::vector<double> incomingVelocityZ;
  std::vector<double> incomingCharge;
  std::vector<double> incomingMass;
  std::vector<double> incomingWeight;
  std::vector<int> incomingEnvironment;

  unsigned lastCell = 0;  // index of the last cell; set by the creator
  // [m] width of one cell; also the Poisson solve's spacing and the density cell width.
  double cellSize = 0.0;
  double sheathLength = 0.0;  // [m] (lastCell + 1) cellSize
  double ionWeight = 0.0;     // base weights of the loaded and injected particles
  double electronWeight = 0.0;
  // [J] temperature at time 0 of the last ion (electron) environment handled; floor of the bulk
  // temperatures and temperature of wall and source particles.
  double ionReferenceTemperature = 0.0;
  double electronReferenceTemperature = 0.0;
  double electronMassFactor = 0.0;  // mass multiplier of the last electron environment
  // Cubic mode, one entry per cell: A, B, C of the potential gradient A s^2 + B s + C at the
  // fraction s of the cell; and a second polynomial (cubic to constant) that every field
  // computation resets to zero.
  std::array<std::vector<double>, 3> gradientCoefficients;
  std::array<std::vector<double>, 4> fieldCoefficients;
  std::vector<double> gridCharge;           // [C/m^3] per node
  std::vector<double> gridPotential;        // [V] per node
  std::vector<double> gridField;            // [V/m] per node
  std::vector<double> electronDensityGrid;  // [m^-3] per cell, from the last push
  std::vector<double> ionDensityGrid;
  std::vector<double> electronEnergyGrid;  // kinetic energy density of the electrons' x motion
  // Momentum sums of the electrons (0 to 2) and ions (3 to 5) in the last cell, mesh frame.
  std::vector<double> edgeMomentum;
  // The creator stores the particle target here; Setup moves it to targetCount and keeps the
  // number of live particles here from then on.
  unsigned particleCount = 0;
  unsigned targetCount = 0;
  unsigned cellQuota = 0;  // particles per cell and environment
  bool kinetic = false;

  SheathDraws draws;  // bound by Setup

  // Environments (forwarding to plasma/SheathEnvironments.h). Returns false when the file was
  // refused (the reason is logged).
  bool ReadSheathEnvironments(std::ostream& log, const std::string& fileName = "environmentsS.dat");
  // The creator's choice: environmentsS.dat when the particle model has no ion environment and
  // the file opens (then ionSourceFromEnvironments is set), else a copy of `picEnvironments`.
  bool LoadEnvironments(int ionEnvironment, const std::vector<PlasmaEnvironment>& picEnvironments,
                        std::ostream& log, const std::string& fileName = "environmentsS.dat");

  // Set-up, once, after the creator has set probeDistance, surfaceArea, surfaceNormal,
  // particleCount, the environments, lastCell, cellSize and kinetic: sizes the grid, turns the
  // sheath axis onto the normal, takes the Debye length of the environments at time 0, the cell
  // size and the per-cell quota, and loads the initial particles. `firstStepSize` [s] is the
  // schedule's first step size (the initial inner step). Draws per loaded particle: the position,
  // SampleFluxEnergy's draws, three for the direction.
  //
  // Refused, with the reason logged and nothing loaded: no environments; fewer than two cells; a
  // normal without three components; and, for a kinetic model, no electron environment, no other
  // environment, or a particle target below one particle per cell and environment. (A Boltzmann
  // model needs none of these: its grid is not used, and without one of the two kinds its set-up
  // Debye length takes the upper bound, 4 probeDistance.)
  bool Setup(SheathDraws sheathDraws, double firstStepSize, std::ostream& log);
  // The same with the process's engine and the schedule's first step size, reporting to `log`
  // (SheathModelGlobal.cpp); without it, to the run log.
  bool Setup(std::ostream& log);
  bool Setup();

  // One particle step of outerStep: a Boltzmann solve, or kinetic sub-steps (one without
  // adaptiveStep; at most maxSheathSubSteps, and none once the inner step is not a positive
  // finite number).
  void Advance();

  // Charge (C/m^2, charge times weight) at x onto gridCharge: linear mode half of amount / dx on
  // each node of the cell (not by the distance to the nodes); cubic mode by cubic weights over up
  // to four nodes. Nothing outside [0, sheathLength).
  void DepositCharge(double x, double amount);

  // Field half (SheathField.cpp).
  // gridPotential and nodePotential from gridCharge, surfacePotential and bulkPotential.
  void SolvePotential();
  // gridField (linear mode) or the cubic coefficients from gridPotential.
  void ComputeField();
  // [V/m] at x; 0 outside [0, sheathLength).
  double FieldAt(double x) const;
  // Cell size to five of the smallest Debye length of the cells; particles keep their cell and
  // their fraction of it. A grid where no cell holds electrons keeps its size.
  void RescaleGrid();

  // Particle half (SheathStep.cpp).
  void PushParticles(double dt);
  // The bulk edge's inflow of one sub-step of dt for every environment: `cellQuota` particles of
  // the one-sided flux of the bulk values towards the wall, each placed where it got to within the
  // sub-step (none that reached the wall). Draws per particle: three for the velocity, one for
  // the moment it crossed the edge.
  void RefillCells(double dt, double& speedBound);
  // The wall's sources of one sub-step in the first cell: surface density sources, thermionic
  // and field emission (the bulk ions of environmentsS.dat enter through RefillCells).
  void CreateSourceParticles(double& speedBound);
  void RecombineParticles();
  void GrowParticleArrays(std::size_t count);

  // Boltzmann mode (BoltzmannSheath.cpp).
  void SolveBoltzmannSheath();

private:
  bool Refuse(std::ostream& log, const std::string& reason) const;
  void ResizeParticleArrays(std::size_t size);
  // Velocity, time factor and weight of a new particle (energy, then direction draws).
  struct NewParticle {
    double vx, vy, vz, timeFactor, weight;
  };
  NewParticle CreateParticle(double temperature, double mass, double baseWeight,
                             double& speedBound);
  // The same for a particle crossing the bulk edge towards the wall from a Maxwellian of the
  // temperature: the normal speed of the flux, Maxwellian tangential components.
  NewParticle CreateInflowParticle(double temperature, double mass, double baseWeight,
                                   double& speedBound);
  NewParticle FromVelocity(double vx, double vy, double vz, double baseWeight,
                           double& speedBound) const;
  void AppendParticle(double x, double vx, double vy, double vz, double q, double m, double w,
                      double f, int environment);
  void CopyBufferParticle(int index, int environment, double mass);
  void MergeCell(const std::vector<int>& list, unsigned cell, int environment, double mass);
  void SplitCell(std::vector<int> list, unsigned cell, int environment, double mass);
  // An amount shared out over the per-cell quota (0 without a quota).
  double PerParticle(double amount) const;
  // Cell of a position on the current grid, within [0, lastCell].
  unsigned CellOf(double x) const;
};
