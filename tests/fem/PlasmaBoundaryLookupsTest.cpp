// Fluid initial values, fluid boundary values and kinds, and source-surface densities.

#include <gtest/gtest.h>

#include "core/FluidSettings.h"
#include "core/PicSettings.h"
#include "fem/PlasmaBoundaryLookups.h"

namespace {

// Values are found in two steps: an element's last entry gives its volume, the volume's row in
// fluidBodies gives a one-based position, and that position picks from the value list. Zero comes
// back wherever a step finds nothing.
TEST(FluidInitialValuesTest, ElementAndNodeMeanTemperature) {
  MeshArrays m;
  m.nodeCount = 6;
  m.elements = {{0, 1, 2, 3, 0}, {0, 2, 3, 4, 0}, {0, 3, 4, 5, 1}};
  // Each pair is an element and the node's vertex in it. Nodes 2 to 5 are left empty although
  // elements name them, so a node lookup depends on this table and not on a search of the
  // elements.
  m.nodeElements = {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}}, {}, {}, {}, {}};
  FluidSettings f;
  f.fluidInitialValues[0] = {300.0, 600.0};
  f.fluidInitialValues[1] = {1e10};
  f.fluidInitialValues[2] = {1.0, 2.0};
  // One row per volume for component 0. Volume 1 starts with 2, the second temperature, 600;
  // volume 0 starts with 1, which is 300.
  f.fluidBodies = {{{1, 1, 2, 1, 1, -1}, {2, 1, 1, 1, 1, -1}}};
  EXPECT_DOUBLE_EQ(FluidInitialTemperature(f, m, 0, 2, 0), 600.0);
  // Element -1 asks for the mean over the node's elements: (300 + 300 + 600) / 3 = 400.
  EXPECT_DOUBLE_EQ(FluidInitialTemperature(f, m, 0, -1, 0), 400.0);
  EXPECT_DOUBLE_EQ(FluidInitialTemperature(f, m, 2, -1, 0), 0.0);  // no element entries
  EXPECT_DOUBLE_EQ(FluidInitialDensity(f, m, 0, 0), 1e10);
  EXPECT_DOUBLE_EQ(FluidInitialVx(f, m, 0, 0), 2.0);
  EXPECT_DOUBLE_EQ(FluidInitialVy(f, m, 0, 0), 0.0);       // no InitVy values
  EXPECT_DOUBLE_EQ(FluidInitialDensity(f, m, 0, 1), 0.0);  // no such component
}

