// Element search tree: face planes and the strict inside test, the octant and kd-tree mappings, the
// build and the lookups on generated meshes of hexahedra and tetrahedra.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "OctTreeTestMesh.h"
#include "mesh/OctTree.h"
#include "support/LogCapture.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

struct ElementShape {
  const char* name;
  std::vector<Point3> corners;
  Point3 inside;
  Point3 onFace;
};

std::vector<ElementShape> Shapes() {
  return {
      {"tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0}},
      {"prism",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
       {0.25, 0.25, 0.5},
       {0.25, 0.25, 1}},
      {"hexahedron",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
       {0.5, 0.5, 0.5},
       {0.5, 0, 0.5}},
  };
}

TEST(PointLocationGeometry, FaceNormalsPointOutOfEveryElementKind) {
  for (const auto& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    FacePlanes planes;
    planes.AppendElement(shape.corners);
    const auto faceNodes = ElementFaceNodes(static_cast<int>(shape.corners.size()));
    ASSERT_EQ(planes.ElementCount(), 1);
    ASSERT_EQ(planes.faces.size(), faceNodes.size());
    for (const FacePlane& f : planes.faces) {
      // The interior point lies on the inner side of every face.
      const double s = (shape.inside[0] - f[3]) * f[0] + (shape.inside[1] - f[4]) * f[1] +
                       (shape.inside[2] - f[5]) * f[2];
      EXPECT_LT(s, 0.0);
    }
    const auto& [ix, iy, iz] = shape.inside;
    EXPECT_TRUE(ElementContains(planes, 0, ix, iy, iz));
    const auto& [fx, fy, fz] = shape.onFace;
    EXPECT_FALSE(ElementContains(planes, 0, fx, fy, fz)) << "a point on a face is outside";
    EXPECT_FALSE(ElementContains(planes, 0, nan, iy, iz));
    EXPECT_FALSE(ElementContains(planes, 0, 5.0, 5.0, 5.0));

    // Mirrored node order: inward normals, and no point is inside.
    std::vector<Point3> mirrored = shape.corners;
    for (auto& p : mirrored) p[2] = -p[2];
    FacePlanes mirroredPlanes;
    mirroredPlanes.AppendElement(mirrored);
    EXPECT_FALSE(ElementContains(mirroredPlanes, 0, ix, iy, -iz));
  }
  EXPECT_TRUE(ElementFaceNodes(5).empty());
}

TEST(OctTree, OctantBoxesAndMappingFollowTheNumbering) {
  LogCapture log;
  OctTree root;
  TestMesh mesh = MakeBoxMesh(2, false);
  BuildTree(root, mesh, 2);  // root box [0, 1]^3, centre 0.5
  for (int i = 1; i <= 8; ++i) {
    const int hx = (i - 1) & 1, hy = ((i - 1) >> 1) & 1, hz = ((i - 1) >> 2) & 1;
    const TreeBox expected{0.5 * hx,       0.5 + 0.5 * hx, 0.5 * hy,
                           0.5 + 0.5 * hy, 0.5 * hz,       0.5 + 0.5 * hz};
    EXPECT_EQ(root.divide_oct_wise(i), expected) << "octant " << i;
    EXPECT_EQ(root.which_suboctant(0.25 + 0.5 * hx, 0.25 + 0.5 * hy, 0.25 + 0.5 * hz), i);
  }
  EXPECT_TRUE(log.str().empty());

  // A coordinate on a centre plane goes to the low half.
  EXPECT_EQ(root.which_suboctant(0.5, 0.5, 0.5), 1);
  EXPECT_EQ(root.which_suboctant(0.75, 0.5, 0.75), 6);

  for (int bad : {0, 9}) {
    LogCapture badLog;
    EXPECT_EQ(root.divide_oct_wise(bad), root.divide_oct_wise(1));
    EXPECT_EQ(badLog.str(), "i has wrong value in divide_oct_wise, using i = 0\n");
  }
  {
    LogCapture outside;
    EXPECT_EQ(root.which_suboctant(0.75, 1.5, 0.25), 1);
    EXPECT_EQ(outside.str(),
              "COULD NOT FIND PROPER MAPPING TO SUBOCTANT, RETURNING SUBOCTANT1\n0.75 1.5 0.25\n");
  }
}

struct PointCase {
  const char* what;
  Point3 p;
  int expected;
};

// n = 3 cells per axis on [0, 1]^3: the centre plane x = 0.5 cuts through the middle cells.
TEST(OctTree, HexahedronMeshAnswersThePointTable) {
  LogCapture log;
  const TestMesh mesh = MakeBoxMesh(3, false);
  OctTree root;
  BuildTree(root, mesh);
  const double third = 1.0 / 3;
  const std::vector<PointCase> cases = {
      {"inside the first cell", {0.1, 0.1, 0.1}, 0},
      {"inside a far cell", {0.9, 0.5, 0.7}, 2 + 3 * (1 + 3 * 2)},
      {"on the centre plane x = 0.5", {0.5, 0.2, 0.2}, 1},
      {"on three centre planes", {0.5, 0.5, 0.5}, 1 + 3 * (1 + 3 * 1)},
      {"on a face shared by two cells", {third, 0.1, 0.1}, -1},
      {"on an edge shared by four cells", {third, third, 0.5}, -1},
      {"on the outer boundary", {1.0, 0.5, 0.5}, -1},
      {"outside the box", {1.5, 0.5, 0.5}, -1},
      {"below the box", {0.5, -0.01, 0.5}, -1},
      {"not a number", {nan, 0.5, 0.5}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(root.find_element(c.p[0], c.p[1], c.p[2]), c.expected);
    if (!std::isnan(c.p[0])) {
      EXPECT_EQ(LinearSearch(root, c.p[0], c.p[1], c.p[2]), c.expected);
    }
  }
  // The centre-plane point descends into the low child along x.
  const BaseTree& leaf = root.descend_to_leaf(0.5, 0.2, 0.2);
  EXPECT_NE(&leaf, &root);
  EXPECT_LE(leaf.box()[1], 0.5);
  EXPECT_EQ(log.str().find("ERROR"), std::string::npos) << log.str();
}

TEST(OctTree, TreeAgreesWithLinearSearchOnHexahedraAndTetrahedra) {
  LogCapture log;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-0.1, 1.1);
  for (bool tets : {false, true}) {
    const TestMesh mesh = MakeBoxMesh(4, tets);
    for (unsigned depth : {2u, 3u, 6u}) {
      SCOPED_TRACE(std::string(tets ? "tetrahedra" : "hexahedra") + ", depth " +
                   std::to_string(depth));
      OctTree root;
      BuildTree(root, mesh, depth);
      int found = 0;
      for (int k = 0; k < 400; ++k) {
        const double x = u(rng), y = u(rng), z = u(rng);
        const int answer = root.find_element(x, y, z);
        ASSERT_EQ(answer, LinearSearch(root, x, y, z)) << x << ' ' << y << ' ' << z;
        found += answer >= 0;
      }
      EXPECT_GT(found, 200);
      // No node deeper than the limit, and every node is counted by "oct_make".
      EXPECT_EQ(root.state().oct_make, root.BranchSize());
    }
  }
  // A point on a face between two tetrahedra of one cell belongs to neither.
  OctTree root;
  BuildTree(root, MakeBoxMesh(1, true));
  EXPECT_EQ(root.find_element(0.5, 0.5, 0.5), -1);  // on the diagonal 0-6 shared by all six
  EXPECT_EQ(root.find_element(0.6, 0.3, 0.3), LinearSearch(root, 0.6, 0.3, 0.3));
  EXPECT_NE(root.find_element(0.6, 0.3, 0.2), -1);
  EXPECT_EQ(log.str().find("ERROR"), std::string::npos) << log.str();
}

// The lookup as the tree was first built for: the elements of the node the descent stops at, then
// those of every enclosing node up to the root, each list in its order.
int ClimbSearch(const BaseTree& root, double x, double y, double z) {
  const TreeBox& b = root.state().lookupBox;
  if (!(b[0] <= x && x <= b[1] && b[2] <= y && y <= b[3] && b[4] <= z && z <= b[5])) return -1;
  for (const BaseTree* node = &root.descend_to_leaf(x, y, z); node; node = node->parent()) {
    for (const int e : node->elements()) {
      if (root.point_in_element(x, y, z, e)) return e;
    }
  }
  return -1;
}

// Lookups answer as the climb to the root does, also where no element holds the point (a hole in
// the mesh, the margin of the box) and where the face planes of warped hexahedra bound a region
// beyond their corners, so that neighbours overlap and the order of the lists decides.
TEST(OctTree, LookupsWithoutClimbingAnswerAsTheClimbDoes) {
  LogCapture log;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2);
  std::uniform_real_distribution<double> u(-0.05, 1.05);
  for (bool tets : {false, true}) {
    TestMesh mesh = MakeBoxMesh(6, tets);
    // Inner nodes moved by up to a fifth of a cell, so that hexahedron faces warp.
    for (auto& p : mesh.nodes) {
      const bool inner =
          std::all_of(p.begin(), p.end(), [](double c) { return c > 1e-9 && c < 1 - 1e-9; });
      if (inner) {
        for (double& c : p) c += jitter(rng) / 6.0;
      }
    }
    // A hole: the elements whose first node lies in the middle third of the box are dropped.
    std::erase_if(mesh.elements, [&mesh](const std::vector<int>& e) {
      const auto& p = mesh.nodes[e[0]];
      return std::all_of(p.begin(), p.end(), [](double c) { return c > 0.34 && c < 0.66; });
    });
    for (unsigned depth : {2u, 4u, 6u}) {
      SCOPED_TRACE(std::string(tets ? "tetrahedra" : "hexahedra") + ", depth " +
                   std::to_string(depth));
      OctTree root;
      BuildTree(root, mesh, depth);
      int found = 0, missed = 0;
      for (int k = 0; k < 3000; ++k) {
        const double x = u(rng), y = u(rng), z = u(rng);
        const int answer = root.find_element(x, y, z);
        ASSERT_EQ(answer, ClimbSearch(root, x, y, z)) << x << ' ' << y << ' ' << z;
        (answer >= 0 ? found : missed) += 1;
      }
      EXPECT_GT(found, 1000);
      EXPECT_GT(missed, 100);
      // Points on the nodes, where the regions of warped neighbours overlap most.
      for (const auto& p : mesh.nodes) {
        for (const double d : {-1e-7, 1e-7}) {
          ASSERT_EQ(root.find_element(p[0] + d, p[1] - d, p[2] + d),
                    ClimbSearch(root, p[0] + d, p[1] - d, p[2] + d));
        }
      }
    }
  }
  EXPECT_EQ(log.str().find("ERROR"), std::string::npos) << log.str();
}

