#pragma once
// Collision, ionization and deposition rate tables shared by the particle and fluid models, the
// rate coefficients derived from them, and the per-mesh rate fields rebuilt at every rate update.
//
// Species coding of every partner and species code held here (one int):
//   0 .. 999                        particle species (0-based environment index of
//   environmentsP.dat) backgroundCodeBase + k (1000+)  background gas k of the rate file (0-based)
//   fluidCodeBase + k (5000+)       fluid species k (0-based component)
//   -1, other negative values       no partner
// Product slots are eleven (species, count) pairs stored as read: slots 1, 3, 5, 7, 9, 11 (array
// positions 0, 2, ..., 10) name particle species, slots 2, 4, 6, 8, 10 (positions 1, 3, ..., 9)
// fluid species, both 1-based; a species of 0 or less is an empty slot.
//
// The tables are read once at set-up (charge.scattering.rates, charge.ionization.rates,
// charge.deposition.rates, in that order) and only read afterwards. The fields live from one
// AllocateRateFields to the next: zero after it, this process's partial sums after the
// accumulating operations, totals of the per-node fluid fields after ReduceRateFields.

#include <mpi.h>

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "core/PlasmaEnvironment.h"

struct MeshArrays;
struct RateCheckBounds;

// What the rate tables read of the particle and fluid models, the mesh and the settings. The
// run binds it to the global object at set-up (CollisionRateTables::Setup); tests fill it
// directly. Arrays and values that change during the run are pointers to the models' own; a
// null pointer is a model that is absent (nothing to read, nothing added).
struct RateInputs {
  using Rows = std::vector<std::vector<double>>;

  // Settings, fixed once the decks are read.
  bool picOn = false;
  bool fluidOn = false;
  bool ratePreprocess = false;
  int ratePreprocessPoints = 10000;
  bool stabilizeMomentumTransfer = false;
  int picElementWriteMode = 0;  // the node rule of the particle moments

  // Particle model: the species (environmentsP.dat order) and the per-element moments, one row
  // per moment group (row 0 all species, row s + 1 species s), one double per element.
  const std::vector<PlasmaEnvironment>* environments = nullptr;
  const Rows* elementDensity = nullptr;      // [m^-3]
  const Rows* elementTemperature = nullptr;  // mean kinetic energy / samplerMean [J]
  const Rows* elementMomentumX = nullptr;    // [kg m^-2 s^-1]
  const Rows* elementMomentumY = nullptr;
  const Rows* elementMomentumZ = nullptr;
  const double* samplerMean = nullptr;  // 1 when absent
  const double* particleDt = nullptr;   // [s] the particle step
  // The particle model's collision hook: with per-particle collisions off it calls
  // ElementCollisionFrequencies for each of this process's particle elements.
  std::function<void()> particleCollisions;

  // Fluid model: per component one double per node.
  int componentCount = 0;                                                          // nF
  const Rows* massDensity = nullptr;                                               // [kg m^-3]
  const Rows* fluidTemperature = nullptr;                                          // [K]
  const std::vector<std::array<std::vector<double>, 3>>* fluidVelocity = nullptr;  // [m/s]
  const std::vector<double>* fluidParticleMass = nullptr;  // [kg] per component
  const double* fluidTimeStep = nullptr;                   // [s] the field solver's step
  // Momentum-transfer stabilisation partner lists, one list per fluid component, sized by the
  // run's set-up; the rate readers append to them.
  std::vector<std::vector<int>>* fluidElasticPartners = nullptr;
  std::vector<std::vector<int>>* particleElasticPartners = nullptr;

  // Mesh, this process's owned nodes (entry ownedPart of the per-process lists) and the
  // processes whose per-node fluid fields are summed. Outside the compute processes the updates
  // and the sum do nothing.
  const MeshArrays* mesh = nullptr;
  const std::vector<std::vector<int>>* ownedNodes = nullptr;
  std::size_t ownedPart = 0;
  bool computeProcess = true;
  MPI_Comm sumComm = MPI_COMM_NULL;

  // The analytic node sources: the node owners (a node is this process's when its owner is
  // ownedPart), the fluid schedule's end flag (null: never ends) and the particle species that
  // takes electron products (-1 none).
  const std::vector<int>* nodeOwner = nullptr;
  const bool* fluidDone = nullptr;
  const int* electronEnvironment = nullptr;
};

