// Volume source values per element and node, the per-element source tables, and the fluid
// bodies' heat and velocity sources.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fem/VolumeSourceValues.h"

namespace {

// Two tetrahedra sharing the face {1, 2, 3}: nodes 1, 2, 3 have two element entries, nodes 0 and
// 4 one. Element e belongs to volume e (bodies entry e).
void FillTwoTets(MeshArrays& m) {
  m.nodeCount = 5;
  m.elements = {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}};
  m.nodeElements.resize(5);
  for (int e = 0; e < 2; ++e) {
    for (int k = 0; k < 4; ++k) m.nodeElements[m.elements[e][k]].push_back({e, k});
  }
  m.elementVolumes = {1.0, 1.0};
  m.nodeSources.resize(5);
}

FemSettings Deck(std::vector<DeckCondition> sources, std::vector<std::vector<int>> bodies) {
  FemSettings d;
  d.volumeSources = std::move(sources);
  d.volumeSources.push_back({"NoSource", 0.0});
  d.volumeSourceTables.assign(d.volumeSources.size(), {});
  d.sourceNodeSets.assign(d.volumeSources.size(), {});
  d.bodies = std::move(bodies);
  d.materials.assign(1, {1.0, 0.0, 0, 0, 0, 0, 0, 0});  // conductivity 0
  return d;
}

