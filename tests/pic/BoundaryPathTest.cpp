// The boundary tables, neighbour records and sheath models of the boundary set-up, and the
// geometry of a particle's path: its exit element, segment-triangle crossings and blocked
// environments.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PicTestSupport.h"
#include "core/Constants.h"
#include "core/DeckConditions.h"
#include "core/FemSettings.h"
#include "core/PicArrays.h"
#include "core/PicSettings.h"
#include "core/ReadNew.h"
#include "core/SetupSwitches.h"
#include "mesh/BoundaryFaces.h"
#include "mesh/BoxMeshGenerator.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

PlasmaEnvironment Environment(int species) {
  PlasmaEnvironment e;
  e.species = species;
  e.massMultiplier = species == 1 ? 1.0 : 1.0;
  e.chargeMultiplier = 1.0;
  e.density = 1e12;
  e.temperature = 2.0;
  return e;
}

// A box of tetrahedra with its boundary faces matched to their parents, as the mesh set-up
// leaves it; every element in volume 0 with the given "PIC_Body" codes. With `jitter`, every node
// inside the box moves by up to that fraction of a cell along each axis (seeded by `seed`).
void LoadBoxWithFaces(int n, const std::vector<std::vector<int>>& codes, double jitter = 0.0,
                      unsigned seed = 0) {
  BoxMesh box = GenerateBoxMesh(TetBox(n));
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> shift(-jitter / n, jitter / n);
  for (Point3& p : box.nodes) {
    if (jitter > 0.0 &&
        std::all_of(p.begin(), p.end(), [](double c) { return c > 1e-9 && c < 1.0 - 1e-9; })) {
      for (double& c : p) c += shift(g);
    }
  }
  LoadGlobalMesh(box.nodes, box.elements);
  sim.boundaryFaces = box.boundaryFaces;
  sim.faceAreas.clear();
  sim.layerElementBoundary.clear();
  std::ostringstream log;
  MatchSurfIChargeFaces(sim, nullptr, 0, log);
  sim.picSettings.picBodyCodes = codes;
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picOpenSurfacesOn = false;
  sim.picSettings.picSheathModels.clear();
  sim.picArrays.sheathNodes.clear();
  sim.electronEnvironment = 0;
  sim.ionEnvironment = 1;
  sim.fluidIonComponent = -1;
}

std::unique_ptr<picCharge> TwoEnvironments() {
  auto pic = std::make_unique<picCharge>();
  pic->environments = {Environment(1), Environment(2)};
  return pic;
}

// The elements sharing three nodes with element e, by brute force.
std::set<int> FaceNeighbours(int e) {
  std::set<int> found;
  const auto& a = sim.elements[e];
  for (int f = 0; f < static_cast<int>(sim.elements.size()); ++f) {
    if (f == e) continue;
    const auto& b = sim.elements[f];
    int shared = 0;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
      for (std::size_t j = 0; j + 1 < b.size(); ++j) shared += a[i] == b[j] ? 1 : 0;
    }
    if (shared >= 3) found.insert(f);
  }
  return found;
}

