// charge.scattering.rates: what is stored, the summary, and every way the file is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "RateFixtures.h"
#include "core/Log.h"
#include "plasma/CollisionRateTables.h"

namespace {

// Feeds small rate files built in memory to the reader of scattering rates, then checks the stored
// tables, the on/off flag and the log. The fixture binds its tables to a model of two particle
// species and two fluid components before a test runs; Read returns the log and leaves the results
// in those shared tables. Tests that loop over many cases use a new table set for each case, so
// one outcome cannot affect the next. A refusal is recognised by its banner, and for a bad rate
// also by an error code and a rate number.
const std::string frame(logFrame);
// Eleven product slots of two numbers each, a species and a count; species 0 leaves a slot unused.
const std::string zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// The product line with (species, count) of slot `slot` (1-based) set, the rest 0.
std::string Slot(int slot, int species, int count = 0) {
  // 22 numbers are eleven pairs, so `slot` must lie in 1 to 11; any other value would index
  // outside the vector.
  std::vector<int> numbers(22, 0);
  // Slot 3, for example, fills numbers[4] with the species and numbers[5] with the count.
  numbers[static_cast<std::size_t>(2 * (slot - 1))] = species;
  numbers[static_cast<std::size_t>(2 * (slot - 1) + 1)] = count;
  std::string line;
  for (const int n : numbers) line += std::to_string(n) + " ";
  return line;
}

// GoogleTest builds a new fixture object for each test, so a test may change `models` or `tables`
// without affecting the others.
class ScatteringRatesTest : public ::testing::Test {
protected:
  // Two particle species (electrons and ions) with moment rows, two fluid components.
  void SetUp() override {
    models.SizeMoments(1);
    models.SizeFluid(2, 1);
    // Binding comes before any read because the reader takes the species counts and the fluid
    // switch from it; `true` turns the fluid model on.
    models.Bind(tables, true);
  }

  // The stored rates stay in `tables`, so a second call in the same test reads into the same
  // object.
  std::string Read(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream log;
    tables.ReadScatteringRates(&in, log);
    return log.str();
  }

  // The banner of a refused rate.
  static std::vector<std::string> Refusal(const std::string& code, int rate) {
    // The order and the blank first and last lines matter, since the caller compares the first
    // seven log lines with this list element by element.
    return {"",
            frame,
            "Scattering is Turned Off",
            "Unexpected format: Error " + code,
            "Rate " + std::to_string(rate),
            frame,
            ""};
  }

