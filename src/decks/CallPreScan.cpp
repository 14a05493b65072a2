// The charge.call pre-scan: defaults, the keys needed before globalSim.dat, the random seeds and
// the particle environment count.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "core/InputText.h"
#include "core/Log.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

void ReadNew::ResetCallDefaults() {
  uniform01.param(decltype(uniform01)::param_type(0.0, 1.0));
  uniformSigned.param(decltype(uniformSigned)::param_type(-1.0, 1.0));
  uniformCentral.param(decltype(uniformCentral)::param_type(0.2, 0.8));

  Precondition = true;
  surfaceDiagonalScaling = false;
  Tolerance = 1e-18;
  MaxIter = 250;
  Polynomial = 2;
  surfacePolynomial = 2;

  syscOverride = false;
  overrideEndTime = 1e6;
  picCoupleEndTime = -1.0;
  nonlinearIterations = 10;
  nonlinearTolerance = 1e-6;
  fluidStabilized = false;
  fluidStabilizedModerate = false;
  fluidModeratedDt = -1.0;
  jouleHeating = false;
  importRates = false;
  ratePreprocess = false;
  ratePreprocessPoints = 10000;
  adaptLayers = 4;
  adaptLength = 1e-4;
  adaptLimit = 0.0;
  thermalAveraging = 0.0;
  kinematicAveraging = 0.0;
  deckError = false;
  meshFileError = false;
  meshFileMissing = false;

  transportOn = false;
  particlePicSource = false;
  picSource = false;
  picConductivity = false;
  fluidSource = false;
  fluidConductivity = false;
  picNonlinear = false;
  picBarometric = false;
  rfNonlinearScale = 1.0;
  debyeRadiusFactor = 1.0;
  barometricHistoryWeights = {0.5, 0.5, 0.0};
  nonlinearHistoryWeights = {0.5, 0.5, 0.0};
  picSourceHistoryWeights = {1.0, 0.0};
  picDvLimit = 1e6;
  currentSourcePresent = false;
  velocitySourcePresent = false;
  nodeBasedSources = false;
  nodeBasedConductive = false;
  nodeBasedValue = false;
  nodeBasedFile = false;
  nodeBasedConductivity = 1e6;
  emWaveSource = false;
  emWaveComponent = 1;
  emWaveDirection = 1;
  emWaveAmplitude = 1.0;
  emWaveFrequency = 1e9;
  emWaveBoundary = -1;
  surfChargePresent = false;
  surfIChargePresent = false;
  boundaryPowers.clear();
  normalVelocityPresent = false;
  eFluxPresent = false;
  partialNullDensity = false;
  fieldImportOn = false;

  picOpenSurfacesOn = false;
  picLossSurfacesOn = false;
  picMaxIterations = 25;

  picSurfaceEmission = false;
  picThermionicSurfaces.clear();
  picFieldEmissionSurfaces.clear();
  picDensitySurfacesOn = false;
  picDensitySurfaceTables.clear();
  picDensitySurfaceVelocities.clear();
  picDensitySurfaceIndex.clear();
  picDensitySurfaceFixed.clear();
  picDensityEnvironments.clear();
  sheathThermionicSurfaces.clear();
  sheathFieldEmissionSurfaces.clear();
  sheathDensitySurfaceTables.clear();
  sheathDensitySurfaceVelocities.clear();
  sheathDensitySurfaceIndex.clear();
  bulkSheathModel = false;
  picInjectionNumber = -1;
  picRecombination = true;
  picElementWriteMode = 0;
  picParticleScatter = true;
  femChargeTracking = false;
  picIsotropy = -1.0;
  picFixedDtOn = false;
  picFixedDt = 1e-15;
  slpicFixedVelocityOn = false;
  slpicFixedVelocity = 0.0;
  picLowResolutionGrid = true;
  picSmoothing = false;
  ecsim = false;
  ecsimDiagnostic = false;
  picRenormalize = true;
  slpicOn = false;
  slpicPlasma = false;
  picTrackOut = false;
  picTrackOutPeriod = 10;
  picTrackOutCount = 1000;
  picFluxOn = false;
  picFluxPeriod = 1;
  picFemSey = false;
  picHybrid = false;
  picTempWidth = 0.1;
  eedfPlot = false;
  eedfMinEnergy = 0.0;
  eedfMaxEnergy = 0.0;
  eedfBins = 0;
  eedfSteps.clear();
  picSheathModel = false;
  picSheathModels.clear();
  simpleSeyCoefficient = 0.0;
  implicitUpperScale = 1;
  dcBias = 0.0;

  convectiveBiasOn = false;
  convectiveBias = 0;
  fluidFileWriteIterations = false;
  minimalFileWriting = false;
  fixedDebyeOn = false;
  fixedDebyeLength = 0.0;
  asymptoticInitialPotentials = true;
  fluidStatic = false;
  roughSurfacesOn = false;
  roughSurfaceBoundaries.clear();
  roughSurfaceFactors.clear();
  roughSurfaceSecondFactorsOn = false;
  roughSurfaceSecondFactors.clear();
  hdf5Output = false;
  hdf5Parallel = false;
  hdf5Deflate = 0;
  arcReset = false;
  reverseBoundaries = false;
  meshDeformation = false;
  movingVolumes.clear();
  movingVolumeSet.clear();
  meshMotionSteps.clear();
  meshMotion = false;

  fluidComponentCount = 0;
  picEnvironmentCount = 1;
  currentStepSize = 0.0;
}

