#pragma once
// What the volume-mesh set-up reads of the global object, as plain views, so the context can be
// built and tested without it. The driver fills one from ReadNew just before each call.

#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

class VolumetricsContext;

struct VolumeMeshInput {
  // Mesh: node coordinates (0-based in line order) and, per element, its 0-based node indices
  // followed by its 0-based volume index (5 entries tetrahedron, 7 prism, 9 hexahedron).
  std::span<const std::array<double, 3>> nodes;
  std::span<const std::vector<int>> elements;
  // charge.call: per volume {source number, material number (1-based), ...}, and per material its
  // eight values (permittivity, conductivity, breakdown field, ...).
  std::span<const std::vector<int>> bodies;
  std::span<const std::vector<double>> materials;

  bool volumetricsOnly = false;  // particle model without radiation transport
  bool esdOn = false;            // default of "Timestep Controls A"
  bool meshMotion = false;       // MAX_DEPTH at most 4
  bool minVolumeFilter = false;  // "MinVol = True"
  double minVolumeValue = 1.0e-15;
  bool particleFlux = false;  // "Evaluate Flux"
  std::span<const double> fluxEnergyBins;
  std::span<const double> elementAreaX, elementAreaY, elementAreaZ;  // per element
  bool trackInfoOn = false;

  // Set from the RIC switch of xyar9138.dat when not null.
  bool* radiationInducedConductivity = nullptr;

  // The radiation-transport source-macro build, run after the volumetrics unless
  // volumetricsOnly; an empty function counts as a build that succeeded.
  std::function<bool(VolumetricsContext&)> buildSourceMacros;

  // Folder of xyar9138.dat, xyar9139.dat and charge.call; empty for the working directory.
  std::filesystem::path directory;
};
