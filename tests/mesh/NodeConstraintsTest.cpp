// Node boundary constraints, node values of element moments and the Surf_I_Charge matching on
// small hand-made meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "MeshTestSupport.h"
#include "core/NodeMoments.h"
#include "mesh/NodeConstraintMaps.h"
#include "mesh/SurfIChargeMatching.h"

namespace {

// The unit cube as one hexahedron with the given boundary faces (three nodes, boundary index),
// the face lists per node built as the boundary reader builds them; process 0 owns every node.
void Load(TestProblem& m, const ElementList& faces) {
  m.nodes = UnitCubeNodes();
  m.nodeCount = 8;
  m.elements = {{0, 1, 2, 3, 4, 5, 6, 7, 0}};
  m.nodeElements.assign(8, {});
  for (int j = 0; j < 8; ++j) m.nodeElements[j].emplace_back(0, j);
  m.boundaryFaces = faces;
  m.nodeBoundaryFaces.assign(8, {});
  for (int f = 0; f < static_cast<int>(faces.size()); ++f) {
    for (int k = 0; k < 3; ++k) {
      m.nodeBoundaryFaces[faces[f][k]].emplace_back(f, k);
      m.boundaryNodeSet.insert(faces[f][k]);
    }
  }
  m.partCount = 1;
  m.ownedNodes = {{0, 1, 2, 3, 4, 5, 6, 7}};
}

TEST(NodeCst, LastFaceWalkedGivesTheBoundaryAndEachMapIsDecidedAlone) {
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "ReverseBoundaries" : "forward");
    TestProblem m;
    Load(m, {{0, 1, 2, 1}, {0, 2, 3, 4}});  // node 0 on boundaries 2 then 5
    NodeConstraintDeck deck;
    deck.reverseBoundaries = reverse;
    deck.boundaryConditions.assign(5, {{"Regular", 0.0}});
    deck.vectorBoundaryIndexY = {{5, 3}};  // boundary 5 has the third "Vector Boundary Y" line
    deck.sycBoundaries = {1};
    deck.fluidComponentCount = 1;
    deck.fluidVelocityIndexX = {{{2, 1}}};
    NodeConstraintTables t;
    std::ostringstream log;
    BuildNodeConstraints(m, m, 0, deck, t, log);
    EXPECT_EQ(t.nodeBoundary[0], reverse ? 1 : 4);
    // The vector and SYC maps take their own boundary whatever nodeBoundary says.
    EXPECT_EQ(t.nodeVectorBoundaryY[0], 2);
    EXPECT_EQ(t.nodeVectorBoundaryX[0], -1);
    EXPECT_EQ(t.nodeVectorBoundaryZ[0], -1);
    EXPECT_EQ(t.nodeSycBoundary[0], 1);
    EXPECT_EQ(t.nodeFluidVelocityBoundaryX[0][0], 0);
    EXPECT_EQ(t.nodeFluidVelocityBoundaryX[0][3], -1);
    EXPECT_EQ(t.nodeBoundary[1], 1);
    EXPECT_EQ(t.nodeBoundary[3], 4);
    EXPECT_EQ(t.nodeBoundary[5], -1);
    EXPECT_TRUE(log.str().empty());
  }
}

