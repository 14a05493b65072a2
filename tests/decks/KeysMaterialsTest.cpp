#include <array>
#include <string>
#include <vector>

#include "CallDeckCase.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "decks/CallKeyHandlers.h"

namespace {

using M = std::array<double, 8>;
using Rows = TimeTable;
// The checks compare doubles exactly, so these constants have to equal the parser's to the last
// digit; a rounded value would fail the permittivity checks below.
constexpr double kEps0 = 8.8541878128e-12;
constexpr double kMu0 = 1.25663706212e-6;

class MaterialKeys : public CallDeckTest {};

TEST_P(MaterialKeys, DeckLeavesMaterialsFieldsAndLog) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(
    Materials, MaterialKeys,
    testing::Values(
        DeckCase{"PresetsForTheLastThreeValues",
                 {"Material 1 = 4.0 1e-12 1e7 0 1"},
                 [](const ReadNew& r) {
                   // The line stops after five values, so the last three are presets: kMu0, 1e6
                   // and 1000. The first is scaled, 4.0 times kEps0, which the log shows rounded
                   // as 3.54e-11.
                   EXPECT_EQ(r.femSettings.materials,
                             (std::vector<M>{{4.0 * kEps0, 1e-12, 1e7, 0, 1, kMu0, 1e6, 1000}}));
                 },
                 {"Material Definition Intepreted 3.54e-11 1.00e-12 1.00e+07 0.00e+00 1.00e+00 "
                  "1.26e-06"}},
        DeckCase{"ScaledOnlyAboveOneThousandth",
                 {"Material 7 = 0.001 1 2 3 4 1 5 6", "Material 3 = 0.0011 0 0 0 0 5e-4"},
                 [](const ReadNew& r) {
                   // Scaling starts strictly above 0.001: 0.001 is stored as written, 0.0011 is
                   // multiplied by kEps0. The sixth value is treated alike with kMu0, so 1 becomes
                   // kMu0 and 5e-4 stays. Material 7 comes before Material 3 because entries
                   // follow line order.
                   EXPECT_EQ(r.femSettings.materials,
                             (std::vector<M>{{0.001, 1, 2, 3, 4, kMu0, 5, 6},
                                             {0.0011 * kEps0, 0, 0, 0, 0, 5e-4, 1e6, 1000}}));
                 },
                 {"Material Definition Intepreted 1.00e-03 1.00e+00 2.00e+00 3.00e+00 4.00e+00 "
                  "1.26e-06",
                  "Material Definition Intepreted 9.74e-15 0.00e+00 0.00e+00 0.00e+00 0.00e+00 "
                  "5.00e-04"}},
        // Left to the implementer: values 1 to 5 have no default; a line without all five keeps
        // its place with 0 for the missing ones and is reported.
        DeckCase{"MissingValuesAreReported",
                 {"Material 1 = 2 1e-9"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.femSettings.materials,
                             (std::vector<M>{{2 * kEps0, 1e-9, 0, 0, 0, kMu0, 1e6, 1000}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Missing value on charge.call line 1: Material 1 = 2 1e-9"}},
        // Values are counted as they are read, not as words: a word or a value that is not
        // finite is refused with its line, and so is a permittivity the field equation cannot
        // take. Every line keeps its place.
        DeckCase{"RefusedValuesAreNamedWithTheirLine",
                 {"Material 1 = three 1e-12 2e7 0 1", "Material 2 = nan 1e-12 2e7 0 1",
                  "Material 3 = -2 0 0 0 0", "Material 4 = 0 1 0 0 0", "Material 5 = 4 1e400"},
                 [](const ReadNew& r) {
                   // ASSERT rather than EXPECT, because the next check indexes element 2 and would
                   // read past the end if lines had been dropped.
                   ASSERT_EQ(r.femSettings.materials.size(), 5u);
                   // The refused permittivity stays as written: -2 is below the scaling threshold.
                   EXPECT_EQ(r.femSettings.materials[2][0], -2.0);
                   EXPECT_TRUE(r.deckError);
                 },
                 {"charge.call line 1: \"three\" is not a number",
                  "Material 1 = three 1e-12 2e7 0 1", "charge.call line 2: \"nan\" is not finite",
                  "charge.call line 3: relative permittivity -2 must be above 0",
                  "charge.call line 4: relative permittivity 0 must be above 0",
                  "charge.call line 5: \"1e400\" is out of range"}},
        DeckCase{"FluidMaterialsPerComponent",
                 {"1 Fluid Material 1 = 2e-5 3e-6",
                  "2 Fluid Material 1 =", "1 Fluid Material 2 = 4e-5 5e-6"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.femSettings.materials.empty());
                   // Values left out fall back to 1e-5 and 1e-6, as for component 2. The log goes
                   // by component, so the third line is reported before the second.
                   EXPECT_EQ(r.fluidSettings.fluidMaterials,
                             (std::vector<std::vector<FluidMaterial>>{{{2e-5, 3e-6}, {4e-5, 5e-6}},
                                                                      {{1e-5, 1e-6}}}));
                 },
                 {"Fluid Material Definition Intepreted: Component 1 2.00e-05 3.00e-06",
                  "Fluid Material Definition Intepreted: Component 1 4.00e-05 5.00e-06",
                  "Fluid Material Definition Intepreted: Component 2 1.00e-05 1.00e-06"},
                 {},
                 2},
        DeckCase{"FluidMaterialComponentOutOfRangeEndsThePass",
                 {"3 Fluid Material 1 = 2e-5 3e-6", "Material 1 = 1 1 1 1 1"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.femSettings.materials.empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Fluid Material (charge.call)" + std::string(logFrame)},
                 {},
                 2,
                 false,
                 false}),
    DeckCaseName);

INSTANTIATE_TEST_SUITE_P(
    Fields, MaterialKeys,
    testing::Values(
        DeckCase{"FieldImportsLaterLineWins",
                 {"Field Import = 1 File f1.txt 2", "Field Import = 1 File f2.txt 3",
                  "Field Import = 0 File f0.txt 2"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.femSettings.fieldImportOn);
                   // Numbers and axes are stored minus one: import 1 is key 0, axis 3 is 2. The
                   // second line replaces the file and axis of the first, and the line numbered 0
                   // adds nothing.
                   EXPECT_EQ(r.femSettings.fieldImportNumbers, (std::set<int>{0}));
                   EXPECT_EQ(r.femSettings.fieldImportFiles.at(0), "f2.txt");
                   EXPECT_EQ(r.femSettings.fieldImportAxes.at(0), 2);
                 },
                 // The pass reads the import after its last line.
                 {"Field Import is On", "Error opening f2.txt"}},
        DeckCase{"FieldImportNumberZeroIgnored",
                 {"Field Import = 0 File f0.txt 2"},
                 [](const ReadNew& r) {
                   EXPECT_FALSE(r.femSettings.fieldImportOn);
                   EXPECT_TRUE(r.femSettings.fieldImportNumbers.empty());
                 },
                 {}},
        DeckCase{"FieldImportAxisEndsThePass",
                 {"Field Import = 2 File y.txt 4", "Material 1 = 1 1 1 1 1"},
                 [](const ReadNew& r) {
                   // An axis of 4 stops the pass before the import is switched on, so the Material
                   // line is not read either.
                   EXPECT_FALSE(r.femSettings.fieldImportOn);
                   EXPECT_TRUE(r.femSettings.materials.empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Component for Field Import:4" + std::string(logFrame)},
                 {},
                 0,
                 false,
                 false},
        DeckCase{"FieldImportWithoutAxis",
                 {"Field Import = 2 File"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.deckError); },
                 {"Incorrect Component for Field Import:-1" + std::string(logFrame)},
                 {},
                 0,
                 false,
                 false},
        DeckCase{"BackgroundConstantsAndTables",
                 {"PIC_Background FEM = True", "PIC_Background Bz = 1e-5",
                  "PIC_Background Ex = ex.dat", "PIC_Background Ey = 3"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.picSettings.picBackgroundFem && r.picSettings.picBackgroundOn);
                   // The last letter of the key selects the element, so Bz goes to index 2. A file
                   // fills the table and leaves the constant at 0, as Ex shows; its heading line
                   // yields no row.
                   EXPECT_EQ(r.picSettings.externalB, (std::array<double, 3>{0, 0, 1e-5}));
                   EXPECT_EQ(r.picSettings.externalE, (std::array<double, 3>{0, 3, 0}));
                   EXPECT_TRUE(r.picSettings.externalBTable[2].empty());
                   EXPECT_EQ(r.picSettings.externalETable[0], (Rows{{0, 1}, {1, 2}}));
                   EXPECT_FALSE(r.deckError);
                 },
                 {"PIC Background Fields: 0 3 0 0 0 1e-05"},
                 {{"ex.dat", "time value\n0 1\n1 2\n"}}},
        DeckCase{"BackgroundMissingFileIsReportedAndTheDeckGoesOn",
                 {"PIC_Background Ex = gone.dat", "PIC_Background Ez = 2"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.picSettings.externalE, (std::array<double, 3>{0, 0, 2}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Error opening background data file: gone.dat"}},
        DeckCase{"MappedFieldRowsAfterTheHeader",
                 {"Mapped BFields = b.dat"},
                 [](const ReadNew& r) {
                   EXPECT_TRUE(r.femSettings.mappedBField);
                   // Of six columns the last three are kept. The heading, the blank line and the
                   // row with five values yield no entry, so the list holds two rows.
                   EXPECT_EQ(r.femSettings.mappedBFieldValues,
                             (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
                 },
                 {},
                 {{"b.dat", "x y z Bx By Bz\n0 0 0 1 2 3\n1 1 1 4 5 6\n\n1 2 3 4 5\n"}}},
        DeckCase{"MappedFieldMissingTurnsItOffWithoutFailing",
                 {"Mapped BFields = gone.dat"},
                 [](const ReadNew& r) {
                   EXPECT_FALSE(r.femSettings.mappedBField);
                   // A missing map is logged and switched off but is no deck error, unlike the
                   // missing background file above.
                   EXPECT_FALSE(r.deckError);
                 },
                 {"Error opening source data file: gone.dat"}}),
    DeckCaseName);

// The field solver's file reader stands in: it fails for the name "bad".
void FakeFieldReader(FieldImport& record) {
  // Other names leave status untouched, so the 1 expected for "good" below has to come from
  // BuildFieldImports or the record's own default.
  if (record.name == "bad") record.status = 0;
}

TEST(FieldImports, OneRecordPerNumberAfterTheLastLine) {
  ReadNew r;
  r.ResetCallDefaults();
  {
    // The pass builds the records itself with the stand-in reader: neither file exists here.
    LogCapture pass;
    // Failing to open an import file does not stop the pass: it returns true and leaves a record
    // with status 0.
    ASSERT_TRUE(r.ParseCallLines({"Field Import = 2 File good 1", "Field Import = 5 File bad 3"}));
    EXPECT_EQ(r.femSettings.fieldImports.at(1).status, 0);
    EXPECT_TRUE(pass.HasLine("Error opening good"));
    EXPECT_TRUE(pass.HasLine("Error opening bad"));
  }
  // Cleared so that the check at the end proves BuildFieldImports sets it, not the pass before.
  r.deckError = false;
  LogCapture log;
  BuildFieldImports(r, FakeFieldReader);
  // Still two records after a second build, under keys 1 and 4 for imports 2 and 5; the old ones
  // are replaced, as the new status for "good" shows.
  ASSERT_EQ(r.femSettings.fieldImports.size(), 2u);
  EXPECT_EQ(r.femSettings.fieldImports.at(1).name, "good");
  EXPECT_EQ(r.femSettings.fieldImports.at(1).axis, 0);
  EXPECT_EQ(r.femSettings.fieldImports.at(1).status, 1);
  EXPECT_EQ(r.femSettings.fieldImports.at(4).axis, 2);
  EXPECT_EQ(r.femSettings.fieldImports.at(4).status, 0);
  EXPECT_TRUE(r.deckError);
  const std::string frame(logFrame);
  // The full text holds no line about the failed record, so the caller of BuildFieldImports learns
  // of it through status and deckError.
  EXPECT_EQ(log.str(), "\n" + frame + "\nField Import is On\n" + frame + "\n");
}

TEST(FieldImports, NothingWithoutAnImport) {
  ReadNew r;
  r.ResetCallDefaults();
  LogCapture log;
  // With no import number collected, the call must neither add a record nor print the heading.
  BuildFieldImports(r, FakeFieldReader);
  EXPECT_TRUE(r.femSettings.fieldImports.empty());
  EXPECT_EQ(log.str(), "");
}

}  // namespace
