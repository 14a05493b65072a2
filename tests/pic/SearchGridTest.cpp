// The search grid on one process: the cell index, the grid box of the geometry set-up, cells whose
// centre lies on a face, the corner cell, the untested low-resolution answer, the report of an
// index past the table, and the location fallbacks and the push.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PicTestSupport.h"
#include "core/PicArrays.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "fem/femCharge.h"
#include "mesh/OctTree.h"
#include "mesh/PointLocationGeometry.h"
#include "pic/ElementWalk.h"
#include "pic/picCharge.h"
#include "support/LogCapture.h"
#include "support/ProcessLayoutScope.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// A grid of unit cells over [0, 4] x [0, 2] x [0, 3].
picCharge UnitGrid() {
  picCharge pic;
  pic.gridNx = 4;
  pic.gridNy = 2;
  pic.gridNz = 3;
  pic.gridMin = {0.0, 0.0, 0.0};
  pic.gridMax = {4.0, 2.0, 3.0};
  pic.gridCellSize = {1.0, 1.0, 1.0};
  pic.SetGridCellCount();
  return pic;
}

TEST(SearchGrid, CellIndexRunsXFastestAndZeroOutsideTheOpenBox) {
  const picCharge pic = UnitGrid();
  struct Case {
    Point3 p;
    std::uint64_t cell;
  };
  const std::vector<Case> cases{
      {{0.5, 0.5, 0.5}, 0},  // the corner cell shares 0 with "outside"
      {{1.5, 0.5, 0.5}, 1},
      {{0.5, 1.5, 0.5}, 4},
      {{0.5, 0.5, 1.5}, 8},
      {{3.5, 1.5, 2.5}, 23},
      {{2.0, 1.0, 1.0}, (1 * 2 + 1) * 4 + 2},  // inner cell boundaries belong to the upper cell
      {{0.0, 1.0, 1.0}, 0},                    // on the box faces
      {{4.0, 1.0, 1.0}, 0},
      {{1.0, 2.0, 1.0}, 0},
      {{1.0, 1.0, 3.0}, 0},
      {{-1.0, 1.0, 1.0}, 0},
      {{1.0, 1.0, 7.0}, 0},
      {{nan, 1.0, 1.0}, 0},
      {{1.0, inf, 1.0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pic.GridCellIndex(c.p), c.cell) << c.p[0] << ' ' << c.p[1] << ' ' << c.p[2];
  }
}

TEST(SearchGrid, AnIndexPastTheTableIsReportedAndAnswersNone) {
  // Just inside the upper corner of a box of three cells per axis, (1 - 2^-53) / (1/3) rounds to
  // 3 on every axis: the index (3 x 3 + 3) x 3 + 3 lies past the last cell.
  ProcessLayoutScope layout;
  LogCapture log;
  picCharge pic;
  pic.gridNx = pic.gridNy = pic.gridNz = 3;
  pic.gridMin = {0.0, 0.0, 0.0};
  pic.gridMax = {1.0, 1.0, 1.0};
  pic.gridCellSize = {1.0 / 3, 1.0 / 3, 1.0 / 3};
  pic.SetGridCellCount();
  pic.gridElements.assign(27, -1);
  const double x = std::nextafter(1.0, 0.0);
  ASSERT_EQ(pic.GridCellIndex({x, x, x}), 39u);
  EXPECT_EQ(pic.FindGridElement({x, x, x}), -1);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u) << log.str();
  EXPECT_EQ(lines[0], "Code 071422A - Poor Test Value: 39");
  EXPECT_EQ(lines[2], "0 0 0");
  EXPECT_EQ(lines[3], "1 1 1");
  // The location of a moved particle treats it as a cell without element, silently.
  log.Clear();
  LoadGlobalBox(TetBox(1));
  EXPECT_EQ(pic.LocateParticle({0.5, 0.5, 0.5}, {x, x, x}, -1), -1);
  EXPECT_TRUE(log.str().empty());
}