TEST(OctTree, DepthLimitAndLeaves) {
  const TestMesh mesh = MakeBoxMesh(4, false);
  OctTree root;
  BuildTree(root, mesh, 2);
  EXPECT_TRUE(root.is_root());
  EXPECT_TRUE(root.is_octree());
  EXPECT_FALSE(root.is_leaf());
  EXPECT_EQ(root.elements().size(), 64u);
  for (int i = 1; i <= 8; ++i) {
    const BaseTree* c = root.child(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->depth(), 2);
    EXPECT_TRUE(c->is_leaf());
    EXPECT_EQ(c->parent(), &root);
    // 2 x 2 x 2 cells inside the octant plus the cells that touch its closed box.
    EXPECT_EQ(c->elements().size(), 27u);
  }

  // A single element leaves the root a leaf.
  OctTree single;
  BuildTree(single, MakeBoxMesh(1, false));
  EXPECT_TRUE(single.is_leaf());
  EXPECT_EQ(single.BranchSize(), 1);
  EXPECT_EQ(single.find_element(0.3, 0.6, 0.9), 0);
}

TEST(OctTree, RebuildClearsTheWholePreviousTree) {
  LogCapture log;
  OctTree root;
  BuildTree(root, MakeBoxMesh(4, false), 4);
  const int firstSize = root.BranchSize();
  EXPECT_GT(firstSize, 9);
  // The moved mesh: the same topology, twice the size.
  BuildTree(root, MakeBoxMesh(4, false, 0.0, 2.0), 4);
  EXPECT_EQ(root.state().oct_delete, firstSize);
  EXPECT_EQ(root.state().oct_make, root.BranchSize());
  EXPECT_EQ(root.find_element(1.9, 1.9, 1.9), 63);
  EXPECT_EQ(root.find_element(2.5, 1.0, 1.0), -1);
}