TEST(ElementSourceTypesTest, BuildsElementTablesFromBodies) {
  MeshArrays m;
  FillTwoTets(m);
  // Source 1 Analytic 2, 2 RegFile, 3 Coupled, 4 PIC_Source, 5 Fluid_Source, 6 ParticlePIC,
  // 7 Analytic 3. Volume 0: sources 1, material 1, 7, 2, 0 (no source), 99 (beyond the list).
  // Volume 1: 3, material 7 (a source number at the material position is not a source), 4, 5, 6.
  FemSettings d = Deck({{"Analytic", 2.0},
                        {"RegFile", 0.0},
                        {"Coupled", 1.0},
                        {"PIC_Source", 1.0},
                        {"Fluid_Source", 1.0},
                        {"ParticlePIC", 1.0},
                        {"Analytic", 3.0}},
                       {{1, 1, 7, 2, 0, 99}, {3, 7, 4, 5, 6}});
  const VolumeSourceTables t = ElementSourceTypes(d, m, false, false);
  EXPECT_EQ(t.elementAnalyticSource, (std::vector<double>{5.0, 0.0}));
  EXPECT_EQ(t.elementCoupledSource, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(t.elementPicSource, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(t.elementFluidSource, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(t.elementParticlePicSource, (std::vector<double>{0.0, 1.0}));
  EXPECT_TRUE(t.regFileOn);
  EXPECT_EQ(t.elementRegFileSource, (std::vector<int>{1, 0}));
  EXPECT_EQ(t.elementRegFileWeight, (std::vector<double>{1.0, 0.0}));
  EXPECT_TRUE(t.nodeBasedSource.empty());
}

TEST(ElementSourceTypesTest, ElementsOfOneBodyGetItsEntriesWhereverTheyStand) {
  // Volumes 0, 1, 0, then one without a Body line, then 1 again: a body's entries follow it to
  // every element of its volume, not only to a run of neighbouring elements.
  MeshArrays m;
  FillTwoTets(m);
  m.elements = {
      {0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}, {0, 1, 2, 4, 0}, {0, 2, 3, 4, 9}, {0, 1, 3, 4, 1}};
  const FemSettings d = Deck({{"Analytic", 2.0},
                              {"Coupled", 1.0},
                              {"PIC_Source", 1.0},
                              {"Fluid_Source", 1.0},
                              {"ParticlePIC", 1.0},
                              {"Analytic", 0.1}},
                             {{1, 1, 6, 1}, {2, 6, 3, 4, 5, 6}});
  const VolumeSourceTables t = ElementSourceTypes(d, m, false, false);
  const double body0 = 2.0 + 0.1 + 2.0;  // summed in body order
  EXPECT_EQ(t.elementAnalyticSource, (std::vector<double>{body0, 0.1, body0, 0.0, 0.1}));
  EXPECT_EQ(t.elementCoupledSource, (std::vector<double>{0.0, 1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(t.elementPicSource, (std::vector<double>{0.0, 1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(t.elementFluidSource, (std::vector<double>{0.0, 1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(t.elementParticlePicSource, (std::vector<double>{0.0, 1.0, 0.0, 0.0, 1.0}));
  EXPECT_FALSE(t.regFileOn);
}

TEST(ElementSourceTypesTest, ElementsWithoutBodyAddNothing) {
  MeshArrays m;
  FillTwoTets(m);
  m.elements[1].back() = 5;  // a volume without a Body line
  const FemSettings d = Deck({{"Analytic", 2.0}}, {{1, 1}});
  const VolumeSourceTables t = ElementSourceTypes(d, m, false, false);
  EXPECT_EQ(t.elementAnalyticSource, (std::vector<double>{2.0, 0.0}));
  EXPECT_FALSE(t.regFileOn);
}

TEST(ElementSourceTypesTest, NodeSetSharesAndFileWeights) {
  MeshArrays m;
  FillTwoTets(m);
  FemSettings d = Deck({{"NodeBased", 8.0}, {"NodeBFile", 0.0}}, {{0, 1}, {0, 1}});
  d.sourceNodeSets[0] = {0, 1, 2, 3};
  d.sourceNodeSets[1] = {3, 4, 7};  // node 7 is outside the mesh and is skipped
  const VolumeSourceTables values = ElementSourceTypes(d, m, true, false);
  EXPECT_EQ(values.nodeBasedSource, (std::vector<double>{2.0, 1.0, 1.0, 1.0, 0.0}));
  // With a file source in the deck only the file weights remain.
  const VolumeSourceTables files = ElementSourceTypes(d, m, true, true);
  EXPECT_EQ(files.nodeBasedSource, (std::vector<double>{0.0, 0.0, 0.0, 1.0 / 6.0, 1.0 / 3.0}));
  EXPECT_EQ(files.nodeBFileSource, (std::vector<int>{0, 0, 0, 1, 1}));
}

struct ElementCase {
  std::string name;
  std::vector<DeckCondition> sources;
  std::vector<int> body0;
  TimeTable table;  // of source 2 when given
  int node;
  double expected;
};

class ElementFormTest : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementFormTest, SumsTheBodySources) {
  const ElementCase& c = GetParam();
  MeshArrays m;
  FillTwoTets(m);
  FemSettings d = Deck(c.sources, {c.body0, {0, 1}});
  if (!c.table.empty()) d.volumeSourceTables[1] = c.table;
  const std::vector<double> elementCharge{7.0, 9.0};
  const std::vector<double> nodeCharge{1.0, 2.0, 3.0, 4.0, 5.0};
  const std::vector<double> special{0.25, 0.5};
  const std::vector<std::vector<double>> species{{1, 1, 1, 1, 1}, {0, 2, 0, 0, 0}};
  const std::vector<double> screening{0.5, 1.0};
  VolumeSourceState s;
  s.picSource = true;
  s.debyeScreening = &screening;
  s.elementChargeDensity = &elementCharge;
  s.nodeChargeDensity = &nodeCharge;
  s.specialBoundaryCharge = &special;
  s.speciesChargeDensity = &species;
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, c.node, 0, 5.0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    SourceTypes, ElementFormTest,
    ::testing::Values(
        ElementCase{"Constant", {{"Analytic", 2.0}}, {1, 1}, {}, 0, 2.0},
        ElementCase{
            "TimeTable", {{"Analytic", 0.0}, {"RegFile", 0.0}}, {2, 1}, {{0, 0}, {10, 8}}, 1, 4.0},
        ElementCase{"AnalyticAndRegFile",
                    {{"Analytic", 2.0}, {"RegFile", 0.0}},
                    {1, 1, 2},
                    {{0, 4}, {10, 4}},
                    2,
                    6.0},
        ElementCase{"NoSourcePositionAddsNothing", {{"Analytic", 2.0}}, {1, 1, 0}, {}, 0, 2.0},
        ElementCase{"Coupled", {{"Coupled", 1.0}}, {1, 1}, {}, 0, 7.0},
        ElementCase{"PicSourceScreened", {{"PIC_Source", 1.0}}, {1, 1}, {}, 1, 1.0},
        ElementCase{"ParticlePic", {{"ParticlePIC", 1.0}}, {1, 1}, {}, 1, 0.25},
        ElementCase{"FluidSourceScreened", {{"Fluid_Source", 1.0}}, {1, 1}, {}, 1, 1.5},
        ElementCase{
            "SwitchOnlyTypes", {{"PIC_Conductivity", 1.0}, {"Heat", 4.0}}, {1, 1, 2}, {}, 0, 0.0},
        ElementCase{
            "NonlinearWithoutSurfaceCharging", {{"PIC_Nonlinear", 1.0}}, {1, 1}, {}, 0, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(VolumeSourceValueTest, NodeFormAveragesTheNodeSources) {
  MeshArrays m;
  FillTwoTets(m);
  FemSettings d = Deck({{"Analytic", 2.0}, {"RegFile", 0.0}}, {{1, 1, 2}, {0, 1}});
  d.volumeSourceTables[1] = {{0, 4}, {10, 4}};
  m.nodeSources[0] = {1, 2};
  const VolumeSourceState s;
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 0, -1, 5.0), 3.0);
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 4, -1, 5.0), 0.0);  // no sources
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 9, -1, 5.0), 0.0);  // outside the mesh
}

// A "Coupled" source at a node is the transported charge density of the elements around it whose
// volumes carry the source: node 0 lies in element 0 only, nodes 1 to 3 in both, node 4 in
// element 1 only.
TEST(VolumeSourceValueTest, NodeFormTakesTheDepositAroundTheNode) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> bodies;
    std::vector<double> expected;  // per node
  };
  const std::vector<Case> cases{
      {"both volumes", {{1, 1}, {1, 1}}, {7.0, 8.0, 8.0, 8.0, 9.0}},
      {"second volume only", {{0, 1}, {1, 1}}, {0.0, 9.0, 9.0, 9.0, 9.0}},
      {"as a further source", {{2, 1, 1}, {0, 1}}, {7.0, 7.0, 7.0, 7.0, 0.0}},
  };
  const std::vector<double> elementCharge{7.0, 9.0};
  VolumeSourceState s;
  s.elementChargeDensity = &elementCharge;
  for (const Case& c : cases) {
    MeshArrays m;
    FillTwoTets(m);
    const FemSettings d = Deck({{"Coupled", 1.0}}, c.bodies);
    for (int n = 0; n < 5; ++n) {
      m.nodeSources[static_cast<std::size_t>(n)] = {1};
      EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, n, -1, 0.0),
                       c.expected[static_cast<std::size_t>(n)])
          << c.name << ", node " << n;
    }
  }
}

TEST(VolumeSourceValueTest, NodeBasedShareIsGatedByConductivity) {
  MeshArrays m;
  FillTwoTets(m);
  FemSettings d = Deck({{"NodeBased", 8.0}}, {{0, 1}, {0, 1}});
  d.sourceNodeSets[0] = {0, 1, 2, 3};
  const VolumeSourceState s;
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 1, 0, 0.0), 0.0);  // conductivity 0
  d.nodeBasedConductive = true;
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 1, 0, 0.0), 4.0);  // 8 / (1 * 2 * 4 / 4)
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 4, 1, 0.0), 0.0);  // node 4 is not in the set
  EXPECT_DOUBLE_EQ(ElementSourceTypes(d, m, true, false).nodeBasedSource[1], 1.0);
}