// Node 0 lies on a face of boundary index 0 and then on one of index 1, in that order in its face
// list: a side that holds no potential never takes the node from a held one, in either walk;
// between two held boundaries the walk's last face wins, and the nodes where their potentials
// can differ are said once, with their count.
TEST(NodeCst, AHeldBoundaryKeepsItsNodesFromASideThatHoldsNone) {
  struct Case {
    const char* name;
    ConditionMap first, second;
    bool femSolverSurface;
    int forward, reverse;  // nodeBoundary[0]
    bool dirichlet;        // node 0 is held
    bool conflict;
  };
  const ConditionMap regular0 = {{"Regular", 0.0}};
  const ConditionMap regular100 = {{"Regular", 100.0}};
  const ConditionMap null = {{"Null", 0.0}};
  const Case cases[] = {
      {"electrode then Null", regular100, null, false, 0, 0, true, false},
      {"Null then electrode", null, regular100, false, 1, 1, true, false},
      {"OpenCurrent then electrode", {{"OpenCurrent", 1e-4}}, regular100, false, 1, 1, true, false},
      {"Surf_I_Charge under FEMSOLVER then electrode",
       {{"Surf_I_Charge", 0}},
       regular0,
       true,
       1,
       1,
       true,
       false},
      {"Surf_I_Charge without FEMSOLVER then electrode",
       {{"Surf_I_Charge", 0}},
       regular0,
       false,
       1,
       0,
       true,
       true},
      {"two Null sides", null, {{"OpenCurrent", 1e-4}}, false, 1, 0, false, false},
      {"two held sides of 0 V", regular0, {{"Conductive", 0}}, false, 1, 0, true, false},
      {"held sides of 0 and 100 V", regular0, regular100, false, 1, 0, true, true},
      {"a table beside 0 V", {{"BoundFile", 0}}, regular0, false, 1, 0, true, true},
  };
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reverse ? ", ReverseBoundaries" : ""));
      TestProblem m;
      Load(m, {{0, 1, 2, 0}, {0, 4, 3, 1}, {5, 6, 7, 1}});
      NodeConstraintDeck deck;
      deck.boundaryConditions = {c.first, c.second};
      deck.femSolverSurface = c.femSolverSurface;
      deck.reverseBoundaries = reverse;
      NodeConstraintTables t;
      std::ostringstream log;
      BuildNodeConstraints(m, m, 0, deck, t, log);
      EXPECT_EQ(t.nodeBoundary[0], reverse ? c.reverse : c.forward);
      const auto& dirichlet = m.dirichletNodes[0];
      EXPECT_EQ(std::count(dirichlet.begin(), dirichlet.end(), 0), c.dirichlet ? 1 : 0);
      // Nodes on one boundary alone keep it.
      EXPECT_EQ(t.nodeBoundary[1], 0);
      EXPECT_EQ(t.nodeBoundary[4], 1);
      if (c.conflict) {
        EXPECT_EQ(log.str(),
                  std::string("Boundary nodes on faces of held boundaries of different "
                              "potentials: 1 (node 1 first); each takes the boundary of its ") +
                      (reverse ? "first" : "last") + " face in charge.bnd\n");
      } else {
        EXPECT_EQ(log.str(), "");
      }
    }
  }
}

TEST(NodeCst, DirichletNodesByBoundaryTypeInTestOrder) {
  struct Case {
    ConditionMap conditions;
    bool femSolverSurface;
    bool dirichlet;
  };
  const Case cases[] = {
      {{{"Null", 0}}, false, false},
      {{{"OpenCurrent", 0}}, false, false},
      {{{"Surf_I_Charge", 0}}, true, false},
      {{{"Surf_I_Charge", 0}}, false, true},
      {{{"Regular", 3}}, false, true},
      {{{"Conductive", 0}}, false, true},
      {{{"SurfCharge", 0}}, false, true},
      {{{"BoundFile", 0}}, false, true},
      {{{"Null", 0}, {"Regular", 1}}, false, false},
      {{{"Regular", 1}, {"OpenCurrent", 0}}, false, false},
      {{{"Nullish", 0}}, false, true},  // keys match whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions.begin()->first + (c.femSolverSurface ? " FEMSOLVER" : ""));
    TestProblem m;
    Load(m, {{0, 1, 2, 0}});
    m.ownedNodes = {{2, 1, 4}};  // node 4 is no boundary node
    NodeConstraintDeck deck;
    deck.boundaryConditions = {c.conditions};
    deck.femSolverSurface = c.femSolverSurface;
    NodeConstraintTables t;
    std::ostringstream log;
    BuildNodeConstraintMaps(m, m, 0, deck, t, log);
    ASSERT_EQ(m.dirichletNodes.size(), 1u);
    EXPECT_EQ(m.dirichletNodes[0], c.dirichlet ? (std::vector<int>{2, 1}) : std::vector<int>{});
  }
}

TEST(NodeCst, ValueTablesFollowTheDirichletList) {
  TestProblem m;
  // Boundary 0 Regular 7.5, 1 Conductive, 2 BoundFile, 3 BoundFile governing no owned node.
  Load(m, {{0, 1, 2, 0}, {4, 5, 6, 1}, {3, 7, 3, 2}, {6, 6, 6, 3}});
  m.ownedNodes = {{0, 4, 3, 1}};
  NodeConstraintDeck deck;
  deck.boundaryConditions = {{{"Regular", 7.5}}, {{"Conductive", 0}}, {{"BoundFile", 0}}, {}};
  NodeConstraintTables t;
  std::ostringstream log;
  BuildNodeConstraints(m, m, 0, deck, t, log);
  ASSERT_EQ(m.dirichletNodes[0], (std::vector<int>{0, 4, 3, 1}));
  EXPECT_TRUE(t.boundFileOn);
  EXPECT_EQ(t.dirichletRegularValue, (std::vector<double>{7.5, 0.0, 0.0, 7.5}));
  EXPECT_EQ(t.dirichletBoundFileWeight, (std::vector<double>{0.0, 0.0, 1.0, 0.0}));
  EXPECT_EQ(t.dirichletBoundFileBoundary, (std::vector<int>{0, 0, 2, 0}));

  // A BoundFile boundary that governs no owned node still sizes both tables.
  TestProblem other;
  Load(other, {{0, 1, 2, 0}, {4, 5, 6, 1}});
  other.ownedNodes = {{0}};
  deck.boundaryConditions = {{{"Conductive", 0}}, {{"BoundFile", 0}}};
  NodeConstraintTables u;
  BuildNodeConstraints(other, other, 0, deck, u, log);
  EXPECT_TRUE(u.boundFileOn);
  EXPECT_EQ(u.dirichletBoundFileWeight, std::vector<double>{0.0});
  EXPECT_EQ(u.dirichletBoundFileBoundary, std::vector<int>{0});

  // With a SurfCharge boundary anywhere no value table is built.
  TestProblem surf;
  Load(surf, {{0, 1, 2, 0}});
  deck.boundaryConditions = {{{"Regular", 1.0}}};
  deck.surfChargeBoundaryOn = true;
  NodeConstraintTables v;
  BuildNodeConstraints(surf, surf, 0, deck, v, log);
  EXPECT_EQ(surf.dirichletNodes[0].size(), 3u);
  EXPECT_TRUE(v.dirichletRegularValue.empty());
  EXPECT_FALSE(v.boundFileOn);
}

