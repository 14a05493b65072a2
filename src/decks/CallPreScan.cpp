// The charge.call pre-scan: defaults, the keys needed before globalSim.dat, the random seeds and
// the particle environment count.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "core/CouplingSettings.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/InputText.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/OutputDeckSettings.h"
#include "core/PicSettings.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "core/TransportSettings.h"
#include "decks/CallKeyHandlers.h"

// Puts the deck settings back to their defaults and then picks out of charge.call and
// environmentsP.dat what must be known before the main pass. PreScanCall drives it: reset, scan of
// the lines, random seeding, then the environment count and the tables sized by it. The reset has
// to come first, since it would wipe what the scan finds. The seeding has to follow the scan,
// which may find a deterministic run. A refused value makes the result false but does not stop the
// scan, so later problems are reported as well.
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

  couplingSettings.syscOverride = false;
  // The value stays in force when the override is switched on without an end time of its own.
  couplingSettings.overrideEndTime = 1e6;
  couplingSettings.picCoupleEndTime = -1.0;
  fluidSettings.nonlinearIterations = 10;
  fluidSettings.nonlinearTolerance = 1e-6;
  fluidSettings.fluidStabilized = false;
  fluidSettings.fluidStabilizedModerate = false;
  // Not positive means no dt was given; KeyFluidStabilizedModerate stores positive values only.
  fluidSettings.fluidModeratedDt = -1.0;
  fluidSettings.jouleHeating = false;
  fluidSettings.importRates = false;
  fluidSettings.ratePreprocess = false;
  fluidSettings.ratePreprocessPoints = 10000;
  meshSettings.adaptLayers = 4;
  meshSettings.adaptLength = 1e-4;
  meshSettings.adaptLimit = 0.0;
  fluidSettings.thermalAveraging = 0.0;
  fluidSettings.kinematicAveraging = 0.0;
  // Errors noted before this point are forgotten, so nothing that can set these flags for the
  // current deck may run ahead of the reset.
  deckError = false;
  meshFileError = false;
  meshFileMissing = false;

  transportSettings.transportOn = false;
  femSettings.particlePicSource = false;
  femSettings.picSource = false;
  femSettings.picConductivity = false;
  femSettings.fluidSource = false;
  femSettings.fluidConductivity = false;
  femSettings.picNonlinear = false;
  femSettings.picBarometric = false;
  femSettings.rfNonlinearScale = 1.0;
  // No screening of the particle and fluid charge unless an "RF_Nonlinear" line asks for it.
  femSettings.debyeRadiusFactor = 0.0;
  // Index 0 is the newest level, so this averages the two newest levels equally and ignores the
  // oldest. The weights add up to 1, as those from ReadHistoryWeights normally do.
  femSettings.barometricHistoryWeights = {0.5, 0.5, 0.0};
  femSettings.nonlinearHistoryWeights = {0.5, 0.5, 0.0};
  femSettings.picSourceHistoryWeights = {1.0, 0.0};
  // The same number is the upper bound in KeyPicDvLimit, so the default is the loosest limit a
  // deck can have.
  femSettings.picDvLimit = 1e6;
  femSettings.currentSourcePresent = false;
  femSettings.velocitySourcePresent = false;
  femSettings.nodeBasedSources = false;
  femSettings.nodeBasedConductive = false;
  femSettings.nodeBasedValue = false;
  femSettings.nodeBasedFile = false;
  femSettings.nodeBasedConductivity = 1e6;
  femSettings.emWaveSource = false;
  femSettings.emWaveComponent = 1;
  femSettings.emWaveDirection = 1;
  femSettings.emWaveAmplitude = 1.0;
  femSettings.emWaveFrequency = 1e9;
  // A negative number means no boundary; KeyEmWave treats 0 and above as a boundary wave.
  femSettings.emWaveBoundary = -1;
  femSettings.surfChargePresent = false;
  surfIChargePresent = false;
  femSettings.boundaryPowers.clear();
  fluidSettings.normalVelocityPresent = false;
  fluidSettings.eFluxPresent = false;
  fluidSettings.partialNullDensity = false;
  femSettings.fieldImportOn = false;

  picSettings.picOpenSurfacesOn = false;
  picSettings.picLossSurfacesOn = false;
  picMaxIterations = 25;

  setupSwitches.picSurfaceEmission = false;
  // These containers are emptied so that entries from an earlier read do not mix with those of the
  // new deck.
  picSettings.picThermionicSurfaces.clear();
  picSettings.picFieldEmissionSurfaces.clear();
  picSettings.picDensitySurfacesOn = false;
  picSettings.picDensitySurfaceTables.clear();
  picSettings.picDensitySurfaceVelocities.clear();
  picSettings.picDensitySurfaceIndex.clear();
  picSettings.picDensitySurfaceFixed.clear();
  picSettings.picDensityEnvironments.clear();
  picSettings.sheathThermionicSurfaces.clear();
  picSettings.sheathFieldEmissionSurfaces.clear();
  picSettings.sheathDensitySurfaceTables.clear();
  picSettings.sheathDensitySurfaceVelocities.clear();
  picSettings.sheathDensitySurfaceIndex.clear();
  picSettings.bulkSheathModel = false;
  picSettings.picInjectionNumber = -1;
  picSettings.picRecombination = true;
  picSettings.picElementWriteMode = 0;
  picSettings.picParticleScatter = true;
  picSettings.femChargeTracking = false;
  picSettings.picIsotropy = -1.0;
  picSettings.picFixedDtOn = false;
  picSettings.picFixedDt = 1e-15;
  picSettings.slpicFixedVelocityOn = false;
  picSettings.slpicFixedVelocity = 0.0;
  picLowResolutionGrid = true;
  picSettings.picSmoothing = false;
  setupSwitches.ecsim = false;
  picSettings.ecsimDiagnostic = false;
  picSettings.picRenormalize = true;
  picSettings.slpicOn = false;
  picSettings.slpicPlasma = false;
  picSettings.picTrackOut = false;
  picSettings.picTrackOutPeriod = 10;
  picSettings.picTrackOutCount = 1000;
  picSettings.picFluxOn = false;
  picFluxPeriod = 1;
  setupSwitches.picFemSey = false;
  picSettings.picHybrid = false;
  picTempWidth = 0.1;
  picSettings.eedfPlot = false;
  picSettings.eedfMinEnergy = 0.0;
  picSettings.eedfMaxEnergy = 0.0;
  picSettings.eedfBins = 0;
  picSettings.eedfSteps.clear();
  setupSwitches.picSheathModel = false;
  picSettings.picSheathModels.clear();
  picSettings.simpleSeyCoefficient = 0.0;
  picSettings.implicitUpperScale = 1;
  picSettings.dcBias = 0.0;

  fluidSettings.convectiveBiasOn = false;
  fluidSettings.convectiveBias = 0;
  fluidSettings.fluidFileWriteIterations = false;
  outputDeckSettings.minimalFileWriting = false;
  femSettings.fixedDebyeOn = false;
  femSettings.fixedDebyeLength = 0.0;
  femSettings.asymptoticInitialPotentials = true;
  fluidSettings.fluidStatic = false;
  femSettings.roughSurfacesOn = false;
  femSettings.roughSurfaceBoundaries.clear();
  femSettings.roughSurfaceFactors.clear();
  femSettings.roughSurfaceSecondFactorsOn = false;
  femSettings.roughSurfaceSecondFactors.clear();
  setupSwitches.hdf5Output = false;
  setupSwitches.hdf5Parallel = false;
  outputDeckSettings.hdf5Deflate = 0;
  outputDeckSettings.arcReset = false;
  meshSettings.reverseBoundaries = false;
  meshSettings.meshDeformation = false;
  meshSettings.movingVolumes.clear();
  meshSettings.movingVolumeSet.clear();
  setupSwitches.meshMotionSteps.clear();
  setupSwitches.meshMotion = false;

  // Both counts stand when the inputs do not give one: no fluid components without a FluidComps
  // line, and a single particle environment without a usable environmentsP.dat.
  fluidSettings.fluidComponentCount = 0;
  picEnvironmentCount = 1;
  currentStepSize = 0.0;
}