TEST(SearchGrid, GeometrySetUpWidensTheNodeBoxAndKeepsTheSpacing) {
  ProcessLayoutScope layout;
  LogCapture log;
  BoxMeshSpec spec;
  spec.cells = {4, 2, 5};
  spec.size = {2.0, 1.0, 0.5};
  LoadGlobalBox(spec);
  picCharge pic;
  pic.environments.resize(2);
  pic.environmentDt = {5.0};
  pic.minSpeed = {3.0};
  pic.gridOff = true;
  pic.gridNx = pic.gridNy = pic.gridNz = 10;
  // With surface charging, one hit list per element of the whole-vehicle surface.
  sim.surfaceChargingOn = true;
  sim.surfaceTables.surfaceTriangles.assign(3, {1, 2, 3});
  pic.BuildGeometry();
  sim.surfaceChargingOn = false;
  sim.surfaceTables.surfaceTriangles.clear();
  EXPECT_EQ(pic.surfaceHitParticles.size(), 3u);

  // 5 % of the extent below, then 5 % of the distance from the lowered corner above.
  const Point3 expectedMin{-0.1, -0.05, -0.025};
  const Point3 expectedMax{2.0 + 0.05 * 2.1, 1.0 + 0.05 * 1.05, 0.5 + 0.05 * 0.525};
  for (int a = 0; a < 3; ++a) {
    EXPECT_DOUBLE_EQ(pic.gridMin[a], expectedMin[a]);
    EXPECT_DOUBLE_EQ(pic.gridMax[a], expectedMax[a]);
    // Cell sizes are set with the grid off as well.
    EXPECT_DOUBLE_EQ(pic.gridCellSize[a], (expectedMax[a] - expectedMin[a]) / 10);
  }
  EXPECT_DOUBLE_EQ(pic.smallestBoxExtent, 0.5 * 1.05 * 1.05);
  // The time-step rules use smallestBoxExtent x spacingRatio as the smallest node spacing: 0.1.
  EXPECT_DOUBLE_EQ(pic.smallestBoxExtent * pic.spacingRatio, 0.1);

  // Time steps already held keep their values, added ones take the fill; the speed statistics are
  // those of the initial population (none here, as no environment has a target).
  EXPECT_EQ(pic.environmentDt, (std::vector<double>{5.0, 1e-6}));
  EXPECT_EQ(pic.minSpeed, (std::vector<double>{1e12, 1e12}));
  EXPECT_EQ(pic.maxSpeed, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(pic.speedSum, (std::vector<double>{0.0, 0.0}));

  // Without a grid no grid banner: the geometry banner comes first.
  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(37, '*'));
  EXPECT_EQ(lines[2], "Processing Geometry Information...");
  EXPECT_FALSE(log.HasLine("Determining Grid/Mesh Correspondence..."));
  EXPECT_TRUE(log.HasLine("Populating Initial Particle Densities..."));
  EXPECT_TRUE(log.HasLine("Particle Count: 0"));
}

TEST(SearchGrid, UnitCubeBoxIsWidenedAsSpecified) {
  ProcessLayoutScope layout;
  LogCapture log;
  LoadGlobalBox(TetBox(1));
  picCharge pic;
  pic.gridOff = true;
  pic.BuildGeometry();
  for (int a = 0; a < 3; ++a) {
    EXPECT_DOUBLE_EQ(pic.gridMin[a], -0.05);
    EXPECT_DOUBLE_EQ(pic.gridMax[a], 1.0 + 0.05 * 1.05);
  }
}

TEST(SearchGrid, ACentreOnAFaceBelongsToNeither) {
  ProcessLayoutScope layout;
  LogCapture log;
  BoxMeshSpec spec;
  spec.cells = {2, 1, 1};
  spec.size = {2.0, 1.0, 1.0};
  LoadGlobalBox(spec);  // two unit hexahedra sharing the face x = 1
  for (const double shift : {0.0, 0.25}) {
    picCharge pic;
    pic.gridNx = 3;
    pic.gridNy = pic.gridNz = 1;
    pic.gridMin = {-0.5 + shift, 0.0, 0.0};
    pic.gridMax = {2.5 + shift, 1.0, 1.0};
    pic.gridCellSize = {1.0, 1.0, 1.0};
    pic.SetGridCellCount();
    pic.BuildSearchGrid();
    if (shift == 0.0) {
      // Centres at x = 0, 1, 2: on the outer faces and on the shared face.
      EXPECT_EQ(pic.gridElements, (std::vector<int>{-1, -1, -1}));
    } else {
      EXPECT_EQ(pic.gridElements, (std::vector<int>{0, 1, -1}));
    }
  }
}