TEST(NodeCst, SourceMapsAndBadFaceNumbers) {
  TestProblem m;
  Load(m, {{0, 1, 2, 0}});
  m.nodeBoundaryFaces[1].emplace_back(9, 0);  // no face 9
  m.nodeSources.assign(8, {});
  m.nodeSources[0] = {1, 2};
  m.nodeSources[5] = {2};
  NodeConstraintDeck deck;
  deck.boundaryConditions = {{{"Regular", 1.0}}};
  deck.volumeSources = {{{"EMWAVE", 1.0}}, {{"Fluid_Null", 0.0}}};
  for (const bool emWave : {false, true}) {
    NodeConstraintTables t;
    deck.emWaveOn = emWave;
    std::ostringstream log;
    BuildNodeConstraintMaps(m, m, 0, deck, t, log);
    EXPECT_EQ(t.nodeEmWaveSource[0], emWave ? 0 : -1);
    EXPECT_EQ(t.nodeEmWaveSource[5], -1);
    EXPECT_EQ(t.fluidNullNodes, (std::unordered_set<int>{0, 5}));
    EXPECT_EQ(log.str(), "Error in Boundary Numbers (code 8b)\n");
    EXPECT_EQ(t.nodeBoundary[1], 0);  // the good face still counts
  }
}

TEST(NodeMoments, AverageMaximumAndMinimumRules) {
  TestProblem m;
  m.nodeElements = {{{0, 0}, {1, 2}, {2, 1}, {3, 3}}, {}, {{4, 0}, {5, 0}}};
  const std::vector<double> density = {1, 2, 3, 6, -1, -2};
  EXPECT_DOUBLE_EQ(NodeDensity(m, 0, density, 0), 3.0);
  EXPECT_DOUBLE_EQ(NodeDensity(m, 0, density, 1), 6.0);
  EXPECT_DOUBLE_EQ(NodeDensity(m, 0, density, 2), 1.0);
  EXPECT_DOUBLE_EQ(NodeDensity(m, 0, density, 7), 3.0);
  // Element-less node: 0, 0 and 1e50.
  EXPECT_EQ(NodeDensity(m, 1, density, 0), 0.0);
  EXPECT_EQ(NodeDensity(m, 1, density, 1), 0.0);
  EXPECT_EQ(NodeDensity(m, 1, density, 2), 1e50);
  // The maximum starts at 0: all-negative elements give 0.
  EXPECT_EQ(NodeDensity(m, 2, density, 1), 0.0);
  EXPECT_DOUBLE_EQ(NodeDensity(m, 2, density, 2), -2.0);
  // Temperature in eV under every rule, the element-less results scaled too.
  const std::vector<double> temperature(6, 2e-19);
  for (int rule : {0, 1, 2}) {
    EXPECT_DOUBLE_EQ(NodeTemperature(m, 0, temperature, rule), 2e-19 * 6.242e18);
  }
  EXPECT_EQ(NodeTemperature(m, 1, temperature, 2), 1e50 * 6.242e18);
  // Momenta and charge density average whatever the deck says.
  EXPECT_DOUBLE_EQ(NodeElementAverage(m, 0, density), 3.0);
  EXPECT_EQ(NodeElementAverage(m, 1, density), 0.0);
}