namespace {
// The most fluid components and particle environments a deck may ask for: every per-component and
// per-environment table of the run, node vectors among them, is sized by these counts.
constexpr int largestComponentCount = 1000;

// A count of the pre-scan outside 0 ... largestComponentCount: named with its place and refused.
bool CountInRange(int count, std::string_view what, std::string_view place) {
  // Both ends are allowed: 0 and 1000 pass, -1 and 1001 are refused. The message is written here,
  // so callers need only pass the failure on.
  if (count >= 0 && count <= largestComponentCount) return true;
  WriteBlockB(*logStream, place, ": ", what, " ", count, " is outside 0 to ",
              largestComponentCount);
  NoteRefusalCause(std::string(place) + ": " + std::string(what) + " " + std::to_string(count) +
                   " is outside 0 to " + std::to_string(largestComponentCount));
  return false;
}

// One line of the pre-scan; every test that matches acts. False when a value was refused.
bool PreScanLine(ReadNew& r, const std::string& line, int number) {
  bool ok = true;
  std::ostream& log = *logStream;
  // A plain substring search: the text counts wherever it stands in the line, and case and spacing
  // must match exactly.
  const auto holds = [&line](const char* text) { return line.find(text) != std::string::npos; };
  // A '#' anywhere in the line blocks these two tests, not just one at the start.
  if (!holds("#")) {
    if (holds("FullWave")) {
      if (holds("True")) r.femSettings.fullWave = true;
    } else if (holds("FieldsOff = True")) {
      r.femSettings.fieldsOff = true;
      WriteBlockA(log, "FEM Fields Calculation is OFF");
    }
  }
  // The tests below look through '#': a commented line still counts for them.
  if (holds("PIC_Temp_Replacement = True")) {
    r.picSettings.picTempReplacement = true;
    WriteBlockA(log, "Using PIC Temperature Replacement");
  }
  if (holds("FluidComps")) {
    const std::string place = "charge.call line " + std::to_string(number);
    // Starts from the count in force, so a line that yields no number leaves that count unchanged.
    int count = r.fluidSettings.fluidComponentCount;
    CallValues(line, 2).Read(count);
    // The refused value must be taken here. Left in place, it would be reported against a later
    // FluidComps line, and ParseCallLines drops it without a message.
    if (const auto bad = TakeBadCallValue()) {
      WriteBlockB(log, place, ": ", BadNumberText(bad->token, bad->check), '\n', line);
      ok = false;
    } else if (!CountInRange(count, "the fluid component count", place)) {
      ok = false;
    } else {
      // Stored after both checks, so a refused line leaves the earlier count standing. With
      // several valid lines the last one wins.
      r.fluidSettings.fluidComponentCount = count;
      WriteBlockA(log, r.fluidSettings.fluidComponentCount, " Fluid Components");
    }
  }
  // Looked for this early because PreScanCall seeds the random generators before the main pass
  // reaches KeyDeterministic.
  if (holds("Deterministic = True")) {
    r.picSettings.deterministic = true;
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
  // A file that does not open or has fewer than two lines is no error: the count stays at the
  // default of 1.
  if (!environments || !std::getline(environments, first) || !std::getline(environments, second)) {
    return true;
  }
  std::istringstream values(second);
  std::string word;
  std::string token;
  // Takes the count as text so that ParseNumber can say what is wrong with it. For "word 3" the
  // token is "3" and the count 3; for "word" alone there is no token and the default stays.
  if (!(values >> word >> token)) return true;
  int count = 0;
  const NumberCheck check = ParseNumber(token, count);
  if (check != NumberCheck::ok) {
    WriteBlockB(*logStream, BadNumberMessage("environmentsP.dat", 2, token, check));
    return false;
  }
  // Checked before it is stored, as the tables of PreScanCall are sized by this count.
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
    // A run without the field solver has no charge.call; a run with it names the missing file
    // when it reads the deck. One that is there but cannot be read is an error here already.
    if (file.Refused()) {
      *logStream << "Error opening charge.call" << '\n';
      deckError = true;
    }
  } else {
    int number = 0;
    for (std::string line; std::getline(file, line);) {
      // The number goes up for each line read, blank and commented ones included, so messages name
      // the line as an editor shows it.
      if (!PreScanLine(*this, line, ++number)) ok = false;
    }
  }

  // A deterministic run skips the whole block and leaves both generators in the state they already
  // had.
  if (!picSettings.deterministic) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const auto draw = static_cast<std::uint32_t>(std::rand() % 1000);
    // Adding the rank gives processes that share the same second and draw different seeds: with
    // now 1000 and draw 7, ranks 0 and 1 get 1007 and 1008. The sum is unsigned, so an overflow
    // simply wraps.
    const std::uint32_t seed = now + static_cast<std::uint32_t>(worldRank) + draw;
    rng.seed(seed);
    // The draw above has to be taken before this reseeds the same generator. The size minus the
    // rank runs from the number of processes down to 1, so the factor is never 0.
    std::srand(static_cast<std::uint32_t>(worldSize - worldRank) * now);
  }

  // Done after the whole scan so that fieldsOff wins whichever of the two lines comes first in the
  // deck.
  if (femSettings.fieldsOff) femSettings.fullWave = false;

  // Called whatever the scan found, so that a bad environment count is reported along with bad
  // deck lines.
  if (!ReadEnvironmentCount(*this)) ok = false;
  // Sized whatever the file said, so that every environment index below the count is valid.
  const auto environmentsCount = static_cast<std::size_t>(std::max(picEnvironmentCount, 0));
  // Each environment gets an empty entry, and whatever the lists held before is replaced. A count
  // of 3 makes indices 0 to 2 valid for the handlers that fill them later.
  picSettings.picOpenSurfaces.assign(environmentsCount, {});
  picSettings.picLossSurfaces.assign(environmentsCount, {});
  return ok;
}

CallOutcome KeyDeterministic(ReadNew& r, const CallLine&) {
  // Runs in the main pass, when PreScanCall has already decided on the seeding by its own text
  // test. Setting the flag here does not bring back the earlier generator state.
  r.picSettings.deterministic = true;
  WriteBlockB(*logStream, "Deterministic Simulation");
  return CallOutcome::Continue;
}
