#pragma once
// What the transport run action keeps and computes without the toolkit: the copies of the field
// solver's node field, the settings it was given, the sums of a run, the element and node results
// of a run and the per-run energy rows of mesh.energy. The run action (QuenRunAction) adds the
// toolkit hooks; the stepping and tracking actions write into the tallies of the volume-mesh
// context between a run's start and end.
//
// Element tallies live in the volume-mesh context (`VolumetricsContext`): elementChargeTally,
// elementDoseTally, elementIonizingDoseTally, elementNonIonizingDoseTally, elementLetTally, the
// track-length tally `fluxTallies` (charge group, energy group, element) and the particle counts
// `trackInfo`. Charge groups: 0 below -0.99 e, 1 between, 2 above 0.99 e.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class VolumetricsContext;
class BaseTree;
struct SurfaceElement;

// Charge group, energy group, node.
using GroupedNodeList = std::vector<std::vector<std::vector<double>>>;

// Rows of mesh.energy, process-wide: every processed run appends its two sums, then a row of
// zeros.
inline std::vector<double> depositedEnergyPerRun;
inline std::vector<double> totalEnergyPerRun;

// The node average of an element tally: the sum over the node's elements of tally[e] / |L|, each
// term divided before it is added; 0 for a node in no element.
double NodeAverage(const std::vector<double>& tally, const std::vector<int>& elementsOfNode);

class RunTallies {
public:
  // Links, set by the action initialization.
  VolumetricsContext* volumetrics = nullptr;
  const BaseTree* elementTree = nullptr;

  // Runs begun outside plume runs; run k belongs to spectrum time step k.
  int runNumber = 0;
  int tracedRun = 1;  // the run whose steps go to SimulationTracks.dat

  // [V/m] and [V] per node (0-based), refreshed from the field solver before every run block.
  std::vector<double> nodeEx, nodeEy, nodeEz, nodePotential;

  // Settings copied from the global object at transport set-up.
  bool trackWarningsOff = false;
  bool spectrumInterpolation = false;
  bool trackEnergyOn = false;
  int chargeValue = 0;
  bool fluxSourceOn = false;
  bool backgroundFieldOn = false;
  double kminEps = -1.0;
  double kmaxEps = -1.0;
  bool trackInfoOn = false;
  bool particleFlux = false;

  // Weighted energy deposited in the run and carried by its primaries; summed only with
  // trackEnergyOn.
  double depositedEnergy = 0.0;
  double totalEnergy = 0.0;

  // Results of the last processed run.
  GroupedNodeList nodeFluence;           // node average of the track-length tally
  std::vector<double> chargeDensitySum;  // per element
  std::vector<double> elementChargeDensity;
  std::vector<double> elementDose;
  std::vector<double> nodeIonizingDose;  // per node
  std::vector<double> nodeNonIonizingDose;
  std::vector<double> nodeLinearEnergyTransfer;

  // Sizes the node field copies, the result lists and, with trackInfoOn, the per-element particle
  // counts once at set-up; new entries are 0 (or empty).
  void SizeResultLists();
  // Zeroes the element tallies of the context and the result lists at a run start, and rebuilds
  // the track-length tally with particleFlux.
  void ZeroRunTallies();
  // Zeroes the surface tallies at a run start: in a plume run the plume tally, otherwise, with
  // fluxSourceOn, the radiation tally. `count` records are touched (at most the list's length).
  void ZeroSurfaceTallies(std::vector<SurfaceElement>& elements, std::size_t count,
                          bool plumeRun) const;
  // S0: the time steps of spectrum 0 (0 without a spectrum).
  int SpectrumStepCount() const;
  // Whether the end of the run turns the tallies into results: run 1, or a run of spectrum 0's
  // steps (the condition keeps the run-0 case of a source deck without spectrum 0).
  bool ProcessesRun() const;
  void AccumulateRunTallies();
  void AverageDoseToNodes();
  // Energy group of a kinetic energy against the ascending edges of the context: 0 below the
  // first edge, i for edges[i-1] <= x < edges[i], the last group at or above the last edge and
  // for NaN. Without edges every energy falls in group 0.
  int FindEnergyBin(double x) const;
  // Whether the point [m] lies in the box of the mesh nodes, bounds included.
  bool InsideMeshBox(double x, double y, double z) const;

  // The log lines of a run's end (events: the run's event count).
  void WriteEndOfRun(std::ostream& log, int events) const;
  // UI commands that silence the deck's sources around a plume beam, and those that restore them.
  std::vector<std::string> SilenceSourceCommands() const;
  std::vector<std::string> RestoreSourceCommands() const;

  // mesh.energy: header, then one row per entry of the per-run lists.
  void WriteMeshEnergy(std::ostream& out) const;
  // mesh.track_info: the particle counts of every element scaled by the flux of spectrum 0 at the
  // last run over the particles per step and by finalScale. False, with the header line only,
  // when the last run is no time step of spectrum 0.
  bool WriteTrackInfo(std::ostream& out) const;
};