// Two hexahedra side by side in x (volumes 0 and 1) sharing the face x = 1.
void LoadTwoCubes(TestProblem& m) {
  m.nodes = UnitCubeNodes();
  for (const Point3& p : NodeList{{2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1}}) m.nodes.push_back(p);
  m.nodeCount = 12;
  m.elements = {{0, 1, 2, 3, 4, 5, 6, 7, 0}, {1, 8, 9, 2, 5, 10, 11, 6, 1}};
  m.nodeElements.assign(12, {});
  for (int e = 0; e < 2; ++e) {
    for (int j = 0; j < 8; ++j) m.nodeElements[m.elements[e][j]].emplace_back(e, j);
  }
}

TEST(MatchSurfIChargeFacesAdapted, SurfIChargeFacesSearchTheLayerVolumes) {
  TestProblem m;
  LoadTwoCubes(m);
  // Face 0 on the shared face (boundary 3, Surf_I_Charge), face 1 on the far side of volume 1
  // (boundary 0), face 2 on cube 0's bottom but Surf_I_Charge (boundary 3): in neither layer.
  m.boundaryFaces = {{5, 2, 1, 3}, {8, 9, 11, 0}, {0, 1, 2, 3}};
  m.faceNormals = {{9, 9, 9}};  // only the first face had a normal before
  std::ostringstream log;
  const auto surfICharge = [](int b) { return b == 3; };
  MatchSurfIChargeFacesAdapted(m, surfICharge, 1, 7, log);
  EXPECT_EQ(m.faceParents, (std::vector<int>{1, 1, 0}));
  // The shared face seen from the element of volume 1: its normal points into it, along +x.
  EXPECT_NEAR(m.faceNormals[0][0], 1.0, 1e-14);
  EXPECT_NEAR(m.faceNormals[1][0], -1.0, 1e-14);
  EXPECT_EQ(m.layerElementBoundary.at(1), 0);
  EXPECT_EQ(log.str(), "problem in boundary (code 240613a) 3 2\n");
  EXPECT_EQ(m.faceNormals[2], (Point3{0, 0, 0}));
}

TEST(MatchSurfaceMesh, NearestNodesAndCoveredFaces) {
  TestProblem m;
  LoadTwoCubes(m);
  m.boundaryFaces = {{0, 1, 2, 0}, {0, 2, 3, 0}, {4, 5, 6, 1}};
  m.nodeBoundaryFaces.assign(12, {});
  for (int f = 0; f < 3; ++f) {
    for (int k = 0; k < 3; ++k) m.nodeBoundaryFaces[m.boundaryFaces[f][k]].emplace_back(f, k);
  }
  std::vector<int> nodeBoundary(12, -1);
  nodeBoundary[0] = nodeBoundary[1] = nodeBoundary[2] = nodeBoundary[3] = 0;
  nodeBoundary[4] = 1;
  SurfaceMeshInput surface;
  // Surface nodes near FEM nodes 0, 1, 2, 3; the fifth is as near to node 0 as the first.
  surface.surfaceNodes = {{0.1, 0, 0}, {1, 0.1, 0}, {1, 1, 0.1}, {0, 1, 0.1}, {-0.1, 0, 0}};
  // Element 0 covers face 0; element 1 has two corners at node 0 (no face of its corners);
  // element 2 names a surface node that does not exist.
  surface.surfaceTriangles = {{1, 2, 3}, {1, 5, 3}, {1, 2, 99}};
  surface.surfaceNodeElements = {{1, {0, 1, 2}}, {2, {0}}, {5, {1}}};
  const auto surfICharge = [](int b) { return b == 0; };
  for (const bool coupled : {false, true}) {
    SurfIChargeMatches matches;
    std::ostringstream log;
    MatchSurfaceMesh(m, nodeBoundary, surfICharge, surface, coupled, false, matches, log);
    // Node 0's nearest surface node is the first of equal distances: number 1.
    EXPECT_EQ(matches.surfIChargeNodeElements.at(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(matches.surfIChargeNodeElements.at(1), (std::vector<int>{0}));
    EXPECT_EQ(matches.surfIChargeNodeElements.count(4), 0u);  // not a Surf_I_Charge node
    EXPECT_EQ(matches.surfIChargeNodeElements.count(2), 0u);  // its surface node has no list
    if (!coupled) {
      EXPECT_TRUE(matches.surfaceElementFemNodes.empty());
      EXPECT_TRUE(log.str().empty());
      continue;
    }
    EXPECT_EQ(matches.surfaceElementFemNodes.at(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(matches.surfaceElementFemNodes.at(1), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(matches.faceSurfaceElement, (std::unordered_map<int, int>{{0, 0}}));
    EXPECT_EQ(log.str(),
              "Error in Surf_I_Charge 1 Matching (code 011425b)\n"
              "Error in Surf_I_Charge 2 Matching (code 011425a)\n");
  }
}

}  // namespace
