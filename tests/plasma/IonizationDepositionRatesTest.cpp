// charge.ionization.rates (one list of analytic rates over every species) and
// charge.deposition.rates (per-component surface deposition rates).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "RateFixtures.h"
#include "core/Log.h"
#include "core/MeshArrays.h"
#include "plasma/CollisionRateTables.h"

namespace {

const std::string frame(logFrame);
// A final-state line that names no products. Its pairs read as 0 0, where numbers left out would
// read as -1 -1.
const std::string zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

class IonizationRatesTest : public ::testing::Test {
protected:
  void SetUp() override {
    models.SizeMoments(1);
    models.SizeFluid(2, 1);
    models.Bind(tables, true);
  }
  // The stream goes in by pointer because a null pointer stands for a missing file, while an empty
  // text is a file that exists. A second call in one test reads into the same tables.
  std::string Read(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream log;
    tables.ReadIonizationRates(&in, log);
    return log.str();
  }
  // Declared before tables, so it is built first and destroyed last; SetUp binds tables to it.
  RateModels models;
  CollisionRateTables tables;
};

TEST_F(IonizationRatesTest, CoefficientRowsAreFlattenedAndEveryRateSharesOneIndex) {
  // The first line of a block gives species, threshold and partner. Rate 3 has one number before
  // its end row, so its list holds 7 alone, and the 8 and 9 are left out.
  const std::string log = Read(RateFile(
      {"2e19"}, {
                    // Three numbers in one row.
                    {"1 13.6 1", "1 1 0 0 2 1", {"1.5e-14 0.5 13.6"}},
                    // Two rows of two numbers, in row order.
                    {"-2 0 -1 1", zeros, {"1 2", "3 4"}},
                    // A row whose first number is below -10 ends the list, whatever follows.
                    {"2 -1 1", zeros, {"7"}, "-20 8 9"},
                }));
  ASSERT_TRUE(tables.ionizationOn) << log;
  EXPECT_TRUE(tables.fluidIonization);
  EXPECT_EQ(tables.ionizationBackgroundDensity, (std::vector<double>{2e19}));
  EXPECT_EQ(tables.ionizationCoefficients,
            (std::vector<std::vector<double>>{{1.5e-14, 0.5, 13.6}, {1, 2, 3, 4}, {7}}));
  // Species numbers become codes. A positive one loses 1, so 1 gives 0 and 2 gives 1. A negative
  // one is a fluid species and counts from 5000, so -2 gives 5001.
  EXPECT_EQ(tables.ionizationSpecies, (std::vector<int>{0, 5001, 1}));
  // Partner 1 becomes 1000. Partner -1 is a fluid and becomes 5000, on the same scale as the
  // species codes.
  EXPECT_EQ(tables.ionizationPartner, (std::vector<int>{1000, 5000, 1000}));
  EXPECT_EQ(tables.ionizationThreshold, (std::vector<double>{13.6, 0.0, -1.0}));
  // A threshold of exactly 0 makes a rate elastic; the -1 of rate 3 does not.
  EXPECT_EQ(tables.ionizationElastic, (std::vector<bool>{false, true, false}));
  // Final states are stored as pairs: 1 1 0 0 2 1 gives (1, 1), (0, 0) and (2, 1), so the third is
  // at index 2.
  EXPECT_EQ(tables.ionizationFinalStates[0][2], std::make_pair(2, 1));
  EXPECT_EQ(tables.ionizationFinalStates[0][3], std::make_pair(-1, -1));  // missing numbers

  // The header once; the rate with a negative threshold is not listed.
  const std::vector<std::string> expected = {"",
                                             frame,
                                             "Summary Scattering Rate Information",
                                             "Inelastic: 13.6",
                                             "Scattering Partner 1000",
                                             "Final State Information 1 1",
                                             " 0 0",
                                             " 2 1",
                                             " -1 -1"};
  const auto lines = LogLines(log);
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), expected) << log;
  int rates = 0;
  // rfind with position 0 tests for a prefix. The two matches are rates 1 and 2, so the elastic
  // one is printed under the same word.
  for (const auto& line : lines) rates += line.rfind("Inelastic: ", 0) == 0;
  EXPECT_EQ(rates, 2);
}

