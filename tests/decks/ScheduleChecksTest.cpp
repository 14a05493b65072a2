#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/FluidSettings.h"
#include "core/ReadNew.h"
#include "decks/ScheduleChecks.h"
#include "fem/femCharge.h"

namespace {

struct ScheduleCase {
  const char* name;
  std::vector<std::string> deck;
  bool surfaceChargingOn;
  bool fluidOn;
  bool accepted;
  std::string message;  // a line the log must hold when refused
};

class ScheduleCheck : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleCheck, RefusesDecksTheRunCannotFollow) {
  ReadNew r;
  r.ResetCallDefaults();
  r.surfaceChargingOn = GetParam().surfaceChargingOn;
  r.fluidOn = GetParam().fluidOn;
  {
    LogCapture ignored;
    ASSERT_TRUE(r.ParseCallLines(GetParam().deck));
  }
  LogCapture log;
  EXPECT_EQ(CheckCallSchedule(r), GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(log.str(), "");
  } else {
    EXPECT_TRUE(log.HasLine(GetParam().message)) << log.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decks, ScheduleCheck,
    testing::Values(
        ScheduleCase{"Consistent",
                     {"Intervals = 10 20", "Sizes = 1e-9 1e-8", "Output = 1 5"},
                     false,
                     false,
                     true,
                     ""},
        // The loop counts its steps in an int: a schedule beyond it is refused before the run.
        ScheduleCase{"MoreStepsThanTheCounterHolds",
                     {"Intervals = 2000000000 2000000000", "Sizes = 1e-9 1e-9", "Output = 1 1"},
                     false,
                     false,
                     false,
                     "Invalid schedule in charge.call line 1: 4000000000 steps in all; a run takes "
                     "at most 2147483647"},
        ScheduleCase{"TwoBillionStepsAreCounted",
                     {"Intervals = 2000000000", "Sizes = 1e-9", "Output = 1"},
                     false,
                     false,
                     true,
                     ""},
        ScheduleCase{"ZeroOutputPeriod",
                     {"Intervals = 10 20", "Sizes = 1e-9 1e-8", "Output = 1 0"},
                     false,
                     false,
                     false,
                     "Invalid output period in charge.call line 3: \"Output\" entry 2 is 0; "
                     "output periods must be at least 1"},
        ScheduleCase{"FluxWithoutEnergyBins",
                     {"Intervals = 10", "Sizes = 1e-9", "Output = 1", "Evaluate Flux = True"},
                     false,
                     false,
                     false,
                     "Invalid particle flux in charge.call line 4: \"Evaluate Flux = True\" needs "
                     "\"Flux Energy Bins\" with at least one energy"},
        ScheduleCase{"FluxWithEnergyBins",
                     {"Intervals = 10", "Sizes = 1e-9", "Output = 1", "Evaluate Flux = True",
                      "Flux Energy Bins = 0.1 1 10"},
                     false,
                     false,
                     true,
                     ""},
        ScheduleCase{"ShortSizeList",
                     {"Intervals = 10 20", "Output = 1 1", "Sizes = 1e-9"},
                     false,
                     false,
                     false,
                     "Invalid schedule in charge.call line 3: \"Sizes\" gives 1 entries but "
                     "\"Intervals\" gives 2; every interval needs exactly one"},
        ScheduleCase{"NoOutputLine",
                     {"Intervals = 10", "Sizes = 1e-9"},
                     false,
                     false,
                     false,
                     "Invalid schedule in charge.call (no \"Output\" line): \"Output\" gives 0 "
                     "entries but \"Intervals\" gives 1; every interval needs exactly one"},
        // The surface-charging time list replaces a synchronised schedule.
        ScheduleCase{"SurfaceSyncIsRebuilt",
                     {"Intervals = SurfaceSync", "Sizes = 1e-9 1e-8"},
                     true,
                     false,
                     true,
                     ""},
        ScheduleCase{"SurfaceSyncWithoutSurfaceCharging",
                     {"Intervals = SurfaceSync", "Sizes = 1e-9 1e-8", "Output = 1"},
                     false,
                     false,
                     false,
                     "Invalid schedule in charge.call line 2: \"Sizes\" gives 2 entries but "
                     "\"Intervals\" gives 1; every interval needs exactly one"},
        ScheduleCase{"ConductiveScalingWithoutSteps",
                     {"Conductive Scaling = True"},
                     false,
                     false,
                     false,
                     "Invalid conductive scaling in charge.call (no \"Conductive Steps\" line): "
                     "\"Conductive Steps\" is 0; \"Conductive Scaling = True\" needs at least 1 "
                     "step"},
        ScheduleCase{"ConductiveStepsZero",
                     {"Conductive Scaling = True", "Conductive Steps = 0"},
                     false,
                     false,
                     false,
                     "Invalid conductive scaling in charge.call line 2: \"Conductive Steps\" is 0; "
                     "\"Conductive Scaling = True\" needs at least 1 step"},
        ScheduleCase{
            "ConductiveStepsWithoutScaling", {"Conductive Steps = 0"}, false, false, true, ""},
        ScheduleCase{"FluidWithoutStepSizes",
                     {"FluidInter = 5"},
                     false,
                     true,
                     false,
                     "Invalid fluid schedule in charge.call (no \"FluidStep\" line): the fluid "
                     "model runs but no fluid step size was given (\"FluidStep\" or \"Sizes\")"},
        ScheduleCase{"FluidWithStepSizes",
                     {"FluidInter = 5", "FluidStep = 1e-7", "FluidOut = 1"},
                     false,
                     true,
                     true,
                     ""},
        // Each fluid stage reads its own cycle length and output period.
        ScheduleCase{"FluidStepForEveryStage",
                     {"FluidInter = 5 3", "FluidStep = 1e-7", "FluidOut = 1 1"},
                     false,
                     true,
                     false,
                     "Invalid schedule in charge.call line 2: \"FluidStep\" gives 1 entries but "
                     "\"FluidInter\" gives 2; every interval needs exactly one"},
        ScheduleCase{"FluidOutputForEveryStage",
                     {"FluidInter = 5 3", "FluidStep = 1e-7 1e-6", "FluidOut = 1"},
                     false,
                     true,
                     false,
                     "Invalid schedule in charge.call line 3: \"FluidOut\" gives 1 entries but "
                     "\"FluidInter\" gives 2; every interval needs exactly one"},
        ScheduleCase{"FluidZeroOutputPeriod",
                     {"FluidInter = 5", "FluidStep = 1e-7", "FluidOut = 0"},
                     false,
                     true,
                     false,
                     "Invalid output period in charge.call line 3: \"FluidOut\" entry 1 is 0; "
                     "output periods must be at least 1"}),
    [](const testing::TestParamInfo<ScheduleCase>& info) { return std::string(info.param.name); });

// A format error ends the pass before the closing steps copy the run's schedule to the fluid
// model: the reason given is the format error, not the fluid step size the deck did give.
TEST(ScheduleCheckAfterAFormatError, NamesTheFormatErrorAsTheReason) {
  ReadNew r;
  r.ResetCallDefaults();
  r.fluidOn = true;
  r.fluidSettings.fluidComponentCount = 1;
  {
    LogCapture ignored;
    ASSERT_FALSE(r.ParseCallLines({"Intervals = 10", "Sizes = 1e-9", "Output = 1",
                                   "3 Fluid_Body 1 = 1 1 1 1 1", "FluidOut = 1"}));
  }
  LogCapture log;
  EXPECT_FALSE(CheckCallSchedule(r));
  EXPECT_TRUE(
      log.HasLine("charge.call line 4: the format error above ended the pass; the lines "
                  "after it, and the schedule, were not read"))
      << log.str();
  EXPECT_EQ(log.Count("fluid step size"), 0) << log.str();
  // The same deck without the error passes.
  ReadNew complete;
  complete.ResetCallDefaults();
  complete.fluidOn = true;
  complete.fluidSettings.fluidComponentCount = 1;
  {
    LogCapture ignored;
    ASSERT_TRUE(complete.ParseCallLines({"Intervals = 10", "Sizes = 1e-9", "Output = 1",
                                         "1 Fluid_Body 1 = 1 1 1 1 1", "FluidOut = 1"}));
  }
  EXPECT_TRUE(CheckCallSchedule(complete));
}

struct RfCase {
  const char* name;
  std::vector<std::string> deck;
  bool accepted;
  std::vector<std::string> logLines;
};

class FluidRfCheck : public testing::TestWithParam<RfCase> {};

TEST_P(FluidRfCheck, OneIntervalAndALongFluidStep) {
  ReadNew r;
  r.ResetCallDefaults();
  {
    LogCapture ignored;
    r.ParseCallLines(GetParam().deck);
  }
  LogCapture log;
  EXPECT_EQ(CheckFluidRfDeck(r), GetParam().accepted);
  EXPECT_EQ(log.Lines(), GetParam().logLines);
}

const std::vector<std::string> rfSchedule{"Fluid Cycles = Coupled", "Intervals = 100",
                                          "Sizes = 1e-9", "Output = 1", "Fluid_Max_Iterations = 5"};

std::vector<std::string> With(std::vector<std::string> deck, const std::string& line) {
  deck.push_back(line);
  return deck;
}

INSTANTIATE_TEST_SUITE_P(
    Decks, FluidRfCheck,
    testing::Values(
        RfCase{"EqualProductFails",
               With(rfSchedule, "FluidStep = 5e-7"),
               false,
               {"FluidStep is less than the RF cycle time times the Fluid_Max_Iterations."}},
        RfCase{"LongerFluidStepPasses", With(rfSchedule, "FluidStep = 6e-7"), true, {}},
        RfCase{"TwoSizes",
               With(With(rfSchedule, "Sizes = 2e-9"), "FluidStep = 6e-7"),
               false,
               {"2 entries processed for Sizes.",
                "Fluid RF Modeling should have one entry for Sizes."}},
        RfCase{"NoIntervals",
               {"Sizes = 1e-9", "Output = 1", "FluidStep = 1"},
               false,
               {"0 entries processed for Intervals.",
                "Fluid RF Modeling should have one entry for Intervals."}},
        RfCase{"NoFluidStep",
               rfSchedule,
               false,
               {"No FluidStep entry processed; Fluid RF Modeling needs one FluidStep."}}),
    [](const testing::TestParamInfo<RfCase>& info) { return std::string(info.param.name); });

struct SubStepCase {
  const char* name;
  bool scaling;
  int steps;
  std::vector<double> conductivities;
  std::vector<double> sizes;
  ConductionSubStepping expected;
};

class ConductionSubStep : public testing::TestWithParam<SubStepCase> {};

TEST_P(ConductionSubStep, FromMaterialsAndSchedule) {
  const auto& c = GetParam();
  std::vector<std::array<double, 8>> materials;
  for (double sigma : c.conductivities) materials.push_back({1.0, sigma, 0, 0, 0, 0, 0, 0});
  const auto result = DeriveConductionSubStep(c.scaling, c.steps, materials, c.sizes, 1e-9);
  EXPECT_DOUBLE_EQ(result.subStep, c.expected.subStep);
  EXPECT_EQ(result.subStepCount, c.expected.subStepCount);
  EXPECT_DOUBLE_EQ(result.scale, c.expected.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConductionSubStep,
    testing::Values(
        SubStepCase{"Off", false, 10, {1e5}, {1e-3}, {1e-9, 0, 1.0}},
        SubStepCase{"HeldAtTheUpperBound", true, 10, {1e3}, {1e-3}, {1e-4, 10, 1.0}},
        SubStepCase{"HeldAtTheLowerBound", true, 10, {1e12}, {1e-3}, {1e-9, 10, 1e5}},
        SubStepCase{
            "LargestConductivityDecides", true, 10, {1e4, 1e5, 2.0}, {1e-3}, {1e-5, 10, 10.0}},
        SubStepCase{"NoPositiveConductivity", true, 2, {0.0}, {1e-6}, {1e-9, 2, 500.0}},
        SubStepCase{"NoIntervalSize", true, 10, {1e5}, {}, {1e-5, 10, 1e4}},
        SubStepCase{"NoStepsKeepsTheScale", true, 0, {1e5}, {1e-3}, {1e-5, 0, 1.0}}),
    [](const testing::TestParamInfo<SubStepCase>& info) { return std::string(info.param.name); });

TEST(ReadCall, ParsesTheDeckAndDerivesTheSubStep) {
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call",
                          "Conductive Scaling = True\nConductive Steps = 4\nSizes = 1e-6\n");
  LogCapture log;
  sim.ResetCallDefaults();
  sim.fem->readCall();
  EXPECT_EQ(log.Lines().front(), "femCharge::readCall()");
  EXPECT_EQ(sim.fem->conductionSubStepCount, 4);
  EXPECT_DOUBLE_EQ(sim.fem->conductionSubStep, 1e-9);
  EXPECT_DOUBLE_EQ(sim.fem->conductionScale, 250.0);
}

}  // namespace