TEST(BoundarySetup, EveryOuterFacePairsWithItsParent) {
  ProcessLayoutScope layout;
  LoadBoxWithFaces(2, {{1, 1}});
  auto pic = TwoEnvironments();
  pic->SetupBoundaries();
  ASSERT_EQ(pic->boundaryElements.size(), 6u);
  EXPECT_NEAR(pic->boundaryArea, 6.0, 1e-12);
  std::size_t pairs = 0;
  for (std::size_t b = 0; b < 6; ++b) {
    ASSERT_EQ(pic->boundaryElements[b].size(), 8u) << b;
    ASSERT_EQ(pic->boundaryFaceIndex[b].size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
      const int face = pic->boundaryFaceIndex[b][k];
      EXPECT_EQ(sim.boundaryFaces[face].back(), static_cast<int>(b));
      EXPECT_EQ(pic->boundaryElements[b][k], sim.faceParents[face]);
      EXPECT_EQ(pic->boundaryFaceAreas[b][k], sim.faceAreas[face]);
      const auto& listed = pic->elementBoundaryFaces[sim.faceParents[face]];
      EXPECT_NE(std::find(listed.begin(), listed.end(), face), listed.end());
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, sim.boundaryFaces.size());
  for (const auto& faces : pic->elementBoundaryFaces) {
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
  }
  // Every element's neighbour records: the elements sharing a face with it, each once.
  const auto& mine = sim.picProcessElements[0];
  ASSERT_EQ(sim.picArrays.elementNeighbourFaces.size(), mine.size());
  for (std::size_t j = 0; j < mine.size(); ++j) {
    std::set<int> listed;
    for (const NeighbourFace& face : sim.picArrays.elementNeighbourFaces[j]) {
      EXPECT_TRUE(listed.insert(face.element).second);
      const auto& entry = sim.elements[face.element];
      for (const int node : face.nodes) {
        EXPECT_NE(std::find(entry.begin(), entry.end() - 1, node), entry.end() - 1);
      }
    }
    EXPECT_EQ(listed, FaceNeighbours(mine[j])) << mine[j];
  }
  EXPECT_EQ(sim.elementSubTetrahedra.size(), mine.size());
}

TEST(BoundarySetup, InternalFacesBlockedBodiesAndMissingFaces) {
  ProcessLayoutScope layout;
  // A face inside the box (on the plane x = 1/2) borders two elements: two pairs, area twice.
  LoadBoxWithFaces(2, {{1, 1}});
  const auto& e = sim.elements[0];
  std::vector<int> inner;
  for (std::size_t a = 0; a + 1 < e.size() && inner.size() < 3; ++a) {
    if (std::abs(sim.nodes[e[a]][0] - 0.5) < 1e-12) inner.push_back(e[a]);
  }
  std::vector<int> twoSided;
  for (int f = 0; f < static_cast<int>(sim.elements.size()); ++f) {
    int shared = 0;
    for (std::size_t a = 0; a + 1 < sim.elements[f].size(); ++a) {
      shared += std::count(inner.begin(), inner.end(), sim.elements[f][a]) > 0 ? 1 : 0;
    }
    if (shared == 3) twoSided.push_back(f);
  }
  if (inner.size() == 3 && twoSided.size() == 2) {
    sim.boundaryFaces.push_back({inner[0], inner[1], inner[2], 6});
    sim.faceAreas.push_back(0.125);
    auto pic = TwoEnvironments();
    pic->SetupBoundaries();
    ASSERT_EQ(pic->boundaryElements.size(), 7u);
    EXPECT_EQ(std::set<int>(pic->boundaryElements[6].begin(), pic->boundaryElements[6].end()),
              std::set<int>(twoSided.begin(), twoSided.end()));
    EXPECT_NEAR(pic->boundaryArea, 6.0 + 0.25, 1e-12);
  } else {
    ADD_FAILURE() << "element 0 has no face on x = 1/2 shared by two elements";
  }

  // A body blocked for the first environment, or no "PIC_Body" line: no pairs, but the tables
  // exist with a list per boundary and per element.
  for (const auto& codes :
       {std::vector<std::vector<int>>{{-9999, 1}}, std::vector<std::vector<int>>{}}) {
    LoadBoxWithFaces(2, codes);
    auto pic = TwoEnvironments();
    pic->SetupBoundaries();
    ASSERT_EQ(pic->boundaryElements.size(), 6u);
    for (const auto& list : pic->boundaryElements) EXPECT_TRUE(list.empty());
    EXPECT_EQ(pic->elementBoundaryFaces.size(), sim.elements.size());
    EXPECT_EQ(pic->boundaryArea, 0.0);
    EXPECT_EQ(pic->openSurfaceElements.size(), 2u);
  }

  // No boundary faces: the per-element tables and the sub-tetrahedra are still built.
  LoadBoxWithFaces(2, {{1, 1}});
  sim.boundaryFaces.clear();
  sim.elementSubTetrahedra.clear();
  auto pic = TwoEnvironments();
  pic->SetupBoundaries();
  EXPECT_TRUE(pic->boundaryElements.empty());
  EXPECT_EQ(pic->elementBoundaryFaces.size(), sim.elements.size());
  EXPECT_EQ(sim.elementSubTetrahedra.size(), sim.picProcessElements[0].size());
  EXPECT_EQ(sim.picArrays.elementNeighbourFaces.size(), sim.picProcessElements[0].size());
}

TEST(BoundarySetup, SheathModelsOnTheSheathFaces) {
  ProcessLayoutScope layout;
  struct Case {
    int electrons, ions, fluidIons;
    const char* error;
  };
  for (const Case c : {Case{-1, 1, -1, "Error: Sheath Model has no electrons"},
                       Case{0, -1, -1, "Error: Sheath Model has no ions"}}) {
    LogCapture log;
    LoadBoxWithFaces(2, {{1, 1}});
    sim.setupSwitches.picSheathModel = true;
    sim.picSettings.picSheathModels[0] = {0, 20};
    sim.electronEnvironment = c.electrons;
    sim.ionEnvironment = c.ions;
    sim.fluidIonComponent = c.fluidIons;
    auto pic = TwoEnvironments();
    pic->SetupBoundaries();
    EXPECT_TRUE(log.HasLine(c.error));
    EXPECT_FALSE(sim.setupSwitches.picSheathModel);
    EXPECT_TRUE(pic->sheathModels.empty());
  }

  // Boltzmann sheaths on the x-low and y-low sides (boundary indices 0 and 2).
  LogCapture log;
  LoadBoxWithFaces(2, {{1, 1}});
  sim.setupSwitches.picSheathModel = true;
  sim.picSettings.picSheathModels[0] = {0, 20};
  sim.picSettings.picSheathModels[2] = {0, 10};
  auto pic = TwoEnvironments();
  pic->SetupBoundaries();
  EXPECT_TRUE(sim.setupSwitches.picSheathModel);
  EXPECT_EQ(log.str().find("Sheath Model Using"), std::string::npos);
  ASSERT_EQ(pic->sheathModels.size(), 16u);
  std::map<int, int> lastModelOfElement;
  for (int m = 0; m < 16; ++m) {
    const int face = pic->sheathModelFace.at(m);
    const int b = sim.boundaryFaces[face].back();
    ASSERT_TRUE(b == 0 || b == 2);
    const SheathModel& sheath = pic->sheathModels[m];
    EXPECT_FALSE(sheath.kinetic);
    EXPECT_EQ(sheath.lastCell, b == 0 ? 19u : 9u);
    EXPECT_NEAR(sheath.probeDistance, 0.5, 1e-12);  // the node spacing of a cell of 1/2
    EXPECT_EQ(sheath.surfaceArea, sim.faceAreas[face]);
    EXPECT_EQ(sheath.environments.size(), 2u);
    lastModelOfElement[sim.faceParents[face]] = m;
  }
  EXPECT_EQ(pic->elementSheathModel.size(), lastModelOfElement.size());
  for (const auto& [element, model] : lastModelOfElement) {
    EXPECT_EQ(pic->elementSheathModel.at(element), model);
  }
  // The nodes of both sides: 9 each, 3 on their common edge.
  EXPECT_EQ(sim.picArrays.sheathNodes.size(), 15u);
  for (const int node : sim.picArrays.sheathNodes) {
    EXPECT_TRUE(sim.nodes[node][0] == 0.0 || sim.nodes[node][1] == 0.0);
  }

  // Open surfaces need the sheath model: with it the elements of the open side are listed.
  for (const bool sheath : {true, false}) {
    LoadBoxWithFaces(2, {{1, 1}});
    sim.setupSwitches.picSheathModel = sheath;
    sim.picSettings.picSheathModels[4] = {0, 20};
    sim.picSettings.picOpenSurfacesOn = true;
    sim.picSettings.picOpenSurfaces = {{{1, 1.0}}, {}};
    auto open = TwoEnvironments();
    open->SetupBoundaries();
    ASSERT_EQ(open->openSurfaceElements.size(), 2u);
    EXPECT_EQ(open->openSurfaceElements[0].size(), sheath ? 8u : 0u);
    // Boundary index 1 is the x-high side.
    const auto& side = open->boundaryElements[1];
    for (const int x : open->openSurfaceElements[0]) {
      EXPECT_NE(std::find(side.begin(), side.end(), x), side.end()) << x;
    }
    EXPECT_TRUE(open->openSurfaceElements[1].empty());
    sim.picSettings.picOpenSurfacesOn = false;
  }
  sim.setupSwitches.picSheathModel = false;
}

TEST(PathCrossing, ReflectAtFaceCountsEdgesCornersAndTheStartButNotTheEnd) {
  const Point3 v0{0, 0, 0}, v1{1, 0, 0}, v2{0, 1, 0};
  struct Case {
    Point3 p0, p1;
    bool hit;
    Point3 at;
  };
  const std::vector<Case> cases{
      {{0.2, 0.2, 1}, {0.2, 0.2, -1}, true, {0.2, 0.2, 0}},  // through the inside
      {{0.5, 0.0, 1}, {0.5, 0.0, -1}, true, {0.5, 0, 0}},    // on an edge
      {{0.5, 0.5, 1}, {0.5, 0.5, -1}, true, {0.5, 0.5, 0}},  // on the long edge
      {{1.0, 0.0, 1}, {1.0, 0.0, -1}, true, {1, 0, 0}},      // on a corner
      {{0.2, 0.2, 0}, {0.2, 0.2, -1}, true, {0.2, 0.2, 0}},  // starts on the face
      {{0.2, 0.2, 1}, {0.2, 0.2, 0}, false, {}},             // ends on the face
      {{0.6, 0.6, 1}, {0.6, 0.6, -1}, false, {}},            // beside it
      {{0.2, 0.2, 1}, {0.2, 0.2, 0.5}, false, {}},           // stops short
      {{-1, 0.2, 0}, {2, 0.2, 0}, false, {}},                // in the plane: parallel
      {{0.2, 0.2, 1}, {0.2, 0.2, 1}, false, {}},             // zero length
  };
  for (const Case& c : cases) {
    Point3 hit{7, 7, 7};
    EXPECT_EQ(ReflectAtFace(c.p0, c.p1, v0, v1, v2, hit), c.hit)
        << c.p0[0] << ' ' << c.p0[1] << ' ' << c.p0[2];
    if (c.hit) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit[k], c.at[k], 1e-15);
    } else {
      EXPECT_EQ(hit, (Point3{7, 7, 7}));
    }
  }
}