TEST(OctTree, NarrowedTreeBoxLogsTheMappingAndMissesElementsOutsideIt) {
  const TestMesh mesh = MakeBoxMesh(4, false);
  OctTree root;
  BuildTree(root, mesh, 3);
  // Rebuild with the tree box narrowed to x <= 0.3 (the lookup box stays the mesh box).
  SearchTreeState& s = root.state();
  s.elementCorners.Clear();
  std::vector<Point3> corners;
  for (const auto& e : mesh.elements) {
    corners.clear();
    for (int k = 0; k < 8; ++k) corners.push_back(mesh.nodes[e[k]]);
    s.elementCorners.AppendElement(corners);
  }
  s.treeBox = {0.0, 0.3, 0.0, 1.0, 0.0, 1.0};
  root.delete_branch();
  root.MakeRoot();
  root.set_tree_type();
  root.fill_main_branch();
  root.subdivide();

  LogCapture log;
  // Cell i = 1 has its low nodes at x = 0.25, inside the tree box: found on the climb.
  EXPECT_EQ(root.find_element(0.4, 0.1, 0.1), 1);
  EXPECT_NE(log.str().find("COULD NOT FIND PROPER MAPPING TO SUBOCTANT, RETURNING SUBOCTANT1\n"
                           "0.4 0.1 0.1\n"),
            std::string::npos);
  // Cell i = 3 has no node point in the tree box: never found.
  EXPECT_EQ(root.find_element(0.9, 0.1, 0.1), -1);
}