  // Declared before `tables`, hence destroyed after it: the tables work on the model's arrays
  // through the binding.
  RateModels models;
  CollisionRateTables tables;
};

TEST_F(ScatteringRatesTest, StoresEveryBlockAndSummarisesThoseWithThresholdsOfZeroOrMore) {
  // A block's first string holds the species (negative for a fluid component), the threshold, then
  // the background, fluid and particle partners, where -1 means none. The word "Energy" may
  // follow.
  const std::string file =
      RateFile({"1.0e19", "not-a-number"},
               {
                   // Electrons on background gas 1, elastic.
                   {"1 0 1 -1 -1", zeros, {"0.1 1e-19", "1 2e-19", "10 3e-19"}},
                   // Electron-impact ionization of background gas 2: an electron and an ion appear.
                   {"1 15.8 2", "1 1 0 0 2 1", {"15.8 0", "100 3e-20"}, "-20 5"},
                   // Ions on electrons, energy transfer only.
                   {"2 0 -1 -1 1 Energy", zeros, {"1 1e-19"}, ""},
                   // A rate of electrons left out of the checks and the summary.
                   {"1 -1", zeros, {"1 1e-20"}},
                   // Fluid component 1 on fluid component 2, elastic.
                   {"-1 0 -1 2", zeros, {"1 1e-19"}},
               });
  const std::string log = Read(file);
  ASSERT_TRUE(tables.scatteringOn) << log;
  EXPECT_TRUE(tables.fluidScattering);
  // The second density cannot be parsed as a number, and 1e20 takes its place instead of the file
  // being refused.
  EXPECT_EQ(tables.backgroundDensity, (std::vector<double>{1.0e19, 1e20}));

  // One integer encodes the kind of partner: particle species p is p - 1, background gas g is 999
  // + g and fluid component f is 4999 + f. Gas 2 thus gives 1001 and fluid component 2 gives 5001.
  // The rate that names no partner ends up with 998.
  EXPECT_EQ(tables.particlePartner[0], (std::vector<int>{1000, 1001, 998}));
  EXPECT_EQ(tables.particlePartner[1], (std::vector<int>{0}));
  EXPECT_EQ(tables.fluidPartner[0], (std::vector<int>{5001}));
  // Only a threshold of exactly 0 makes a rate elastic here; 15.8 and the negative -1 both give
  // false.
  EXPECT_EQ(tables.particleElastic[0], (std::vector<bool>{true, false, false}));
  // The "Energy" word on the ion rate is what clears this flag.
  EXPECT_EQ(tables.particleMomentumTransfer[1], (std::vector<bool>{false}));
  // Thresholds keep the numbers of the file, whereas the energies of the table rows are converted,
  // as the factor 1.6022e-19 below shows.
  EXPECT_EQ(tables.particleThreshold[0], (std::vector<double>{0.0, 15.8, -1.0}));
  // Stops the test before the third element is accessed if rows were lost.
  ASSERT_EQ(tables.particleEnergy[0][0].size(), 3u);
  EXPECT_DOUBLE_EQ(tables.particleEnergy[0][0][2], 10 * 1.6022e-19);
  EXPECT_EQ(tables.particleCrossSection[0][0], (std::vector<double>{1e-19, 2e-19, 3e-19}));
  // A row with a value below -10 ends the table unstored, whatever its other value.
  EXPECT_EQ(tables.particleCrossSection[0][1], (std::vector<double>{0.0, 3e-20}));
  // A blank row ends the table.
  EXPECT_EQ(tables.particleCrossSection[1][0], (std::vector<double>{1e-19}));
  // The indices are species, rate and slot, all from 0. The product line "1 1 0 0 2 1" therefore
  // puts (1, 1) at slot index 0, an empty pair at 1 and (2, 1) at 2.
  EXPECT_EQ(tables.particleFinalStates[0][1][0], std::make_pair(1, 1));
  EXPECT_EQ(tables.particleFinalStates[0][1][2], std::make_pair(2, 1));

  // The search below needs these lines as one unbroken run, so a line inserted into the summary or
  // a changed order fails the test.
  const std::vector<std::string> ionization = {
      "",
      frame,
      "Summary Scattering Rate Information: PIC",
      "Inelastic: 15.8",
      "Scattering Partner 1001",
      "Final State Information 1 1",
      " 0 0",
      " 2 1",
  };
  const auto lines = LogLines(log);
  EXPECT_NE(std::search(lines.begin(), lines.end(), ionization.begin(), ionization.end()),
            lines.end())
      << log;
  // Electrons contribute the rates with thresholds 0 and 15.8 and ions contribute one more, which
  // makes three PIC summaries; the one fluid rate makes the fourth summary.
  int pic = 0, fluid = 0;
  for (const auto& line : lines) {
    pic += line == "Summary Scattering Rate Information: PIC";
    fluid += line == "Summary Scattering Rate Information: Fluids";
  }
  EXPECT_EQ(pic, 3);  // the rate with a negative threshold is not listed
  EXPECT_EQ(fluid, 1);
  EXPECT_TRUE(HasLogLine(log, "Scattering Partner 5001"));
  // The unchecked rate names a particle partner that does not exist, and the log says where.
  EXPECT_TRUE(HasLogLine(
      log,
      "charge.scattering.rates line 42 (rate block 4): partner code 998 names particle species "
      "999 of 2; the rate is left out when the rates are applied"))
      << log;
}

// A null stream switches scattering off without a format error, yet the outer lists still get one
// entry per species, so code that indexes by species stays within range.
TEST_F(ScatteringRatesTest, MissingFileLeavesEmptyListsPerSpecies) {
  std::ostringstream log;
  tables.ReadScatteringRates(nullptr, log);
  EXPECT_FALSE(tables.scatteringOn);
  EXPECT_EQ(LogLines(log.str()),
            (std::vector<std::string>{"", frame, "Scattering is Turned Off", frame, ""}));
  EXPECT_EQ(tables.particleCrossSection.size(), 2u);
  EXPECT_EQ(tables.fluidPartner.size(), 2u);
  EXPECT_TRUE(tables.particleThreshold[1].empty());
}

TEST_F(ScatteringRatesTest, LineCountIsTestedWithTheTwoEmptyLinesAppended) {
  // nB = 0 and one block need 12 lines: the block's species line at 6, its products at 9 and
  // two free lines after them.
  const std::string twelve =
      "Number of Rates 1\n--\nBackground Gases 0\n--\n--\n--\n1 0 -1 -1 1\n--\n--\n" + zeros +
      "\n--\n--\n";
  const std::string format = "charge.scattering.rates has unexpected format";
  // This text is accepted although no line after the first contains "Rate" and its table rows are
  // only dashes.
  EXPECT_FALSE(HasLogLine(Read(twelve), format));
  EXPECT_TRUE(tables.scatteringOn);
  EXPECT_TRUE(tables.particleCrossSection[0][0].empty());  // a table without rows
  EXPECT_TRUE(tables.particleEnergy[0][0].empty());

  struct Case {
    const char* name;
    std::string text;
  };
  // Five header lines and 28 empty ones give the 33 lines of the case name.
  const std::string twoGasesThreeBlocks =
      "Number of Rates 3\n--\nBackground Gases 2\n1e20\n1e20\n" + std::string(28, '\n');
  // Cutting three characters from `twelve` removes its last "--" line with the newline, leaving 11
  // lines where 12 are needed.
  const Case cases[] = {
      {"empty file", ""},
      {"one line short", twelve.substr(0, twelve.size() - 3)},
      {"nB = 2, NR = 3 and 33 lines", twoGasesThreeBlocks},
      {"no rate count", "Number of Rates\n--\nBackground Gases 0\n" + std::string(20, '\n')},
      {"negative background count", "Number of Rates 0\n--\nBackground Gases -1\n\n\n"},
  };
  for (const auto& c : cases) {
    CollisionRateTables fresh;
    // Gives the new tables the same species set-up as the fixture's without another call to Bind.
    fresh.inputs = tables.inputs;
    std::istringstream in(c.text);
    std::ostringstream log;
    fresh.ReadScatteringRates(&in, log);
    EXPECT_FALSE(fresh.scatteringOn) << c.name;
    const auto lines = LogLines(log.str());
    // Guards the range of six lines taken next; further lines may follow the banner and are not
    // compared.
    ASSERT_GE(lines.size(), 6u) << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"", frame, "Scattering is Turned Off", format, frame, ""}))
        << c.name;
  }
}

