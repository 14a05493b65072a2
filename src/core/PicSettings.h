#pragma once
// Particle-model settings of charge.call.

#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/DeckConditions.h"

// One "PIC Sheath Model" line's inputs.
struct PicSheathInput {
  int particles = 0;  // the written count cut toward zero
  unsigned cells = 20;
  bool operator==(const PicSheathInput&) const = default;
};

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

  // Emitting, density, open and loss surfaces, keyed by the boundary number as written (1-based)
  // unless noted. The emission switches picSurfaceEmission and picFemSey are SetupSwitches'.
  // Thermionic: {emission temperature, surface temperature, work function} [eV].
  std::map<int, std::array<double, 3>> picThermionicSurfaces;
  // Field emission: {work function, emission temperature} [eV].
  std::map<int, std::array<double, 2>> picFieldEmissionSurfaces;
  bool picDensitySurfacesOn = false;
  // Per boundary: one (time, density) table and one {vx, vy, vz} per density line, and per
  // environment number the position of its latest record in those lists.
  std::map<int, std::vector<TimeTable>> picDensitySurfaceTables;
  std::map<int, std::vector<std::array<double, 3>>> picDensitySurfaceVelocities;
  std::map<int, std::map<int, int>> picDensitySurfaceIndex;
  std::map<int, std::map<int, int>> picDensitySurfaceFixed;  // 1 "PIC_Density_Surface", 0 "M"
  std::map<int, bool> picDensityEnvironments;
  std::map<int, std::array<double, 3>> sheathThermionicSurfaces;
  std::map<int, std::array<double, 2>> sheathFieldEmissionSurfaces;
  std::map<int, std::vector<TimeTable>> sheathDensitySurfaceTables;
  std::map<int, std::vector<std::array<double, 3>>> sheathDensitySurfaceVelocities;
  std::map<int, std::map<int, int>> sheathDensitySurfaceIndex;

  // Particle options (picMaxIterations, picTempWidth, picFluxPeriod and picLowResolutionGrid are
  // RunSettings'; ecsim and picSheathModel are SetupSwitches').
  bool bulkSheathModel = false;
  int picInjectionNumber = -1;
  bool picRecombination = true;
  int picElementWriteMode = 0;  // 0 average, 1 maximum, 2 minimum
  bool picParticleScatter = true;
  bool femChargeTracking = false;
  double picIsotropy = -1.0;
  bool picFixedDtOn = false;
  double picFixedDt = 1e-15;  // [s]
  bool slpicFixedVelocityOn = false;
  double slpicFixedVelocity = 0.0;  // [m/s]
  bool picSmoothing = false;
  bool ecsimDiagnostic = false;
  bool picRenormalize = true;
  bool slpicOn = false;
  bool slpicPlasma = false;
  bool picTrackOut = false;
  int picTrackOutPeriod = 10;
  int picTrackOutCount = 1000;
  bool picFluxOn = false;
  bool picHybrid = false;
  bool eedfPlot = false;
  double eedfMinEnergy = 0.0;  // [eV]
  double eedfMaxEnergy = 0.0;  // [eV]
  int eedfBins = 0;
  std::set<int> eedfSteps;
  std::map<int, PicSheathInput> picSheathModels;  // surface number - 1 -> inputs
  double simpleSeyCoefficient = 0.0;
  unsigned implicitUpperScale = 1;
  double dcBias = 0.0;  // [V]
};