namespace {
// The most fluid components and particle environments a deck may ask for: every per-component and
// per-environment table of the run, node vectors among them, is sized by these counts.
constexpr int largestComponentCount = 1000;

// A count of the pre-scan outside 0 ... largestComponentCount: named with its place and refused.
bool CountInRange(int count, std::string_view what, std::string_view place) {
  if (count >= 0 && count <= largestComponentCount) return true;
  WriteBlockB(*logStream, place, ": ", what, " ", count, " is outside 0 to ",
              largestComponentCount);
  return false;
}

// One line of the pre-scan; every test that matches acts. False when a value was refused.
bool PreScanLine(ReadNew& r, const std::string& line, int number) {
  bool ok = true;
  std::ostream& log = *logStream;
  const auto holds = [&line](const char* text) { return line.find(text) != std::string::npos; };
  if (!holds("#")) {
    if (holds("FullWave")) {
      if (holds("True")) r.fullWave = true;
    } else if (holds("FieldsOff = True")) {
      r.fieldsOff = true;
      WriteBlockA(log, "FEM Fields Calculation is OFF");
    }
  }
  // The tests below look through '#': a commented line still counts for them.
  if (holds("PIC_Temp_Replacement = True")) {
    r.picTempReplacement = true;
    WriteBlockA(log, "Using PIC Temperature Replacement");
  }
  if (holds("FluidComps")) {
    const std::string place = "charge.call line " + std::to_string(number);
    int count = r.fluidComponentCount;
    CallValues(line, 2).Read(count);
    if (const auto bad = TakeBadCallValue()) {
      WriteBlockB(log, place, ": ", BadNumberText(bad->token, bad->check), '\n', line);
      ok = false;
    } else if (!CountInRange(count, "the fluid component count", place)) {
      ok = false;
    } else {
      r.fluidComponentCount = count;
      WriteBlockA(log, r.fluidComponentCount, " Fluid Components");
    }
  }
  if (holds("Deterministic = True")) {
    r.deterministic = true;
    WriteBlockB(log, "Deterministic Simulation");
  }
  return ok;
}

// Line 2 of environmentsP.dat: a word, then the particle environment count. A line that ends after
// the word leaves the count as it is.
bool ReadEnvironmentCount(ReadNew& r) {
  InputFile environments = OpenInputFile("environmentsP.dat");
  std::string first;
  std::string second;
  if (!environments || !std::getline(environments, first) || !std::getline(environments, second)) {
    return true;
  }
  std::istringstream values(second);
  std::string word;
  std::string token;
  if (!(values >> word >> token)) return true;
  int count = 0;
  const NumberCheck check = ParseNumber(token, count);
  if (check != NumberCheck::ok) {
    WriteBlockB(*logStream, BadNumberMessage("environmentsP.dat", 2, token, check));
    return false;
  }
  if (!CountInRange(count, "the particle environment count", "environmentsP.dat line 2")) {
    return false;
  }
  r.picEnvironmentCount = count;
  return true;
}
}  // namespace

bool ReadNew::PreScanCall() {
  ResetCallDefaults();
  bool ok = true;

  InputFile file = OpenInputFile("charge.call");
  if (!file) {
    *logStream << "Error opening charge.call" << '\n';
    deckError = true;
  } else {
    int number = 0;
    for (std::string line; std::getline(file, line);) {
      if (!PreScanLine(*this, line, ++number)) ok = false;
    }
  }

  if (!deterministic) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const auto draw = static_cast<std::uint32_t>(std::rand() % 1000);
    const std::uint32_t seed = now + static_cast<std::uint32_t>(worldRank) + draw;
    rng.seed(seed);
    std::srand(static_cast<std::uint32_t>(worldSize - worldRank) * now);
  }

  if (fieldsOff) fullWave = false;

  if (!ReadEnvironmentCount(*this)) ok = false;
  // Sized whatever the file said, so that every environment index below the count is valid.
  const auto environmentsCount = static_cast<std::size_t>(std::max(picEnvironmentCount, 0));
  picOpenSurfaces.assign(environmentsCount, {});
  picLossSurfaces.assign(environmentsCount, {});
  return ok;
}

CallOutcome KeyDeterministic(ReadNew& r, const CallLine&) {
  r.deterministic = true;
  WriteBlockB(*logStream, "Deterministic Simulation");
  return CallOutcome::Continue;
}
