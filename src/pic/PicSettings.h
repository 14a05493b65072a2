#pragma once
// Particle-model settings that the charge.call pre-scan reads or sizes.

#include <unordered_map>
#include <vector>

struct PicSettings {
  bool picTempReplacement = false;
  bool deterministic = false;  // keep the fixed seed of the random engine
  // One map per particle environment: boundary index (number - 1) -> fraction.
  bool picOpenSurfacesOn = false;
  std::vector<std::unordered_map<int, double>> picOpenSurfaces;
  bool picLossSurfacesOn = false;
  std::vector<std::unordered_map<int, double>> picLossSurfaces;
};
