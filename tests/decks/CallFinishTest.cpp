// The closing steps of the charge.call pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "core/SetupSwitches.h"
#include "core/VolumeSources.h"

namespace {

// Runs ParseCallLines over short decks and checks the settings and log lines that remain
// afterwards. A FinishCase does the whole pass in its constructor, so a test builds one and then
// only inspects its reader and log. The results depend on the deck together with the models
// switched on beforehand: the same line may be kept, replaced by a default or turned off. The last
// test stops the pass with a format error and finds those adjustments not made.
struct Models {
  // The tests fill this by position: {false, true, 2} is a fluid of two components without
  // particles, and {} has neither model.
  bool pic = false;
  bool fluid = false;
  int components = 0;
};

// Runs the pass over `lines` with the given models in a fresh directory holding `files`.
struct FinishCase {
  // Members are built in this order: the directory exists before a file is written, and the log is
  // listening before the pass starts.
  ScratchDirectory dir;
  ReadNew r;
  LogCapture log;
  bool completed = false;

  FinishCase(const std::vector<std::string>& lines, Models models,
             const std::vector<std::pair<std::string, std::string>>& files = {}) {
    for (const auto& [name, text] : files) ScratchDirectory::Write(name, text);
    r.ResetCallDefaults();
    // Set after the defaults, so that the reset cannot undo them, and before the pass, which
    // depends on them.
    r.picOn = models.pic;
    r.fluidOn = models.fluid;
    r.fluidSettings.fluidComponentCount = models.components;
    completed = r.ParseCallLines(lines);
  }
};

TEST(CallFinish, ConductorNodesAsWrittenSkippingLinesWithoutANumber) {
  // The file is read although the deck has no lines. "13 extra words" counts as 13, the empty line
  // and "node" are passed over without a log line, and the numbers are not shifted.
  FinishCase c({}, {}, {{"charge_nodal.conductor", "12\n13 extra words\n\nnode\n40\n"}});
  EXPECT_EQ(c.r.femSettings.conductorNodes, (std::unordered_set<int>{12, 13, 40}));
  EXPECT_EQ(c.log.str(), "");
}

TEST(CallFinish, ModelSwitchesFollowGlobalSim) {
  // "RF_Nonlinear" asks for screening, which ECSim turns off.
  FinishCase off(
      {"PIC Sheath Model 1 = 50 100", "PIC_Plasma Model = ECSim", "Fluid Cycles = Coupled",
       "Import Fluid Rates = True", "Source 1 = RF_Nonlinear 1 2"},
      {});
  EXPECT_FALSE(off.r.setupSwitches.picSheathModel);
  EXPECT_FALSE(off.r.setupSwitches.ecsim);
  // The source line by itself leaves a factor of 2, as the format error test shows. It is 0 here
  // even though ECSim has itself ended up off.
  EXPECT_EQ(off.r.femSettings.debyeRadiusFactor, 0.0);
  EXPECT_FALSE(off.r.femSettings.asymptoticInitialPotentials);
  EXPECT_FALSE(off.r.fluidSettings.coupledFluidCycles);
  EXPECT_FALSE(off.r.fluidSettings.importRates);
  EXPECT_TRUE(off.log.HasLine("Turning off fluid cycles"));
  EXPECT_TRUE(off.log.HasLine("Turning off Import Fluid Rates"));

  FinishCase on({"PIC Sheath Model 1 = 50 100", "PIC_Plasma Model = ECSim",
                 "Fluid Cycles = Coupled", "Source 1 = RF_Nonlinear 1 2"},
                {true, true, 1});
  EXPECT_TRUE(on.r.setupSwitches.picSheathModel);
  EXPECT_TRUE(on.r.setupSwitches.ecsim);
  EXPECT_EQ(on.r.femSettings.debyeRadiusFactor, 0.0);
  EXPECT_TRUE(on.r.fluidSettings.coupledFluidCycles);
  EXPECT_FALSE(on.log.HasLine("Turning off fluid cycles"));
}

TEST(CallFinish, FluidAveragingOutOfRangeUnlessStatic) {
  const std::vector<std::string> lines{"Material 1 = 1 0 0 0 0", "1 Fluid Material 1 = 20 1e-6"};
  // The material line gives 20 as kinematic and 1e-6 as thermal averaging. Only the 20 is replaced
  // by 1e-4; the 1e-6 is in range and stays.
  FinishCase fluid(lines, {false, true, 1});
  EXPECT_EQ(fluid.r.fluidSettings.kinematicAveraging, 1e-4);
  EXPECT_EQ(fluid.r.fluidSettings.thermalAveraging, 1e-6);
  EXPECT_TRUE(fluid.log.HasLine("Problem in Kinematic Averaging: 2.00e+01"));
  EXPECT_TRUE(fluid.log.HasLine("Using default value of 1.0e-04"));
  EXPECT_FALSE(fluid.log.HasLine("Problem in Thermal Averaging: 1.00e-06"));

  std::vector<std::string> still = lines;
  // With a static fluid the same 20 is kept, and no default is reported.
  still.push_back("Fluid Static = True");
  FinishCase fixed(still, {false, true, 1});
  EXPECT_EQ(fixed.r.fluidSettings.kinematicAveraging, 20.0);
  EXPECT_FALSE(fixed.log.HasLine("Using default value of 1.0e-04"));
}

TEST(CallFinish, NoFluidMaterialGivesTheDefaultCoefficients) {
  // Two components and no material line: both coefficients get the default, and each component has
  // its own report line, numbered from 1.
  FinishCase c({}, {false, true, 2});
  EXPECT_EQ(c.r.fluidSettings.thermalAveraging, 1e-4);
  EXPECT_EQ(c.r.fluidSettings.kinematicAveraging, 1e-4);
  EXPECT_TRUE(c.log.HasLine("Fluid Particle Mass/Charge Component 1: 5.10e-26 (kg)/0.00e+00 (e)"));
  EXPECT_TRUE(c.log.HasLine("Fluid Particle Mass/Charge Component 2: 5.10e-26 (kg)/0.00e+00 (e)"));
}

TEST(CallFinish, FluidScheduleCopiedOnlyWithoutItsOwn) {
  const std::vector<std::string> run{"Intervals = 4 2", "Sizes = 1e-9 2e-9", "Output = 2 1"};
  // The deck has no schedule keys for the fluid, so the run's three lists are taken over entry by
  // entry.
  FinishCase copied(run, {false, true, 1});
  EXPECT_EQ(copied.r.scheduleSettings.fluidIntervals, (std::vector<int>{4, 2}));
  EXPECT_EQ(copied.r.scheduleSettings.fluidStepSizes, (std::vector<double>{1e-9, 2e-9}));
  EXPECT_EQ(copied.r.scheduleSettings.fluidOutputs, (std::vector<int>{2, 1}));

  FinishCase withoutFluid(run, {});
  EXPECT_TRUE(withoutFluid.r.scheduleSettings.fluidIntervals.empty());
}

TEST(CallFinish, NodeSetsOnlyWithNodeBasedSources) {
  // The analytic source still counts as a volume source; it just brings no node set.
  FinishCase c({"Source 1 = Analytic 1"}, {});
  EXPECT_EQ(c.r.femSettings.volumeSources.size(), 1u);
  EXPECT_TRUE(c.r.femSettings.sourceNodeSets.empty());
}

TEST(CallFinish, BackgroundReport) {
  // The report lists six components with Ex first and Bz last; those not given appear as 0.
  FinishCase constants({"PIC_Background Ex = 2", "PIC_Background Bz = 1e-5"}, {});
  EXPECT_TRUE(constants.log.HasLine("PIC Background Fields: 2 0 0 0 0 1e-05"));
  // A file name in place of a number changes the report: it then mentions data files and prints no
  // values.
  FinishCase files({"PIC_Background Ex = ex.dat"}, {}, {{"ex.dat", "0 0\n1 0\n"}});
  EXPECT_TRUE(files.log.HasLine("PIC Background Fields: Data File(s)"));
}

TEST(CallFinish, FormatErrorSkipsTheClosingSteps) {
  // The Fluid_Body line stands last, so the lines before it have already taken effect when the
  // pass stops.
  FinishCase c({"PIC_Plasma Model = ECSim", "Source 1 = RF_Nonlinear 1 2", "Material 1 = 1 0 0 0 0",
                "3 Fluid_Body 1 = 1 1 1 1 1 1"},
               {}, {{"charge_nodal.conductor", "7\n"}});
  EXPECT_FALSE(c.completed);
  EXPECT_TRUE(c.r.deckError);
  EXPECT_TRUE(c.r.setupSwitches.ecsim);  // not turned off: the closing steps did not run
  // Still the source line's own value; setting it to 0 for ECSim belongs to the closing steps.
  EXPECT_EQ(c.r.femSettings.debyeRadiusFactor, 2.0);
  // The conductor file is there with node 7 in it, but it is read only in the closing steps.
  EXPECT_TRUE(c.r.femSettings.conductorNodes.empty());
  EXPECT_FALSE(
      c.log.HasLine("Material Definition Intepreted 8.85e-12 0.00e+00 0.00e+00 0.00e+00 "
                    "0.00e+00 1.26e-06"));
}

}  // namespace