class CollisionRateTables {
public:
  using FinalStates = std::array<std::pair<int, int>, 11>;  // (species, count), slot 1 first
  using CoefficientPair = std::pair<double, double>;        // (a0, a1)
  using Rates = std::vector<std::vector<double>>;           // [rate][entry]

  CollisionRateTables() = default;

  // Binds `inputs` to the global object; the run's set-up calls it before the rate files are read.
  void Setup();
  RateInputs inputs;

  int fluidCodeBase = 5000;
  int backgroundCodeBase = 1000;
  bool scatteringOn = false;              // charge.scattering.rates read without error
  bool fluidScattering = false;           // a block of charge.scattering.rates has a fluid species
  bool fluidIonization = false;           // a rate of charge.ionization.rates has a fluid species
  std::vector<double> backgroundDensity;  // [m^-3] background gases of the scattering file
  std::vector<double> ionizationBackgroundDensity;  // [m^-3] those of the ionization file

  // Scattering rates of the particle species, [s][r] in file order.
  std::vector<Rates> particleCrossSection;  // [m^2] as read
  // Processed coefficient per particleTemperatureGrid point; a one-entry list holding a negative
  // value marks a Coulomb rate.
  std::vector<Rates> particleRateCoefficient;
  std::vector<Rates> particleEnergy;            // [J]
  std::vector<double> particleTemperatureGrid;  // [eV]
  std::vector<std::vector<FinalStates>> particleFinalStates;
  std::vector<std::vector<int>> particlePartner;
  std::vector<std::vector<double>> particleThreshold;  // [eV]
  std::vector<std::vector<bool>> particleElastic;
  // Coulomb cross-section coefficients per coulombEnergyGrid point, by rate index.
  std::vector<std::map<int, std::vector<CoefficientPair>>> particleCoulombTable;
  std::vector<double> coulombEnergyGrid;  // [eV]
  // Their Maxwellian averages per particleTemperatureGrid point, by rate index.
  std::vector<std::map<int, std::vector<CoefficientPair>>> particleCoulombCoefficient;
  // False for an energy-only elastic rate ("Energy" on the rate's species line).
  std::vector<std::vector<bool>> particleMomentumTransfer;

  // The same for the fluid species, [k][r]. A fluid Coulomb rate keeps only its negative marker.
  std::vector<Rates> fluidCrossSection;
  std::vector<Rates> fluidRateCoefficient;
  std::vector<Rates> fluidEnergy;
  std::vector<double> fluidTemperatureGrid;
  std::vector<std::vector<FinalStates>> fluidFinalStates;
  std::vector<std::vector<int>> fluidPartner;
  std::vector<std::vector<double>> fluidThreshold;
  std::vector<std::vector<bool>> fluidElastic;
  std::vector<std::vector<bool>> fluidMomentumTransfer;

  // Analytic rates of charge.ionization.rates, one list over all species in file order [r].
  std::vector<std::vector<double>> ionizationCoefficients;  // every number of its rows, as read
  std::vector<FinalStates> ionizationFinalStates;
  std::vector<int> ionizationPartner;
  std::vector<int> ionizationSpecies;       // particle index, or fluidCodeBase + component
  std::vector<double> ionizationThreshold;  // [eV]
  std::vector<bool> ionizationElastic;

  // Rate fields of the current update.
  std::vector<std::vector<double>> fluidProductionRate;  // [f][node] m^-3 s^-1
  std::vector<std::vector<double>> fluidHeatingRate;     // [f][node] eV s^-1 (2/3 of the energy)
  std::vector<std::array<std::vector<double>, 3>> fluidMomentumRate;  // [f][x,y,z][node] m s^-2
  std::vector<std::vector<double>> particleProductionRate;            // [s][element] m^-3 s^-1
  std::vector<std::vector<double>> particleEnergyRate;                // [s][element] eV m^-3 s^-1
  std::vector<std::array<std::vector<double>, 3>> particleMomentumRate;  // [s][x,y,z][element]
  std::vector<std::vector<double>> particleInverseMeanFreePath;          // [s][element] m^-1
  // [f][node] m^-1; sized only when fluidScattering or fluidIonization is set.
  std::vector<std::vector<double>> fluidInverseMeanFreePath;

  // Deposition rates of charge.deposition.rates, one entry per announced rate.
  std::vector<std::vector<double>> depositionRates;  // (a, b, c), or empty when not read
  std::vector<int> depositionComponent;              // 0-based fluid component
  std::vector<std::vector<double>> depositionField;  // [1][node] when a rate is stored

  bool ionizationOn = false;  // charge.ionization.rates read without error