TEST(SearchGrid, TheCornerCellAnswersNoneEvenInsideTheMesh) {
  ProcessLayoutScope layout;
  LogCapture log;
  LoadGlobalBox(TetBox(2));
  auto pic = GridModel(2);
  pic->BuildSearchGrid();
  // 48 elements: no progress lines for 50 or fewer.
  EXPECT_FALSE(log.str().find("Grid/Element Correspondence") != std::string::npos);
  const Point3 p{0.1, 0.12, 0.15};  // in the mesh and in cell (0, 0, 0)
  ASSERT_EQ(pic->GridCellIndex(p), 0u);
  ASSERT_NE(sim.octree->find_element(p[0], p[1], p[2]), -1);
  EXPECT_EQ(pic->FindGridElement(p), -1);
  // The particle location tests cell 0's entry and then falls back.
  EXPECT_EQ(pic->LocateParticle(p, p, -1), sim.octree->find_element(p[0], p[1], p[2]));
}

TEST(SearchGrid, LowResolutionTakesTheCellsElementUntested) {
  ProcessLayoutScope layout;
  LogCapture log;
  LoadGlobalBox(TetBox(2));
  auto pic = GridModel(4);
  pic->BuildSearchGrid();
  // A point of a cell whose element does not hold it.
  bool found = false;
  for (int k = 1; k < 4 && !found; ++k) {
    for (int j = 1; j < 4 && !found; ++j) {
      for (int i = 1; i < 4 && !found; ++i) {
        const Point3 c = CellCentre(*pic, i, j, k);
        const int cellElement = pic->gridElements[pic->GridCellIndex(c)];
        if (cellElement == -1) continue;
        for (const double d : {0.3, -0.3}) {
          const Point3 p{c[0] + d * pic->gridCellSize[0], c[1], c[2]};
          const int holder = sim.octree->find_element(p[0], p[1], p[2]);
          if (holder == -1 || holder == cellElement ||
              pic->GridCellIndex(p) != pic->GridCellIndex(c)) {
            continue;
          }
          found = true;
          sim.picLowResolutionGrid = false;
          EXPECT_EQ(pic->FindGridElement(p), cellElement);
          EXPECT_EQ(pic->LocateParticle(p, p, holder), holder);
          sim.picLowResolutionGrid = true;
          EXPECT_EQ(pic->FindGridElement(p), holder);
          EXPECT_EQ(pic->LocateParticle(p, p, holder), holder);
          break;
        }
      }
    }
  }
  EXPECT_TRUE(found);
}

// The elements that share a face (three nodes or more) with element e, each named by three of the
// shared nodes.
std::vector<NeighbourFace> FaceNeighbours(int e) {
  std::vector<NeighbourFace> records;
  const std::vector<int>& entry = sim.elements[e];
  const std::set<int> mine(entry.begin(), entry.end() - 1);
  for (int w = 0; w < static_cast<int>(sim.elements.size()); ++w) {
    if (w == e) continue;
    std::vector<int> shared;
    for (std::size_t k = 0; k + 1 < sim.elements[w].size(); ++k) {
      if (mine.count(sim.elements[w][k])) shared.push_back(sim.elements[w][k]);
    }
    if (shared.size() >= 3) records.push_back({w, {shared[0], shared[1], shared[2]}});
  }
  return records;
}

// Tetrahedra, and a mesh of hexahedra, prisms and tetrahedra (quadrilateral faces named by three of
// their nodes).
std::vector<BoxMeshSpec> LocationMeshes() {
  BoxMeshSpec mixed;
  mixed.cells = {3, 3, 3};
  mixed.size = {1.0, 1.0, 1.0};
  mixed.kind = BoxElementKind::mixed;
  return {TetBox(3), mixed};
}

