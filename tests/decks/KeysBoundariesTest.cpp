/*
 * Runs short charge.call decks through the key parser and checks what boundary keys leave in the
 * FEM and fluid settings, in deckError and in the log. A table row holds a case name, deck lines,
 * a check on the parsed ReadNew and expected log lines, optionally followed by data files, a fluid
 * component count and flags; the parameterised test passes it to the fixture's RunCase. The first
 * table covers field boundaries, the second fluid ones. The closing test drives ReadNew directly
 * and compares the whole log text.
 */
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CallDeckCase.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/ReadNew.h"

namespace {

using C = DeckCondition;
using Rows = TimeTable;
using IndexMap = std::unordered_map<int, int>;

// A suite type of its own lets both instantiations below attach to one TEST_P; their prefixes have
// to differ, since googletest tells the instantiations of a suite apart by them.
class BoundaryKeys : public CallDeckTest {};

TEST_P(BoundaryKeys, DeckLeavesConditionsAndLog) { RunCase(); }

const std::pair<std::string, std::string> kBoundaryFile{"bnd.dat", "0 0\n1e-3 100\n"};

INSTANTIATE_TEST_SUITE_P(
    Boundaries, BoundaryKeys,
    testing::Values(
        DeckCase{
            "PositionalWithPowerAtTheWrittenNumber",
            {"Boundary 1 = 0", "Boundary 2 = 5.5", "Boundary 7 = 10 Power 3.5",
             "Boundary 0 = 1 Power 2"},
            [](const ReadNew& r) {
              // Conditions follow line order, not the written number: Boundary 7 is the third line
              // and lands at index 2. The outer parentheses keep the preprocessor from splitting
              // the macro arguments at the commas inside the braces.
              EXPECT_EQ(r.femSettings.boundaryConditions,
                        (std::vector<C>{
                            {"Regular", 0}, {"Regular", 5.5}, {"Regular", 10}, {"Regular", 1}}));
              EXPECT_EQ(r.femSettings.boundaryTables.size(), 4u);
              // Powers are keyed by the written number minus one, so Boundary 7 gives key 6.
              // Boundary 0 is stored as a condition, but its Power leaves no entry.
              EXPECT_EQ(r.femSettings.boundaryPowers, (std::unordered_map<int, double>{{6, 3.5}}));
            },
            {}},
        DeckCase{"TypeWordsInTheirOrder",
                 {"Boundary 1 = SurfChargeA", "Boundary 2 = Surf_I_Charge",
                  "Boundary 3 = Conductive", "Boundary 4 = OpenCurrent",
                  "Boundary 5 = OpenCurrent -3", "Boundary 6 = OpenCurrentNull 2e-3",
                  "Boundary 7 = Null", "Boundary 8 = bnd.dat", "Boundary 9 = 12"},
                 [](const ReadNew& r) {
                   // Conductive becomes Regular 0 in this run. OpenCurrent falls back to 1e-4 both
                   // without a value and with the negative -3, while OpenCurrentNull 2e-3 is
                   // stored as OpenCurrent with its own value.
                   EXPECT_EQ(r.femSettings.boundaryConditions,
                             (std::vector<C>{{"SurfCharge", 0},
                                             {"Surf_I_Charge", 0},
                                             {"Regular", 0},
                                             {"OpenCurrent", 1e-4},
                                             {"OpenCurrent", 1e-4},
                                             {"OpenCurrent", 2e-3},
                                             {"Null", 0},
                                             {"BoundFile", 0},
                                             {"Regular", 12}}));
                   EXPECT_EQ(r.femSettings.boundaryTables[7], (Rows{{0, 0}, {1e-3, 100}}));
                   EXPECT_TRUE(r.femSettings.boundaryTables[0].empty());
                   EXPECT_TRUE(r.femSettings.surfChargePresent && r.surfIChargePresent);
                   EXPECT_FALSE(r.deckError);
                 },
                 {},
                 {kBoundaryFile}},
        DeckCase{"ConductiveWithFullWave",
                 {"Boundary 1 = Conductive"},
                 [](const ReadNew& r) {
                   // The closing true of this row turns full wave on, and the word then keeps its
                   // own type instead of becoming Regular as in the case before.
                   EXPECT_EQ(r.femSettings.boundaryConditions, (std::vector<C>{{"Conductive", 0}}));
                 },
                 {},
                 {},
                 0,
                 true},
        DeckCase{"MissingFileIsReportedAndTheDeckGoesOn",
                 {"Boundary 1 = gone.dat", "Boundary 2 = 3"},
                 [](const ReadNew& r) {
                   // The unreadable file still takes a place, as Regular 0; without it Boundary 2
                   // would move from index 1 to 0.
                   EXPECT_EQ(r.femSettings.boundaryConditions,
                             (std::vector<C>{{"Regular", 0}, {"Regular", 3}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Error opening boundary data file: gone.dat"}},
        // Left to the implementer: a line without its type word keeps its place as "Regular" 0
        // and is reported.
        DeckCase{"MissingTypeWordIsReported",
                 {"Boundary 1 =", "Vector Boundary X 1 ="},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.boundaryConditions, (std::vector<C>{{"Regular", 0}}));
                   EXPECT_EQ(r.femSettings.vectorBoundaryX, (std::vector<C>{{"Regular", 0}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Missing value on charge.call line 1: Boundary 1 =",
                  "Missing value on charge.call line 2: Vector Boundary X 1 ="}},
        DeckCase{"ValueWordThatIsNoTypeIsRefused",
                 {"Boundary 1 = abc", "Boundary 2 = 1e400"},
                 [](const ReadNew& r) {
                   // 1e400 is well formed but beyond the largest double, about 1.8e308, hence a
                   // different message from abc; both lines keep a zero entry.
                   EXPECT_EQ(r.femSettings.boundaryConditions,
                             (std::vector<C>{{"Regular", 0}, {"Regular", 0}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"charge.call line 1: \"abc\" is not a number", "Boundary 1 = abc",
                  "charge.call line 2: \"1e400\" is out of range"}},
        DeckCase{"SeyAndSycBoundaries",
                 {"SEY Boundary 1 = 3", "SEY Boundary 2 = Null 5", "SEY Boundary 3 = 0",
                  "SYC Boundary 3", "SYC Boundary 0"},
                 [](const ReadNew& r) {
                   // SEY numbers are stored as written, with -1 for 0 and for Null, where the 5 is
                   // dropped.
                   EXPECT_EQ(r.femSettings.seyBoundaries, (std::vector<int>{3, -1, -1}));
                   // SYC numbers are stored minus one, so 3 becomes 2, and SYC Boundary 0 adds
                   // nothing to the set.
                   EXPECT_EQ(r.femSettings.sycBoundaries, (std::unordered_set<int>{2}));
                   EXPECT_TRUE(r.femSettings.boundaryConditions.empty());
                 },
                 {}},
        DeckCase{"VectorBoundariesIndexedByTheirNumber",
                 {"Vector Boundary X 4 = 1.5 x", "Vector Boundary X 2 = Null x",
                  "Vector Boundary Y 1 = bnd.dat x", "Vector Boundary Z 1 = gone.dat x"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.vectorBoundaryX,
                             (std::vector<C>{{"Regular", 1.5}, {"Null", 0}}));
                   // Maps the written number to a one-based place in the list: X 4 comes first and
                   // gives 1, X 2 comes second and gives 2. A reader has to subtract one before
                   // indexing the conditions.
                   EXPECT_EQ(r.femSettings.vectorBoundaryIndexX, (IndexMap{{4, 1}, {2, 2}}));
                   EXPECT_EQ(r.femSettings.vectorBoundaryTablesX.size(), 2u);
                   EXPECT_EQ(r.femSettings.vectorBoundaryY, (std::vector<C>{{"BoundFile", 0}}));
                   EXPECT_EQ(r.femSettings.vectorBoundaryTablesY[0], (Rows{{0, 0}, {1e-3, 100}}));
                   EXPECT_EQ(r.femSettings.vectorBoundaryZ, (std::vector<C>{{"Regular", 0}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Error opening boundary data file: gone.dat"},
                 {kBoundaryFile}}),
    DeckCaseName);

INSTANTIATE_TEST_SUITE_P(
    FluidBoundaries, BoundaryKeys,
    testing::Values(
        DeckCase{"ChemkinSurfaces",
                 {"Chemkin Surface 1 = 3", "Chemkin Surface 2 = Null", "Chemkin Surface 3 = 0"},
                 [](const ReadNew& r) {
                   // Surface numbers are stored minus one, so 3 becomes 2 and 0 becomes -1 without
                   // an error. Null carries 0, the same value as surface 1, so the type word must
                   // be checked first.
                   EXPECT_EQ(
                       r.fluidSettings.chemkinSurfaces,
                       (std::vector<ChemkinSurface>{{"Regular", 2}, {"Null", 0}, {"Regular", -1}}));
                   EXPECT_FALSE(r.deckError);
                 },
                 {}},
        // Left to the implementer: a surface is a number; a data file is refused.
        DeckCase{"ChemkinSurfaceDataFileRefused",
                 {"Chemkin Surface 1 = surf.dat", "Chemkin Surface 2 = 1"},
                 [](const ReadNew& r) {
                   // The one entry is from the second line, 1 minus one. A refused data file
                   // leaves no place here, unlike an unreadable file on a Boundary line.
                   EXPECT_EQ(r.fluidSettings.chemkinSurfaces,
                             (std::vector<ChemkinSurface>{{"Regular", 0}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Chemkin Surface takes a surface number, not a data file: surf.dat"}},
        DeckCase{"ChemkinNegativeSurfaceEndsThePass",
                 {"Chemkin Surface 1 = -2", "Chemkin Surface 2 = 1"},
                 [](const ReadNew& r) {
                   // -2 is a format error although 0 is accepted above. It stops the pass, so the
                   // valid second line is not stored either.
                   EXPECT_TRUE(r.fluidSettings.chemkinSurfaces.empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Chemkin Surface (charge.call)" + std::string(logFrame)},
                 {},
                 0,
                 false,
                 false},
        DeckCase{
            "TemperaturePerComponent",
            {"1 Temperature 1 = 300", "2 Temperature 1 = bnd.dat", "1 Temperature 2 = Null",
             "1 Temperature 3 = gone.dat"},
            [](const ReadNew& r) {
              EXPECT_EQ(r.fluidSettings.fluidTemperatureBoundaries[0],
                        (std::vector<C>{{"Regular", 300}, {"Null", 0}, {"Regular", 0}}));
              EXPECT_EQ(r.fluidSettings.fluidTemperatureBoundaries[1],
                        (std::vector<C>{{"BoundFile", 0}}));
              EXPECT_EQ(r.fluidSettings.fluidTemperatureTables[1][0], (Rows{{0, 0}, {1e-3, 100}}));
              EXPECT_EQ(r.fluidSettings.fluidTemperatureTables[0].size(), 3u);
              EXPECT_TRUE(r.deckError);
            },
            {"Error opening boundary data file: gone.dat"},
            {kBoundaryFile},
            2},
        DeckCase{"TemperatureWithoutComponentEndsThePass",
                 {"Temperature 1 = 300", "1 Temperature 1 = 300"},
                 [](const ReadNew& r) {
                   // Index 0 is valid because the row asks for one component; its list stays empty
                   // since the pass ends before the well-formed second line.
                   EXPECT_TRUE(r.fluidSettings.fluidTemperatureBoundaries[0].empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Temperature (charge.call)" + std::string(logFrame)},
                 {},
                 1,
                 false,
                 false},
        DeckCase{"DensityTypesInTheirOrder",
                 {"1 Density 1 = Null 0.3", "1 Density 2 = Null 1.0", "1 Density 3 = Null",
                  "1 Density 4 = DFlux", "1 Density 5 = DFlux 2.5", "1 Density 6 = DOpen",
                  "1 Density 7 = EFlux", "1 Density 8 = 1e12", "1 Density 9 = bnd.dat"},
                 [](const ReadNew& r) {
                   // Null keeps a fraction such as 0.3, but 1.0 is stored as 0, just like Null
                   // without a value. DFlux without a value gets -1, otherwise it keeps the
                   // written 2.5.
                   EXPECT_EQ(r.fluidSettings.fluidDensityBoundaries[0],
                             (std::vector<C>{{"Null", 0.3},
                                             {"Null", 0},
                                             {"Null", 0},
                                             {"DFlux", -1},
                                             {"DFlux", 2.5},
                                             {"DOpen", 0},
                                             {"EFlux", 0},
                                             {"Regular", 1e12},
                                             {"BoundFile", 0}}));
                   EXPECT_EQ(r.fluidSettings.fluidDensityTables[0][8], (Rows{{0, 0}, {1e-3, 100}}));
                   EXPECT_TRUE(r.fluidSettings.partialNullDensity && r.fluidSettings.eFluxPresent);
                 },
                 {},
                 {kBoundaryFile},
                 1},
        DeckCase{"DensityComponentOutOfRange",
                 {"2 Density 1 = 5"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.deckError); },
                 {"Incorrect Format: Density (charge.call)" + std::string(logFrame)},
                 {},
                 1,
                 false,
                 false},
        DeckCase{
            "VelocityIndexedByTheirNumber",
            {"2 Velocity Boundary Y 5 = 1.0 x", "2 Velocity Boundary Y 1 = Normal x",
             "1 Velocity Boundary X 3 = Normal x", "1 Velocity Boundary Z 2 = Null x"},
            [](const ReadNew& r) {
              // The refused word on Y still takes a place as Regular 0, so the index map has an
              // entry for number 1 pointing at place 2.
              EXPECT_EQ(r.fluidSettings.fluidVelocityBoundaryY[1],
                        (std::vector<C>{{"Regular", 1.0}, {"Regular", 0}}));
              EXPECT_EQ(r.fluidSettings.fluidVelocityIndexY[1], (IndexMap{{5, 1}, {1, 2}}));
              EXPECT_EQ(r.fluidSettings.fluidVelocityBoundaryX[0], (std::vector<C>{{"Normal", 0}}));
              EXPECT_EQ(r.fluidSettings.fluidVelocityIndexX[0], (IndexMap{{3, 1}}));
              EXPECT_EQ(r.fluidSettings.fluidVelocityBoundaryZ[0], (std::vector<C>{{"Null", 0}}));
              EXPECT_TRUE(r.fluidSettings.normalVelocityPresent);
              // "Normal" belongs to the X axis: on Y it is a word where a number is read.
              EXPECT_TRUE(r.deckError);
            },
            {"charge.call line 2: \"Normal\" is not a number"},
            {},
            2},
        DeckCase{"WithoutFluidComponentsVelocityEndsThePass",
                 {"Chemkin Surface 1 = 2", "1 Velocity Boundary X 1 = 1 x"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.fluidSettings.chemkinSurfaces,
                             (std::vector<ChemkinSurface>{{"Regular", 1}}));
                   // With no fluid components the outer list has no elements, so this checks the
                   // list itself rather than indexing component 0.
                   EXPECT_TRUE(r.fluidSettings.fluidVelocityBoundaryX.empty());
                 },
                 {"Incorrect Format: Velocity (charge.call)" + std::string(logFrame)},
                 {},
                 0,
                 false,
                 false}),
    DeckCaseName);

TEST(BoundaryKeyBlocks, FormatErrorPutsTheFrameOnTheMessageLine) {
  ReadNew r;
  r.ResetCallDefaults();
  // The capture starts after the reset, so the compared text holds what parsing writes and nothing
  // from setting the defaults.
  LogCapture log;
  EXPECT_FALSE(r.ParseCallLines({"Temperature 1 = 300", "Boundary 1 = 3"}));
  const std::string frame(logFrame);
  // The opening frame has its own line, while the closing one follows the message without a line
  // break. The tables above therefore expect message and frame joined in one string.
  EXPECT_EQ(log.str(),
            "\n" + frame + "\nIncorrect Format: Temperature (charge.call)" + frame + "\n\n");
  EXPECT_TRUE(r.femSettings.boundaryConditions.empty());
}

}  // namespace
