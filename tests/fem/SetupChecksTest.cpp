#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fem/FemSetupChecks.h"
#include "fem/femCharge.h"

namespace {

TEST(CompareSurfChargeBoundaries, MatchesMissingCorrespondenceAndCountMismatch) {
  const std::vector<DeckCondition> none{{"Regular", 0.0}};
  const std::vector<DeckCondition> two{{"SurfCharge", 0.0}, {"Regular", 1.0}, {"SurfCharge", 0.0}};
  struct Case {
    const std::vector<DeckCondition>* conditions;
    std::set<int> surface;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {&none, {}, true, ""},
      {&none,
       {4, 2},
       false,
       "SurfCharge Boundary Conditions: 0\nBoundary Conditions in elements_materials.dat: 2\n"},
      {&two, {1, 3}, true, ""},
      {&two, {1}, false, "Boundary 3 has no Surface Charging correspondence\n"},
      {&two,
       {1, 3, 5},
       false,
       "SurfCharge Boundary Conditions: 1 3\n"
       "Boundary Conditions in elements_materials.dat: 1 3 5\n"}};
  for (const Case& c : cases) {
    std::ostringstream log;
    EXPECT_EQ(CompareSurfChargeBoundaries(*c.conditions, c.surface, log), c.ok);
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
  }
}

TEST(ReadInitialValues, ElevenOrEightColumnsAndSurplusLinesIgnored) {
  for (const bool elmer : {false, true}) {
    femCharge fem;
    fem.potential.assign(2, 1e-100);
    fem.eField.assign(4, std::vector<double>(2, 0.0));
    const std::string lead = elmer ? "1 2 3 4" : "1 2 3 4 5 6 7";
    std::istringstream in(lead + " 10 11 12 13\n" + lead + " 20 21 22 23\n" + lead +
                          " 30 31 32 33\n");
    std::ostringstream log;
    EXPECT_EQ(ReadInitialValues(in, elmer, fem, log), 2U);
    EXPECT_EQ(fem.potential, (std::vector<double>{10, 20}));
    EXPECT_EQ(fem.eField[0], (std::vector<double>{11, 21}));
    EXPECT_EQ(fem.eField[2], (std::vector<double>{13, 23}));
    EXPECT_EQ(fem.eField[3], (std::vector<double>{0, 0}));
  }
  femCharge fem;
  fem.potential.assign(2, 1e-100);
  fem.eField.assign(4, std::vector<double>(2, 0.0));
  std::istringstream shortLine("1 2 3\n1 2 3 4 5 6 7 8 9 10 11\n");
  std::ostringstream log;
  EXPECT_EQ(ReadInitialValues(shortLine, false, fem, log), 1U);
  EXPECT_EQ(fem.potential, (std::vector<double>{1e-100, 8}));
  EXPECT_NE(log.str().find("fem_initial.dat line 1: it holds 3 of the 11 numbers"),
            std::string::npos);
}

TEST(CheckMappedBField, OneRowPerNodeOrADeckError) {
  std::ostringstream log;
  EXPECT_TRUE(CheckMappedBField(false, 3, 8, log));
  EXPECT_TRUE(CheckMappedBField(true, 8, 8, log));
  EXPECT_EQ(log.str(), "");
  EXPECT_FALSE(CheckMappedBField(true, 7, 8, log));
  EXPECT_EQ(log.str(), "Mapped BFields: 7 rows for 8 nodes\n");
}

TEST(FemChargeDefaults, ConstructedState) {
  const femCharge fem;
  EXPECT_EQ(fem.fieldTimeWeight, 0.5);
  EXPECT_EQ(fem.conductivityClampRatio, 1.0);
  EXPECT_EQ(fem.currentBoundaryConductanceScale, 1.0);
  EXPECT_TRUE(fem.rebuildMatrices);
  EXPECT_TRUE(fem.firstAssembly);
  EXPECT_EQ(fem.timeStep, 1e-12);
  EXPECT_EQ(fem.conductionSubStep, 1e-9);
  EXPECT_EQ(fem.currentTime, 0.0);
}

}  // namespace