TEST(PathCrossing, EnvironmentsAreBlockedByTheirBodyCode) {
  ProcessLayoutScope layout;
  LoadGlobalMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                 {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 1}});
  sim.picSettings.picBodyCodes = {{1, -9999}, {-1, 2}};
  EXPECT_FALSE(IsEnvironmentBlocked(0, 0));
  EXPECT_TRUE(IsEnvironmentBlocked(0, 1));
  EXPECT_FALSE(IsEnvironmentBlocked(1, 0));  // not admitted there, but not blocked
  EXPECT_FALSE(IsEnvironmentBlocked(1, 1));
  EXPECT_TRUE(IsEnvironmentBlocked(-1, 0));
  sim.picSettings.picBodyCodes.clear();
  EXPECT_TRUE(IsEnvironmentBlocked(0, 0));
  EXPECT_TRUE(IsEnvironmentBlocked(1, 0));
}

// A model locating through the search grid over the loaded mesh, with one particle slot.
std::unique_ptr<picCharge> PathModel() {
  auto pic = GridModel(8);
  pic->BuildSearchGrid();
  pic->ResizeSlots(1);
  pic->particleCount = 1;
  return pic;
}

void SetPath(picCharge& pic, const Point3& from, const Point3& to) {
  pic.previousPositionX[0] = from[0];
  pic.previousPositionY[0] = from[1];
  pic.previousPositionZ[0] = from[2];
  pic.pushPositionX[0] = to[0];
  pic.pushPositionY[0] = to[1];
  pic.pushPositionZ[0] = to[2];
  pic.previousElement[0] = sim.octree->find_element(from[0], from[1], from[2]);
  pic.element[0] = sim.octree->find_element(to[0], to[1], to[2]);
}