  // -- The rate files ---------------------------------------------------------------------------
  // Each reads its file from the working directory and writes its outcome to the run log.
  void ReadScatteringRates();
  void ReadIonizationRates();
  void ReadDepositionRates();
  // The same from a stream (nullptr: the file could not be opened), writing to `log`.
  void ReadScatteringRates(std::istream* in, std::ostream& log);
  void ReadIonizationRates(std::istream* in, std::ostream& log);
  void ReadDepositionRates(std::istream* in, std::ostream& log);

  // -- Rate coefficients ------------------------------------------------------------------------
  // The Coulomb coefficient pairs of particle species s, rate r on coulombEnergyGrid.
  void BuildCoulombRateTable(int s, int r);
  // The processed coefficients of every rate on the temperature grids; logs each rate.
  void ProcessRateCoefficients();
  void ProcessRateCoefficients(std::ostream& log);
  // Maxwellian rate coefficient times sqrt(reduced mass) of a table at T [K]: divide by
  // sqrt(mu) for the rate coefficient [m^3/s].
  double MaxwellianRateCoefficient(int s, int r, double kelvin) const;
  double FluidMaxwellianRateCoefficient(int k, int r, double kelvin) const;
  // Maxwellian average of the Coulomb table of particle rate (s, r) at T [eV].
  CoefficientPair MaxwellianCoulombCoefficients(int s, int r, double electronVolts) const;
  // The processed coefficient of particle rate (s, r) at T [eV] (the negative marker of a
  // Coulomb rate unchanged), and the processed Coulomb pair.
  double InterpolateRate(int s, int r, double electronVolts) const;
  CoefficientPair InterpolateCoulombCoefficients(int s, int r, double electronVolts) const;
  // The processed coefficient of fluid rate (k, r) at T [eV].
  double InterpolateFluidRate(int k, int r, double electronVolts) const;
  // True for a rate whose table is the one negative cross-section of a Coulomb rate.
  bool IsCoulombRate(int s, int r) const;
  bool IsFluidCoulombRate(int k, int r) const;

  // -- Per-step rate fields ---------------------------------------------------------------------
  // Sizes every field to the species and mesh and zeroes it.
  void AllocateRateFields();
  // The particle collision hook and the fluid node rates of this process.
  void UpdateRates();
  // Adds the rates of the first `count` particle species in `element`.
  void ElementCollisionFrequencies(unsigned element, int count);
  // Adds the rates of every fluid species at `node`.
  void FluidNodeRates(unsigned node);
  // Sums the per-node fluid fields over the compute processes. Collective on computeComm.
  void ReduceRateFields();
  // The analytic ionization rates at this process's nodes.
  void NodeReactionSources();
  // The Monte-Carlo collision of particle i of species s in element el, of kinetic energy c [eV]
  // and speed d [m/s], with the particle model of the global object: the rates of s are tried in
  // file order, one uniform draw for each whose threshold the energy reaches, and the first that
  // fires changes the particle's velocity, creates or removes particles and adds to the rate
  // fields (CollisionRateTablesCollide.cpp). Returns the particle's inverse mean free path before
  // the collision [m^-1]: sigma(E) times the partner density summed over every rate whose
  // threshold the energy reaches.
  double CollideParticle(int i, int s, int el, double c, double d);

  // Particle species mass [kg]: mass multiplier times the electron mass (species 1) or the
  // proton mass.
  double ParticleMass(int s) const;
  int ParticleSpeciesCount() const;
  int FluidSpeciesCount() const;

private:
  // Momentum-transfer stabilisation: an elastic rate of particle or fluid species `index` with
  // fluid partner j enters the fluid model's partner lists.
  void RecordElasticPartner(bool fluid, int index, int j);
  // The bounds of the partner and slot checks of a file with `backgrounds` background gases.
  RateCheckBounds CheckBounds(int backgrounds) const;
  // Element averages of fluid species k over the element's nodes: number density [m^-3],
  // particle mass [kg], mean energy [eV] and velocity [m/s]. False when it has no node arrays.
  bool FluidElementState(int k, std::size_t element, double& density, double& mass, double& energy,
                         std::array<double, 3>& velocity) const;
};

// Coulomb cross-section [m^2] of two partners of charge numbers a and b at collision energy E [J].
double CoulombCrossSection(double energy, double a, double b);

// Speed [m/s] of a particle of mass M [kg] and kinetic energy E [J].
double RelativisticSpeed(double mass, double energy);