// Two ways of counting rates are covered. Checks made after reading number a rate within its
// species: with blocks for species 1, 2 and 2, a fault in the third is rate 2. A bad species found
// while reading is numbered over the whole file.
TEST_F(ScatteringRatesTest, ChecksGiveTheirCodeAndTheRateNumberWithinItsSpecies) {
  struct Case {
    const char* name;
    std::vector<RateBlock> blocks;
    std::string code;  // empty: accepted
    // Compared only when a code is expected, so accepted cases leave it at 0.
    int rate = 0;
    bool fluidOn = true;
    std::vector<std::string> backgrounds = {"1e20"};
  };
  // In these cases odd slots name particle species and even slots fluid components. To test
  // precedence, `Slot(1, 3).substr(0, 4) + "7 0"` yields "3 0 7 0", which makes slots 1 and 2 both
  // invalid; the code reported shows which was checked first.
  const Case cases[] = {
      {"no partner given", {{"1 0", zeros, {"1 1"}}}, "101323D", 1},
      {"particle partner 0 is no partner", {{"1 0 -1 -1 0", zeros, {"1 1"}}}, "", 0},
      {"background 1 of none",
       {{"1 0 -1 -1 1", zeros, {"1 1"}}, {"1 5 1", zeros, {"1 1"}}},
       "101323C",
       2,
       true,
       {}},
      {"fluid partner while the fluid model is off",
       {{"1 0 -1 1", zeros, {"1 1"}}},
       "101323A",
       1,
       false},
      {"fluid partner 3 of 2", {{"1 0 -1 3", zeros, {"1 1"}}}, "101323B", 1},
      {"particle partner 3 of 2", {{"2 0 -1 -1 3", zeros, {"1 1"}}}, "101323D", 1},
      {"slot 1 particle 3 of 2", {{"1 1 1", Slot(1, 3), {"1 1"}}}, "101323G", 1},
      {"slot 2 fluid while off", {{"1 1 1", Slot(2, 1), {"1 1"}}}, "101323E", 1, false},
      {"slot 2 fluid 3 of 2", {{"1 1 1", Slot(2, 3), {"1 1"}}}, "101323F", 1},
      {"slot 4 fluid while off", {{"1 1 1", Slot(4, 1), {"1 1"}}}, "101323E2", 1, false},
      {"slot 6 fluid 3 of 2", {{"1 1 1", Slot(6, 3), {"1 1"}}}, "101323F3", 1},
      {"slot 10 fluid while off", {{"1 1 1", Slot(10, 1), {"1 1"}}}, "101323E4", 1, false},
      {"slot 3 particle 3 of 2", {{"1 1 1", Slot(3, 3), {"1 1"}}}, "101323G", 1},
      {"slot 5 particle 3 of 2", {{"1 1 1", Slot(5, 3), {"1 1"}}}, "101323G2", 1},
      {"slot 7 particle 3 of 2", {{"1 1 1", Slot(7, 3), {"1 1"}}}, "101323G3", 1},
      {"slot 11 particle 3 of 2", {{"1 1 1", Slot(11, 3), {"1 1"}}}, "101323G4", 1},
      {"slot 2 fluid while off on a negative threshold",
       {{"1 -1 1", Slot(2, 1), {"1 1"}}},
       "",
       0,
       false},
      {"fluid species 3 of 2, while reading", {{"-3 0 1", zeros, {"1 1"}}}, "101323G", 1},
      {"species 0, while reading", {{"0 0 1", zeros, {"1 1"}}}, "101323H", 1},
      {"species 3 of 2, while reading", {{"3 0 1", zeros, {"1 1"}}}, "101323H", 1},
      {"the second block's species, numbered over the file",
       {{"1 0 1", zeros, {"1 1"}}, {"5 0 1", zeros, {"1 1"}}},
       "101323H",
       2},
      {"rate number within its own species",
       {{"1 0 1", zeros, {"1 1"}}, {"2 0 1", zeros, {"1 1"}}, {"2 0 -1 -1 7", zeros, {"1 1"}}},
       "101323D",
       2},
      {"fluid species rate", {{"-2 0 -1 -1 9", zeros, {"1 1"}}}, "062624D", 1},
      {"fluid species rate with slot 8 fluid 5", {{"-1 2 1", Slot(8, 5), {"1 1"}}}, "062624F4", 1},
      // The partner is checked before the slots, slot 1 before slot 2, slot 2 before slot 3.
      {"partner before slots", {{"1 2 -1 -1 3", Slot(1, 3), {"1 1"}}}, "101323D", 1},
      {"slot 1 before slot 2", {{"1 2 1", Slot(1, 3).substr(0, 4) + "7 0", {"1 1"}}}, "101323G", 1},
      {"slot 2 before slot 3", {{"1 2 1", "0 0 7 0 3 0", {"1 1"}}}, "101323F", 1},
  };
  for (const auto& c : cases) {
    CollisionRateTables fresh;
    // Bound anew for each case because the fluid switch differs between them.
    models.Bind(fresh, c.fluidOn);
    std::istringstream in(RateFile(c.backgrounds, c.blocks));
    std::ostringstream out;
    fresh.ReadScatteringRates(&in, out);
    const std::string log = out.str();
    // An accepted case must also leave no "Turned Off" banner in the log, so the flag and the log
    // have to agree.
    if (c.code.empty()) {
      EXPECT_TRUE(fresh.scatteringOn) << c.name << "\n" << log;
      EXPECT_EQ(log.find("Turned Off"), std::string::npos) << c.name;
      continue;
    }
    EXPECT_FALSE(fresh.scatteringOn) << c.name;
    const auto lines = LogLines(log);
    // Eight lines are required: seven for the banner and one for the location, read as lines[7].
    ASSERT_GE(lines.size(), 8u) << c.name << "\n" << log;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), Refusal(c.code, c.rate))
        << c.name << "\n"
        << log;
    // Then where: the file, line and block.
    EXPECT_EQ(lines[7].rfind("charge.scattering.rates line ", 0), 0u) << c.name << "\n" << log;
    // A refused file must not print a summary, not even for rates that precede the faulty one.
    EXPECT_EQ(log.find("Summary Scattering Rate Information"), std::string::npos) << c.name;
  }
}

