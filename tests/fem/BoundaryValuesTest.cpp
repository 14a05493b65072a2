/*
 * Checks how boundary conditions turn into values at nodes, from table interpolation up to the
 * potential, current and vector boundaries that use it. Conditions and time tables are parallel
 * lists, so one boundary index selects an entry in both. Boundaries, nodes or components without
 * an entry are expected to give 0 or false.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fem/BoundaryValues.h"

namespace {

TEST(InterpolateTimeTable, RowsHoldAtTheEndsAndUndefinedValuesPassThrough) {
  struct Case {
    TimeTable table;
    double t;
    double expected;
  };
  const TimeTable ramp{{0, 0}, {10, 100}};
  // An undefined value of -9e30 is never blended with its neighbour: at t = 0.5 the earlier row's
  // 1 is held, and at t = 1.5 the earlier row is the undefined one and comes back unchanged.
  const TimeTable gap{{0, 1}, {1, -9e30}, {2, 5}};
  // Times 0, 2, 1: t = 1.5 is past the last row and takes its value.
  const std::vector<Case> cases = {{ramp, 5, 50},
                                   {ramp, -1, 0},
                                   {ramp, 10, 100},
                                   {ramp, 20, 100},
                                   {{{3, 7}}, -50, 7},
                                   {{{3, 7}}, 50, 7},
                                   {{}, 1, 0},
                                   {gap, 0.5, 1},
                                   {gap, 1.5, -9e30},
                                   {gap, 2, 5},
                                   {{{0, 0}, {2, 2}, {1, 1}}, 1.5, 1}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(InterpolateTimeTable(c.t, c.table), c.expected)
        << "t = " << c.t << ", rows " << c.table.size();
  }
}

TEST(InterpolateTable, SingleValueHoldsEverywhere) {
  // One value serves for both abscissas, so the position 99 does not matter.
  EXPECT_DOUBLE_EQ(InterpolateTable(99.0, {0.0, 1.0}, {4.0}), 4.0);
  EXPECT_DOUBLE_EQ(InterpolateTable(0.25, {0.0, 1.0}, {0.0, 4.0}), 1.0);
  EXPECT_DOUBLE_EQ(InterpolateTable(-1.0, {0.0, 1.0}, {2.0, 4.0}), 2.0);
}

class BoundaryPotentialTest : public ::testing::Test {
protected:
  // Boundary indices: 0 Regular 5, 1 BoundFile ramp, 2 Null, 3 SurfCharge, 4 Surf_I_Charge,
  // 5 OpenCurrent, 6 Conductive, 7 a Regular 7 and the BoundFile ramp in one record.
  std::vector<DeckCondition> conditions{
      {"Regular", 5.0},       {"BoundFile", 0.0},
      {"Null", 0.0},          {"SurfCharge", 0.0},
      {"Surf_I_Charge", 0.0}, {"OpenCurrent", 1e-4},
      {"Conductive", 0.0},    {{"Regular", 7.0}, {"BoundFile", 0.0}}};
  std::vector<TimeTable> tables{{}, {{0, 0}, {10, 200}}, {}, {}, {}, {}, {}, {{0, 0}, {10, 200}}};
  // Built from the two members above, so it must stay declared after them. The two functions
  // return easily told values: 100 + b by boundary, and 3 or 6 at nodes 7 and 8.
  BoundaryValueInputs in{conditions,
                         tables,
                         20.0,
                         false,
                         [](int b) { return 100.0 + b; },
                         [](int node) { return node == 7   ? 3.0
                                               : node == 8 ? 6.0
                                                           : 0.0; }};
};

TEST_F(BoundaryPotentialTest, PotentialsByType) {
  struct Case {
    int boundary;
    double expected;
  };
  // BoundFile: table 100 at t = 5 minus DC_Bias 20. A record with both keys is tested for
  // "Regular" first.
  const Case cases[] = {{-1, 0.0}, {0, 5.0}, {1, 80.0}, {2, 0.0}, {3, 103.0},
                        {4, 6.0},  {5, 0.0}, {6, 0.0},  {7, 7.0}, {42, 0.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NodeBoundaryPotential(in, c.boundary, 8, 5.0), c.expected) << c.boundary;
  }
  // The nodes hold 3, 6 and 0, whose mean is 3. A list without nodes gives 0 instead of a division
  // by zero.
  EXPECT_DOUBLE_EQ(SheathBoundaryPotential(in, 4, {7, 8, 9}, 5.0), 3.0);
  EXPECT_DOUBLE_EQ(SheathBoundaryPotential(in, 4, {}, 5.0), 0.0);
}

TEST_F(BoundaryPotentialTest, CurrentBoundariesAreTheComplementOfHeldOnes) {
  // Only Null (2) and OpenCurrent (5) count as current boundaries while femSolverSurface is false.
  const bool expected[] = {false, false, true, false, false, true, false, false};
  for (int b = 0; b < 8; ++b) EXPECT_EQ(IsCurrentBoundaryNode(in, b), expected[b]) << b;
  EXPECT_FALSE(IsCurrentBoundaryNode(in, -1));
  // The flag moves Surf_I_Charge from the held boundaries to the current ones. The fixture is
  // built anew for each test, so the change stays here.
  in.femSolverSurface = true;
  EXPECT_TRUE(IsCurrentBoundaryNode(in, 4));
}

TEST(VectorBoundary, NoDcBiasAndNullAndComponentRange) {
  const std::vector<DeckCondition> conditions{{"BoundFile", 0.0}, {"Null", 0.0}, {"Regular", 2.0}};
  const std::vector<TimeTable> tables{{{0, 0}, {10, 200}}, {}, {}};
  // Maps each node to its condition and table; -1 means the node has none.
  const std::vector<int> nodeEntry{0, 1, 2, -1};
  const VectorBoundaryAxis x{conditions, tables, nodeEntry};
  const std::array<const VectorBoundaryAxis*, 3> axes{&x, nullptr, nullptr};
  // Components count from 1. The ramp gives 200 x 5 / 10 = 100 with no bias taken off, unlike the
  // 80 of the scalar potential. Component 2 has no axis and 4 is out of range, so both give 0.
  EXPECT_DOUBLE_EQ(VectorBoundaryValue(axes, 0, 1, 5.0), 100.0);
  EXPECT_DOUBLE_EQ(VectorBoundaryValue(axes, 2, 1, 5.0), 2.0);
  EXPECT_DOUBLE_EQ(VectorBoundaryValue(axes, 3, 1, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(VectorBoundaryValue(axes, 0, 2, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(VectorBoundaryValue(axes, 0, 4, 5.0), 0.0);
  EXPECT_TRUE(IsNullVectorBoundary(axes, 1, 1));
  EXPECT_FALSE(IsNullVectorBoundary(axes, 0, 1));
  EXPECT_FALSE(IsNullVectorBoundary(axes, 1, 3));
}

// The result is the sum of weight x potential over the sum of weights: (1e12 x 0 + 1e-6 x 10) /
// (1e12 + 1e-6) is about 1e-17. A single entry's weight cancels out, and an empty list gives 0.
TEST(SurfIChargeNodePotential, ConductivityWeightedMean) {
  EXPECT_DOUBLE_EQ(SurfIChargeNodePotential({{10.0, true, 0.0}}), 10.0);
  // Dielectric weight 1e12 at 0 V against a conductor weight 1e-6 at 10 V.
  EXPECT_NEAR(SurfIChargeNodePotential({{0.0, false, 1e-12}, {10.0, true, 0.0}}), 1e-17, 1e-22);
  EXPECT_DOUBLE_EQ(SurfIChargeNodePotential({}), 0.0);
}

}  // namespace
