#pragma once
// Particle-model settings of charge.call.

#include <array>
#include <unordered_map>
#include <vector>

#include "fem/DeckConditions.h"

struct PicSettings {
  bool picTempReplacement = false;
  bool deterministic = false;  // keep the fixed seed of the random engine
  // One map per particle environment: boundary index (number - 1) -> fraction.
  bool picOpenSurfacesOn = false;
  std::vector<std::unordered_map<int, double>> picOpenSurfaces;
  bool picLossSurfacesOn = false;
  std::vector<std::unordered_map<int, double>> picLossSurfaces;

  // "PIC_Body" lines: entry k - 1 is volume k, each inner list one value per particle environment.
  // The particle model's own names: bodyReplace, bodyAbsorption (the probabilities),
  // bodyEnvironmentCodes (the codes) and bodyLossFlags.
  std::vector<int> picBodyReplace;  // 1 "Replace", 0 "Reflect"
  std::vector<std::vector<double>> picBodyProbabilities;
  // What happens to a particle whose draw fails: i (environment i) for a written code of 1 or
  // more, -9999 for -2 or less, -i otherwise.
  std::vector<std::vector<int>> picBodyCodes;
  std::vector<std::vector<int>> picBodyFlags;  // 1 where the written code is -2

  // Uniform background fields of the particle model: constants, or time tables from data files.
  bool picBackgroundFem = false;      // "PIC_Background FEM = True"; nothing acts on it
  bool picBackgroundOn = false;       // the particle model calls it picBackgroundFields
  std::array<double, 3> externalE{};  // [V/m] x, y, z
  std::array<double, 3> externalB{};  // [T] x, y, z
  std::array<TimeTable, 3> externalETable;
  std::array<TimeTable, 3> externalBTable;
};