TEST(PathCrossing, TwoTetrahedra) {
  ProcessLayoutScope layout;
  // Element 1 owns a boundary face; element 0 does not.
  LoadGlobalMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                 {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}});
  sim.layerElementBoundary = {{1, 0}};
  auto pic = PathModel();
  struct Case {
    Point3 from, to;
    int exit;
  };
  const Point3 inside0{0.2, 0.2, 0.2}, inside1{0.6, 0.6, 0.6};
  for (const Case& c : {Case{inside0, {0.1, 0.25, 0.15}, -1},  // stays in element 0
                        Case{inside0, inside1, 1},             // into the boundary element
                        Case{inside0, {1.5, 1.5, 1.5}, 1},     // out through it
                        Case{inside0, {-1.0, 0.2, 0.2}, -1},   // out through element 0 alone
                        Case{inside1, {2.0, 2.0, 2.0}, 1}}) {  // starts in it
    SetPath(*pic, c.from, c.to);
    EXPECT_EQ(pic->FindExitFace(0), c.exit) << c.to[0] << ' ' << c.to[1] << ' ' << c.to[2];
  }
}

TEST(PathCrossing, TheFirstBoundaryElementAlongPathsOutOfACube) {
  ProcessLayoutScope layout;
  LoadBoxWithFaces(3, {{1}});
  auto pic = PathModel();
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> middle(1.0 / 3 + 0.01, 2.0 / 3 - 0.01);
  std::uniform_real_distribution<double> far(-1.0, 2.0);
  int checked = 0;
  for (int n = 0; n < 40; ++n) {
    const Point3 from{middle(g), middle(g), middle(g)};
    Point3 to{far(g), far(g), far(g)};
    // The first boundary element along the path, by dense sampling.
    int expected = -1;
    const int samples = 20000;
    for (int s = 0; s <= samples && expected == -1; ++s) {
      const double t = static_cast<double>(s) / samples;
      const Point3 p{from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1]),
                     from[2] + t * (to[2] - from[2])};
      const int e = sim.octree->find_element(p[0], p[1], p[2]);
      if (e != -1 && sim.layerElementBoundary.contains(e)) expected = e;
    }
    SetPath(*pic, from, to);
    ASSERT_FALSE(sim.layerElementBoundary.contains(pic->previousElement[0]));
    EXPECT_EQ(pic->FindExitFace(0), expected) << n;
    checked += expected != -1 ? 1 : 0;
  }
  EXPECT_GT(checked, 20);
}