TEST_F(ScatteringRatesTest, WithoutParticleMomentArraysParticleCodesHaveNoBound) {
  // The tables were bound in SetUp, so this test relies on the reader seeing the array emptied
  // afterwards. With no moment array there is no species bound to refuse against.
  models.elementDensity.clear();
  const std::string log = Read(RateFile({"1e20"}, {{"2 0 -1 -1 5", Slot(3, 4), {"1 1"}}}));
  EXPECT_TRUE(tables.scatteringOn) << log;
  // Accepted, but the codes name no species: both are reported with their lines.
  EXPECT_TRUE(HasLogLine(log,
                         "charge.scattering.rates line 8 (rate block 1): partner code 4 names "
                         "particle species 5 of 2; the rate is left out when the rates are "
                         "applied"))
      << log;
  // The product line comes three lines after the block's species line, hence 11 after 8.
  EXPECT_TRUE(HasLogLine(log,
                         "charge.scattering.rates line 11 (rate block 1): product slot 3 names "
                         "particle species 4 of 2; the slot is left out when the rates are "
                         "applied"))
      << log;
}

// A first row of "0 -1" marks a Coulomb rate. The table is built only if the rate is also elastic,
// and is keyed by the rate's index within its species.
TEST_F(ScatteringRatesTest, EnergyOnlyElasticRateAndCoulombTables) {
  const std::string log = Read(RateFile(
      {"1e20"}, {
                    {"1 0 -1 -1 1 Energy", zeros, {"1 1e-19"}},
                    // Electron-electron Coulomb collisions: one row, negative cross-section.
                    {"1 0 -1 -1 1", zeros, {"0 -1"}},
                    {"-1 0 -1 2", zeros, {"0 -1"}},
                    // Not elastic: no Coulomb table although it carries the marker.
                    {"2 1 -1 -1 1", zeros, {"0 -1"}},
                }));
  ASSERT_TRUE(tables.scatteringOn) << log;
  // Particle partner 1 is stored as code 0, so 0 is a real partner here, not an empty value.
  EXPECT_EQ(tables.particlePartner[0][0], 0);
  EXPECT_TRUE(tables.particleElastic[0][0]);
  EXPECT_FALSE(tables.particleMomentumTransfer[0][0]);
  EXPECT_TRUE(tables.particleMomentumTransfer[0][1]);
  EXPECT_EQ(tables.particleCoulombTable[0].count(0), 0u);
  ASSERT_EQ(tables.particleCoulombTable[0].count(1), 1u);
  EXPECT_EQ(tables.particleCoulombTable[0].at(1).size(), tables.coulombEnergyGrid.size());
  EXPECT_EQ(tables.coulombEnergyGrid.size(), 10000u);
  EXPECT_TRUE(tables.particleCoulombTable[1].empty());
  // The marker stays in the stored cross-sections as -1, so code that reads them must expect a
  // negative value.
  EXPECT_EQ(tables.fluidCrossSection[0][0], (std::vector<double>{-1.0}));
}

