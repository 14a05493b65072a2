#pragma once
// The one global simulation object. It owns every model of the run, the random engine, every
// setting of globalSim.dat and charge.call, and the mesh arrays. It is constructed before main
// (so its constructor makes no MPI call and opens no file) and destroyed after main returns; its
// models are made by the run at the start of main (InstallModels).
//
// The process layout, the run-wide settings and the mesh arrays are mixed in, so their members
// keep flat names (sim.nodes, sim.chassisCount). Every other record is grouped by subsystem, a
// plain struct in its own core/ header, and reached by name (sim.picSettings.picOn): ReadNew holds
// those out of line, so a file includes the headers of the records it reads and a change to one
// model's settings rebuilds only the files that read them.

#include <array>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/MeshArrays.h"
#include "core/ModelPtr.h"
#include "core/ParallelProblem.h"
#include "core/RunSettings.h"

struct AdaptiveLayerResults;
struct CouplingSettings;
struct FemSettings;
struct FemStepSettings;
struct FluidHandOver;
struct FluidSettings;
struct MeshSettings;
struct NodeConstraintTables;
struct OutputDeckSettings;
struct OutputState;
struct ParticleElementMoments;
struct PicGlobalArrays;
struct PicSettings;
struct ScheduleSettings;
struct SetupSwitches;
struct SurfaceMaterialTable;
struct SurfaceRunSettings;
struct SurfaceTables;
struct TransportSettings;
struct VolumeSourceTables;

class picCharge;
class femCharge;
class femFluid;
class G4Control;
class SurfaceChargingDriver;
class OctTree;
class VolumetricsContext;
class EnvironmentClock;
class CollisionRateTables;

class ReadNew : public ParallelProblem, public RunSettings, public MeshArrays {
  // Every record below, in one allocation; made before the references that name its parts.
  struct Records;
  std::unique_ptr<Records> records;

public:
  // The records held out of line (see above).
  ScheduleSettings& scheduleSettings;
  CouplingSettings& couplingSettings;
  FluidSettings& fluidSettings;
  MeshSettings& meshSettings;
  FemSettings& femSettings;
  PicSettings& picSettings;
  TransportSettings& transportSettings;
  SetupSwitches& setupSwitches;
  NodeConstraintTables& nodeConstraints;
  OutputState& outputState;
  OutputDeckSettings& outputDeckSettings;
  SurfaceMaterialTable& surfaceMaterialTable;
  SurfaceTables& surfaceTables;
  SurfaceRunSettings& surfaceRunSettings;
  AdaptiveLayerResults& adaptiveLayers;
  FemStepSettings& femStepSettings;
  VolumeSourceTables& volumeSources;
  FluidHandOver& fluidHandOver;
  ParticleElementMoments& elementMoments;
  PicGlobalArrays& picArrays;

  using G4Control = ::G4Control;
  // One surface-charging solution by boundary elements (surface/SurfacePotentials.h).
  class SurfacePotentials;

  // On while the surface set-up initialises the whole-vehicle solution, off for the chassis
  // solutions.
  bool wholeVehicleSetup = false;
  // Share of the pairs that are not near neighbours whose field integrals still enter the
  // nearest-neighbour matrices (chargeLimit.dat line 5; 0 none, 1 or more all).
  double fullFieldMatrix = 0.0;

  ReadNew();
  ~ReadNew() override;
  ReadNew(const ReadNew&) = delete;
  ReadNew& operator=(const ReadNew&) = delete;

  // Random numbers: MT19937-64 seeded with 5489 until the pre-scan re-seeds it.
  std::mt19937_64 rng;
  std::uniform_real_distribution<double> uniform01{0.0, 1.0};
  std::uniform_real_distribution<double> uniformSigned{0.0, 1.0};   // [-1, 1) after the pre-scan
  std::uniform_real_distribution<double> uniformCentral{0.0, 1.0};  // [0.2, 0.8) after the pre-scan

