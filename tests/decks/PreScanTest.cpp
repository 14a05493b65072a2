#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "DeckTestSupport.h"
#include "core/CouplingSettings.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/Log.h"
#include "core/MeshSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "fem/femCharge.h"

namespace {

struct PreScanCase {
  const char* name;
  std::string deck;
  bool fullWave;
  bool fieldsOff;
  bool deterministic;
  int fluidComponents;
  std::vector<std::string> logLines;
  bool accepted = true;  // a refused count stops the run before globalSim.dat
};

class PreScan : public testing::TestWithParam<PreScanCase> {};

TEST_P(PreScan, EarlyKeys) {
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call", GetParam().deck);
  ReadNew r;
  LogCapture log;
  EXPECT_EQ(r.PreScanCall(), GetParam().accepted);
  EXPECT_EQ(r.femSettings.fullWave, GetParam().fullWave);
  EXPECT_EQ(r.femSettings.fieldsOff, GetParam().fieldsOff);
  EXPECT_EQ(r.picSettings.deterministic, GetParam().deterministic);
  EXPECT_EQ(r.fluidSettings.fluidComponentCount, GetParam().fluidComponents);
  EXPECT_FALSE(r.deckError);
  for (const auto& line : GetParam().logLines) EXPECT_TRUE(log.HasLine(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Decks, PreScan,
    testing::Values(
        // '#' hides FullWave and FieldsOff only.
        PreScanCase{"CommentedDeterministicCounts",
                    "# Deterministic = True\n#FluidComps = 3\n",
                    false,
                    false,
                    true,
                    3,
                    {"Deterministic Simulation", "3 Fluid Components"}},
        PreScanCase{"CommentedFieldSwitchesDoNot",
                    "# FieldsOff = True\n# FullWave = True\n",
                    false,
                    false,
                    false,
                    0,
                    {}},
        PreScanCase{"FullWaveLineNeverSetsFieldsOff",
                    "FullWave = True FieldsOff = True\n",
                    true,
                    false,
                    false,
                    0,
                    {}},
        PreScanCase{"FieldsOffClearsFullWave",
                    "FullWave = True\nFieldsOff = True\n",
                    false,
                    true,
                    false,
                    0,
                    {"FEM Fields Calculation is OFF"}},
        PreScanCase{"FullWaveNeedsTrue", "FullWave = False\n", false, false, false, 0, {}},
        PreScanCase{"FluidCompsWithoutNumberKeepsTheCount",
                    "FluidComps = 2\nFluidComps =\n",
                    false,
                    false,
                    false,
                    2,
                    {"2 Fluid Components"}},
        // Counts that are not numbers, or that no run could size its tables by, are refused with
        // their line and the count stays as it was.
        PreScanCase{"FluidCompsWordIsRefused",
                    "FluidComps = 2\nFluidComps = two\n",
                    false,
                    false,
                    false,
                    2,
                    {"charge.call line 2: \"two\" is not a number", "FluidComps = two"},
                    false},
        PreScanCase{"FluidCompsBeyondAnIntIsRefused",
                    "FluidComps = 3e9\n",
                    false,
                    false,
                    false,
                    0,
                    {"charge.call line 1: \"3e9\" is out of range"},
                    false},
        PreScanCase{"FluidCompsTooManyIsRefused",
                    "FluidComps = 2000000000\n",
                    false,
                    false,
                    false,
                    0,
                    {"charge.call line 1: the fluid component count 2000000000 is outside 0 to "
                     "1000"},
                    false},
        PreScanCase{"FluidCompsNegativeIsRefused",
                    "Deterministic = True\nFluidComps = -1\n",
                    false,
                    false,
                    true,
                    0,
                    {"charge.call line 2: the fluid component count -1 is outside 0 to 1000"},
                    false}),
    [](const testing::TestParamInfo<PreScanCase>& info) { return std::string(info.param.name); });

TEST(PreScan, ResetsTheDefaults) {
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call", "PIC_Temp_Replacement = True\n");
  ReadNew r;
  r.Tolerance = 1.0;
  r.MaxIter = 3;
  r.Precondition = false;
  r.fluidSettings.nonlinearIterations = 1;
  r.meshSettings.adaptLayers = 9;
  r.deckError = true;
  LogCapture log;
  r.PreScanCall();
  EXPECT_EQ(r.Tolerance, 1e-18);
  EXPECT_EQ(r.MaxIter, 250);
  EXPECT_TRUE(r.Precondition);
  EXPECT_EQ(r.Polynomial, 2);
  EXPECT_EQ(r.fluidSettings.nonlinearIterations, 10);
  EXPECT_EQ(r.meshSettings.adaptLayers, 4);
  EXPECT_EQ(r.couplingSettings.overrideEndTime, 1e6);
  EXPECT_EQ(r.picMaxIterations, 25);
  EXPECT_FALSE(r.deckError);
  EXPECT_TRUE(r.picSettings.picTempReplacement);
  EXPECT_TRUE(log.HasLine("Using PIC Temperature Replacement"));
  EXPECT_EQ(r.uniformSigned.a(), -1.0);
  EXPECT_EQ(r.uniformSigned.b(), 1.0);
  EXPECT_EQ(r.uniformCentral.a(), 0.2);
  EXPECT_EQ(r.uniformCentral.b(), 0.8);
}

TEST(PreScan, MissingDeckIsLeftToTheFieldSolverAndAnUnreadableOneIsReported) {
  // A surface-charging run has no charge.call: the field solver's main pass names a missing deck
  // when it reads it. A charge.call that is there but cannot be read is an error at once.
  {
    ScratchDirectory dir;
    ReadNew r;
    LogCapture log;
    r.PreScanCall();
    EXPECT_FALSE(r.deckError);
    EXPECT_FALSE(log.HasLine("Error opening charge.call"));
  }
  {
    ScratchDirectory dir;
    std::filesystem::create_directory("charge.call");
    ReadNew r;
    LogCapture log;
    r.PreScanCall();
    EXPECT_TRUE(r.deckError);
    EXPECT_TRUE(log.HasLine("Error opening charge.call"));
  }
}

TEST(PreScan, DeterministicKeepsTheFixedSeed) {
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call", "Deterministic = True\n");
  ReadNew r;
  LogCapture log;
  r.PreScanCall();
  std::mt19937_64 reference;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.rng(), reference());
}

// Both passes that meet "Deterministic = True" write the same block: an empty line, a frame, the
// message, a frame and an empty line.
TEST(PreScan, DeterministicBlockIsTheSameInTheMainPass) {
  const std::string frame(logFrame);
  const std::string block = "\n" + frame + "\nDeterministic Simulation\n" + frame + "\n\n";
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call", "Deterministic = True\n");
  ReadNew r;
  {
    LogCapture log;
    r.PreScanCall();
    EXPECT_EQ(log.str(), block);
  }
  LogCapture log;
  EXPECT_TRUE(r.ParseCallLines({"Deterministic = True"}));
  EXPECT_EQ(log.str(), block);
}

TEST(PreScan, OtherwiseTheEngineIsReseeded) {
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call", "Intervals = 1\n");
  ReadNew r;
  LogCapture log;
  r.PreScanCall();
  // The seed holds the calendar time, so it is never the fixed seed 5489.
  std::mt19937_64 reference;
  EXPECT_NE(r.rng(), reference());
}

struct EnvironmentCase {
  const char* name;
  const char* file;  // nullptr: no environmentsP.dat
  int count;
  const char* refusal = nullptr;  // the log line of a refused count
};

class PreScanEnvironments : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(PreScanEnvironments, CountAndTablesSized) {
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call", "FluidComps = 2\n");
  if (GetParam().file) ScratchDirectory::Write("environmentsP.dat", GetParam().file);
  ReadNew r;
  LogCapture log;
  EXPECT_EQ(r.PreScanCall(), GetParam().refusal == nullptr);
  if (GetParam().refusal) {
    EXPECT_TRUE(log.HasLine(GetParam().refusal)) << log.str();
  }
  EXPECT_EQ(r.picEnvironmentCount, GetParam().count);
  EXPECT_EQ(r.picSettings.picOpenSurfaces.size(),
            static_cast<std::size_t>(std::max(GetParam().count, 0)));
  EXPECT_EQ(r.picSettings.picLossSurfaces.size(), r.picSettings.picOpenSurfaces.size());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreScanEnvironments,
    testing::Values(EnvironmentCase{"SecondLineGivesTheCount", "Header\nEnvironments 3\n", 3},
                    EnvironmentCase{"MissingFileKeepsOne", nullptr, 1},
                    EnvironmentCase{"NoSecondLineKeepsOne", "Header\n", 1},
                    EnvironmentCase{"SecondLineWithoutNumberKeepsOne", "Header\nEnvironments\n", 1},
                    EnvironmentCase{"WordInPlaceOfTheCountIsRefused", "Header\nEnv three\n", 1,
                                    "environmentsP.dat line 2: \"three\" is not a number"},
                    EnvironmentCase{"NegativeCountIsRefused", "Header\nEnv -2\n", 1,
                                    "environmentsP.dat line 2: the particle environment count -2 "
                                    "is outside 0 to 1000"},
                    EnvironmentCase{"CountBeyondTheTablesIsRefused", "Header\nEnv 2000000000\n", 1,
                                    "environmentsP.dat line 2: the particle environment count "
                                    "2000000000 is outside 0 to 1000"}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
