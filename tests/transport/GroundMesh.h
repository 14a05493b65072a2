#pragma once
// Three tetrahedra in the unit cube [m] and one node in no element, as the volume-mesh context and
// search tree of the transport see them:
//   nodes 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (0,0,1), 4 (1,1,1), 5 (1,0,1), 6 (2,2,2);
//   T0 = 0 1 2 3, T1 = 1 2 3 4, T2 = 1 4 3 5 (volumes 1/6, 1/3 and 1/6 m^3; T0 | T1 across x+y+z = 1,
//   T1 | T2 across the plane of nodes 1, 3, 4).
// Node 6 widens the node box to [0, 2]^3 and lies in no element.

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mesh/OctTree.h"
#include "mesh/VolumeMeshContextInput.h"
#include "mesh/VolumetricsContext.h"
#include "support/LogCapture.h"

struct GroundMesh {
  static inline const std::vector<std::array<double, 3>> nodes = {
      {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 0, 1}, {2, 2, 2}};
  static inline const std::vector<std::vector<int>> elements = {
      {0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}, {1, 4, 3, 5, 0}};
  // [m] a point inside each element (its centroid).
  static constexpr std::array<std::array<double, 3>, 3> centroids = {
      {{0.25, 0.25, 0.25}, {0.5, 0.5, 0.5}, {0.75, 0.25, 0.75}}};

  // Builds the context and tree in `directory` (which gets charge.call and, when given, the text
  // of xyar9138.dat).
  void Build(const std::filesystem::path& directory, bool particleFlux = false,
             std::vector<double> energyBins = {}, bool trackInfo = false,
             const std::string& settings = "") {
    std::ofstream(directory / "charge.call") << "Body 1 = 0 1\n";
    if (!settings.empty()) std::ofstream(directory / "xyar9138.dat") << settings;
    bins = std::move(energyBins);
    VolumeMeshInput input;
    input.nodes = nodes;
    input.elements = elements;
    input.bodies = bodies;
    input.materials = materials;
    input.particleFlux = particleFlux;
    input.fluxEnergyBins = bins;
    input.trackInfoOn = trackInfo;
    input.directory = directory;
    LogCapture quiet;
    context.SetupMeshAndSources(input, tree);
  }

  std::vector<std::vector<int>> bodies = {{0, 1}};
  std::vector<std::vector<double>> materials = {{2.0, 3.0, 5.0, 0, 0, 1, 1, 1}};
  std::vector<double> bins;
  VolumetricsContext context;
  OctTree tree;
};