// The box loaded as the only process's mesh, every element its own particle element list position
// with its face neighbours.
void LoadWithFaceNeighbours(const BoxMeshSpec& spec) {
  LoadGlobalBox(spec);
  const std::size_t elements = sim.elements.size();
  sim.elementLocalIndex.resize(elements);
  sim.picArrays.elementNeighbourFaces.clear();
  for (std::size_t e = 0; e < elements; ++e) {
    sim.elementLocalIndex[e] = static_cast<int>(e);
    sim.picArrays.elementNeighbourFaces.push_back(FaceNeighbours(static_cast<int>(e)));
  }
}

TEST(SearchGrid, MovedParticlesAreFoundByTheFallbacks) {
  ProcessLayoutScope layout;
  LogCapture log;
  LoadGlobalBox(TetBox(2));
  picCharge pic;
  pic.gridOff = true;
  const int start = 0;
  const std::vector<NeighbourFace> records = FaceNeighbours(start);
  ASSERT_FALSE(records.empty());
  sim.elementLocalIndex.assign(static_cast<std::size_t>(start) + 1, -1);
  sim.elementLocalIndex[static_cast<std::size_t>(start)] = 0;
  sim.picArrays.elementNeighbourFaces = {records};
  const int neighbour = records.back().element;
  std::set<int> near{start};
  for (const NeighbourFace& r : records) near.insert(r.element);
  int far = 0;
  while (near.count(far)) ++far;
  const Point3 here = sim.ElementCentroid(start);
  const Point3 next = sim.ElementCentroid(neighbour);
  const Point3 away = sim.ElementCentroid(far);
  const Point3 outside{5.0, 0.5, 0.5};

  // Only direct neighbours are walked to.
  int element = start;
  EXPECT_TRUE(pic.WalkNeighbors(here, next, element));
  EXPECT_EQ(element, neighbour);
  element = start;
  EXPECT_FALSE(pic.WalkNeighbors(here, away, element));
  EXPECT_EQ(element, start);
  element = far;  // not an element of this process's list: nothing to walk
  EXPECT_FALSE(pic.WalkNeighbors(away, next, element));

  struct Case {
    Point3 to;
    int previous;
    int expected;
  };
  const std::vector<Case> cases{
      {here, start, start},                          // stayed in its element
      {next, start, neighbour}, {away, start, far},  // the tree
      {outside, start, -1},                          // left the mesh
      {away, -1, far},                               // came from outside the mesh
      {next, far, neighbour},                        // from an element without neighbour records
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pic.LocateParticle(here, c.to, c.previous), c.expected) << c.previous;
  }
}

