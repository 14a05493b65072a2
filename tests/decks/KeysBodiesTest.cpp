/*
 * Feeds charge.call lines about bodies to the parser and checks the lists they leave, for plain,
 * PIC and fluid bodies. Entries are stored in the order of the deck, whatever number is written in
 * the key, and other lines refer to them by counting from 1. A number that would index outside a
 * list refuses the deck and ends the pass at that line, while a missing value is reported and the
 * pass goes on. The last tests call the parser directly, first with no lines to see how the lists
 * are sized, then on a whole deck with a data file beside it.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "CallDeckCase.h"
#include "core/FemSettings.h"
#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"

namespace {

using V = std::vector<int>;
using D = std::vector<double>;

// Adds nothing to its base; it gives the three tables below a common suite name.
class BodyKeys : public CallDeckTest {};

TEST_P(BodyKeys, DeckLeavesBodiesAndLog) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyKeys,
    testing::Values(
        DeckCase{"BodiesArePositional",
                 {"Body 7 = 1 2", "Body 8 = 2 1 3 4", "Body 9 ="},
                 [](const ReadNew& r) {
                   // The written numbers 7, 8 and 9 are ignored and the bodies become entries 0, 1
                   // and 2. A line holds a source, a material and then further sources; one
                   // without values gets source 1 and material 1.
                   EXPECT_EQ(r.femSettings.bodies, (std::vector<V>{{1, 2}, {2, 1, 3, 4}, {1, 1}}));
                   EXPECT_TRUE(r.femSettings.volumeCurrentAxis.empty());
                 },
                 {}},
        DeckCase{
            "CurrentAxisOfTheBodyFromTheWrittenSourceNumber",
            {"Source 1 = Analytic 1", "Source 5 = Analytic Current 1 2", "Body 1 = 1 1",
             "Body 2 = 2 1 5"},
            [](const ReadNew& r) {
              // Body 2 lists 5, the number written on the current source's line, although that
              // source is only second in the deck. Body 1 names just source 1, which carries no
              // current, and has no entry.
              EXPECT_EQ(r.femSettings.volumeCurrentAxis, (std::unordered_map<int, int>{{2, 2}}));
            },
            {}},
        // A source or material number below 1 would index before the first entry: the
        // deck is refused and the pass ends there.
        DeckCase{"SourceZeroRefused",
                 {"Body 1 = 1 1", "Body 2 = 0 1", "Body 3 = 1 1"},
                 [](const ReadNew& r) {
                   // Body 1 was stored before the refusal, Body 2 leaves nothing behind and Body 3
                   // is not reached. The same check covers the sources after the material, as in
                   // "1 1 2 0" of the last case.
                   EXPECT_EQ(r.femSettings.bodies, (std::vector<V>{{1, 1}}));
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Body (charge.call)",
                  "Source numbers start at 1: 0 on line 2: Body 2 = 0 1"},
                 {},
                 0,
                 false,
                 false},
        DeckCase{"MaterialBelowOneRefused",
                 {"Body 1 = 1 -1"},
                 [](const ReadNew& r) {
                   // The second number is the material, so -1 is reported as a material number and
                   // not as a source.
                   EXPECT_TRUE(r.femSettings.bodies.empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Body (charge.call)",
                  "Material numbers start at 1: -1 on line 1: Body 1 = 1 -1"},
                 {},
                 0,
                 false,
                 false},
        DeckCase{"FurtherSourceZeroRefused",
                 {"Body 1 = 1 1 2 0"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.femSettings.bodies.empty()); },
                 {"Incorrect Format: Body (charge.call)"},
                 {},
                 0,
                 false,
                 false}),
    DeckCaseName);

INSTANTIATE_TEST_SUITE_P(
    PicBodies, BodyKeys,
    testing::Values(
        DeckCase{"ReplaceWithTwoEnvironments",
                 {"PIC_Body 1 = Replace 1 -2 0.3 0.7"},
                 [](const ReadNew& r) {
                   // Replace is stored as 1 and Reflect as 0.
                   EXPECT_EQ(r.picSettings.picBodyReplace, V{1});
                   // The numbers are split in half: of 1 -2 0.3 0.7 the first two are codes and
                   // the last two their probabilities.
                   EXPECT_EQ(r.picSettings.picBodyProbabilities, (std::vector<D>{{0.3, 0.7}}));
                   // The code -2 is stored as -9999 and has its flag set, while the 1 in first
                   // place stays 1 with flag 0.
                   EXPECT_EQ(r.picSettings.picBodyCodes, (std::vector<V>{{1, -9999}}));
                   EXPECT_EQ(r.picSettings.picBodyFlags, (std::vector<V>{{0, 1}}));
                 },
                 {}},
        DeckCase{"OddCountIgnoresTheLastNumber",
                 {"PIC_Body 1 = Reflect 0 -1 0.5"},
                 [](const ReadNew& r) {
                   EXPECT_EQ(r.picSettings.picBodyReplace, V{0});
                   // Three numbers make a half of one, so 0 is the code, -1 its probability and
                   // 0.5 is dropped. The code 0 is stored as -1.
                   EXPECT_EQ(r.picSettings.picBodyCodes, (std::vector<V>{{-1}}));
                   EXPECT_EQ(r.picSettings.picBodyProbabilities, (std::vector<D>{{-1}}));
                   EXPECT_EQ(r.picSettings.picBodyFlags, (std::vector<V>{{0}}));
                 },
                 {}},
        DeckCase{"CodesTruncateTowardZero",
                 {"PIC_Body 1 = Reflect 2.7 -1.5 -2.5 1e300 0.1 0.2 0.3 0.4"},
                 [](const ReadNew& r) {
                   // Positive codes are stored as their place in the line: 2.7 stands first and
                   // gives 1, 1e300 stands fourth and gives 4. -1.5 is cut to -1 and stored as -2,
                   // and -2.5 is cut to -2 and stored as -9999. 1e300 does not fit an int, so it
                   // must not be converted directly.
                   EXPECT_EQ(r.picSettings.picBodyCodes, (std::vector<V>{{1, -2, -9999, 4}}));
                   // The flag looks at the number before it is cut: -2.5 ends as -9999 like -2
                   // does, but its flag stays 0.
                   EXPECT_EQ(r.picSettings.picBodyFlags, (std::vector<V>{{0, 0, 0, 0}}));
                 },
                 {}},
        DeckCase{
            "WithoutOptionTheWordIsTheFirstNumber",
            {"PIC_Body 1 = Replace 1 0.5", "PIC_Body 2 = 1 0.5", "PIC_Body 3 = Reflect 2"},
            [](const ReadNew& r) {
              // Body 2 has no option word, so its 1 is kept as the first number, the option falls
              // back to 0 and the log says so.
              EXPECT_EQ(r.picSettings.picBodyReplace, (V{1, 0, 0}));
              // A single number has an empty half, so body 3 stores empty lists. They still take a
              // place, which keeps the body lists in step with each other.
              EXPECT_EQ(r.picSettings.picBodyCodes, (std::vector<V>{{1}, {1}, {}}));
              EXPECT_EQ(r.picSettings.picBodyProbabilities, (std::vector<D>{{0.5}, {0.5}, {}}));
              EXPECT_EQ(r.picSettings.picBodyFlags, (std::vector<V>{{0}, {0}, {}}));
            },
            {"No Replace or Reflect Option Found for PIC_Body 2"}}),
    DeckCaseName);

INSTANTIATE_TEST_SUITE_P(
    FluidBodies, BodyKeys,
    testing::Values(
        DeckCase{"RecordsPerComponentInTheirOwnOrder",
                 {"1 Fluid_Body 1 = 1 2 1 1 1 3", "2 Fluid_Body 1 = 2 2 2 2 2", "1 Fluid_Body 2 ="},
                 [](const ReadNew& r) {
                   // Stops the case here if the outer list is short, since the indexing below
                   // would run past its end.
                   ASSERT_EQ(r.fluidSettings.fluidBodies.size(), 2u);
                   // The number before the key picks the component, and each component has its own
                   // list. The second line of component 1 therefore follows its first, although a
                   // line of component 2 stands between them. A line without values gives five 1s
                   // and -1.
                   EXPECT_EQ(r.fluidSettings.fluidBodies[0],
                             (std::vector<FluidBody>{{1, 2, 1, 1, 1, 3}, {1, 1, 1, 1, 1, -1}}));
                   // A sixth number left out is stored as -1.
                   EXPECT_EQ(r.fluidSettings.fluidBodies[1],
                             (std::vector<FluidBody>{{2, 2, 2, 2, 2, -1}}));
                 },
                 {},
                 {},
                 2},
        DeckCase{"ComponentOutOfRangeEndsThePass",
                 {"3 Fluid_Body 1 = 1 1 1 1 1", "1 Fluid_Body 1 = 1 1 1 1 1"},
                 [](const ReadNew& r) {
                   // Component 3 does not exist when there are 2, and the correct line after it is
                   // not read any more. Component 0 is refused in the same way in a later case.
                   EXPECT_TRUE(r.fluidSettings.fluidBodies[0].empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Fluid_Body (charge.call)"},
                 {},
                 2,
                 false,
                 false},
        DeckCase{"WithoutFluidComponentsTheFirstLineEndsThePass",
                 {"1 Fluid_Particle_Mass = 1e-26", "Body 1 = 1 1"},
                 [](const ReadNew& r) {
                   // With no fluid components even component 1 is out of range, so the Body line
                   // after it is lost too.
                   EXPECT_TRUE(r.fluidSettings.fluidParticleMass.empty());
                   EXPECT_TRUE(r.femSettings.bodies.empty());
                 },
                 {"Incorrect Format: Fluid_Particle_Mass (charge.call)"},
                 {},
                 0,
                 false,
                 false},
        DeckCase{"ChargeComponentZero",
                 {"0 Fluid_Particle_Charge = 1"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.deckError); },
                 {"Incorrect Format: Fluid_Particle_Charge (charge.call)"},
                 {},
                 1,
                 false,
                 false},
        // Initial-value entries index their lists from 1, like source numbers.
        DeckCase{"InitialValueEntryZeroRefused",
                 {"1 Fluid_Body 1 = 1 0 1 1 1"},
                 [](const ReadNew& r) {
                   // The 0 stands second, after a valid 1: the check also covers entries beyond
                   // the first.
                   EXPECT_TRUE(r.fluidSettings.fluidBodies[0].empty());
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Incorrect Format: Fluid_Body (charge.call)",
                  "Initial value entries start at 1: 0 on line 1: 1 Fluid_Body 1 = 1 0 1 1 1"},
                 {},
                 1,
                 false,
                 false},
        // Every density of a component is divided by its mass.
        DeckCase{"ParticleMassZeroRefused",
                 {"1 Fluid_Particle_Mass = 0", "Body 1 = 1 1"},
                 [](const ReadNew& r) {
                   // The mass is a divisor, so 0 has to be refused while reading; the negative
                   // mass of the next case is refused too.
                   EXPECT_TRUE(r.deckError);
                   EXPECT_TRUE(r.femSettings.bodies.empty());
                 },
                 {"Incorrect Format: Fluid_Particle_Mass (charge.call)",
                  "Fluid particle masses must be above 0 kg: 0 on line 1: 1 Fluid_Particle_Mass "
                  "= 0"},
                 {},
                 1,
                 false,
                 false},
        DeckCase{"ParticleMassNegativeRefused",
                 {"1 Fluid_Particle_Mass = -2e-26"},
                 [](const ReadNew& r) { EXPECT_TRUE(r.deckError); },
                 {"Fluid particle masses must be above 0 kg: -2e-26 on line 1: 1 "
                  "Fluid_Particle_Mass = -2e-26"},
                 {},
                 1,
                 false,
                 false},
        DeckCase{"ParticleMassAndChargeWithDefaults",
                 {"1 Fluid_Particle_Mass = 3e-26", "2 Fluid_Particle_Charge = -1"},
                 [](const ReadNew& r) {
                   // Each line changes one component and the other keeps its default: 5.1e-26 for
                   // the mass, 0 for the charge.
                   EXPECT_EQ(r.fluidSettings.fluidParticleMass, (D{3e-26, 5.1e-26}));
                   EXPECT_EQ(r.fluidSettings.fluidParticleCharge, (D{0, -1}));
                 },
                 {},
                 {},
                 2},
        DeckCase{"InitialValuesInDeckOrder",
                 {"InitTemp 1 = 300", "InitDens 1 = 1e10", "InitTemp 2 = 400", "InitVx 1 = 1",
                  "InitVy 1 = 2", "InitVz 1 = 3"},
                 [](const ReadNew& r) {
                   // Each key has a list of its own, with temperature first, then density and the
                   // three velocities, and values are appended as they come. The density line
                   // between the two temperatures does not disturb their order.
                   EXPECT_EQ(r.fluidSettings.fluidInitialValues[0], (D{300, 400}));
                   EXPECT_EQ(r.fluidSettings.fluidInitialValues[1], D{1e10});
                   EXPECT_EQ(r.fluidSettings.fluidInitialValues[2], D{1});
                   EXPECT_EQ(r.fluidSettings.fluidInitialValues[3], D{2});
                   EXPECT_EQ(r.fluidSettings.fluidInitialValues[4], D{3});
                   EXPECT_TRUE(r.fluidSettings.fluidInitialValues[5].empty());
                 },
                 {}},
        // Left to the implementer: a line without its value keeps the entry numbering (0 is
        // stored, or the setting is kept) and is reported.
        DeckCase{"MissingValuesAreReported",
                 {"InitTemp 1 =", "InitTemp 2 = 400", "1 Fluid_Particle_Mass ="},
                 [](const ReadNew& r) {
                   // The stored 0 keeps 400 as the second entry, which is what a Fluid_Body line
                   // naming entry 2 expects.
                   EXPECT_EQ(r.fluidSettings.fluidInitialValues[0], (D{0, 400}));
                   EXPECT_EQ(r.fluidSettings.fluidParticleMass, D{5.1e-26});
                   // The deck counts as faulty, but both gaps are reported in one pass, unlike the
                   // refusals above, which stop at the first.
                   EXPECT_TRUE(r.deckError);
                 },
                 {"Missing value on charge.call line 1: InitTemp 1 =",
                  "Missing value on charge.call line 3: 1 Fluid_Particle_Mass ="},
                 {},
                 1}),
    DeckCaseName);

}  // namespace

namespace {

// Parses an empty deck, so whatever the lists hold afterwards comes from the preparation before
// the first line.
TEST(FluidCallLists, SizedBeforeTheFirstLine) {
  for (int count : {-3, 0, 2}) {
    ReadNew r;
    r.ResetCallDefaults();
    // Set after the defaults, so that resetting them cannot undo it.
    r.fluidSettings.fluidComponentCount = count;
    // A leftover value from an earlier parse, which must be gone at the end; otherwise new entries
    // would be numbered after it.
    r.fluidSettings.fluidInitialValues[0] = {1.0};
    ASSERT_TRUE(r.ParseCallLines({}));
    // A count of -3 has to give empty lists. Cast to an unsigned size without the limit it would
    // become a huge number.
    const auto expected = static_cast<std::size_t>(std::max(count, 0));
    EXPECT_EQ(r.fluidSettings.fluidParticleMass, std::vector<double>(expected, 5.1e-26)) << count;
    EXPECT_EQ(r.fluidSettings.fluidParticleCharge, std::vector<double>(expected, 0.0)) << count;
    EXPECT_EQ(r.fluidSettings.fluidBodies.size(), expected);
    EXPECT_EQ(r.fluidSettings.fluidMaterials.size(), expected);
    EXPECT_EQ(r.fluidSettings.fluidDensityTables.size(), expected);
    EXPECT_EQ(r.fluidSettings.fluidVelocityIndexZ.size(), expected);
    EXPECT_TRUE(r.fluidSettings.fluidInitialValues[0].empty());
  }
}

// A whole deck read from the working directory, data files beside it.
TEST(ParseCall, DeckWithSourcesBodiesBoundariesAndMaterials) {
  // Must exist before the files are written and stay until the parse is over, because the deck
  // names ramp.dat without a path.
  ScratchDirectory dir;
  ScratchDirectory::Write("charge.call",
                          "Intervals = 2\n"
                          "Source 1 = Analytic 1e-3\n"
                          "Source 2 = Analytic ramp.dat\n"
                          "# Source 3 = Analytic 7\n"
                          "Body 1 = 1 1\n"
                          "Body 2 = 2 2 1\n"
                          "Boundary 1 = 0\n"
                          "Boundary 2 = ramp.dat\n"
                          "Material 1 = 2.0 1e-10 1e7 0 1\n"
                          "Material 2 = 3.0 1e-12 2e7 0 1\n");
  ScratchDirectory::Write("ramp.dat", "0 0\n1e-6 5\n");
  ReadNew r;
  r.ResetCallDefaults();
  LogCapture log;
  r.ParseCall();
  EXPECT_FALSE(r.deckError);
  // The commented third source is skipped. A number after Analytic is stored as the value; a file
  // name turns the entry into RegFile with the value 0, and the data goes to the table list.
  EXPECT_EQ(r.femSettings.volumeSources,
            (std::vector<DeckCondition>{{"Analytic", 1e-3}, {"RegFile", 0}}));
  // Tables share the index of their source, so the second source's table is at 1.
  EXPECT_EQ(r.femSettings.volumeSourceTables[1], (TimeTable{{0, 0}, {1e-6, 5}}));
  EXPECT_EQ(r.femSettings.bodies, (std::vector<V>{{1, 1}, {2, 2, 1}}));
  EXPECT_EQ(r.femSettings.boundaryConditions,
            (std::vector<DeckCondition>{{"Regular", 0}, {"BoundFile", 0}}));
  // Source and boundary name the same file and must get the same table, each at its own index 1.
  EXPECT_EQ(r.femSettings.boundaryTables[1], r.femSettings.volumeSourceTables[1]);
  ASSERT_EQ(r.femSettings.materials.size(), 2u);
  // The numbers are kept as written in the deck; the scaling checked below belongs to the report.
  EXPECT_EQ(r.femSettings.materials[1][1], 1e-12);
  // The only log lines are the closing material report.
  EXPECT_TRUE(log.HasLine(
      "Material Definition Intepreted 1.77e-11 1.00e-10 1.00e+07 0.00e+00 1.00e+00 1.26e-06"));
  // The first number is the relative permittivity times that of vacuum: 3.0 times 8.854e-12 is
  // 2.66e-11, and 2.0 gives the 1.77e-11 above. The last, 1.26e-06, matches the permeability of
  // vacuum.
  EXPECT_TRUE(log.HasLine(
      "Material Definition Intepreted 2.66e-11 1.00e-12 2.00e+07 0.00e+00 1.00e+00 1.26e-06"));
  // An exact count, so that a stray warning about any deck line fails the test.
  EXPECT_EQ(log.Lines().size(), 10u);
}

}  // namespace