// The walk through the faces against the bisection on an irregular box of tetrahedra (inner nodes
// moved by up to a tenth of a cell): the same exit element, hence the same exit face and crossing
// point, on paths through a face, an edge and a node of the mesh, ending on the outer surface,
// grazing it, leaving through a corner of the box and far beyond the grid, and on random paths.
TEST(PathCrossing, TheWalkThroughFacesFindsTheExitOfTheBisection) {
  ProcessLayoutScope layout;
  LoadBoxWithFaces(4, {{1}}, 0.1, 17);
  auto pic = PathModel();
  pic->environments = {Environment(1)};
  pic->SetupBoundaries();

  const auto centroid = [](int e) {
    Point3 c{};
    for (int k = 0; k < 4; ++k) {
      for (int a = 0; a < 3; ++a) c[a] += 0.25 * sim.nodes[sim.elements[e][k]][a];
    }
    return c;
  };
  const auto beyond = [](const Point3& from, const Point3& via, double factor) {
    return Point3{from[0] + factor * (via[0] - from[0]), from[1] + factor * (via[1] - from[1]),
                  from[2] + factor * (via[2] - from[2])};
  };
  // Elements away from the outer surface, and an inner node, edge and face of one of them.
  std::vector<int> inner;
  for (int e = 0; e < static_cast<int>(sim.elements.size()); ++e) {
    if (!sim.layerElementBoundary.contains(e)) inner.push_back(e);
  }
  ASSERT_GT(inner.size(), 20u);
  const auto& t = sim.elements[inner[5]];
  const Point3 node = sim.nodes[t[0]];
  const Point3 edge = beyond(sim.nodes[t[1]], sim.nodes[t[2]], 0.5);
  Point3 face{};
  for (int k = 1; k < 4; ++k) {
    for (int a = 0; a < 3; ++a) face[a] += sim.nodes[t[k]][a] / 3.0;
  }
  const Point3 from = centroid(inner[0]);
  struct Case {
    const char* name;
    Point3 from, to;
  };
  std::vector<Case> cases{
      {"through a face", centroid(inner[5]), beyond(centroid(inner[5]), face, 8.0)},
      {"through an edge", from, beyond(from, edge, 6.0)},
      {"through a node", from, beyond(from, node, 6.0)},
      {"ending on the outer surface", from, {1.0, 0.41, 0.57}},
      {"grazing the outer surface", from, {1.0, 1.0, 0.5}},
      {"through a corner of the box", from, beyond(from, {1.0, 1.0, 1.0}, 1.5)},
      {"far beyond the grid", from, beyond(from, {0.2, 1.0, 0.7}, 1e4)},
  };
  std::mt19937_64 g(17);
  std::uniform_real_distribution<double> far(-1.0, 2.0);
  for (int k = 0; k < 300; ++k) {
    const int e = inner[static_cast<std::size_t>(k) % inner.size()];
    cases.push_back({"random", centroid(e), {far(g), far(g), far(g)}});
  }
  int exits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPath(*pic, c.from, c.to);
    ASSERT_NE(pic->previousElement[0], -1);
    const std::optional<int> walked =
        pic->WalkExitElement(c.from, c.to, pic->previousElement[0], pic->element[0]);
    ASSERT_TRUE(walked.has_value()) << "the walk gave up";
    const int bisected = pic->BisectExitElement(0);
    EXPECT_EQ(*walked, bisected);
    EXPECT_EQ(pic->FindExitFace(0), bisected);
    bool walkHit = false, bisectHit = false;
    Point3 walkAt{}, bisectAt{};
    const int walkFace = pic->FindCrossedFace(*walked, c.from, c.to, walkHit, walkAt);
    const int bisectFace = pic->FindCrossedFace(bisected, c.from, c.to, bisectHit, bisectAt);
    EXPECT_EQ(walkFace, bisectFace);
    EXPECT_EQ(walkHit, bisectHit);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(walkAt[a], bisectAt[a], 1e-12);
    exits += bisected != -1 ? 1 : 0;
  }
  EXPECT_GT(exits, 250);
}