// The step's location of a moved particle answers the element that holds it whichever element it
// starts from: its own, a face neighbour, an element far away or none; with the search grid and
// without it; on tetrahedra and on a mesh of hexahedra, prisms and tetrahedra (quadrilateral faces
// named by three of their nodes). Points outside the mesh are in none. One step of the walk it
// starts with holds a point inside the element and steps across each face to the element just
// beyond it, or nowhere on the mesh boundary.
TEST(SearchGrid, AMovedParticleIsFoundInTheElementHoldingItFromAnyStart) {
  for (const BoxMeshSpec& spec : LocationMeshes()) {
    ProcessLayoutScope layout;
    LogCapture log;
    LoadWithFaceNeighbours(spec);
    const int elements = static_cast<int>(sim.elements.size());
    const OctTree& tree = *sim.octree;
    const FacePlanes& planes = tree.state().facePlanes;
    for (const bool gridOff : {false, true}) {
      auto pic = GridModel(7);
      pic->gridOff = gridOff;
      if (!gridOff) pic->BuildSearchGrid();
      pic->elementTable.Update(sim);
      const ElementWalk walk = pic->StepWalk();

      for (int e = 0; e < elements && gridOff; ++e) {
        const std::vector<int>& entry = sim.elements[static_cast<std::size_t>(e)];
        const auto corners = ElementFaceNodes(static_cast<int>(entry.size()) - 1);
        ASSERT_EQ(planes.faceStart[e + 1] - planes.faceStart[e], static_cast<int>(corners.size()));
        for (std::size_t f = 0; f < corners.size(); ++f) {
          // Points just outside the face's triangle: in the element beyond the face (a
          // quadrilateral face may have two, a prism's triangle on each half), or off the mesh.
          const FacePlane& plane = planes.faces[planes.faceStart[e] + f];
          const double norm =
              std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
          const int across =
              pic->elementTable.AcrossFace(planes.faceStart[e] + static_cast<int>(f));
          std::set<int> beyond;
          for (const std::array<double, 3>& share :
               {std::array<double, 3>{0.5, 0.3, 0.2}, std::array<double, 3>{0.2, 0.3, 0.5}}) {
            Point3 p{};
            for (int k = 0; k < 3; ++k) {
              const Point3& v = sim.nodes[static_cast<std::size_t>(entry[corners[f][k]])];
              for (int a = 0; a < 3; ++a) p[a] += share[k] * v[a];
            }
            for (int a = 0; a < 3; ++a) p[a] += 1e-6 * plane[a] / norm;
            beyond.insert(tree.find_element(p[0], p[1], p[2]));
            // One step of the walk leaves through this face and no other.
            const ElementWalk::Hop hop = walk.Step(e, p[0], p[1], p[2]);
            EXPECT_TRUE(!hop.holds && hop.next == across)
                << "step to " << hop.next << ": element " << e << " face " << f;
          }
          EXPECT_TRUE(beyond.count(across) == 1 && (across != -1 || beyond.size() == 1))
              << "across " << across << ", beyond " << *beyond.begin() << " and "
              << *beyond.rbegin() << ": element " << e << " face " << f;
        }
      }

      for (int e = 0; e < elements; ++e) {
        const Point3 c = sim.ElementCentroid(e);
        std::vector<int> starts{e, (e + elements / 2) % elements, -1};
        for (const NeighbourFace& face :
             sim.picArrays.elementNeighbourFaces[static_cast<std::size_t>(e)]) {
          starts.push_back(face.element);
        }
        const std::vector<int>& entry = sim.elements[static_cast<std::size_t>(e)];
        // The centroid and points most of the way from it to each vertex: inside the element.
        std::vector<Point3> points{c};
        for (std::size_t k = 0; k + 1 < entry.size(); ++k) {
          const Point3& v = sim.nodes[static_cast<std::size_t>(entry[k])];
          points.push_back(
              {c[0] + 0.9 * (v[0] - c[0]), c[1] + 0.9 * (v[1] - c[1]), c[2] + 0.9 * (v[2] - c[2])});
        }
        for (const Point3& p : points) {
          ASSERT_EQ(tree.find_element(p[0], p[1], p[2]), e);
          const ElementWalk::Hop hop = walk.Step(e, p[0], p[1], p[2]);
          EXPECT_TRUE(hop.holds && hop.next == e) << "element " << e;
          for (const int start : starts) {
            EXPECT_EQ(pic->LocateMovedParticle(p, start), e)
                << "element " << e << " from " << start << (gridOff ? " without" : " with")
                << " the grid";
          }
        }
      }
      for (const Point3& outside : {Point3{1.5, 0.5, 0.5}, Point3{-0.2, 0.3, 0.3}}) {
        for (const int start : {0, elements - 1, -1}) {
          EXPECT_EQ(pic->LocateMovedParticle(outside, start), -1) << start;
        }
      }
    }
  }
}

