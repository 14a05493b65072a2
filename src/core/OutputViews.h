#pragma once
// What the result writers read, as plain views. The writers never reach into the global
// simulation object themselves: the run fills these views from it (mesh arrays, settings,
// field-solver vectors) and hands them over by const reference, so every layout can be driven
// with small meshes built in code.

#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The mesh as the writers see it.
struct MeshView {
  // x, y, z per node; a node's index is its position.
  std::span<const std::array<double, 3>> nodes;
  // Per volume element its 0-based node indices (4, 6 or 8) followed by its volume index.
  std::span<const std::vector<int>> elements;
  // Per boundary triangle n1, n2, n3, then its boundary index.
  std::span<const std::vector<int>> boundaryFaces;
  // Per volume index the "Body" line's values; entry 1 is the material number.
  std::span<const std::vector<int>> bodies;
  // This process's elements, in partition order (per-process files only).
  std::span<const int> processElements;
};

// Output settings of globalSim.dat and charge.call, fixed after start-up.
struct OutputSettings {
  bool elmerOutput = false;
  bool hdf5Output = false;
  bool hdf5Parallel = false;
  int hdf5Deflate = 0;
  bool minimalFileWriting = false;
  bool fieldsOff = false;
  bool transportOn = false;
  bool particleFlux = false;
  bool solutionBinary = false;
  bool mappedBFields = false;
  bool arcReset = false;
  bool picOn = false;
  bool picBarometric = false;
  bool picNonlinear = false;
  int worldRank = 0;
  int rootRank = 0;
  bool IsRoot() const { return worldRank == rootRank; }
};

// The node vectors of one field-solver record, one double per node each.
struct FemRecordView {
  double recordTime = 0.0;  // resultTime with coupled fluid cycles, currentTime otherwise
  double timeStep = 0.0;    // [s] the field solver's current step
  std::span<const double> potential;
  std::array<std::span<const double>, 3> eField;
  std::array<std::span<const double>, 3> bField;
  std::span<const double> nodeConductivity;
  std::span<const double> arcNode;
  std::span<const double> divergence;  // the fourth vector of the conduction step's field block
  std::span<const double> nodePermittivity;
  const std::unordered_set<int>* cumulativeDischargedNodes = nullptr;
  const std::unordered_set<int>* episodeDischargedNodes = nullptr;

  // Radiation per node, read only with transport on. Empty spans read as zero.
  std::span<const double> transport;  // VolumeSourceValue(node, -1, currentTime)
  // Track-length fluence per charge group, energy group and node; its total over the groups at a
  // node is the FluxDens column. Empty (0) without particle flux.
  std::span<const std::vector<std::vector<double>>> fluence;
  std::span<const double> ionizingDose;
  std::span<const double> nonIonizingDose;
  std::span<const double> linearEnergyTransfer;

  // Eleven vectors (total, then one entry per body) after femCharge::BoundaryIntegrals.
  std::span<const std::vector<double>> boundaryIntegrals;
};

// The writers' own run state: first-record switches, record counters, running totals and the
// local numbering of a per-process file. Lives as long as the run.
struct OutputState {
  bool femFirstRecord = true;
  bool femProcessFirstRecord = true;
  int femRecordCounter = 0;
  int picRecordCounter = 0;
  std::vector<double> totalIonizingDose;
  std::vector<double> totalNonIonizingDose;
  std::vector<double> totalLinearEnergyTransfer;
  std::vector<int> processLocalToGlobal;
  std::unordered_map<int, int> processGlobalToLocal;
};
