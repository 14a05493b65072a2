#pragma once
// The volume-mesh view that radiation transport and the particle model work on: its own copy of
// the node coordinates and of the element node lists (1-based), per-element material values and
// volumes, the node-to-element lists, the mesh bounding box, the transport tallies, the settings of
// xyar9138.dat and xyar9139.dat and three charge.call keys that only the transport uses. Setting it
// up also fills the face planes of the search tree and rebuilds the tree.

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mesh/VolumeMeshContextInput.h"

class BaseTree;

class VolumetricsContext {
public:
  VolumetricsContext() = default;
  VolumetricsContext(const VolumetricsContext&) = delete;
  VolumetricsContext& operator=(const VolumetricsContext&) = delete;

  // The run's entry: forwards to SetupMeshAndSources.
  void RunSetupMeshAndSources(const VolumeMeshInput& input, BaseTree& tree);
  // Reads the two settings files, computes the volumetrics and builds the search tree `tree` (the
  // root), then, unless volumetricsOnly, runs the source-macro build.
  void SetupMeshAndSources(const VolumeMeshInput& input, BaseTree& tree);
  // False only when charge.call cannot be opened.
  bool ComputeVolumetrics(const VolumeMeshInput& input, BaseTree& tree);
  // Self-check of the tree: 100 random points of the tree box located through the tree and by a
  // linear search over every element; logs the share of agreeing answers.
  void search_check(const BaseTree& tree, bool compare);

  // Geometry helpers. Node numbers are 0-based indices into x, y, z.
  static std::array<double, 3> CrossProduct(double a, double b, double c, double d, double e,
                                            double f);
  static std::array<double, 3> VectorDifference(const std::array<double, 3>& u,
                                                const std::array<double, 3>& v);
  double TetVolume(int i, int j, int k, int l) const;
  // Sum of five tetrahedra; 1e-20 when the sum is not positive.
  double HexVolume(int A, int B, int C, int D, int E, int F, int G, int H) const;

  // Members, indexed by 0-based element or node number unless said otherwise.
  // Fluence, weighted track length per element volume: charge group, energy bin, element.
  std::vector<std::vector<std::vector<double>>> fluxTallies;
  std::vector<double> energyBins;
  std::vector<double> volumes;
  std::vector<std::array<double, 4>>
      elementMaterial;                             // breakdown field, permittivity x2, conductivity
  std::vector<std::vector<int>> nodeElementLists;  // ascending
  // Transport tallies; the first two are sized here, all five are the transport's.
  std::vector<double> elementChargeTally;
  std::vector<double> elementDoseTally;
  std::vector<double> elementIonizingDoseTally;
  std::vector<double> elementNonIonizingDoseTally;
  std::vector<double> elementLetTally;
  // Particle counts per element; sized here when the input asks, else by the transport's run
  // set-up once its track switch is read.
  std::vector<std::map<std::string, int>> trackInfo;
  std::array<double, 6> box{};  // x min, x max, y min, y max, z min, z max
  // [m] Corners of the bounding box of the nodes; unlike `box`, never replaced by xyar9138.dat.
  std::array<double, 3> meshBoxMin{}, meshBoxMax{};
  std::array<double, 3> fluxCellSize{};
  std::vector<double> x, y, z;
  double finalScale = 1.0;
  std::vector<double> spectrumScales;
  int meshNodeCount = 0;
  int meshElementCount = 0;
  bool ric = true;
  std::vector<std::vector<int>> elementNodes;  // 1-based node numbers, in node order
  std::vector<int> timestepControlsA;
  std::vector<double> timestepControlsB;
  double arcStepSize = 1.0e-4;
  // Source tables of the transport sources, rebuilt from empty by every BuildSourceMacros.
  std::unordered_map<int, int> spectrumIndex;     // source number (from 0) to its spectrum
  std::vector<double> sourceIntensities;          // per particle source, in deck order
  std::vector<std::vector<double>> spectrumFlux;  // per spectrum, per time step
  std::vector<int> spectrumSourceCount;           // per spectrum: sources that use it
  std::vector<int> spectrumTimeSteps;             // per spectrum, fitted to the EM steps
  std::vector<int> spectrumEnergyCount;           // per spectrum; 1 is mono-energetic
  // [MeV] per spectrum, and per spectrum and time step one weight per energy; emptied once the
  // macros are written.
  std::vector<std::vector<double>> spectrumEnergies;
  std::vector<std::vector<std::vector<double>>> spectrumWeights;
  double spectrumStartTime = 0.0;        // from a "tstart" line, else 0
  std::uint64_t particlesPerStep = 0;    // primaries per run block and process
  double particlesPerStepDouble = 0.0;   // the same as a double
  std::uint64_t expectedEventCount = 0;  // events of the whole run
  std::uint64_t eventsPerPercent = 1;    // events of the whole run per percent
  int totalTimeSteps = 0;                // time steps of all spectra
  std::unordered_set<int> badElements;
  std::ofstream simulationTracksFile;

private:
  std::vector<std::string> settingsLines_;  // xyar9138.dat while SetupMeshAndSources runs
  double unitScale_ = 1.0;
};
