#pragma once
// What the volume-mesh set-up reads of the global object, as plain views, so the context can be
// built and tested without it. The run fills one from ReadNew just before each call (set-up and
// mesh motion); the ReadNew member each field mirrors is named beside it.

#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

class VolumetricsContext;

struct VolumeMeshInput {
  // `nodes`: x, y, z per node, 0-based in line order.
  std::span<const std::array<double, 3>> nodes;
  // `elements`: per element its 0-based node indices followed by its 0-based volume index
  // (5 entries tetrahedron, 7 prism, 9 hexahedron; other counts are reported and left out).
  std::span<const std::vector<int>> elements;
  // `bodies`: per volume {source number, material number (1-based), ...}.
  std::span<const std::vector<int>> bodies;
  // `materials`: per material its eight values (permittivity, conductivity, breakdown field, ...).
  std::span<const std::vector<double>> materials;

  bool volumetricsOnly = false;     // `volumetricsOnly`: particle model without radiation transport
  bool esdOn = false;               // `esdOn`: default of "Timestep Controls A"
  bool meshMotion = false;          // `meshMotion`: MAX_DEPTH at most 4
  bool minVolumeFilter = false;     // `minVolumeFilter` ("MinVol = True")
  double minVolumeValue = 1.0e-15;  // `minVolumeValue`
  bool particleFlux = false;        // `particleFlux` ("Evaluate Flux")
  std::span<const double> fluxEnergyBins;  // `fluxEnergyBins`
  bool trackInfoOn = false;                // `trackInfoOn`

  // `radiationInducedConductivity`: set from the RIC switch of xyar9138.dat when not null.
  bool* radiationInducedConductivity = nullptr;

  // `BuildSourceMacros` (radiation transport), run after the volumetrics unless volumetricsOnly;
  // an empty function counts as a build that succeeded.
  std::function<bool(VolumetricsContext&)> buildSourceMacros;

  // Folder of xyar9138.dat, xyar9139.dat and charge.call; empty for the working directory.
  std::filesystem::path directory;
};