TEST(Reinjection, AParticleLeavingThroughASurfIChargeFaceIsBookedOnItsRow) {
  ProcessLayoutScope layout;
  // Element 1 owns three outer faces, of boundaries 0 (Surf_I_Charge), 1 and 2.
  LoadGlobalMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                 {{0, 1, 2, 3, 0}, {1, 2, 3, 4, 0}});
  sim.boundaryFaces = {{1, 2, 4, 0}, {1, 3, 4, 1}, {2, 3, 4, 2}};
  sim.faceAreas = {1.0, 1.0, 1.0};
  sim.faceParents = {1, 1, 1};
  sim.faceNormals.assign(3, Point3{});
  sim.layerElementBoundary = {{1, 0}};
  sim.femSettings.boundaryConditions = {DeckCondition{"Surf_I_Charge", 0.0},
                                        DeckCondition{"Null", 0.0}, DeckCondition{"Null", 0.0}};
  sim.picSettings.picBodyCodes = {{1}};
  sim.setupSwitches.picSheathModel = false;
  sim.picSettings.picOpenSurfacesOn = false;
  sim.rng.seed(5489);
  sim.uniformSigned = std::uniform_real_distribution<double>(-1.0, 1.0);
  struct Case {
    bool surfaceCharging;
    int check;
    Point3 to;
    bool booked;
  };
  const Point3 from{0.25, 0.25, 0.25};
  for (const Case& c : {Case{true, 1, {0.9, 0.9, 0.2}, true},      // through face 0
                        Case{true, 0, {0.9, 0.9, 0.2}, false},     // not asked to check
                        Case{false, 1, {0.9, 0.9, 0.2}, false},    // no surface charging
                        Case{true, 1, {0.9, 0.1, 0.9}, false}}) {  // through face 1
    auto pic = PathModel();
    pic->environments = {Environment(1)};
    pic->SetupBoundaries();
    ASSERT_EQ(pic->elementBoundaryFaces[1], (std::vector<int>{0, 1, 2}));
    pic->surfaceHitRow = {{0, 5}, {1, 4}};
    pic->surfaceHitParticles.assign(6, {});
    pic->replacementElements = {{0}};
    pic->replacementCount = {1};
    SetPath(*pic, from, c.to);
    pic->positionX[0] = c.to[0];
    pic->positionY[0] = c.to[1];
    pic->positionZ[0] = c.to[2];
    pic->environmentIndex[0] = 0;
    pic->alive[0] = 1;
    // The values at the hit: the slot is given a new velocity by the re-injection.
    pic->velocityX[0] = 3e7;
    pic->velocityY[0] = pic->velocityZ[0] = 0.0;
    pic->mass[0] = electronMass;
    pic->charge[0] = -2.5e-19;
    const double hitEnergy = (1.0 / std::sqrt(1.0 - 9e14 / (speedOfLight * speedOfLight)) - 1.0) *
                             speedOfLight * speedOfLight * electronMass;
    sim.surfaceChargingOn = c.surfaceCharging;
    pic->ReinjectParticle(0, 1e-9, c.check);
    sim.surfaceChargingOn = false;
    EXPECT_EQ(pic->surfaceHitParticles[5].size(), c.booked ? 1u : 0u)
        << c.surfaceCharging << ' ' << c.check << ' ' << c.to[0];
    if (c.booked) {
      ASSERT_EQ(pic->surfaceHitBookedCharge.size(), 6u);
      ASSERT_EQ(pic->surfaceHitBookedEnergy[5].size(), 1u);
      EXPECT_DOUBLE_EQ(pic->surfaceHitBookedCharge[5][0], -2.5e-19);
      EXPECT_NEAR(pic->surfaceHitBookedEnergy[5][0], hitEnergy, 1e-9 * hitEnergy);
      EXPECT_NE(pic->velocityX[0], 3e7);
    }
    EXPECT_TRUE(pic->surfaceHitParticles[4].empty());
    // Booked or not, the particle is re-injected.
    EXPECT_EQ(pic->element[0], 0);
    EXPECT_EQ(pic->alive[0], 1);
  }
  sim.femSettings.boundaryConditions.clear();
}

}  // namespace