TEST_F(IonizationRatesTest, RefusalsAndTheirTwoSpellings) {
  struct Case {
    const char* name;
    std::vector<RateBlock> blocks;
    int fluids;
    bool fluidOn;
    std::vector<std::string> banner;  // the first five lines after the empty one
  };
  // Builds the five expected lines. The title is an argument because the cases expect different
  // spellings and the lines are compared exactly.
  const auto banner = [](const char* title, const std::string& code, int rate) {
    return std::vector<std::string>{frame, title, "Unexpected format: Error " + code,
                                    "Rate " + std::to_string(rate), frame};
  };
  // The number in the banner counts rates through the file, so a fault in the third block is Rate
  // 3 whatever its species. In the slot 7 case six pairs of 0 0 come first, which makes 3 1 the
  // seventh pair, and its code differs from that of a bad second pair.
  const Case cases[] = {
      {"fluid species 1 without fluid species",
       {{"-1 0 1", zeros, {"1"}}},
       0,
       true,
       banner("Analytic Rates Turned Off", "052924H", 1)},
      {"species 0",
       {{"0 0 1", zeros, {"1"}}},
       2,
       true,
       banner("Analytic Rates Turned Off", "052924H", 1)},
      {"species 3 of 2, second in the file",
       {{"1 0 1", zeros, {"1"}}, {"3 0 1", zeros, {"1"}}},
       2,
       true,
       banner("Analytic Rates Turned Off", "052924H", 2)},
      {"fluid partner while the fluid model is off",
       {{"1 0 -1 1", zeros, {"1"}}},
       2,
       false,
       banner("Analytice Rates Turned Off", "052924A", 1)},
      {"rate number over the file, not within the species",
       {{"1 0 1", zeros, {"1"}}, {"2 0 1", zeros, {"1"}}, {"1 1 1", "0 0 3 1", {"1"}}},
       2,
       true,
       banner("Analytice Rates Turned Off", "052924F", 3)},
      {"slot 7",
       {{"1 1 1", "0 0 0 0 0 0 0 0 0 0 0 0 3 1", {"1"}}},
       2,
       true,
       banner("Analytice Rates Turned Off", "052924G3", 1)},
  };
  for (const auto& c : cases) {
    models.SizeFluid(static_cast<std::size_t>(c.fluids), 1);
    // New tables for each case keep the rates and flags of one refusal out of the next.
    CollisionRateTables fresh;
    models.Bind(fresh, c.fluidOn);
    std::istringstream in(RateFile({"1e20"}, c.blocks));
    std::ostringstream out;
    fresh.ReadIonizationRates(&in, out);
    EXPECT_FALSE(fresh.ionizationOn) << c.name;
    const auto lines = LogLines(out.str());
    ASSERT_GE(lines.size(), 8u) << c.name << "\n" << out.str();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6), c.banner)
        << c.name << "\n"
        << out.str();
    EXPECT_EQ(lines[7].rfind("charge.ionization.rates line ", 0), 0u) << c.name;
  }

  std::ostringstream missing;
  // A null stream gets a short banner without an error code or a rate. The empty text below is a
  // file of the wrong format, and the log says so.
  tables.ReadIonizationRates(nullptr, missing);
  EXPECT_FALSE(tables.ionizationOn);
  EXPECT_EQ(LogLines(missing.str()),
            (std::vector<std::string>{"", frame, "Analytic Rates Turned Off", frame, ""}));

  EXPECT_TRUE(HasLogLine(Read(""), "charge.ionization.rates has unexpected format"));
  EXPECT_FALSE(tables.ionizationOn);
}

TEST_F(IonizationRatesTest, NoRatesPrintsTheHeaderAlone) {
  // Zero rates make a valid file: the rates are switched on with nothing in the list, unlike after
  // an empty file.
  const std::string log = Read("Number of Rates 0\n--\nBackground Gases 0\n--\n");
  EXPECT_TRUE(tables.ionizationOn);
  EXPECT_EQ(LogLines(log),
            (std::vector<std::string>{"", frame, "Summary Scattering Rate Information"}));
}

// -- Deposition --

struct DepositionRead {
  // Once filled, tables points to the mesh in the same struct, so a copy would still refer to the
  // first one's mesh. ReadDeposition therefore fills the caller's object by reference.
  CollisionRateTables tables;
  MeshArrays mesh;
  std::string log;
};

void ReadDeposition(DepositionRead& read, const std::string& text, int components) {
  // Five nodes at one point are enough: the test looks at their number, since the node field gets
  // one value per node.
  read.mesh.nodes.assign(5, {0.0, 0.0, 0.0});
  read.tables.inputs.mesh = &read.mesh;
  read.tables.inputs.componentCount = components;
  std::istringstream in(text);
  std::ostringstream log;
  read.tables.ReadDepositionRates(&in, log);
  read.log = log.str();
}