TEST_F(ScatteringRatesTest, ElasticRatesWithFluidPartnersFillTheStabilisationLists) {
  // Component 1 is heavy and component 2 has the electron mass; this difference decides which
  // fluid rates are listed.
  models.fluidParticleMass = {1e-26, 9.10938356e-31};
  // Both outer lists need one entry per species before the read, as partners are appended under a
  // species index.
  models.fluidElasticPartners.assign(2, {});
  models.particleElasticPartners.assign(2, {});
  tables.inputs.stabilizeMomentumTransfer = true;
  const std::string log =
      Read(RateFile({"1e20"}, {
                                  {"2 0 -1 2", zeros, {"1 1e-19"}},   // ions: listed
                                  {"1 0 -1 2", zeros, {"1 1e-19"}},   // electrons: not
                                  {"-1 0 -1 2", zeros, {"1 1e-19"}},  // heavy fluid: both ways
                                  {"-2 0 -1 1", zeros, {"1 1e-19"}},  // electron-mass fluid: not
                                  {"2 3 -1 2", zeros, {"1 1e-19"}},   // inelastic: not
                              }));
  ASSERT_TRUE(tables.scatteringOn) << log;
  // Indices count from 0: ions (index 1) list fluid component 2 as 1. The heavy fluid's rate
  // enters both components' lists, and a wrongly accepted electron-mass rate would show up as an
  // additional entry.
  EXPECT_EQ(models.particleElasticPartners, (std::vector<std::vector<int>>{{}, {1}}));
  EXPECT_EQ(models.fluidElasticPartners, (std::vector<std::vector<int>>{{1}, {0}}));

  // A fluid partner beyond the lists is refused by the checks and never written.
  CollisionRateTables fresh;
  models.Bind(fresh, true);
  fresh.inputs.stabilizeMomentumTransfer = true;
  std::istringstream in(RateFile({"1e20"}, {{"2 0 -1 40", zeros, {"1 1e-19"}}}));
  std::ostringstream out;
  fresh.ReadScatteringRates(&in, out);
  EXPECT_FALSE(fresh.scatteringOn);
  EXPECT_TRUE(HasLogLine(out.str(), "Unexpected format: Error 101323B"));
  // `fresh` is bound to the same model, so a write made before the refusal would be visible in
  // these lists.
  EXPECT_EQ(models.particleElasticPartners, (std::vector<std::vector<int>>{{}, {1}}));
}