TEST(VolumeSourceValueTest, SpaceChargeSlopeUsesEachNodesOwnPotential) {
  MeshArrays m;
  FillTwoTets(m);
  FemSettings d = Deck({{"PIC_Nonlinear", 1.0}, {"PIC_Barometric", 1.0}}, {{1, 1}, {2, 1}});
  d.nonlinearHistoryWeights = {0.5, 0.25, 0.25};
  d.barometricHistoryWeights = {1.0, 0.0, 0.0};
  const std::vector<double> density{4, 4, 4, 4, 4}, history{8, 8, 8, 8, 8};
  const std::vector<double> slope{1, 1, 1, 1, 1}, potential{10, 20, 30, 40, 50};
  VolumeSourceState s;
  s.surfaceChargingOn = true;
  s.scheduledTimeStep = 1e-3;
  s.nonlinearChargeDensity[0] = &density;
  s.nonlinearChargeDensity[1] = &history;
  s.nonlinearChargeDensity[2] = &history;
  s.nonlinearSlope = &slope;
  s.barometricChargeDensity[0] = &density;
  s.barometricSlope = &slope;
  s.nodePotential = &potential;
  // Evaluating other nodes first must not change a node's own term.
  const double before = VolumeSourceValue(d, m, s, 0, 0, 0.0);
  for (int n : {3, 2, 1}) {
    EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, n, 0, 0.0), 2 + 2 + 2 + potential[n]);
  }
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 0, 0, 0.0), before);
  EXPECT_DOUBLE_EQ(before, 6.0 + 10.0);
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 4, 1, 0.0), 4.0 + 50.0);
  s.scheduledTimeStep = 0.0;  // before the first scheduled step the terms are off
  EXPECT_DOUBLE_EQ(VolumeSourceValue(d, m, s, 4, 1, 0.0), 0.0);
}

TEST(FluidBodySourcesTest, HeatAndVelocityFromTheSixthBodyNumber) {
  MeshArrays m;
  FillTwoTets(m);
  FemSettings d = Deck({{"Heat", 5.0}, {"XVFile", 0.0}, {"YVel", 2.0}}, {{0, 1}, {0, 1}});
  d.volumeSourceTables[1] = {{0, 1}, {10, 3}};
  FluidSettings f;
  f.fluidBodies = {{{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 2}}, {{1, 1, 1, 1, 1, -1}}};
  EXPECT_DOUBLE_EQ(HeatSourceValue(d, f, m, 0, 0, 0.0), 5.0);
  EXPECT_DOUBLE_EQ(HeatSourceValue(d, f, m, 1, 0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(VelocitySourceValue(d, f, m, 1, 1, 0, 5.0), 2.0);
  EXPECT_DOUBLE_EQ(VelocitySourceValue(d, f, m, 1, 2, 0, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(VelocitySourceValue(d, f, m, 0, 2, 0, 5.0), 0.0);
  // Sixth number -1 (not given), a volume without a record and a component without bodies.
  EXPECT_DOUBLE_EQ(HeatSourceValue(d, f, m, 0, 1, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(HeatSourceValue(d, f, m, 1, 1, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(HeatSourceValue(d, f, m, 0, 2, 0.0), 0.0);
  f.fluidBodies[0][0][5] = 99;  // beyond the source list
  EXPECT_DOUBLE_EQ(HeatSourceValue(d, f, m, 0, 0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(VelocitySourceValue(d, f, m, 0, 4, 0, 0.0), 0.0);  // no such axis
}

}  // namespace
