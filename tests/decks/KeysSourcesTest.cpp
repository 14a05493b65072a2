/*
 * Tests how source lines and their companion keys become the parallel source lists, flags and log
 * texts of ReadNew. The cases run through one parameterised test in three groups: plain sources
 * and history weights, sources given by a number or a data file, and electromagnetic waves. A
 * source holds a type name and a value, with a table and a node set at the same position in two
 * other lists, so refused or faulty lines must not leave those lists with different lengths. A
 * separate test at the end compares a complete log text, blank lines included.
 */
#include <set>
#include <string>
#include <vector>

#include "CallDeckCase.h"
#include "core/FemSettings.h"
#include "core/ReadNew.h"
#include "core/TransportSettings.h"
#include "core/VolumeSources.h"

namespace {

using C = DeckCondition;
using Rows = TimeTable;

// Has a suite of its own because the keys tested here also change a global, which must be put back
// after each test.
class SourceKeys : public CallDeckTest {
protected:
  // defaultNielModel lives outside ReadNew, so a fresh reader does not reset it. Without this line
  // the case that selects ScreenedCoulomb would leave false behind, and a later check of the
  // default would depend on the test order.
  void TearDown() override { defaultNielModel = true; }
};

TEST_P(SourceKeys, DeckLeavesSourcesAndLog) { RunCase(); }

// Every case also checks that the source lists kept one length; the node sets are emptied after
// the last line unless some source is node-based.
void SameLength(const ReadNew& r) {
  // Table i belongs to source i. A source given by a number has an empty table, so the lists stay
  // equal in length even when no file is read.
  EXPECT_EQ(r.femSettings.volumeSourceTables.size(), r.femSettings.volumeSources.size());
  // With no node-based source the sets are expected to be gone entirely, so code that reads them
  // must check nodeBasedSources before it indexes.
  EXPECT_EQ(r.femSettings.sourceNodeSets.size(),
            r.femSettings.nodeBasedSources ? r.femSettings.volumeSources.size() : 0u);
}

// Sources that need no value word, the pair that exclude each other, and the keys for flux,
// history weights and limits, which add nothing to the source list.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceKeys,
    testing::Values(
        DeckCase{
            "NoSourceLineKeepsTheDefaults",
            {"Intervals = 1"},
            [](const ReadNew& r) {
              // This case fixes the state that the others start from; a changed default shows up
              // here first.
              EXPECT_TRUE(r.femSettings.volumeSources.empty());
              SameLength(r);
              EXPECT_FALSE(r.transportSettings.transportOn || r.femSettings.picSource ||
                           r.femSettings.fluidSource);
              // The particles' and the fluid's charge reach the field unscreened.
              EXPECT_EQ(r.femSettings.debyeRadiusFactor, 0.0);
              // The newest weight comes first in storage, so by default the two newest steps count
              // half each and the oldest not at all.
              EXPECT_EQ(r.femSettings.barometricHistoryWeights,
                        (std::array<double, 3>{0.5, 0.5, 0.0}));
              EXPECT_EQ(r.femSettings.picSourceHistoryWeights, (std::array<double, 2>{1.0, 0.0}));
              // The default equals the upper limit: a deck value of 5e7 is cut to 1e6, and -5 is
              // raised to 0.01.
              EXPECT_EQ(r.femSettings.picDvLimit, 1e6);
              // Holds in whatever order the tests run because the fixture restores the global.
              EXPECT_TRUE(defaultNielModel);
            },
            {}},
        DeckCase{"SwitchSourcesInDeckOrder",
                 {"Source 1 = Coupled", "Source 2 = ParticlePIC", "Source 3 = PIC_Source",
                  "Source 4 = PIC_Conductivity", "Source 5 = Fluid_Source",
                  "Source 6 = Fluid_Conductivity", "Source 7 = Fluid_Null"},
                 [](const ReadNew& r) {
                   // The list follows the deck order. These switch sources carry the value 1,
                   // except Fluid_Null, which carries 0.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"Coupled", 1},
                                                                          {"ParticlePIC", 1},
                                                                          {"PIC_Source", 1},
                                                                          {"PIC_Conductivity", 1},
                                                                          {"Fluid_Source", 1},
                                                                          {"Fluid_Conductivity", 1},
                                                                          {"Fluid_Null", 0}}));
                   SameLength(r);
                   EXPECT_TRUE(r.transportSettings.transportOn && r.femSettings.particlePicSource &&
                               r.femSettings.picSource && r.femSettings.picConductivity &&
                               r.femSettings.fluidSource && r.femSettings.fluidConductivity);
                   // Transport can be on without the flux flag; Evaluate Flux = True is the line
                   // that sets the two together.
                   EXPECT_FALSE(r.transportSettings.particleFlux);
                 },
                 {}},
        DeckCase{"BarometricRefusesNonlinear",
                 {"Source 1 = PIC_Barometric", "Source 2 = PIC_Nonlinear"},
                 [](const ReadNew& r) {
                   // Whichever of the two excluding sources comes first in the deck wins. The
                   // refused one adds no entry, so it leaves no gap in the lists.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"PIC_Barometric", 1}}));
                   SameLength(r);
                   EXPECT_TRUE(r.femSettings.picBarometric);
                   EXPECT_FALSE(r.femSettings.picNonlinear);
                   // The refusal is a message in the log only; the deck still counts as valid.
                   EXPECT_FALSE(r.deckError);
                 },
                 {"PIC_Nonlinear not allowed when PIC_Barometric is already defined."}},
        DeckCase{"NonlinearRefusesBarometric",
                 {"Source 1 = PIC_Nonlinear", "Source 2 = PIC_Barometric"},
                 [](const ReadNew& r) {
                   // The same rule with the order turned round, which shows that neither source
                   // has priority by type.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"PIC_Nonlinear", 1}}));
                   EXPECT_FALSE(r.femSettings.picBarometric);
                 },
                 {"PIC_Barometric not allowed when PIC_Nonlinear is already defined."}},
        DeckCase{"RfNonlinearPositiveValuesOnly",
                 {"Source 1 = RF_Nonlinear 2.0 0.5", "Source 2 = RF_Nonlinear -3 -3"},
                 [](const ReadNew& r) {
                   // Both lines add an entry, although the numbers of the second are not usable.
                   EXPECT_EQ(r.femSettings.volumeSources,
                             (std::vector<C>{{"RF_Nonlinear", 1}, {"RF_Nonlinear", 1}}));
                   // Values that are not positive are treated differently: -3 leaves the scale at
                   // the 2.0 of the first line, but the factor goes back to 1.0 instead of keeping
                   // 0.5.
                   EXPECT_EQ(r.femSettings.rfNonlinearScale, 2.0);
                   EXPECT_EQ(r.femSettings.debyeRadiusFactor, 1.0);  // reset by the second line
                 },
                 {}},
        DeckCase{"EvaluateFluxNeedsTrue",
                 {"Evaluate Flux = False"},
                 [](const ReadNew& r) {
                   // Naming the key is not enough; with False neither transport nor the flux flag
                   // comes on.
                   EXPECT_FALSE(r.transportSettings.transportOn ||
                                r.transportSettings.particleFlux);
                   EXPECT_TRUE(r.femSettings.volumeSources.empty());
                 },
                 {}},
        DeckCase{"EvaluateFluxAndBins",
                 {"Evaluate Flux = True", "Flux Energy Bins = 1 2 x 3", "Flux Energy Bins = 5",
                  "Flux Resolution = 10 20"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.transportSettings.transportOn && r.transportSettings.particleFlux);
                   EXPECT_TRUE(r.femSettings.volumeSources.empty());
                   // Bin lines add to one another. The first gives 1 and 2 and stops at x, so its
                   // 3 is lost; the second adds 5.
                   EXPECT_EQ(r.transportSettings.fluxEnergyBins, (std::vector<double>{1, 2, 5}));
                   // The third number is missing and stays at 100, while the two given ones are
                   // stored in order.
                   EXPECT_EQ(r.fluxResolution, (std::array<int, 3>{10, 20, 100}));
                 },
                 {}},
        DeckCase{"SwitchMessages",
                 {"NIEL Model = ScreenedCoulomb", "SharedSurfaceMatrix = False"},
                 [](const ReadNew& r) {
                   EXPECT_FALSE(defaultNielModel);
                   // One key clears both flags, so matrices and geometry stop being shared
                   // together.
                   EXPECT_FALSE(r.sharedSurfaceMatrix || r.sharedSurfaceGeometry);
                   EXPECT_TRUE(r.femSettings.volumeSources.empty());
                 },
                 {"Using Screened Coulomb NIEL ", "Surface Charging Independent Matrices"}},
        DeckCase{
            "HistoryWeightsOldestFirstAndNormalised",
            {"Barometric_Hist = 1 1 2", "Nonlinear_Hist = -1 0 0", "PIC_Source_Hist = 3 1"},
            [](const ReadNew& r) {
              // The deck and the log give the oldest weight first, storage the newest. 1 1 2 adds
              // up to 4, giving 0.25 0.25 0.5 in the log and the reverse here.
              EXPECT_EQ(r.femSettings.barometricHistoryWeights,
                        (std::array<double, 3>{0.5, 0.25, 0.25}));
              // The -1 comes out as 0. The sum is then 0 as well, and the weights stay 0 instead
              // of turning into the result of a division by zero.
              EXPECT_EQ(r.femSettings.nonlinearHistoryWeights, (std::array<double, 3>{0, 0, 0}));
              // The same reversal with two weights: 3 1 becomes 0.75 0.25 in the log and 0.25,
              // 0.75 in storage.
              EXPECT_EQ(r.femSettings.picSourceHistoryWeights, (std::array<double, 2>{0.25, 0.75}));
              EXPECT_TRUE(r.femSettings.volumeSources.empty());
            },
            {"Barometric History Weights 0.25 0.25 0.5", "Nonlinear History Weights 0 0 0",
             "PIC Source History Weights 0.75 0.25"}},
        DeckCase{"HistoryWeightsDividedByTheToleranceInForce",
                 {"Tolerance = 10", "Barometric_Hist = 1 1 2"},
                 [](const ReadNew& r) {
                   // The divisor is not allowed below the tolerance. The sum 4 is less than 10, so
                   // the weights are divided by 10 and add up to 0.4, not 1. The Tolerance line
                   // has to stand before the weights for this to apply.
                   EXPECT_EQ(r.femSettings.barometricHistoryWeights,
                             (std::array<double, 3>{0.2, 0.1, 0.1}));
                 },
                 {"Barometric History Weights 0.1 0.1 0.2"}},
        DeckCase{"HistoryWeightsMissingKeepTheirValues",
                 {"Nonlinear_Hist = 1"},
                 [](const ReadNew& r) {
                   // The one number given is the oldest weight. The other two keep 0.5 each, so
                   // the sum is 2 and the result is 0.5 for the oldest and 0.25 for the others.
                   EXPECT_EQ(r.femSettings.nonlinearHistoryWeights,
                             (std::array<double, 3>{0.25, 0.25, 0.5}));
                 },
                 {"Nonlinear History Weights 0.5 0.25 0.25"}},
        DeckCase{"DvLimitClamped",
                 {"PIC_dV_Limit = -5"},
                 [](const ReadNew& r) { EXPECT_EQ(r.femSettings.picDvLimit, 0.01); },
                 {"PIC dV Limit: 0.01"}},
        DeckCase{"DvLimitCapped",
                 {"PIC_dV_Limit = 5e7"},
                 [](const ReadNew& r) { EXPECT_EQ(r.femSettings.picDvLimit, 1e6); },
                 {"PIC dV Limit: 1e+06"}}),
    DeckCaseName);