// Nodes 0..3 on boundaries 0..3, node 4 on none. Component 0 has Density lines Regular 5,
// BoundFile (2 -> 4 over 10 s), Null 0.3 and Regular -1e30; Temperature lines Regular 300 and
// Null. Velocity X lines: node 0 Normal, node 1 Regular 7 (component 0); node 0 Null in y.
struct FluidBoundaryFixture : ::testing::Test {
  FluidBoundaryFixture() {
    nodes.nodeBoundary = {0, 1, 2, 3, -1};
    fluid.fluidDensityBoundaries = {
        {{"Regular", 5.0}, {"BoundFile", 0.0}, {"Null", 0.3}, {"Regular", -1e30}}};
    // Tables run parallel to the density lines, so lines without a file still need an empty entry
    // to keep the positions matched.
    fluid.fluidDensityTables = {{{}, {{0, 2}, {10, 4}}, {}, {}}};
    fluid.fluidTemperatureBoundaries = {{{"Regular", 300.0}, {"Null", 0.0}}};
    fluid.fluidTemperatureTables = {{{}, {}}};
    fluid.fluidVelocityBoundaryX = {{{"Normal", 0.0}, {"Regular", 7.0}}, {}};
    fluid.fluidVelocityTablesX = {{{}, {}}, {}};
    fluid.fluidVelocityBoundaryY = {{{"Null", 0.0}}, {}};
    fluid.fluidVelocityTablesY = {{{}}, {}};
    nodes.nodeFluidVelocityBoundaryX = {{0, 1, -1, -1, -1}, {0, -1, -1, -1, -1}};
    nodes.nodeFluidVelocityBoundaryY = {{0, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};
  }
  FluidSettings fluid;
  NodeConstraintTables nodes;
};

TEST_F(FluidBoundaryFixture, BoundaryValues) {
  EXPECT_DOUBLE_EQ(FluidDensityBoundaryValue(fluid, nodes, 0, 0, 1.0), 5.0);
  // Halfway through the table: 2 + (4 - 2) * 5 / 10 = 3.
  EXPECT_DOUBLE_EQ(FluidDensityBoundaryValue(fluid, nodes, 1, 0, 5.0), 3.0);
  // The 0.3 on a Null line is a fraction, not a density, so it must not come back as the value.
  EXPECT_DOUBLE_EQ(FluidDensityBoundaryValue(fluid, nodes, 2, 0, 5.0), 0.0);  // Null
  EXPECT_DOUBLE_EQ(FluidDensityBoundaryValue(fluid, nodes, 4, 0, 5.0), 0.0);  // no boundary
  EXPECT_DOUBLE_EQ(FluidTemperatureBoundaryValue(fluid, nodes, 0, 0, 0.0), 300.0);
  EXPECT_DOUBLE_EQ(FluidTemperatureBoundaryValue(fluid, nodes, 3, 0, 0.0), 0.0);  // no line
  EXPECT_DOUBLE_EQ(FluidVelocityBoundaryValue(fluid, nodes, 1, 0, 0, 0.0), 7.0);
  EXPECT_DOUBLE_EQ(FluidVelocityBoundaryValue(fluid, nodes, 1, 2, 0, 0.0), 0.0);  // no z map
  EXPECT_DOUBLE_EQ(FluidVelocityBoundaryValue(fluid, nodes, 1, 3, 0, 0.0), 0.0);  // no such axis
}

TEST_F(FluidBoundaryFixture, BoundaryKinds) {
  EXPECT_TRUE(IsNormalVelocityBoundaryNode(fluid, nodes, 0, 0));
  EXPECT_FALSE(IsNormalVelocityBoundaryNode(fluid, nodes, 0, 1));  // component 1 has no lines
  EXPECT_FALSE(IsNormalVelocityBoundaryNode(fluid, nodes, 1, 0));
  EXPECT_TRUE(IsNullVelocityBoundary(fluid, nodes, 0, 1, 0));
  EXPECT_FALSE(IsNullVelocityBoundary(fluid, nodes, 0, 0, 0));
  EXPECT_TRUE(IsNullTemperatureBoundary(fluid, nodes, 1, 0));
  EXPECT_FALSE(IsNullTemperatureBoundary(fluid, nodes, 4, 0));
}

TEST_F(FluidBoundaryFixture, FluxBoundaries) {
  // A start value no fraction would take, so an untouched output can be told from a written one.
  double fraction = -1.0;
  EXPECT_TRUE(IsFluidFluxBoundaryNode(fluid, nodes, 2, 0, 0.0, &fraction));
  EXPECT_DOUBLE_EQ(fraction, -1.0);  // partial Null fractions are off
  fluid.partialNullDensity = true;
  EXPECT_TRUE(IsFluidFluxBoundaryNode(fluid, nodes, 2, 0, 0.0, &fraction));
  EXPECT_DOUBLE_EQ(fraction, 0.3);
  // The -1e30 marks the density as undefined, which makes even a Regular line count as a flux
  // boundary.
  EXPECT_TRUE(IsFluidFluxBoundaryNode(fluid, nodes, 3, 0, 0.0));  // undefined density
  EXPECT_FALSE(IsFluidFluxBoundaryNode(fluid, nodes, 0, 0, 0.0));
  EXPECT_FALSE(IsFluidFluxBoundaryNode(fluid, nodes, 4, 0, 0.0));
  for (const char* type : {"DFlux", "EFlux", "DOpen"}) {
    fluid.fluidDensityBoundaries[0][0] = {type, -1.0};
    EXPECT_TRUE(IsFluidFluxBoundaryNode(fluid, nodes, 0, 0, 0.0)) << type;
  }
}

TEST(SurfaceDensityTest, PicAndSheathSurfaces) {
  PicSettings pic;
  pic.picDensitySurfaceTables[3] = {{{0, 1e9}}, {{0, 1e8}, {10, 3e8}}};
  // Velocities share the tables' positions: the species that reads the second table also gets 4,
  // 5, 6.
  pic.picDensitySurfaceVelocities[3] = {{1, 2, 3}, {4, 5, 6}};
  pic.picDensitySurfaceIndex[3] = {{1, 0}, {2, 1}};
  pic.sheathDensitySurfaceTables[3] = {{}};  // a table file that did not open
  pic.sheathDensitySurfaceVelocities[3] = {{7, 8, 9}};
  pic.sheathDensitySurfaceIndex[3] = {{1, 0}};
  double p1 = 0, p2 = 0, p3 = 0;
  // Interpolated in the second table: 1e8 + (3e8 - 1e8) * 5 / 10 = 2e8.
  EXPECT_DOUBLE_EQ(PicSurfaceDensityValue(pic, 5.0, 3, 1, &p1, &p2, &p3), 2e8);
  EXPECT_EQ((std::array<double, 3>{p1, p2, p3}), (std::array<double, 3>{4, 5, 6}));
  // A table of one row holds its value at later times.
  EXPECT_DOUBLE_EQ(PicSurfaceDensityValue(pic, 99.0, 3, 0, &p1, &p2, &p3), 1e9);
  for (int surface : {3, 4}) {  // species without a line; surface without lines
    EXPECT_DOUBLE_EQ(PicSurfaceDensityValue(pic, 0.0, surface, 5, &p1, &p2, &p3), 0.0);
    // Without a matching line the outputs are overwritten with -1e10, so values from an earlier
    // call do not linger.
    EXPECT_EQ((std::array<double, 3>{p1, p2, p3}), (std::array<double, 3>{-1e10, -1e10, -1e10}));
  }
  // An empty table gives zero density, yet the line still exists and its velocities are delivered.
  EXPECT_DOUBLE_EQ(SheathSurfaceDensityValue(pic, 0.0, 3, 0, &p1, &p2, &p3), 0.0);
  EXPECT_DOUBLE_EQ(p1, 7.0);
}

}  // namespace