TEST(DepositionRatesTest, StoresEachAnnouncedRateAndCreatesTheNodeField) {
  DepositionRead read;
  // The data line gives three numbers and then the component, counted from 1. Component 2 is
  // stored, and printed in the log, as index 1.
  ReadDeposition(read, "Deposition rates\n--\nNumber of Rates 1\n--\nRate 1\n--\n1.5e-3 600 50 2\n",
                 2);
  EXPECT_EQ(read.tables.depositionRates, (std::vector<std::vector<double>>{{1.5e-3, 600, 50}}));
  EXPECT_EQ(read.tables.depositionComponent, (std::vector<int>{1}));
  ASSERT_EQ(read.tables.depositionField.size(), 1u);
  EXPECT_EQ(read.tables.depositionField[0], std::vector<double>(5, 0.0));
  EXPECT_EQ(LogLines(read.log),
            (std::vector<std::string>{frame, "Reading Deposition Rates", "1 Rates to Process",
                                      "Processing Rate 1", "0.0015 600 50 1", frame, ""}));
}

TEST(DepositionRatesTest, EdgeCases) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<double>> rates;
    std::vector<std::string> lines;  // lines the log must hold
    bool field;
  };
  // Numbers after the first default to 800, 100 and component 0, which prints as -1, so a line of
  // just 4 is logged as 4 800 100 -1. Component 0 is not valid, and one such rate drops all of
  // them, even a good one read before it. The huge count is refused because it exceeds the 6 lines
  // of the file.
  const Case cases[] = {
      {"three blocks for two rates: the third is announced and skipped",
       "a\nb\nNumber of Rates 2\nRate 1\n--\n1 2 3 1\nRate 2\n--\n4 5 6 1\nRate 3\n--\n7 8 9 1\n",
       {{1, 2, 3}, {4, 5, 6}},
       {"Processing Rate 3"},
       true},
      {"a data line of three numbers has component 0: every rate is dropped",
       "a\nb\nNumber of Rates 2\nRate 1\n--\n1 2 3 1\nRate 2\n--\n4 5 6\n",
       {},
       {"Error in Deposition Rates", "Component 0 not present."},
       false},
      {"\"Rate\" in a title starts a block there",
       "a\nb\nNumber of Rates 1\nDeposition Rates of the walls\n--\n1 2 3 1\n",
       {{1, 2, 3}},
       {"Processing Rate 1"},
       true},
      {"no rates announced",
       "a\nb\nNumber of Rates 0\nRate 1\n--\n1 2 3 1\n",
       {},
       {"0 Rates to Process", "Processing Rate 1"},
       false},
      {"a data line without its first number keeps its entry empty",
       "a\nb\nNumber of Rates 2\nRate 1\n--\nnone\nRate 2\n--\n4 5 6 2\n",
       {},
       {"Component 0 not present."},
       false},
      {"defaults after the first number",
       "a\nb\nNumber of Rates 1\nRate 1\n--\n4\n",
       {},
       {"4 800 100 -1"},
       false},
      {"an unreadable count is 0",
       "a\nb\nNumber of Rates many\nRate 1\n--\n1 2 3 1\n",
       {},
       {"0 Rates to Process"},
       false},
      {"more rates announced than the file has lines",
       "a\nb\nNumber of Rates 2000000000\nRate 1\n--\n1 2 3 1\n",
       {},
       {"charge.deposition.rates line 3: 2000000000 rates are announced, but the file has only "
        "6 lines; no deposition rate is used"},
       false},
  };
  for (const auto& c : cases) {
    DepositionRead read;
    ReadDeposition(read, c.text, 2);
    // Emptiness is compared on the raw list, so a case without rates also rules out empty entries
    // left behind. Only then are empty entries filtered out to compare the numbers.
    EXPECT_EQ(read.tables.depositionRates.empty(), c.rates.empty()) << c.name;
    if (!c.rates.empty()) {
      std::vector<std::vector<double>> stored;
      for (const auto& rate : read.tables.depositionRates) {
        if (!rate.empty()) stored.push_back(rate);
      }
      EXPECT_EQ(stored, c.rates) << c.name;
    }
    for (const auto& line : c.lines)
      EXPECT_TRUE(HasLogLine(read.log, line)) << c.name << "\n" << read.log;
    EXPECT_EQ(!read.tables.depositionField.empty(), c.field) << c.name;
  }

  // A missing file is silent and leaves the members as they were.
  DepositionRead missing;
  missing.tables.ReadDepositionRates(nullptr, *logStream);
  EXPECT_TRUE(missing.tables.depositionRates.empty());
}

}  // namespace
