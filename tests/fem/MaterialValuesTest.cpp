#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fem/MaterialValues.h"

namespace {

// Two tetrahedra sharing nodes 1, 2, 3: element 0 in volume 0 (material 1), element 1 in volume 1
// (material 2); a third element names volume 5, which has no Body line.
class MaterialValuesTest : public ::testing::Test {
protected:
  ElementList elements{{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}, {1, 2, 3, 4, 5}};
  std::vector<std::vector<int>> bodies{{0, 1}, {0, 2}};
  std::vector<std::array<double, 8>> materials{{1e-11, 1e-3, 1e7, 2e-16, 1.0, 1.0, 1e6, 1e3},
                                               {3e-11, 5e-2, 2e7, 0.0, 0.0, 1.0, 2e6, 2e3}};
  MaterialInputs Inputs() { return {elements, bodies, materials}; }
};

TEST_F(MaterialValuesTest, ElementValuesFollowTheMaterials) {
  MaterialInputs in = Inputs();
  const std::vector<double> dose{1e3, 1e3, 1e3};
  in.elementDose = &dose;
  EXPECT_EQ(ElementConductivities(in), (std::vector<double>{1e-3, 5e-2, 0.0}));
  in.transportOn = true;
  const auto sigma = ElementConductivities(in);
  EXPECT_DOUBLE_EQ(sigma[0], 1e-3 + 2e-13);
  EXPECT_DOUBLE_EQ(sigma[1], 5e-2);  // k = 0
  const std::unordered_map<int, double> overrides{{0, 4.0}};
  in.conductivityOverrides = &overrides;
  EXPECT_DOUBLE_EQ(ElementConductivities(in)[0], 4.0);

  std::vector<double> elementEps, nodeEps;
  const std::unordered_map<int, double> epsOverrides{{1, 9e-11}};
  in.permittivityOverrides = &epsOverrides;
  Permittivities(in, 5, elementEps, nodeEps);
  EXPECT_EQ(elementEps, (std::vector<double>{1e-11, 9e-11, 0.0}));
  // Shared nodes keep the last element's value in index order.
  EXPECT_EQ(nodeEps, (std::vector<double>{1e-11, 0.0, 0.0, 0.0, 0.0}));
}

TEST_F(MaterialValuesTest, DischargedNodesTakeChannelThenPostArcConductivity) {
  const MaterialInputs in = Inputs();
  const auto base = [&](int e) { return ElementMaterial(in, e)[1]; };
  const auto all = [](int) { return true; };
  std::vector<double> sigma(5, 0.0), arc(5, 0.0);
  const std::unordered_set<int> thisEvent{1}, arced{1, 4};
  NodeConductivities(in, base, all, &thisEvent, arced, sigma, arc);
  EXPECT_EQ(arc, (std::vector<double>{0, 1, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(sigma[1], 2e6);  // channel value of the larger of its materials
  EXPECT_DOUBLE_EQ(sigma[4], 2e3);  // post-arc value
  EXPECT_DOUBLE_EQ(sigma[0], 1e-3);
  EXPECT_DOUBLE_EQ(sigma[2], 5e-2);  // a neighbour of a discharged node is not raised

  std::fill(sigma.begin(), sigma.end(), 0.0);
  std::fill(arc.begin(), arc.end(), 0.0);
  const auto onlyNodeTwo = [](int n) { return n == 2; };
  NodeConductivities(in, base, onlyNodeTwo, nullptr, arced, sigma, arc);
  EXPECT_EQ(sigma, (std::vector<double>{0, 0, 5e-2, 0, 0}));
}

// Nodes 0 and 1 lie on boundary 0 ("Conductive" in a full-wave deck), node 2 on boundary 1
// (Regular), node 3 on no boundary; charge_nodal.conductor lists node 3.
struct AverageCase {
  const char* name;
  std::set<int> materialNumbers;
  int node;
  std::array<double, 5> expected;
};

class VolumeMaterialAverageTest : public ::testing::TestWithParam<AverageCase> {};

TEST_P(VolumeMaterialAverageTest, AveragesTheNodesMaterialsAndReportsConductors) {
  const std::vector<std::array<double, 8>> materials{{1e-11, 1e-3, 1e7, 2e-16, 1.0, 1.0, 1e6, 1e3},
                                                     {3e-11, 5e-2, 2e7, 0.0, 0.0, 1.0, 2e6, 2e3}};
  const std::unordered_set<int> conductorNodes{3};
  const std::vector<int> nodeBoundary{0, 0, 1, -1, -1};
  const std::vector<DeckCondition> conditions{{{"Conductive", 0.0}, {"Regular", 0.0}},
                                              {"Regular", 5.0}};
  const AverageCase& c = GetParam();
  const bool conductive = IsConductiveNode(c.node, conductorNodes, nodeBoundary, conditions);
  const auto r = VolumeMaterialAverage(c.materialNumbers, materials, conductive);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_DOUBLE_EQ(r[i], c.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeMaterialAverageTest,
    ::testing::Values(
        AverageCase{"OneMaterialGivesItsOwnValues", {1}, 4, {1e-11, 1e-3, 1e7, 2e-16, 1.0}},
        AverageCase{"TwoMaterialsGiveTheirMean", {1, 2}, 4, {2e-11, 2.55e-2, 1.5e7, 1e-16, 0.5}},
        // A conductor reports 1e8 S/m; its breakdown field stays the materials' mean.
        AverageCase{"ConductiveBoundaryNode", {1, 2}, 0, {2e-11, 1e8, 1.5e7, 1e-16, 0.5}},
        AverageCase{"ListedConductorNode", {2}, 3, {3e-11, 1e8, 2e7, 0.0, 0.0}},
        AverageCase{"RegularBoundaryNode", {2}, 2, {3e-11, 5e-2, 2e7, 0.0, 0.0}},
        // A number naming no material adds nothing but counts in the mean.
        AverageCase{"UnknownMaterialCounts", {1, 7}, 4, {5e-12, 5e-4, 5e6, 1e-16, 0.5}},
        AverageCase{"NoMaterialGivesZeros", {}, 4, {0.0, 0.0, 0.0, 0.0, 0.0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