// The push moves every live particle and puts it in the element holding its new position, whether
// it stayed, crossed into a face neighbour, went several elements on, left the mesh or came from
// outside it; a removed slot keeps everything. There are more slots than the push takes in one
// block, and each kind of move falls in many positions of a block; on tetrahedra and on a mesh of
// hexahedra, prisms and tetrahedra.
TEST(SearchGrid, ThePushPutsEachMovedParticleInTheElementHoldingIt) {
  for (const BoxMeshSpec& spec : LocationMeshes()) {
    ProcessLayoutScope layout;
    LogCapture log;
    LoadWithFaceNeighbours(spec);
    const int elements = static_cast<int>(sim.elements.size());
    // A field model of its own, without conductivities; the one before is put back at the end.
    auto savedFem = std::exchange(sim.fem, std::make_unique<femCharge>());
    auto pic = GridModel(7);
    pic->BuildSearchGrid();
    pic->environments.resize(1);
    pic->dt = 0.5;

    // From each element: a short move, to a face neighbour, to an element half the mesh away and
    // out of the mesh; and one from outside the mesh into it.
    struct Move {
      int from;
      Point3 start, target;
    };
    std::vector<Move> moves;
    for (int e = 0; e < elements; ++e) {
      const Point3 c = sim.ElementCentroid(e);
      const Point3& v = sim.nodes[static_cast<std::size_t>(sim.elements[e][0])];
      const int neighbour =
          sim.picArrays.elementNeighbourFaces[static_cast<std::size_t>(e)].front().element;
      moves.push_back(
          {e,
           c,
           {c[0] + 0.5 * (v[0] - c[0]), c[1] + 0.5 * (v[1] - c[1]), c[2] + 0.5 * (v[2] - c[2])}});
      moves.push_back({e, c, sim.ElementCentroid(neighbour)});
      moves.push_back({e, c, sim.ElementCentroid((e + elements / 2) % elements)});
      moves.push_back({e, c, {1.3, c[1], c[2]}});
      moves.push_back({-1, {-0.5, c[1], c[2]}, c});
    }
    const std::size_t count = moves.size();
    ASSERT_GT(count, std::size_t{64});
    pic->ResizeSlots(count);
    pic->particleCount = count;
    // Every seventh slot removed: its values must stay as they were.
    const auto removed = [](std::size_t s) { return s % 7 == 3; };
    for (std::size_t s = 0; s < count; ++s) {
      const Move& m = moves[s];
      pic->alive[s] = removed(s) ? 0 : 1;
      pic->environmentIndex[s] = 0;
      pic->element[s] = m.from;
      pic->inverseGamma[s] = 1.0;
      pic->positionX[s] = m.start[0];
      pic->positionY[s] = m.start[1];
      pic->positionZ[s] = m.start[2];
      pic->velocityX[s] = (m.target[0] - m.start[0]) / pic->dt;
      pic->velocityY[s] = (m.target[1] - m.start[1]) / pic->dt;
      pic->velocityZ[s] = (m.target[2] - m.start[2]) / pic->dt;
    }

    pic->PushAndLocate(count);

    const OctTree& tree = *sim.octree;
    double live = 0.0;
    for (std::size_t s = 0; s < count; ++s) {
      const Move& m = moves[s];
      const Point3 p{pic->positionX[s], pic->positionY[s], pic->positionZ[s]};
      if (removed(s)) {
        EXPECT_EQ(pic->element[s], m.from) << s;
        EXPECT_EQ(p, m.start) << s;
        continue;
      }
      live += 1.0;
      const int holding = tree.find_element(p[0], p[1], p[2]);
      const int expected = holding >= 0 && holding < elements ? holding : -1;
      EXPECT_EQ(pic->element[s], expected) << "slot " << s << " from " << m.from;
      EXPECT_EQ(pic->previousElement[s], m.from) << s;
      EXPECT_EQ(pic->pushElement[s], pic->element[s]) << s;
      EXPECT_EQ(
          (Point3{pic->previousPositionX[s], pic->previousPositionY[s], pic->previousPositionZ[s]}),
          m.start)
          << s;
      EXPECT_EQ((Point3{pic->pushPositionX[s], pic->pushPositionY[s], pic->pushPositionZ[s]}), p)
          << s;
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[a], m.target[a], 1e-12) << s;
      // One volume: a particle is flagged for the boundaries only where it left the mesh or came
      // into it from outside.
      EXPECT_EQ(pic->exitFlag[s], expected == -1 || m.from == -1 ? 1 : -1) << s;
    }
    EXPECT_EQ(pic->liveCount, std::vector<double>{live});
    sim.fem = std::move(savedFem);
  }
}

}  // namespace
