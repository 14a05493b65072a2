/*
 * Checks how lines of a charge.call deck are matched to keys in an ordered table and what the
 * matched handlers leave behind. The first tests pin the table and the choice of keys, with a key
 * written as its 1-based table position. The handler suites then feed whole decks to
 * ParseCallLines on a freshly reset ReadNew and compare settings, line records and log output. The
 * last tests cover lines without a key and the reading of charge.call from the working directory.
 * Some coupling switches are globals outside ReadNew, so the fixture clears them before each
 * parameterized case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeckTestSupport.h"
#include "core/CouplingSettings.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/MeshSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/ScheduleSettings.h"
#include "decks/CallKeys.h"
#include "fluid/femFluid.h"

namespace {

// Turns the keys found for a line into table positions by subtracting pointers. That works because
// KeysForLine hands back pointers into the same storage that CallKeyTable returns by reference;
// pointers to copies would make the subtraction meaningless.
std::vector<int> KeyNumbers(const std::string& line) {
  const auto& table = CallKeyTable();
  std::vector<int> numbers;
  for (const CallKey* key : KeysForLine(line)) {
    // The + 1 makes positions start at 1: "Intervals" sits at table[5], so a line that reaches it
    // yields 6.
    numbers.push_back(static_cast<int>(key - table.data()) + 1);
  }
  return numbers;
}

// Pins the table's size and some landmark positions. The numbers in the CallKeyOrder cases are
// these indexes plus one, so inserting a key shifts the number of every key after it and those
// cases must be renumbered along with this test.
TEST(CallKeyTable, HoldsTheKeysInTestOrder) {
  const auto& table = CallKeyTable();
  // An assertion that ends the test, because the checks below index up to table[149] and would
  // read past the end of a shorter table.
  ASSERT_EQ(table.size(), 150u);
  EXPECT_EQ(table[0].key, "PIC_Thermionic_Surface");
  EXPECT_EQ(table[5].key, "Intervals");
  EXPECT_EQ(table[46].key, "Conductive Steps");
  EXPECT_EQ(table[104].key, "PIC_Background Bz");
  EXPECT_EQ(table[105].key, "Mapped BFields");
  EXPECT_EQ(table[149].key, "Mesh_Motion");
  // Walks the whole table, since a key added without a handler would otherwise show up only when a
  // deck happened to use it.
  for (const auto& key : table) EXPECT_NE(key.handler, nullptr) << key.key;
}

struct KeyOrderCase {
  // One deck line as typed, passed to the key search without going through ParseCallLines.
  std::string line;
  // 1-based table positions in the order the search returns them; empty means that the line
  // reaches no key of the main pass.
  std::vector<int> keys;
};

class CallKeyOrder : public testing::TestWithParam<KeyOrderCase> {};

// Compares complete vectors, so an extra key, a missing key or a different order fails. The line
// is printed on failure because the suite names its cases by number.
TEST_P(CallKeyOrder, LineReachesTheExpectedKeys) {
  EXPECT_EQ(KeyNumbers(GetParam().line), GetParam().keys) << GetParam().line;
}

// Matching looks for a key's text inside the line, so table order decides between overlapping
// spellings. "FluidIntervals = 5" contains "Intervals" and stops at key 6, while "FluidInter = 5"
// does not contain it and goes on to key 7. In the same way "Nonlinear Tolerance" is taken by key
// 33 before the plain "Tolerance" at 39. The tail group behaves differently: "PIC_Hybrid = True
// PIC_Smoothing = True" returns both 122 and 131. Moving a key within the table can therefore
// change which handler a deck line gets.
INSTANTIATE_TEST_SUITE_P(
    Lines, CallKeyOrder,
    testing::Values(
        // '#' anywhere hides the line from the main pass.
        KeyOrderCase{"# Intervals = 5", {}}, KeyOrderCase{"Intervals = 5 # five", {}},
        // Earlier keys catch longer spellings of later ones.
        KeyOrderCase{"FluidIntervals = 5", {6}}, KeyOrderCase{"FluidInter = 5", {7}},
        KeyOrderCase{"FluidOutput = 2", {16}}, KeyOrderCase{"FluidOut = 2", {18}},
        KeyOrderCase{"Sizes = 1e-9 Output", {15}}, KeyOrderCase{"OverrideTime = 5", {9}},
        KeyOrderCase{"Nonlinear Tolerance = 1e-5", {33}}, KeyOrderCase{"Tolerance = 1e-10", {39}},
        KeyOrderCase{"MinVolVal = 1e-12", {42}}, KeyOrderCase{"Fluid Cycles = Coupled", {21}},
        KeyOrderCase{"Coupled 1 2", {48}}, KeyOrderCase{"Joule Heating = True", {35}},
        // Exclusions.
        KeyOrderCase{"PIC_Source = 1", {50}}, KeyOrderCase{"PIC_Source_Hist = 1 0", {61}},
        KeyOrderCase{"Body 1", {71}}, KeyOrderCase{"PIC_Body 1", {72}},
        KeyOrderCase{"Fluid_Body 1", {73}}, KeyOrderCase{"Heat = 5", {81}},
        KeyOrderCase{"Heating = 5", {}}, KeyOrderCase{"Boundary 1 Regular 0", {84}},
        KeyOrderCase{"SEY Boundary 1", {85}}, KeyOrderCase{"Vector Boundary X 1", {91}},
        KeyOrderCase{"Velocity Boundary Y 1", {95}}, KeyOrderCase{"Field Import 1", {87}},
        KeyOrderCase{"Density 1", {90}}, KeyOrderCase{"PIC_Density_Surface 1", {3}},
        KeyOrderCase{"Sheath_Density_Surface 1", {109}}, KeyOrderCase{"Material 1 2 3", {97}},
        KeyOrderCase{"Fluid Material 1 2", {98}}, KeyOrderCase{"PIC_Fixed_DT = False", {}},
        KeyOrderCase{"PIC_Fixed_DT = 1e-12", {119}}, KeyOrderCase{"SLPIC_Fixed_Vel = False", {}},
        // The tail group applies every key the line holds, in table order.
        KeyOrderCase{"PIC_Hybrid = True PIC_Smoothing = True", {122, 131}},
        KeyOrderCase{"PIC_Max_Iterations = 5 Mapped BFields", {106, 111}},
        KeyOrderCase{"Deterministic = True", {123}},
        // A first-group key keeps the tail group away.
        KeyOrderCase{"MaxIter = 5 PIC_Smoothing = True", {38}},
        // Keys of the pre-scan and of the volume-mesh context are not the main pass's.
        KeyOrderCase{"FullWave = True", {}}, KeyOrderCase{"FieldsOff = True", {}},
        KeyOrderCase{"PIC_Temp_Replacement = True", {}}, KeyOrderCase{"FluidComps = 2", {}},
        KeyOrderCase{"Timestep Controls A = 1", {}}, KeyOrderCase{"Timestep Controls B = 1", {}},
        KeyOrderCase{"ArcStep Size = 1", {}}, KeyOrderCase{"", {}}));

// A deck, the settings it must leave and log lines it must write.
struct DeckCase {
  // Becomes part of the test's name through DeckCaseName, so it must be unique within its suite
  // and consist of characters that googletest accepts in names.
  const char* name;
  // Position matters as well as text: messages and callKeyLines count these lines from 1.
  std::vector<std::string> lines;
  // Runs after the parse and sees the settings as read-only, so a case cannot alter the state it
  // is judging.
  std::function<void(const ReadNew&)> check;
  // Lines that must appear, in any order and among others. An empty list is stricter, not looser:
  // the log must then be completely empty.
  std::vector<std::string> logLines;
};

class CallKeyHandlers : public testing::TestWithParam<DeckCase> {
protected:
  // These four switches are globals, not part of the ReadNew built for each case, so a value set
  // by one deck would otherwise carry over into the next.
  void SetUp() override { syscScalarIn = syscScalarOut = syscVectorIn = syscVectorOut = false; }
};

// Shared body of the handler suites. The order is reset, preset switches, capture, parse, then the
// case's own check; presets made before the reset could be lost to it.
TEST_P(CallKeyHandlers, DeckLeavesSettingsAndLog) {
  ReadNew r;
  // Cases also compare settings their deck leaves alone, such as MaxIter at 250, so they depend on
  // starting from the defaults.
  r.ResetCallDefaults();
  r.fluidSettings.fluidVelocityResolve = true;  // only to see "NewtonIterations = True" clear it
  // Both models on, so that the closing steps keep the fluid and rate switches the keys set.
  r.fluidOn = true;
  r.picOn = true;
  // Starts after the setup, so that output from the reset cannot upset a case that requires an
  // empty log.
  LogCapture log;
  // True also for decks with refused values: a refusal is recorded in deckError and in the log,
  // while the pass itself still runs to the end.
  EXPECT_TRUE(r.ParseCallLines(GetParam().lines));
  GetParam().check(r);
  for (const auto& line : GetParam().logLines) EXPECT_TRUE(log.HasLine(line)) << line;
  // Without this branch a case with no log lines would check nothing about the log and miss an
  // unwanted message.
  if (GetParam().logLines.empty()) {
    EXPECT_EQ(log.str(), "");
  }
}

std::string DeckCaseName(const testing::TestParamInfo<DeckCase>& info) { return info.param.name; }

using V = std::vector<int>;
using D = std::vector<double>;

INSTANTIATE_TEST_SUITE_P(
    Schedule, CallKeyHandlers,
    testing::Values(
        DeckCase{"SurfaceSyncGivesOne250StepInterval",
                 {"Intervals = 100 SurfaceSync"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.scheduleSettings.surfaceSync);
                   // The typed 100 is dropped: SurfaceSync leaves a single interval of 250 steps.
                   EXPECT_EQ(r.scheduleSettings.intervalSteps, V{250});
                 },
                 {}},
        DeckCase{"IntervalLinesAppend",
                 {"Intervals = 10", "Intervals = 20 x 30"},
                 [](const ReadNew& r) {
                   EXPECT_FALSE(r.scheduleSettings.surfaceSync);
                   // The second line adds to the first instead of replacing it. Reading stops at
                   // "x", which is no number, so 20 is kept and 30 is not reached.
                   EXPECT_EQ(r.scheduleSettings.intervalSteps, (V{10, 20}));
                 },
                 {}},
        DeckCase{"ListsOfEveryScheduleKey",
                 {"Sizes = 1e-9 2e-9", "Output = 5 10", "FluidInter = 3", "FluidStep = 1e-7",
                  "FluidOut = 1 2"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.scheduleSettings.intervalSizes, (D{1e-9, 2e-9}));
                   EXPECT_EQ(r.scheduleSettings.intervalOutputs, (V{5, 10}));
                   EXPECT_EQ(r.scheduleSettings.fluidIntervals, V{3});
                   EXPECT_EQ(r.scheduleSettings.fluidStepSizes, D{1e-7});
                   // These values land in the fluid list although the deck also has an "Output"
                   // line, since "FluidOut" does not contain "Output" and the two spellings reach
                   // different keys.
                   EXPECT_EQ(r.scheduleSettings.fluidOutputs, (V{1, 2}));
                 },
                 {}},
        // Sizes move the clock forward and counts are counts: the line is refused
        // with the value (the values stay, so the intervals keep their places).
        DeckCase{"StepSizesAndCountsOutsideTheirRangeAreRefused",
                 {"Sizes = 1e-9 -1", "FluidStep = 0", "Intervals = 3 -5", "FluidInter = -1"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.scheduleSettings.intervalSizes, (D{1e-9, -1}));
                   // Zero is accepted for a count but not for a size, so the limits named in the
                   // messages differ: "0 or more" here and "above 0" for sizes.
                   EXPECT_EQ(r.scheduleSettings.intervalSteps, (V{3, -5}));
                   // All four lines are reported, so a refused value does not end the pass and one
                   // run shows a user each bad line.
                   EXPECT_TRUE(r.deckError);
                 },
                 {"charge.call line 1: step size -1 must be above 0",
                  "charge.call line 2: step size 0 must be above 0",
                  "charge.call line 3: step count -5 must be 0 or more",
                  "charge.call line 4: step count -1 must be 0 or more"}},
        DeckCase{"SizesWithoutEqualsLosesItsFirstValue",
                 {"Sizes 1e-9 2e-9"},
                 [](const ReadNew& r) { EXPECT_EQ(r.scheduleSettings.intervalSizes, D{2e-9}); },
                 {}},
        DeckCase{"SizesAfterAnotherWordAddsNothing",
                 {"Run Sizes = 1e-9"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.scheduleSettings.intervalSizes.empty()); },
                 {}},
        DeckCase{"SizesTakesALineThatAlsoHoldsOutput",
                 {"Sizes = 1e-9 Output 5"},
                 [](const ReadNew& r) {
                   // "Sizes" comes earlier in the table and ends the search, so the "Output" key
                   // never runs on this line. The word also ends the number list, which keeps 5
                   // from being taken as a second size.
                   EXPECT_EQ(r.scheduleSettings.intervalSizes, D{1e-9});
                   EXPECT_TRUE(r.scheduleSettings.intervalOutputs.empty());
                 },
                 {}},
        DeckCase{"SystemCouplingSwitchesAndTimes",
                 {"SyscOverride = True", "OverrideTime = 5", "PICCoupleTime = 2",
                  "SyscScalarIn = True", "SyscVectorOut = True"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.couplingSettings.syscOverride);
                   EXPECT_EQ(r.couplingSettings.overrideEndTime, 5.0);
                   EXPECT_EQ(r.couplingSettings.picCoupleEndTime, 2.0);
                   // Read from the global, not from r; the other half of the coupling settings
                   // above lives in couplingSettings.
                   EXPECT_TRUE(syscScalarIn);
                   // The deck names ScalarIn and VectorOut alone, so the two false values show
                   // that the four switches are set independently.
                   EXPECT_FALSE(syscScalarOut);
                   EXPECT_FALSE(syscVectorIn);
                   EXPECT_TRUE(syscVectorOut);
                 },
                 {"System Couple Override", "Override End Time 5", "PIC System Couple End Time 2"}},
        DeckCase{"ValueMissingKeepsTheSetting",
                 {"OverrideTime =", "Nonlinear Iterations =", "MaxIter"},
                 [](const ReadNew& r) {
                   // Nothing follows the equals sign, so the default of 1e6 stays, yet the handler
                   // still logs the value in force as "1e+06".
                   EXPECT_EQ(r.couplingSettings.overrideEndTime, 1e6);
                   EXPECT_EQ(r.fluidSettings.nonlinearIterations, 10);
                   // This line lacks even the equals sign, and the missing value is still no
                   // error.
                   EXPECT_EQ(r.MaxIter, 250);
                 },
                 {"Override End Time 1e+06"}},
        // A value that is not a number of its type is refused with its line and
        // the setting keeps its value; the deck checks then stop the run.
        DeckCase{"WordInPlaceOfANumberIsRefused",
                 {"MaxIter = many", "Fluid_Max_Iterations = 2.5", "Tolerance = nan",
                  "Nonlinear Tolerance = 1e400", "Nonlinear Iterations = 1e3"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.MaxIter, 250);
                   // "2.5" is refused as a whole and not cut down to 2; the setting stays at its
                   // default of 0.
                   EXPECT_EQ(r.fluidSettings.fluidMaxIterations, 0);
                   // "nan" can be read as a double, so a separate test for finite values is what
                   // keeps it out. A NaN tolerance would make each comparison against it false.
                   EXPECT_EQ(r.Tolerance, 1e-18);
                   // 1e400 is beyond the largest double, about 1.8e308, and is refused instead of
                   // turning into infinity.
                   EXPECT_EQ(r.fluidSettings.nonlinearTolerance, 1e-6);
                   // The one accepted line of this deck: "1e3" has a whole value, so exponent
                   // notation is allowed for an integer setting and gives 1000.
                   EXPECT_EQ(r.fluidSettings.nonlinearIterations, 1000);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"charge.call line 1: \"many\" is not a number", "MaxIter = many",
                  "charge.call line 2: \"2.5\" is not a whole number",
                  "charge.call line 3: \"nan\" is not finite",
                  "charge.call line 4: \"1e400\" is out of range"}},
        DeckCase{"SolverValuesOutsideTheirRangeAreRefused",
                 {"MaxIter = -1", "Polynomial = 2000000000", "Polynomial = 4"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.MaxIter, 250);
                   EXPECT_EQ(r.Polynomial, 4);
                   // Still set after that valid line: a later good value does not take back an
                   // earlier refusal.
                   EXPECT_TRUE(r.deckError);
                 },
                 {"charge.call line 1: MaxIter -1 must be 0 or more",
                  "charge.call line 2: Polynomial 2000000000 is above 20, the largest "
                  "BiCGstab(l) degree accepted"}}),
    DeckCaseName);

INSTANTIATE_TEST_SUITE_P(
    Fluid, CallKeyHandlers,
    testing::Values(
        DeckCase{"SwitchesWithTheirMessages",
                 {"FluidTrackConserved = True", "Fluid Cycles = True", "Fluid Cycles = Coupled",
                  "Strict Cycles = True", "Fluid Stabilized = True",
                  "Coarse-Grained Chemkin = True", "PressureGrad = True", "Compressible = True",
                  "NewtonIterations = True", "Joule Heating = True"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.fluidSettings.fluidTrackConserved);
                   EXPECT_TRUE(r.fluidSettings.fluidCycles);
                   // "Fluid Cycles" appears twice with different words. True sets the first switch
                   // and Coupled the second, and the later line leaves the first one on.
                   EXPECT_TRUE(r.fluidSettings.coupledFluidCycles);
                   // Parsing keeps this switch beside coupled cycles; it is the deck checks, run
                   // later, that clear it for that combination.
                   EXPECT_TRUE(r.fluidSettings.strictCycles);
                   EXPECT_TRUE(r.fluidSettings.fluidStabilized);
                   EXPECT_TRUE(r.fluidSettings.coarseGrainedChemkin);
                   EXPECT_TRUE(r.fluidSettings.fluidPressureGradient);
                   EXPECT_TRUE(r.fluidSettings.fluidCompressible);
                   // The test body set this to true before the parse, so false proves that
                   // "NewtonIterations = True" cleared it.
                   EXPECT_FALSE(r.fluidSettings.fluidVelocityResolve);
                   EXPECT_TRUE(r.fluidSettings.jouleHeating);
                 },
                 {"Fluid Track Conserved Quantities", "Fluid RF Averaging is On",
                  "Fluid RF Modeling is On", "Coarse-Grained Chemkin is On",
                  "Fluid Solver: Pressure Gradient is On", "Fluid Solver: Compressible",
                  "Fluid Solver: Joule Heating"}},
        DeckCase{"NonlinearToleranceIsTheFluidOne",
                 {"Nonlinear Tolerance = 1e-5", "Nonlinear Iterations = 7",
                  "Fluid Cycle Time = 1e-6", "Fluid_Max_Iterations = 5"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.fluidSettings.nonlinearTolerance, 1e-5);
                   // "Nonlinear Tolerance" also contains "Tolerance"; the default 1e-18 here shows
                   // that the line did not reach the plain key as well.
                   EXPECT_EQ(r.Tolerance, 1e-18);
                   EXPECT_EQ(r.fluidSettings.nonlinearIterations, 7);
                   EXPECT_EQ(r.fluidSettings.fluidCycleTime, 1e-6);
                   EXPECT_EQ(r.fluidSettings.fluidMaxIterations, 5);
                 },
                 {}},
        DeckCase{"ModerateAlone",
                 {"Fluid Stabilized = Moderate"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.fluidSettings.fluidStabilizedModerate);
                   // -1.0 stands for no step given, which is why the step cases below compare
                   // against it.
                   EXPECT_EQ(r.fluidSettings.fluidModeratedDt, -1.0);
                 },
                 {}},
        DeckCase{"ModerateWithAPositiveStep",
                 {"Fluid Stabilized = Moderate 1e-9"},
                 [](const ReadNew& r) {
                   // A positive step takes the place of the switch: the word Moderate is there,
                   // but the flag stays off and 1e-9 is stored.
                   EXPECT_FALSE(r.fluidSettings.fluidStabilizedModerate);
                   EXPECT_EQ(r.fluidSettings.fluidModeratedDt, 1e-9);
                 },
                 {"Fluid Moderated dt: 1e-09"}},
        DeckCase{"ModerateWithANegativeStep",
                 {"Fluid Stabilized = Moderate -2"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.fluidSettings.fluidStabilizedModerate);
                   // The typed -2 is not stored. A negative step counts as none, so the result
                   // equals that of Moderate alone.
                   EXPECT_EQ(r.fluidSettings.fluidModeratedDt, -1.0);
                 },
                 {}},
        DeckCase{"ImportFluidRatesFalseSetsNothing",
                 {"Import Fluid Rates = False"},
                 [](const ReadNew& r) { EXPECT_FALSE(r.fluidSettings.importRates); },
                 {}},
        DeckCase{"ImportFluidRatesTrue",
                 {"Import Fluid Rates = True"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.fluidSettings.importRates); },
                 {"Solver: Import Rates"}},
        DeckCase{"RatePreprocessZeroSetsNothing",
                 {"Rate Preprocess = True 0"},
                 [](const ReadNew& r) {
                   // A count of 0 cancels the True before it: the switch stays off, the default of
                   // 10000 points is kept and nothing is logged.
                   EXPECT_FALSE(r.fluidSettings.ratePreprocess);
                   EXPECT_EQ(r.fluidSettings.ratePreprocessPoints, 10000);
                 },
                 {}},
        DeckCase{"RatePreprocessWithoutNumber",
                 {"Rate Preprocess = True"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.fluidSettings.ratePreprocess);
                   // With no count at all the switch does go on, so a missing number and an
                   // explicit 0 are different inputs.
                   EXPECT_EQ(r.fluidSettings.ratePreprocessPoints, 10000);
                 },
                 {"Solver: Pre-Process Rates"}},
        DeckCase{"RatePreprocessPoints",
                 {"Rate Preprocess = True 500"},
                 [](const ReadNew& r) { EXPECT_EQ(r.fluidSettings.ratePreprocessPoints, 500); },
                 {"Solver: Pre-Process Rates"}},
        DeckCase{"MomentumTransferEveryAxis",
                 {"Stabilize Momentum Transfer = True"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.fluidSettings.stabilizeMomentumTransfer);
                   // -1 means all axes; the next case stores an axis number as typed, so "True 2"
                   // gives 2.
                   EXPECT_EQ(r.fluidSettings.stabilizationAxis, -1);
                 },
                 {}},
        DeckCase{"MomentumTransferOneAxis",
                 {"Stabilize Momentum Transfer = True 2"},
                 [](const ReadNew& r) { EXPECT_EQ(r.fluidSettings.stabilizationAxis, 2); },
                 {}}),
    DeckCaseName);

INSTANTIATE_TEST_SUITE_P(
    SolverAndMesh, CallKeyHandlers,
    testing::Values(DeckCase{"SolverSettings",
                             {"Polynomial = 1", "MaxIter = 100", "Tolerance = 1e-12",
                              "Lumped = False", "MinVol = True", "MinVolVal = 1e-12"},
                             [](const ReadNew& r) {
                               EXPECT_EQ(r.Polynomial, 1);
                               EXPECT_EQ(r.MaxIter, 100);
                               EXPECT_EQ(r.Tolerance, 1e-12);
                               EXPECT_FALSE(r.lumpedMass);
                               // "MinVol" and "MinVolVal" are separate keys: the first switches
                               // the filter on in meshSettings, the second sets the volume held by
                               // ReadNew itself.
                               EXPECT_TRUE(r.meshSettings.minVolumeFilter);
                               EXPECT_EQ(r.minVolumeValue, 1e-12);
                             },
                             {}},
                    DeckCase{"MinVolValZeroKeepsTheVolume",
                             {"MinVolVal = 0", "MinVolVal = -3", "MinVolVal ="},
                             [](const ReadNew& r) { EXPECT_EQ(r.minVolumeValue, 1e-15); },
                             {}},
                    DeckCase{"PreconditionFalse",
                             {"Precondition = False"},
                             [](const ReadNew& r) { EXPECT_FALSE(r.Precondition); },
                             {}},
                    DeckCase{"PreconditionWithoutWord",
                             {"Precondition ="},
                             [](const ReadNew& r) { EXPECT_FALSE(r.Precondition); },
                             {}},
                    DeckCase{"PreconditionWordHoldingTrue",
                             {"Precondition = False", "Precondition = IsTrue"},
                             [](const ReadNew& r) { EXPECT_TRUE(r.Precondition); },
                             {}},
                    DeckCase{"AdaptMeshWithStackUp",
                             {"AdaptMesh = True StackUp 2e-4 3 5 2"},
                             [](const ReadNew& r) {
                               // The optional word StackUp comes between True and the numbers and
                               // must not shift them: 2e-4 is still read as the length and 3 as
                               // the layers.
                               EXPECT_TRUE(r.meshSettings.adaptStackUpExit);
                               EXPECT_TRUE(r.meshSettings.adaptMesh);
                               EXPECT_EQ(r.meshSettings.adaptLength, 2e-4);
                               EXPECT_EQ(r.meshSettings.adaptLayers, 3);
                               // Boundary numbers become zero-based keys and their place in the
                               // list becomes the value. For "5 2", boundary 5 gives {4, 0} and
                               // boundary 2 gives {1, 1}.
                               EXPECT_EQ(r.meshSettings.adaptBoundaryOrder,
                                         (std::unordered_map<int, int>{{4, 0}, {1, 1}}));
                             },
                             {"Adaptive Meshing on Boundaries", "Length: 0.0002 Layers: 3"}},
                    DeckCase{"AdaptMeshRepeatedBoundaryKeepsItsLaterPosition",
                             {"AdaptMesh = True 1e-4 2 5 2 5"},
                             [](const ReadNew& r) {
                               EXPECT_FALSE(r.meshSettings.adaptStackUpExit);
                               // In "5 2 5" boundary 5 is first stored with position 0 and then
                               // overwritten with 2, while boundary 2 keeps 1. Positions can thus
                               // have gaps and the map can be shorter than the typed list.
                               EXPECT_EQ(r.meshSettings.adaptBoundaryOrder,
                                         (std::unordered_map<int, int>{{4, 2}, {1, 1}}));
                             },
                             {"Length: 0.0001 Layers: 2"}},
                    DeckCase{"AdaptMeshLowestIntIsNoBoundary",
                             {"AdaptMesh = True 1e-4 2 -2147483648 3"},
                             [](const ReadNew& r) {
                               // Subtracting 1 from the lowest int would overflow, which is
                               // undefined for signed integers. The result is pinned to the
                               // wrapped value 2147483647, and boundary 3 after it still gives {2,
                               // 1}.
                               EXPECT_EQ(r.meshSettings.adaptBoundaryOrder,
                                         (std::unordered_map<int, int>{{2147483647, 0}, {2, 1}}));
                             },
                             {"Length: 0.0001 Layers: 2"}},
                    DeckCase{"AdaptMeshWithoutNumbersKeepsTheDefaults",
                             {"AdaptMesh = True"},
                             [](const ReadNew& r) {
                               EXPECT_TRUE(r.meshSettings.adaptMesh);
                               EXPECT_EQ(r.meshSettings.adaptLength, 1e-4);
                               EXPECT_EQ(r.meshSettings.adaptLayers, 4);
                               // An empty map is a valid outcome: the switch goes on without any
                               // boundary having been listed.
                               EXPECT_TRUE(r.meshSettings.adaptBoundaryOrder.empty());
                             },
                             {"Length: 0.0001 Layers: 4"}},
                    DeckCase{
                        "AdaptLimitAndConductiveScaling",
                        {"AdaptLimit = 0.5", "Conductive Scaling = True", "Conductive Steps = 10"},
                        [](const ReadNew& r) {
                          EXPECT_EQ(r.meshSettings.adaptLimit, 0.5);
                          EXPECT_TRUE(r.femSettings.conductiveScaling);
                          EXPECT_EQ(r.femSettings.conductiveSteps, 10);
                        },
                        {"Adaptive Mesh Limit: 0.5",
                         "Using Conductive Scaling for quasistatic simulations",
                         "Using 10 Conductive Steps"}},
                    DeckCase{"DeterministicInTheMainPass",
                             {"Deterministic = True"},
                             [](const ReadNew& r) { EXPECT_TRUE(r.picSettings.deterministic); },
                             {"Deterministic Simulation"}},
                    DeckCase{"TailKeysRecordTheirLines",
                             {"PIC_Isotropy = 2", "EEDF_Plot = 5", "Intervals = 4"},
                             [](const ReadNew& r) {
                               // "Intervals" is found on the third line after two tail-group
                               // lines, so the groups order the keys within a line and not the
                               // lines of a deck.
                               EXPECT_EQ(r.scheduleSettings.intervalSteps, V{4});
                               // Line numbers start at 1 and are recorded for tail-group keys as
                               // well as for first-group keys such as "Intervals".
                               EXPECT_EQ(r.scheduleSettings.callKeyLines.at("PIC_Isotropy"), 1);
                               EXPECT_EQ(r.scheduleSettings.callKeyLines.at("Intervals"), 3);
                             },
                             {"PIC Isotropy Set 0.999"}}),
    DeckCaseName);

// The other cases look for single lines; this one fixes the exact text of the log, blank lines and
// frames included. As a plain TEST it does not run the fixture's SetUp.
TEST(CallKeyHandlers, LogBlocksAreFramed) {
  ReadNew r;
  LogCapture log;
  r.ParseCallLines({"Fluid Cycles = True", "SyscOverride = True"});
  const std::string frame(logFrame);
  // Each message sits between two frames. Three newlines separate the blocks and two end the last
  // one, so a change in spacing alone breaks this comparison.
  EXPECT_EQ(log.str(), frame + "\nFluid RF Averaging is On\n" + frame + "\n\n\n" + frame +
                           "\nSystem Couple Override\n" + frame + "\n\n");
}

// A line that holds no key is still ignored, and now named with its number and text: a misspelled
// key no longer runs at its default without a word. Comments, blank lines and the keys that the
// pre-scan and the volume-mesh context read are not such lines; a flood is capped.
TEST(ParseCall, LinesThatHoldNoKeyAreNamed) {
  ReadNew r;
  r.ResetCallDefaults();
  LogCapture log;
  // Of these nine lines only the second should be named. The others hold a main-pass key, are
  // blank or a comment, or carry a key that is read elsewhere.
  r.ParseCallLines({"Intervals = 2", "Tolerence = 1e-10", "# Tolerence = 1e-10", "   ",
                    "FluidComps = 0", "Deterministic = True", "Timestep Controls A = 1 2 3",
                    "ArcStep Size = 1e-4", "Tolerance = 1e-12"});
  // The exact count is what proves the other eight lines quiet; finding the one warning below
  // would not.
  EXPECT_EQ(log.Count("holds no key"), 1);
  EXPECT_TRUE(
      log.HasLine("Warning: charge.call line 2 holds no key and is ignored: Tolerence = 1e-10"));
  // The unknown line did not stop the lines around it from being applied.
  EXPECT_EQ(r.scheduleSettings.intervalSteps, V{2});

  // A second capture, because the warning from the first deck contains the same phrase and would
  // raise the count to 11.
  LogCapture flood;
  // 14 identical lines: the first 10 are named one by one and the remaining 14 - 10 = 4 go into a
  // single closing line.
  r.ParseCallLines(std::vector<std::string>(14, "Colour = blue"));
  // The closing line says "hold no key not shown", so this longer phrase does not count it.
  EXPECT_EQ(flood.Count("holds no key and is ignored"), 10);
  EXPECT_TRUE(
      flood.HasLine("Warning: charge.call line 10 holds no key and is ignored: Colour = blue"));
  EXPECT_TRUE(flood.HasLine("charge.call: 4 more lines that hold no key not shown"));
}

TEST(ParseCall, MissingDeckIsReportedAndKeepsTheDefaults) {
  // Moves the test to an empty directory. ParseCall takes no path and opens charge.call where the
  // program runs, so a deck lying there would defeat the test.
  ScratchDirectory dir;
  ReadNew r;
  r.ResetCallDefaults();
  LogCapture log;
  r.ParseCall();
  // A deck that cannot be opened sets the same flag as a refused value, so the later deck checks
  // stop on either.
  EXPECT_TRUE(r.deckError);
  EXPECT_TRUE(log.HasLine("Error opening charge.call"));
  EXPECT_TRUE(r.scheduleSettings.intervalSteps.empty());
}

TEST(ParseCall, ReadsTheDeckOfTheWorkingDirectory) {
  ScratchDirectory dir;
  // Written to disk after the change of directory, so that ParseCall finds this deck and no other.
  ScratchDirectory::Write("charge.call",
                          "Intervals = 10 20\n# Intervals = 99\nSizes = 1e-9 1e-8\n"
                          "Output = 1 2\nMaxIter = 40\n");
  ReadNew r;
  r.ResetCallDefaults();
  LogCapture log;
  r.ParseCall();
  EXPECT_FALSE(r.deckError);
  // The commented "Intervals = 99" adds nothing; without the '#' rule the list would end with 99.
  EXPECT_EQ(r.scheduleSettings.intervalSteps, (V{10, 20}));
  EXPECT_EQ(r.scheduleSettings.intervalSizes, (D{1e-9, 1e-8}));
  EXPECT_EQ(r.scheduleSettings.intervalOutputs, (V{1, 2}));
  EXPECT_EQ(r.MaxIter, 40);
  EXPECT_EQ(r.scheduleSettings.callKeyLines.at("Output"), 4);
}

}  // namespace