TEST(KdTree, AxesRotateAndLookupsAgreeWithLinearSearch) {
  LogCapture log;
  const TestMesh mesh = MakeBoxMesh(4, true);
  KdTree root;
  BuildTree(root, mesh, 5);
  EXPECT_TRUE(root.is_kdtree());
  EXPECT_EQ(root.child_count(), 2);
  EXPECT_EQ(root.axis(), 1);
  const BaseTree* node = &root;
  for (int expectedAxis : {2, 3, 1}) {
    node = node->child(1);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->is_kdtree());
    EXPECT_EQ(node->axis(), expectedAxis);
  }
  EXPECT_EQ(root.divide_kdtree_wise(1), (TreeBox{0, 0.5, 0, 1, 0, 1}));
  EXPECT_EQ(root.divide_kdtree_wise(2), (TreeBox{0.5, 1, 0, 1, 0, 1}));
  EXPECT_EQ(root.which_kdtree_node(0.5, 2.0, 2.0), 1);  // centre plane: low half
  EXPECT_EQ(root.which_kdtree_node(0.7, 0.0, 0.0), 2);
  EXPECT_EQ(root.state().kd_make, root.BranchSize() - 1);

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 300; ++k) {
    const double x = u(rng), y = u(rng), z = u(rng);
    ASSERT_EQ(root.find_element(x, y, z), LinearSearch(root, x, y, z));
  }
  EXPECT_TRUE(log.str().empty()) << log.str();

  struct MessageCase {
    int which;  // 0: divide_kdtree_wise(3), 1: which_kdtree_node outside, 2: child of an octree
    const char* message;
  };
  for (const MessageCase& c :
       {MessageCase{0, "wrong selection in divide_kdtree_wise, using axis=1, i=1\n"},
        MessageCase{1, "could not find child node in which_kdtree_node\n"},
        MessageCase{2, "Problem in rotating axis in kdTree\n"}}) {
    LogCapture messages;
    if (c.which == 0) {
      EXPECT_EQ(root.divide_kdtree_wise(3), root.divide_kdtree_wise(1));
    } else if (c.which == 1) {
      EXPECT_EQ(root.which_kdtree_node(-1.0, 0.5, 0.5), 1);
    } else {
      OctTree octRoot;
      KdTree child(TreeBox{0, 1, 0, 1, 0, 1}, {}, &octRoot);
      EXPECT_EQ(child.axis(), 1);
    }
    EXPECT_EQ(messages.str(), c.message);
  }
}

TEST(OctTree, UnbuiltRootFindsNothing) {
  OctTree root;
  EXPECT_FALSE(root.is_leaf());
  EXPECT_EQ(root.child_count(), 0);
  EXPECT_EQ(root.find_element(0.0, 0.0, 0.0), -1);
  EXPECT_EQ(root.find_element(1.0, 0.0, 0.0), -1);
}

}  // namespace