TEST_F(ScatteringRatesTest, MoreBlocksAnnouncedThanTheFileHoldsIsReportedNotReadPastTheEnd) {
  // The last argument announces two rates while one block is supplied. Its twelve rows make the
  // file long enough that the search for the second block is what fails, rather than the line
  // count.
  std::string text = RateFile({"1e20"},
                              {{"1 0 1",
                                zeros,
                                {"1 1", "2 2", "3 3", "4 4", "5 5", "6 6", "7 7", "8 8", "9 9",
                                 "10 10", "11 11", "12 12"}}},
                              2);
  const std::string log = Read(text);
  EXPECT_FALSE(tables.scatteringOn);
  EXPECT_TRUE(HasLogLine(log, "charge.scattering.rates has unexpected format")) << log;
  EXPECT_TRUE(HasLogLine(log,
                         "charge.scattering.rates: 2 rate blocks are announced on line 1, but no "
                         "line holding \"Rate\" follows rate block 1"))
      << log;

  // A "Rate" line whose block runs off the end: the missing lines read as empty.
  text += "Rate 2\n";
  // The added line satisfies the search for "Rate", so this read gets as far as a block with no
  // content and must still end in a refusal.
  const std::string again = Read(text);
  EXPECT_FALSE(tables.scatteringOn);
  EXPECT_TRUE(HasLogLine(again, "charge.scattering.rates has unexpected format")) << again;
}

}  // namespace
