/*
 * Runs globalSim.dat texts through the reader and compares the settings, process counts and log
 * lines they leave, then does the same for refused numbers, a missing file and the small tuning
 * files. The table cases read from a string stream and hand the reader a callback in place of
 * communicator creation, which has to run once, after the counts are final. Process counts are
 * globals, not part of the settings object, so each test that sets them puts them back or zeroes
 * them. The file-based tests work in a scratch directory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/ProcessLayout.h"
#include "core/ReadNew.h"
#include "decks/GlobalSim.h"

namespace {

// One deck text with the outcome it must have. The rows fill the fields by position, so a new
// field in the middle shifts every row.
struct GlobalSimCase {
  const char* name;
  std::string text;
  int processes;  // world size
  int mainHost;   // main-host processes
  // Runs after the read and before TearDown, so it can look at the global counts as well as the
  // settings.
  std::function<void(const ReadNew&)> check;
  std::vector<std::string> logLines;
  std::vector<std::string> absentLines;
};

// Guards the globals that a case changes, so that one row's process counts do not leak into the
// next.
class GlobalSim : public testing::TestWithParam<GlobalSimCase> {
protected:
  void SetUp() override {
    savedWorldSize_ = worldSize;
    // Set to a known state for each case and not restored afterwards.
    sysCouplingOn = false;
  }
  void TearDown() override {
    worldSize = savedWorldSize_;
    // The counts are zeroed rather than restored, unlike the world size, which later tests still
    // need at its real value.
    computeCount = surfaceProcessCount = matrixInversionCount = 0;
  }

private:
  int savedWorldSize_ = 1;
};

TEST_P(GlobalSim, FileLeavesSettingsCountsAndLog) {
  const auto& c = GetParam();
  worldSize = c.processes;
  ReadNew r;
  LogCapture log;
  std::istringstream in(c.text);
  int created = 0;
  // Starts at -1, which is no process count, so a callback that never ran cannot pass for one that
  // saw the right number.
  int inversionAtCreation = -1;
  ReadGlobalSim(in, r, c.mainHost, [&] {
    ++created;
    inversionAtCreation = matrixInversionCount;
  });
  EXPECT_EQ(created, 1);
  // The count seen inside the callback must equal the one left at the end. If the reader changed
  // it after the callback, the communicators would be built for the wrong number of processes.
  EXPECT_EQ(inversionAtCreation, matrixInversionCount);
  // Both counts follow the main host, not the world: 4 in the cases with 6 processes.
  EXPECT_EQ(computeCount, c.mainHost);
  EXPECT_EQ(surfaceProcessCount, c.mainHost);
  c.check(r);
  for (const auto& line : c.logLines) EXPECT_TRUE(log.HasLine(line)) << line;
  for (const auto& line : c.absentLines) EXPECT_FALSE(log.HasLine(line)) << line;
}

const std::string fiveLines =
    "FEM TRUE VERBOSE=1 ELMER_OUT\n"
    "Surface TRUE 0\n"
    "Background TRUE 5 4 0\n"
    "Flux Source TRUE\n"
    "Energy 0.7\n";

// The case name becomes part of the test name, so it must be unique within the table and hold
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, GlobalSim,
    testing::Values(
        GlobalSimCase{"FiveLines",
                      fiveLines,
                      1,
                      1,
                      [](const ReadNew& r) {
                        EXPECT_TRUE(r.femChargeOn);
                        EXPECT_TRUE(r.femActive);
                        EXPECT_EQ(r.verbose, 1);
                        EXPECT_TRUE(r.elmerOutput);
                        EXPECT_FALSE(r.solutionBinary);
                        EXPECT_TRUE(r.surfaceChargingOn);
                        EXPECT_EQ(r.writeOutPeriod, 1);
                        EXPECT_EQ(r.kminEps, 5.0);
                        // The line gives 5 and 4, an upper value below the lower one. With the
                        // background field on, the upper value is replaced by 5.5, which lies
                        // above 5 again.
                        EXPECT_EQ(r.kmaxEps, 5.5);
                        // The 0 is stored, but its log line must not appear, as the absent lines
                        // of this case check.
                        EXPECT_EQ(r.kDeltaOneStep, 0.0);
                        EXPECT_TRUE(r.fluxSourceOn);
                        EXPECT_EQ(r.energyThreshold, 0.7);
                        EXPECT_FALSE(r.picOn);
                        EXPECT_FALSE(r.fluidOn);
                        EXPECT_FALSE(r.esdOn);
                        EXPECT_TRUE(r.hitPotentialCorrection);
                        EXPECT_EQ(matrixInversionCount, 1);
                      },
                      {"femCharge is True", "Surface Charging is True", "Background Field is On",
                       "kminEps = 5", "kmaxEps = 5.5", "Full Matrix Surface Charging",
                       "Flux Source is On", "Energy Threshold is 0.7",
                       "Surface Charging: BEM Model", "Write Out Every 1 TimeSteps"},
                      {"kDeltaOneStep = 0"}},
        GlobalSimCase{"SecondWordHoldingTrue",
                      "globalSim ISTRUE SOLN_BIN\nSurface FALSE 4\n\n\n\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        // "ISTRUE" counts as true because it contains TRUE, and the first word of
                        // the line can be anything.
                        EXPECT_TRUE(r.femChargeOn);
                        EXPECT_TRUE(r.solutionBinary);
                        EXPECT_FALSE(r.surfaceChargingOn);
                        EXPECT_EQ(r.writeOutPeriod, 4);
                        EXPECT_TRUE(r.backgroundFieldOn);
                      },
                      {"SOLN_BIN File Writing", "femCharge is True", "Background Field is On"},
                      {"Surface Charging: BEM Model", "Full Matrix Surface Charging"}},
        GlobalSimCase{"NonPositivePeriodAndBackgroundOff",
                      "FEM FALSE\nSurface FALSE -3\nBackground FALSE 5 4\nFlux Source TRUE\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        EXPECT_FALSE(r.femChargeOn);
                        EXPECT_EQ(r.writeOutPeriod, 1);
                        EXPECT_FALSE(r.backgroundFieldOn);
                        // The two numbers are read even though the field is off, and 5 and 4 stay
                        // in that order: the correction to 5.5 seen in the first case does not
                        // happen here.
                        EXPECT_EQ(r.kminEps, 5.0);
                        EXPECT_EQ(r.kmaxEps, 4.0);
                        EXPECT_FALSE(r.fluxSourceOn);  // surface charging is off
                        EXPECT_EQ(r.energyThreshold, 0.5);
                      },
                      {},
                      {"Background Field is On", "femCharge is True"}},
        GlobalSimCase{"EmptyFileKeepsTheDefaults",
                      "",
                      1,
                      1,
                      [](const ReadNew& r) {
                        EXPECT_FALSE(r.femChargeOn);
                        // The default of -1 is kept and must not be logged, although the
                        // background field itself is reported as on.
                        EXPECT_EQ(r.kminEps, -1.0);
                        EXPECT_TRUE(r.backgroundFieldOn);
                        EXPECT_EQ(r.energyThreshold, 0.5);
                      },
                      {"Background Field is On"},
                      {"kminEps = -1"}},
        GlobalSimCase{"LastDigitOfLine7Wins",
                      fiveLines + "Plume TRUE FALSE\nNearest 3 1 DEBUG\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        EXPECT_TRUE(r.plumeSimulation);
                        // Cleared by the second word of "Plume TRUE FALSE"; the first word sets
                        // the plume simulation.
                        EXPECT_FALSE(r.hitPotentialCorrection);
                        EXPECT_TRUE(r.nearestNeighborOn);
                        EXPECT_EQ(r.nearestNeighborOrder, 3);
                        EXPECT_TRUE(r.surfaceDebug);
                        EXPECT_FALSE(r.femSolverSurface);
                        EXPECT_EQ(matrixInversionCount, 1);
                      },
                      {"Nearest Neighbor Order 3", "Plume Simulation is On",
                       "Processes for Matrix Inversion: 1"},
                      {"Full Matrix Surface Charging"}},
        GlobalSimCase{"Line7WithoutDigits",
                      fiveLines + "Plume FALSE\nFull matrix\n",
                      1,
                      1,
                      [](const ReadNew& r) { EXPECT_FALSE(r.nearestNeighborOn); },
                      {"Full Matrix Surface Charging"},
                      {}},
        // The FEMSOLVER pairs are read across lines; line 8 is what follows the layer count.
        GlobalSimCase{"FemSolverValues",
                      fiveLines + "Plume FALSE\nFEMSOLVER 2\nGround 1\nVacuum 2\n"
                                  "Layers 0 ESD TRUE 0.2 2e6 1e-3 500\nPIC TRUE\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        EXPECT_TRUE(r.femSolverSurface);
                        // Ground and vacuum are written from 1 and stored from 0: the deck's 1 and
                        // 2 become 0 and 1, while the log shows the numbers as written.
                        EXPECT_EQ(r.femSolverGround, 0);
                        EXPECT_EQ(r.femSolverVacuum, 1);
                        // A layer count of 0 becomes 2; the 3 of the next case is kept.
                        EXPECT_EQ(r.femSolverLayers, 2);
                        // The 2 after FEMSOLVER is also taken as the nearest-neighbour order,
                        // which switches that model on beside the FEM solver.
                        EXPECT_EQ(r.nearestNeighborOrder, 2);
                        EXPECT_TRUE(r.nearestNeighborOn);
                        // The ESD words share a physical line with "Layers 0". The reader must go
                        // on from where the layer count ended, or the discharge values would be
                        // lost and PIC would be looked for one line too late.
                        EXPECT_TRUE(r.esdOn);
                        EXPECT_EQ(r.esdFieldEnhancement, 0.2);
                        EXPECT_EQ(r.esdChannelConductivity, 2e6);
                        EXPECT_EQ(r.esdDelay, 1e-3);
                        EXPECT_EQ(r.esdPostArcConductivity, 500.0);
                        EXPECT_TRUE(r.picOn);
                      },
                      {"Surface Charging FEM", "Ground and Vacuum: 1 2", "Layers: 2",
                       "Electrostatic Discharge Model is On", "E-field enhancement factor: 0.2",
                       "Channel Conductivity: 2.000000e+06", "Post Arc Conductivity: 5.000000e+02",
                       "Delay(s): 1.000000e-03", "Particle-in-Cell Model is On"},
                      {}},
        GlobalSimCase{"FemSolverNeedsSurfaceCharging",
                      "FEM TRUE\nSurface FALSE 1\n\n\n\nPlume\nFEMSOLVER\nG 1 V 2 L 3\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        // FEMSOLVER is not granted while surface charging is off, yet the three
                        // pairs after it are still read, so the layer count is stored and logged.
                        EXPECT_FALSE(r.femSolverSurface);
                        EXPECT_EQ(r.femSolverLayers, 3);
                      },
                      {"Layers: 3"},
                      {}},
        GlobalSimCase{"FemSolverLowestIntVolume",
                      "FEM TRUE\nSurface TRUE 1\n\n\n\nPlume\nFEMSOLVER\nG -2147483648 V 1 L 3\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        // Storing from 0 takes 1 off the written number. For the lowest int that
                        // must wrap to the highest, 2147483647, without a signed subtraction that
                        // overflows, which is undefined.
                        EXPECT_EQ(r.femSolverGround, 2147483647);
                        EXPECT_EQ(r.femSolverVacuum, 0);
                      },
                      {},
                      {}},
        GlobalSimCase{
            "ModelsOfLine9",
            fiveLines + "Plume\nFull\nESD FALSE\nPIC TRUE fluid TRUE Chemkin Legacy "
                        "OBJECT CAST\n",
            1,
            1,
            [](const ReadNew& r) {
              EXPECT_FALSE(r.esdOn);
              EXPECT_TRUE(r.picOn);
              EXPECT_TRUE(r.fluidOn);
              EXPECT_TRUE(r.chemkinOn);
              EXPECT_TRUE(r.fluidLegacy);
              EXPECT_TRUE(r.objectCast);
            },
            {"Particle-in-Cell Model is On", "Fluid Model is On", "Fluid/Chemkin/PIC Model is On"},
            {"Electrostatic Discharge Model is On"}},
        GlobalSimCase{"ChemkinNeedsTheFluidModel",
                      fiveLines + "Plume\nFull\nESD FALSE\nChemkin Legacy\n",
                      1,
                      1,
                      [](const ReadNew& r) {
                        // The same words as in the case above, but without "fluid TRUE" they have
                        // no effect.
                        EXPECT_FALSE(r.chemkinOn);
                        EXPECT_FALSE(r.fluidLegacy);
                      },
                      {},
                      {"Fluid Model is On"}},
        GlobalSimCase{"Line10Counts",
                      fiveLines + "Plume\nFull\nESD FALSE\nPIC TRUE\n2 3\n",
                      6,
                      4,
                      [](const ReadNew&) { EXPECT_EQ(matrixInversionCount, 3); },
                      {"Processes for PIC, Fluid and System Coupling Simulations set by "
                       "MPI_COMM_WORLD",
                       "Processes for FEM/Surface Charging/PIC Calculations: 4",
                       "Processes for Matrix Inversion: 3"},
                      {}},
        GlobalSimCase{"Line10InversionCountNotBelowTheProcesses",
                      fiveLines + "Plume\nFull\nESD FALSE\nnone\n2 9\n",
                      6,
                      4,
                      [](const ReadNew&) { EXPECT_EQ(matrixInversionCount, 4); },
                      {"Processes for FEM/Surface Charging/PIC Calculations: 4"},
                      {"Processes for PIC, Fluid and System Coupling Simulations set by "
                       "MPI_COMM_WORLD"}},
        GlobalSimCase{"Line10InversionCountLoweredToTheMainHost",
                      fiveLines + "Plume\nFull\nESD FALSE\nnone\n-1 5\n",
                      6,
                      4,
                      [](const ReadNew&) { EXPECT_EQ(matrixInversionCount, 4); },
                      {"Processes for Matrix Inversion: 4"},
                      {"Processes for FEM/Surface Charging/PIC Calculations: 4"}},
        GlobalSimCase{"NearestNeighbourUsesOneInversionProcess",
                      fiveLines + "Plume\nNN 1\nESD FALSE\nnone\n1 2\n",
                      3,
                      3,
                      [](const ReadNew&) { EXPECT_EQ(matrixInversionCount, 1); },
                      {"Processes for Matrix Inversion: 1"},
                      {"Processes for Matrix Inversion: 2"}}),
    [](const testing::TestParamInfo<GlobalSimCase>& info) { return std::string(info.param.name); });

// A number that is not one is named with its line; the communicators are still created (every
// process must take part) and the file is refused.
TEST(GlobalSimFile, RefusedValuesNameTheirLine) {
  // Each text has a single bad number and is valid otherwise, so the message can come from nowhere
  // else. 1e400 is beyond the largest double, about 1.8e308.
  const std::pair<std::string, std::string> cases[] = {
      {"FEM TRUE\nSurface TRUE ten\nBackground FALSE\nFlux a FALSE\nEnergy 0.5\n",
       "globalSim.dat line 2: \"ten\" is not a number"},
      {"FEM TRUE\nSurface FALSE 1\nBackground TRUE 1 inf\nFlux a FALSE\nEnergy 0.5\n",
       "globalSim.dat line 3: \"inf\" is not finite"},
      {"FEM TRUE\nSurface FALSE 1\nBackground FALSE\nFlux a FALSE\nEnergy 1e400\n",
       "globalSim.dat line 5: \"1e400\" is out of range"},
  };
  for (const auto& [text, message] : cases) {
    ReadNew r;
    LogCapture log;
    std::istringstream in(text);
    int created = 0;
    EXPECT_FALSE(ReadGlobalSim(in, r, 1, [&] { ++created; }));
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(log.HasLine(message)) << log.str();
    // These tests have no fixture, so the counts are reset by hand after each text.
    computeCount = surfaceProcessCount = matrixInversionCount = 0;
  }
}

TEST(GlobalSimFile, MissingFileIsReported) {
  // The scratch directory becomes the working directory and is empty, so there is no file to find.
  ScratchDirectory dir;
  ReadNew r;
  EXPECT_EQ(ReadGlobalSimFile(r), GlobalSimRead::missing);
  // The capture starts after the failed read, so the exact comparison below covers the report
  // alone.
  LogCapture log;
  std::ostream* savedConsole = consoleStream;
  std::ostringstream console;
  consoleStream = &console;
  ReportMissingGlobalSim();
  // Restored before the checks: the pointer would otherwise outlive the local stream it refers to.
  consoleStream = savedConsole;
  const std::string expected =
      "Error opening globalSim.dat\nglobalSim.dat is required to run Plexa\nExiting...\n";
  EXPECT_EQ(log.str(), expected);
  EXPECT_EQ(console.str(), expected);
}

// One tuning file, or none when the file name is null, with the two settings and the log it must
// leave.
struct TuningCase {
  const char* name;
  const char* file;
  const char* content;
  double tolerance;
  bool stable;
  std::vector<std::string> logLines;
  // Comes last with a default, so that just the refused case has to spell it out.
  bool accepted = true;
};

class TuningFiles : public testing::TestWithParam<TuningCase> {};

TEST_P(TuningFiles, OneValueEach) {
  ScratchDirectory dir;
  // At most one of the files exists in a case. The others are missing, which is accepted and
  // leaves the defaults.
  if (GetParam().file) ScratchDirectory::Write(GetParam().file, GetParam().content);
  ReadNew r;
  LogCapture log;
  EXPECT_EQ(ReadTuningFiles(r), GetParam().accepted);
  // The file holds a number of digits, not the tolerance: 6 gives 1e-6, while 0 and 12 are passed
  // over and keep 1e-5.
  EXPECT_EQ(r.surfaceMeshTolerance, GetParam().tolerance);
  EXPECT_EQ(r.surfaceMeshStable, GetParam().stable);
  for (const auto& line : GetParam().logLines) EXPECT_TRUE(log.HasLine(line)) << line;
  // An empty list asks for a silent log, so that ignored values such as 12 digits or an accuracy
  // of 2 may not be reported either.
  if (GetParam().logLines.empty()) {
    EXPECT_EQ(log.str(), "");
  }
}

// The accuracy file shows up in these checks just through its log line: 1 produces it, 2 does not,
// and neither touches the tolerance or the stable flag.
INSTANTIATE_TEST_SUITE_P(
    Files, TuningFiles,
    testing::Values(
        TuningCase{"NoFiles", nullptr, "", 1e-5, false, {}},
        TuningCase{"SixDigits",
                   "SurfaceMeshTolerance.in",
                   "6\n",
                   1e-6,
                   false,
                   {"Surface Mesh Tolerance: 6 digits, or 1e-06 tolerance"}},
        TuningCase{"TwelveDigitsIgnored", "SurfaceMeshTolerance.in", "12\n", 1e-5, false, {}},
        TuningCase{"ZeroDigitsIgnored", "SurfaceMeshTolerance.in", "0\n", 1e-5, false, {}},
        TuningCase{"NotANumberRefused",
                   "SurfaceMeshTolerance.in",
                   "six\n",
                   1e-5,
                   false,
                   {"SurfaceMeshTolerance.in line 1: \"six\" is not a number"},
                   false},
        TuningCase{
            "Accuracy", "SurfaceSimAccuracy.in", "1", 1e-5, false, {"Surface Sim Accuracy is ON"}},
        TuningCase{"AccuracyOtherValue", "SurfaceSimAccuracy.in", "2", 1e-5, false, {}},
        TuningCase{
            "Stable", "SurfaceMeshStable.in", "1\n", 1e-5, true, {"Surface Mesh Stability is ON"}}),
    [](const testing::TestParamInfo<TuningCase>& info) { return std::string(info.param.name); });

}  // namespace