  // Model objects, destroyed in the reverse order. The models sit above core: the run makes them
  // (run/ReadNewModels.h) through `modelMaker`, for `sim` at the start of main and for every
  // ReadNew constructed after that.
  ModelPtr<picCharge> pic;
  ModelPtr<femCharge> fem;  // fem->currentTime is the master clock
  ModelPtr<femFluid> fluid;
  std::unordered_set<int> dischargedNodes;
  ModelPtr<G4Control> g4Control;
  ModelPtr<SurfaceChargingDriver> surfaceDriver;
  ModelPtr<OctTree> octree;
  ModelPtr<VolumetricsContext> volumetrics;
  ModelPtr<EnvironmentClock> environmentClock;
  ModelPtr<CollisionRateTables> rates;
  // Makes every model of one ReadNew; set once by the run (InstallModels), null before.
  static inline void (*modelMaker)(ReadNew&) = nullptr;

  // Radiation-transport tallies, filled after every transport run block. nodeFluence: charge
  // group (below -0.99 e, between, above 0.99 e), energy group, node; only with particleFlux.
  std::vector<std::vector<std::vector<double>>> nodeFluence;
  std::vector<double> chargeDensitySum;
  std::vector<double> elementChargeDensity;
  std::vector<double> elementDose;
  std::vector<double> nodeIonizingDose;
  std::vector<double> nodeNonIonizingDose;
  std::vector<double> nodeLinearEnergyTransfer;

  // Wake-reduced density factor per surface-charging environment, per node, in [0.001, 1]; empty
  // unless a space-charge source that reads it is on (ReadNew::WakeReduce).
  std::vector<std::vector<double>> wakeDensityFactor;

  // Coupling and exchange buffers.
  std::vector<double> couplingEField;  // x, y, z per node
  std::vector<double> couplingBField;
  std::vector<std::vector<double>> speciesDensity;  // per particle species, per node
  std::vector<std::vector<double>> speciesTemperature;
  std::vector<std::vector<double>> speciesMobility;
  std::vector<std::vector<double>> speciesMomentumDensity;  // three per node
  std::vector<std::vector<double>> speciesDensityExchange;  // per particle species, per node
  std::vector<std::vector<double>> speciesTemperatureExchange;
  std::vector<std::array<std::vector<double>, 3>> speciesMomentumExchange;  // x, y, z lists

  // Node values of the particle model's element moments, row `row` of the arrays (src/mesh/
  // ReadNewNodeMoments.cpp). Density and temperature follow "PIC_Elem_Write" (mean, largest or
  // smallest of the node's elements); the others always take the mean. A row the particle model
  // has not written reads as zeros.
  double NodeDensity(int node, int row) const;
  double NodeTemperature(int node, int row) const;  // [eV]
  double NodeMomentumX(int node, int row) const;
  double NodeMomentumY(int node, int row) const;
  double NodeMomentumZ(int node, int row) const;
  double NodeMomentumSumX(int node, int row) const;
  double NodeMomentumSumY(int node, int row) const;
  double NodeMomentumSumZ(int node, int row) const;
  double NodeElementAverage(int node) const;  // of picElementCharge

  // One-line forwarders the run calls at set-up.
  void SetupEnvironmentClock();
  void SetupRates();
  // Set-up forwarders (SetupForwarders.cpp): each reaches one model's set-up.
  void SetupFemCharge();
  void SetupG4Control();
  void SetupFluid();
  void SetupVolumetrics();
  void SetupDischarge();
  void SetupPic();
  void ResetSurfaceCounters();
  // Wake-reduced plasma densities (compute processes only).
  void WakeReduce(ReadNew& r);

  // charge.call readers (CallPreScan.cpp, CallParse.cpp).
  // Start-up: defaults of every charge.call setting, the early keys, the random seeds and the
  // particle environment count of environmentsP.dat. False when a value it reads was refused
  // (named on the log): the run cannot start.
  bool PreScanCall();
  // Gives every charge.call setting its default before the deck is scanned.
  void ResetCallDefaults();
  // The main pass over charge.call in the working directory.
  void ParseCall();
  // The main pass over lines already read. Returns false when a format error ended the pass.
  bool ParseCallLines(const std::vector<std::string>& lines);
  // Work before the first line and after the last line of the main pass.
  void PrepareCallLists();
  void FinishCall();
};

// The global simulation object.
extern ReadNew sim;