// Shared data file with one row for each way of being dropped: a word, a blank line, a row that
// ends early, and a row whose time is -2e30. The last row has a third number, which is ignored.
const std::pair<std::string, std::string> kSourceFile{"src.dat",
                                                      "0 1\n1e-6 3\nx\n\n5\n-2e30 4\n7 8 9\n"};
// What must be left of kSourceFile: 7 8 comes after the dropped rows, so it also proves that
// reading goes on past them. Change the two constants together.
const Rows kSourceRows{{0, 1}, {1e-6, 3}, {7, 8}};

// Here the word after the type decides: a number is stored as the value, a file name fills the
// table and changes the type name.
INSTANTIATE_TEST_SUITE_P(
    ValueOrFile, SourceKeys,
    testing::Values(
        DeckCase{"AnalyticValue",
                 {"Source 1 = Analytic 2.5", "Source 2 = Analytic word"},
                 [](const ReadNew& r) {
                   // A word that is neither a number nor a file name gives 0 but keeps its place
                   // in the list.
                   EXPECT_EQ(r.femSettings.volumeSources,
                             (std::vector<C>{{"Analytic", 2.5}, {"Analytic", 0}}));
                   // No table for a plain number; the value in the source entry is the whole
                   // input.
                   EXPECT_TRUE(r.femSettings.volumeSourceTables[0].empty());
                   SameLength(r);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"charge.call line 2: \"word\" is not a number"}},
        // A data-file row written like a number that is not one is refused with its line; rows
        // that end early or hold words are skipped.
        DeckCase{"DataFileRowThatIsNotFiniteIsRefused",
                 {"Source 1 = Analytic bad.dat"},
                 [](const ReadNew& r) {
                   // The heading is skipped without complaint, but "inf" is reported with its file
                   // and line. The row with 1e400, which is too large for a double, doesn't reach
                   // the table either.
                   EXPECT_EQ(r.femSettings.volumeSourceTables[0], (Rows{{0, 1}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"bad.dat line 3: \"inf\" is not finite"},
                 {{"bad.dat", "0 1\ntime value\n1e-6 inf\n2e-6 1e400\n"}}},
        DeckCase{"AnalyticFileRowsAboveTheMarker",
                 {"Source 1 = Analytic src.dat"},
                 [](const ReadNew& r) {
                   // The type turns from Analytic into RegFile once the file has been read, and
                   // the value is 0 because the numbers are in the table.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"RegFile", 0}}));
                   EXPECT_EQ(r.femSettings.volumeSourceTables[0], kSourceRows);
                   // Dropped rows of words or missing numbers are normal in a data file and must
                   // not mark the deck as faulty.
                   EXPECT_FALSE(r.deckError);
                 },
                 {},
                 {kSourceFile}},
        DeckCase{"DatSubstringNamesAFile",
                 {"Source 1 = Heat table.data"},
                 [](const ReadNew& r) {
                   // ".dat" is looked for anywhere in the word, so table.data counts as a file.
                   // Heat has a file type name of its own, HFile.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"HFile", 0}}));
                   EXPECT_EQ(r.femSettings.volumeSourceTables[0], (Rows{{1, 2}}));
                 },
                 {},
                 {{"table.data", "1 2\n"}}},
        DeckCase{"MissingFileIsReportedAndTheDeckGoesOn",
                 {"Source 1 = Analytic gone.dat", "Source 2 = Heat 4"},
                 [](const ReadNew& r) {
                   // If the file can't be opened, the type stays Analytic with value 0 and does
                   // not become RegFile. The next line is still read.
                   EXPECT_EQ(r.femSettings.volumeSources,
                             (std::vector<C>{{"Analytic", 0}, {"Heat", 4}}));
                   EXPECT_TRUE(r.femSettings.volumeSourceTables[0].empty());
                   SameLength(r);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Error opening source data file: gone.dat"}},
        DeckCase{"NodeBasedValueAndNodes",
                 {"Source 1 = NodeBased 2.5 3 7 7 x 9"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"NodeBased", 2.5}}));
                   // Node numbers are kept as written, not shifted to start at zero. The repeated
                   // 7 is stored once, and reading stops at x, so 9 is not included.
                   EXPECT_EQ(r.femSettings.sourceNodeSets[0], (std::set<int>{3, 7}));
                   // Value and file are separate flags, so a deck with node-based sources tells
                   // later code which kind it holds.
                   EXPECT_TRUE(r.femSettings.nodeBasedSources && r.femSettings.nodeBasedValue);
                   EXPECT_FALSE(r.femSettings.nodeBasedFile || r.femSettings.nodeBasedConductive);
                 },
                 {}},
        DeckCase{"NodeBasedConductiveFromAFile",
                 {"Source 1 = NodeBasedC src.dat 4 0"},
                 [](const ReadNew& r) {
                   // The conductive form read from a file is also named NodeBFile; that it is
                   // conductive is seen from the flag, not from the type name.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"NodeBFile", 0}}));
                   EXPECT_EQ(r.femSettings.volumeSourceTables[0], kSourceRows);
                   // 0 is accepted as a node number, and the set puts 4 0 in rising order.
                   EXPECT_EQ(r.femSettings.sourceNodeSets[0], (std::set<int>{0, 4}));
                   EXPECT_TRUE(r.femSettings.nodeBasedFile && r.femSettings.nodeBasedConductive);
                   EXPECT_FALSE(r.femSettings.nodeBasedValue);
                 },
                 {},
                 {kSourceFile}},
        DeckCase{"NodeBasedMissingFileCountsAsValue",
                 {"Source 1 = NodeBased gone.dat 1"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"NodeBased", 0}}));
                   // Since the type falls back to the value form, the flags must follow it: value
                   // is set and file is not, or later code would look for rows that were never
                   // read.
                   EXPECT_TRUE(r.femSettings.nodeBasedValue);
                   EXPECT_FALSE(r.femSettings.nodeBasedFile);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Error opening source data file: gone.dat"}},
        DeckCase{"CurrentSourcesKeyedByTheirWrittenNumber",
                 {"Source 5 = Analytic Current 3.0 2", "Source 9 = Analytic Current src.dat 3"},
                 [](const ReadNew& r) {
                   // The axis is built into the type name: 2 gives CurrentY for a number, 3 gives
                   // CurrFileZ for a file.
                   EXPECT_EQ(r.femSettings.volumeSources,
                             (std::vector<C>{{"CurrentY", 3.0}, {"CurrFileZ", 0}}));
                   EXPECT_EQ(r.femSettings.volumeSourceTables[1], kSourceRows);
                   // The keys are the numbers written after Source, 5 and 9, not the list
                   // positions 0 and 1, so a position can't be used for this lookup.
                   EXPECT_EQ(r.femSettings.currentAxisBySource,
                             (std::unordered_map<int, int>{{5, 2}, {9, 3}}));
                   EXPECT_TRUE(r.femSettings.currentSourcePresent);
                 },
                 {},
                 {kSourceFile}},
        DeckCase{"CurrentAxisOutOfRange",
                 {"Source 1 = Analytic Current 3.0 4"},
                 [](const ReadNew& r) {
                   // Axis 4 does not exist. The source keeps its place as CurrentX with value 0
                   // instead of the 3.0 from the deck.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"CurrentX", 0}}));
                   SameLength(r);
                   // No axis is recorded for a refused number, so a lookup by source number finds
                   // nothing here.
                   EXPECT_TRUE(r.femSettings.currentAxisBySource.empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Error: Axis for Current Source"}},
        DeckCase{"VelocityAndHeatSources",
                 {"Source 1 = XVel 1", "Source 2 = YVel src.dat", "Source 3 = ZVel -2",
                  "Source 4 = Heat 7", "Heating = 5"},
                 [](const ReadNew& r) {
                   // Four sources from five lines: "Heating = 5" begins like Heat but adds none.
                   // The file form of YVel is YVFile, and the negative ZVel is kept.
                   EXPECT_EQ(
                       r.femSettings.volumeSources,
                       (std::vector<C>{{"XVel", 1}, {"YVFile", 0}, {"ZVel", -2}, {"Heat", 7}}));
                   EXPECT_TRUE(r.femSettings.velocitySourcePresent);
                   SameLength(r);
                 },
                 {},
                 {kSourceFile}},
        // Left to the implementer: a value-or-file line without its value word keeps its place
        // in the source list as the value type with 0, and is reported.
        DeckCase{"MissingValueWordIsReported",
                 {"Source 1 = Analytic", "Source 2 = Heat 3"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.volumeSources,
                             (std::vector<C>{{"Analytic", 0}, {"Heat", 3}}));
                   SameLength(r);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Missing value on charge.call line 1: Source 1 = Analytic"}}),
    DeckCaseName);

// Wave lines give component, direction, amplitude and frequency, with an optional boundary after
// them. The log repeats the values in that order.
INSTANTIATE_TEST_SUITE_P(
    EmWave, SourceKeys,
    testing::Values(
        DeckCase{"VolumeWave",
                 {"Source 1 = EMWAVE 1 2 5.0 2e9"},
                 [](const ReadNew& r) {
                   // The amplitude serves as the value of the source entry and is also stored in
                   // its own field.
                   EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"EMWAVE", 5.0}}));
                   SameLength(r);
                   EXPECT_TRUE(r.femSettings.emWaveSource);
                   EXPECT_EQ(r.femSettings.emWaveComponent, 1);
                   EXPECT_EQ(r.femSettings.emWaveDirection, 2);
                   EXPECT_EQ(r.femSettings.emWaveAmplitude, 5.0);
                   EXPECT_EQ(r.femSettings.emWaveFrequency, 2e9);
                   // -1 stands for no boundary given, because 0 is a valid boundary number.
                   EXPECT_EQ(r.femSettings.emWaveBoundary, -1);
                   EXPECT_FALSE(r.deckError);
                 },
                 {"EM Wave Source 1 2 5 2e+09"}},
        DeckCase{"BoundaryZeroMakesItABoundaryWave",
                 {"Source 1 = EMWAVE 3 3 1.0 1e8 Boundary 0"},
                 [](const ReadNew& r) {
                   // A boundary moves the wave out of the volume: the volume flag stays off even
                   // for boundary 0, so the test has to be against -1 and not for a positive
                   // number.
                   EXPECT_FALSE(r.femSettings.emWaveSource);
                   EXPECT_EQ(r.femSettings.emWaveBoundary, 0);
                   // The entry stays in the source list although the wave acts on a boundary.
                   EXPECT_EQ(r.femSettings.volumeSources.size(), 1u);
                 },
                 {"EM Wave Source 3 3 1 1e+08", "EM Wave Boundary 0"}},
        DeckCase{
            "ChecksKeepTheSource",
            {"Source 1 = EMWAVE 0 4 1.0 0.05"},
            [](const ReadNew& r) {
              // Component 0, direction 4 and frequency 0.05 are each reported, so one error does
              // not hide the next, and the source is not removed.
              EXPECT_EQ(r.femSettings.volumeSources, (std::vector<C>{{"EMWAVE", 1.0}}));
              // The refused frequency is stored as written and not replaced by the default;
              // deckError is what marks it as unusable.
              EXPECT_EQ(r.femSettings.emWaveFrequency, 0.05);
              EXPECT_TRUE(r.deckError);
            },
            {"Wave component error: 0", "Wave direction error: 4", "Wave frequency error: 0.05"}},
        // Left to the implementer: a wave line without its frequency keeps the default
        // and is reported.
        DeckCase{"MissingFrequencyIsReported",
                 {"Source 1 = EMWAVE 1 1 2.0"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.emWaveFrequency, 1e9);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Missing value on charge.call line 1: Source 1 = EMWAVE 1 1 2.0",
                  "EM Wave Source 1 1 2 1e+09"}}),
    DeckCaseName);

// Runs outside the fixture and calls the parser itself, because this test is about the exact
// layout of the log and not about settings.
TEST(SourceKeyBlocks, ShapesOfTheLogBlocks) {
  ScratchDirectory dir;
  ReadNew r;
  // The defaults have to be set by hand before the lines are parsed, as no RunCase is involved
  // here.
  r.ResetCallDefaults();
  // Capturing starts after the reset, so the text compared below begins with the parser's own
  // output.
  LogCapture log;
  // The first line gives the error block, the second the wave block. The boundary is introduced by
  // B here, which is accepted like the full word Boundary.
  r.ParseCallLines({"Source 1 = Analytic gone.dat", "Source 2 = EMWAVE 1 1 1.0 1e9 B 2"});
  const std::string frame(logFrame);
  // The comparison covers the complete text, so order and blank lines count: the error block, an
  // empty line, the frame, the two wave lines, an empty line and the closing frame.
  EXPECT_EQ(log.str(), FramedBlockB("Error opening source data file: gone.dat") + "\n" + frame +
                           "\nEM Wave Source 1 1 1 1e+09\nEM Wave Boundary 2\n\n" + frame + "\n");
}

}  // namespace
