/*
 * Feeds short texts to the node, element and boundary line readers and checks the stored mesh, the
 * log and the flag for refused lines. File numbers start at 1 and are stored from 0, for nodes,
 * volumes and boundaries alike, so expected values are one lower than the text. Element and face
 * lines name nodes by number, so the nodes must be in the mesh before those lines are read. The
 * two fixtures prepare such nodes anew for every test, and refused lines must leave no trace in
 * the element or face lists.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "MeshTestSupport.h"
#include "mesh/MeshFiles.h"

namespace {

// A node's number is its position in the file: the second line starts with 7 but becomes node
// index 1. The first two fields do not affect the result, and the copy repeats the input text
// exactly, blank line included.
TEST(ReadNodeLines, EveryLineIsANodeAndIsCopied) {
  std::istringstream in("1 0 0.5 1.5 2.5\n7 -1 1e-3 -2 3\n\n");
  std::ostringstream copy;
  std::ostringstream log;
  NodeList nodes;
  const NodeReadResult result = ReadNodeLines(in, &copy, nodes, log);
  EXPECT_EQ(result.count, 3);
  EXPECT_FALSE(result.badLines);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0], (Point3{0.5, 1.5, 2.5}));
  EXPECT_EQ(nodes[1], (Point3{1e-3, -2, 3}));
  EXPECT_EQ(nodes[2], (Point3{0, 0, 0}));  // the blank line still adds a node
  EXPECT_EQ(copy.str(), "1 0 0.5 1.5 2.5\n7 -1 1e-3 -2 3\n\n");
  EXPECT_EQ(log.str(), "");
}

// A coordinate that is missing or not a finite number would move the node (to 0, or to nowhere):
// the line is named and the file refused, and every later line keeps its node number.
TEST(ReadNodeLines, RefusedCoordinatesNameTheFileAndLine) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"2 0 1 2", "charge.pts line 2: 3 coordinates expected, found 2"},
      {"2 0 1e400 0 0", "charge.pts line 2: \"1e400\" is out of range"},
      {"2 0 0 nan 0", "charge.pts line 2: \"nan\" is not finite"},
      {"2 0 0 0 -inf", "charge.pts line 2: \"-inf\" is not finite"},
      {"2 0 0 0 1.5x", "charge.pts line 2: \"1.5x\" is not a number"},
  };
  for (const Case& c : cases) {
    std::istringstream in(std::string("1 0 0 0 0\n") + c.line + "\n3 0 1 1 1\n");
    std::ostringstream log;
    NodeList nodes;
    const NodeReadResult result = ReadNodeLines(in, nullptr, nodes, log);
    EXPECT_TRUE(result.badLines) << c.line;
    EXPECT_EQ(log.str(), std::string(c.message) + "\n");
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[2], (Point3{1, 1, 1}));
  }
}

// Eight cube corners and two spare nodes.
struct ElementReading : ::testing::Test {
  TestProblem mesh;
  std::ostringstream log;
  ElementReadOptions options;

  // Indices 0 to 7 are the cube corners; 8 and 9 lie on the x axis beyond corners 0 and 1. File
  // numbers 1, 2, 9 and 10 are therefore on one line, which gives a test a tetrahedron of zero
  // volume.
  ElementReading() {
    mesh.nodes = UnitCubeNodes();
    mesh.nodes.push_back({2, 0, 0});
    mesh.nodes.push_back({3, 0, 0});
    mesh.nodeCount = static_cast<int>(mesh.nodes.size());
  }
  ElementReadResult Read(const std::string& text) {
    std::istringstream in(text);
    return ReadElementLines(in, nullptr, mesh, options, log);
  }
};

// A stored element is its corners followed by its volume, all counted from 0: "1 2 504 1 2 4 5"
// becomes 0, 1, 3, 4 and volume 1. A line needs three leading fields plus its corners, so type 504
// takes 7. maxVolumeId stays at -1 when no volume number has been accepted.
TEST_F(ElementReading, TableOfLines) {
  struct Case {
    std::string line;
    std::vector<std::vector<int>> elements;
    int maxVolumeId;
    std::string log;
  };
  const Case cases[] = {
      {"1 2 504 1 2 4 5", {{0, 1, 3, 4, 1}}, 1, ""},
      {"5 1 808 1 2 3 4 5 6 7 8", {{0, 1, 2, 3, 4, 5, 6, 7, 0}}, 0, ""},
      {"5 3 706 1 2 3 5 6 7", {{0, 1, 2, 4, 5, 6, 2}}, 2, ""},
      {"1 1 303 1 2 3", {}, -1, ""},  // a face line: skipped silently
      {"1 1 404 1 2 3 4", {}, -1, ""},
      {"", {}, -1, ""},                                // empty line
      {"1 1 50 1 2 3 4", {}, -1, ""},                  // type field shorter than three characters
      {"1 1 1504 1 2 4 5", {{0, 1, 3, 4, 0}}, 0, ""},  // substring test
      {"1 1 102 1", {}, -1, ""},                       // point and edge lines: skipped silently
      {"1 1 202 1 2", {}, -1, ""},
      {"1 1 abc 1 2 3 4", {}, -1, ""},
      // A volume element that is not read would leave a hole in the mesh.
      {"1 1 605 1 2 3 4 5",
       {},
       -1,
       "charge.elmt line 1: element type \"605\" is not one of 504 (tetrahedron), 706 (prism), "
       "808 (hexahedron); element not stored\n"},
      {"1 1 510 1 2 3 4 5 6 7 8 9 10",
       {},
       -1,
       "charge.elmt line 1: element type \"510\" is not one of 504 (tetrahedron), 706 (prism), "
       "808 (hexahedron); element not stored\n"},
      // Four corners of one cube face: no volume (its volume number was read whole).
      {"1 1 504 1 2 3 4",
       {},
       0,
       "charge.elmt line 1: element 1 is degenerate (volume 0, 0 of its longest edge cubed); "
       "element not stored\n"},
      {"1 1 504 1 2 3 11",
       {},
       -1,
       "charge.elmt line 1: node number 11 is outside 1 to 10; element not stored\n"},
      {"1 1 504 0 2 3 4",
       {},
       -1,
       "charge.elmt line 1: node number 0 is outside 1 to 10; element not stored\n"},
      {"1 1 504 1 2 3",
       {},
       -1,
       "charge.elmt line 1: element type 504 needs 7 fields, found 6; element not stored\n"},
      {"1 0 504 1 2 3 4",
       {},
       -1,
       "charge.elmt line 1: volume number 0 is below 1; element not stored\n"},
      {"1 1 504 1 2 x 4",
       {},
       -1,
       "charge.elmt line 1: field 6 \"x\" is not an integer; element not stored\n"},
  };
  for (const Case& c : cases) {
    // Each row gets its own mesh, so that elements and maxVolumeId from one row cannot show up in
    // the next.
    TestProblem fresh;
    fresh.nodes = mesh.nodes;
    fresh.nodeCount = mesh.nodeCount;
    std::ostringstream caseLog;
    std::istringstream in(c.line);
    const ElementReadResult r = ReadElementLines(in, nullptr, fresh, options, caseLog);
    EXPECT_EQ(fresh.elements, c.elements) << c.line;
    EXPECT_EQ(fresh.maxVolumeId, c.maxVolumeId) << c.line;
    EXPECT_EQ(caseLog.str(), c.log) << c.line;
    // In this table badLines goes together with a message: lines skipped silently leave it false,
    // and every refused element sets it.
    EXPECT_EQ(r.badLines, !c.log.empty()) << c.line;
    // The projected areas run parallel to the element list, so a line that stores no element must
    // add no area either.
    EXPECT_EQ(fresh.elementAreaX.size(), c.elements.size()) << c.line;
  }
}

// A tetrahedron is refused as flat by its shape, never by its size or its place: a tiny or far-off
// well-shaped element and a thin boundary-layer sliver are kept, a flat one (to rounding) is not,
// with or without the "MinVol" filter's small threshold.
TEST(ReadElementLines, FlatTetrahedraAreJudgedByShapeNotBySize) {
  struct Case {
    const char* name;
    double scale;       // of the corners
    Point3 offset;      // added to every corner after scaling
    double apexHeight;  // of the fourth corner above the unit right triangle
    bool kept;
  };
  const Case cases[] = {
      {"unit", 1.0, {0, 0, 0}, 1.0, true},
      {"a nanometre", 1e-9, {0, 0, 0}, 1.0, true},
      {"volume below the smallest double", 1e-110, {0, 0, 0}, 1.0, true},
      {"0.1 mm at 1 km", 1e-4, {1e3, -2e3, 5e2}, 1.0, true},
      {"sliver of aspect 1e6", 1.0, {0, 0, 0}, 1e-6, true},
      {"flat", 1.0, {0, 0, 0}, 0.0, false},
      {"flat to rounding", 1.0, {0, 0, 0}, 1e-14, false},
      {"flat at 1 km", 1e-4, {1e3, -2e3, 5e2}, 0.0, false},
  };
  // Both filter settings must give the same verdict for every row, so the shape test cannot depend
  // on the filter being on.
  for (const bool minVolumeFilter : {false, true}) {
    for (const Case& c : cases) {
      TestProblem mesh;
      // The base is a right triangle with unit legs and a longest edge of about 1.414, or 2.83
      // cubed. An apex height of 1e-6 gives a volume of 1.7e-7, about 6e-8 of that cube, and is
      // kept; 1e-14 gives about 6e-16 and is refused. At scale 1e-110 the volume itself underflows
      // to 0, so an absolute limit would wrongly drop that element.
      for (const Point3& p :
           {Point3{0, 0, 0}, Point3{1, 0, 0}, Point3{0, 1, 0}, Point3{0.25, 0.25, c.apexHeight}}) {
        mesh.nodes.push_back({p[0] * c.scale + c.offset[0], p[1] * c.scale + c.offset[1],
                              p[2] * c.scale + c.offset[2]});
      }
      mesh.nodeCount = 4;
      ElementReadOptions options;
      options.minVolumeFilter = minVolumeFilter;
      options.minVolumeValue = 0.0;
      std::istringstream in("1 1 504 1 2 3 4\n");
      std::ostringstream log;
      const ElementReadResult r = ReadElementLines(in, nullptr, mesh, options, log);
      EXPECT_EQ(mesh.elements.size(), c.kept ? 1u : 0u) << c.name << " " << log.str();
      EXPECT_EQ(r.badLines, !c.kept) << c.name;
      if (!c.kept) {
        EXPECT_NE(log.str().find("charge.elmt line 1: element 1 is degenerate"), std::string::npos)
            << c.name << " " << log.str();
      }
    }
  }
}

// Each nodeElements entry pairs an element index with the node's corner position in it. Index 1 is
// corner 1 of the hexahedron and corner 0 of the tetrahedron. The blank line stores nothing, so
// the tetrahedron is element 1. The eight cube nodes plus index 8 make nine referenced nodes.
TEST_F(ElementReading, NodeElementsAreasAndReferencedCount) {
  const ElementReadResult r = Read("1 1 808 1 2 3 4 5 6 7 8\n\n2 1 504 2 3 8 9\n");
  ASSERT_EQ(mesh.elements.size(), 2u);
  EXPECT_EQ(r.distinctReferencedNodes, 9);
  EXPECT_FALSE(r.badLines);
  EXPECT_EQ(mesh.nodeElements[1], (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
  EXPECT_EQ(mesh.nodeElements[8], (std::vector<std::pair<int, int>>{{1, 3}}));
  // The hexahedron's projected area counts the near and the far side: two unit squares along z.
  EXPECT_DOUBLE_EQ(mesh.elementAreaZ[0], 2.0);
  // The option to build these is off by default, so nothing is stored for the partitioner.
  EXPECT_TRUE(mesh.metisTetrahedra.empty());
  RebuildNodeVolumeIds(mesh);
  // Both elements touch this node but share one volume, so the set holds a single id; index 9 is
  // used by no element and its set stays empty.
  EXPECT_EQ(mesh.nodeVolumeIds[1], (std::set<int>{0}));
  EXPECT_TRUE(mesh.nodeVolumeIds[9].empty());
}

TEST_F(ElementReading, PrismAreasAreFinite) {
  Read("1 1 706 1 2 3 5 6 7\n");
  EXPECT_NEAR(mesh.elementAreaZ[0], 1.0, 1e-12);  // twice the projected triangle
  EXPECT_NEAR(mesh.elementAreaX[0], 2.0, 1e-12);
}

// With the filter on, the flat second line is dropped with the near-zero message in place of the
// degenerate one. The third line then takes index 1, so element indices stay contiguous and no
// longer match line numbers.
TEST_F(ElementReading, NearZeroTetrahedraAreDroppedWithoutAGap) {
  options.minVolumeFilter = true;
  const ElementReadResult r = Read("1 1 504 1 2 4 5\n2 1 504 1 2 9 10\n3 2 504 1 2 3 7\n");
  EXPECT_EQ(log.str(),
            "Near zero volume element 2 0\nElement 2 will not be included in the simulation\n");
  ASSERT_EQ(mesh.elements.size(), 2u);
  EXPECT_EQ(mesh.elements[1], (std::vector<int>{0, 1, 2, 6, 1}));
  EXPECT_EQ(mesh.maxVolumeId, 1);
  // The three lines name 1, 2, 3, 4, 5, 7, 9 and 10, which is eight numbers; without the dropped
  // line there would be six.
  EXPECT_EQ(r.distinctReferencedNodes, 8);  // the dropped line's nodes 9 and 10 still count
}

// The hexahedron is split into six tetrahedra and the tetrahedron is passed on as it is, which
// makes seven rows of four node indices and a volume. metisTetElement leads from each row back to
// its mesh element, so six rows point to element 0 and the last to element 1.
TEST_F(ElementReading, TetrahedraForThePartitioner) {
  options.buildMetisTetrahedra = true;
  Read("1 2 808 1 2 3 4 5 6 7 8\n2 1 504 1 2 3 5\n");
  ASSERT_EQ(mesh.metisTetrahedra.size(), 7u);
  EXPECT_EQ(mesh.metisTetrahedra[0], (std::array<int, 5>{0, 7, 1, 3, 1}));
  EXPECT_EQ(mesh.metisTetrahedra[5], (std::array<int, 5>{5, 7, 2, 1, 1}));
  EXPECT_EQ(mesh.metisTetrahedra[6], (std::array<int, 5>{0, 1, 2, 4, 0}));
  EXPECT_EQ(mesh.metisTetElement, (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
}

// Twenty nodes, all defined.
struct BoundaryReading : ::testing::Test {
  TestProblem mesh;
  std::ostringstream log;
  // All nodes lie at the origin, and the faces below are stored nevertheless: the reader goes by
  // node numbers, not by the area of a face. nodeIndexSet holds the same 20 indices as the node
  // list.
  BoundaryReading() {
    mesh.nodeCount = 20;
    mesh.nodes.assign(20, Point3{0, 0, 0});
    for (int i = 0; i < 20; ++i) mesh.nodeIndexSet.insert(i);
  }
  // The returned flag is dropped here; the test that needs it calls ReadBoundaryLines itself.
  void Read(const std::string& text) {
    std::istringstream in(text);
    ReadBoundaryLines(in, mesh, log);
  }
};

// Corners 9, 10, 11, 12 become triangles 9-10-11 and 11-12-9, which share the diagonal and keep
// the turning direction of the quadrilateral. nodeBoundaryFaces pairs a face index with a corner
// position: node 11 is corner 2 of the first triangle and corner 0 of the second.
TEST_F(BoundaryReading, QuadrilateralIsSplitIntoTwoTriangles) {
  Read("1 7 0 0 404 10 11 12 13\n");
  EXPECT_EQ(mesh.boundaryFaces, (ElementList{{9, 10, 11, 6}, {11, 12, 9, 6}}));
  EXPECT_EQ(mesh.nodeBoundaryFaces[11], (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}}));
  EXPECT_EQ(mesh.nodeBoundaryFaces[9], (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}}));
  EXPECT_EQ(mesh.boundaryNodeSet, (std::unordered_set<int>{9, 10, 11, 12}));
  EXPECT_EQ(mesh.maxBoundaryId, 6);
  EXPECT_TRUE(log.str().empty());
}

TEST_F(BoundaryReading, TypeFieldIsTestedAsSubstringQuadrilateralFirst) {
  // 1303 and 3030 contain 303 and give one triangle each, while 4040 contains 404 and gives two.
  // 303404 contains both, and its two triangles show that the quadrilateral test comes first.
  Read("1 1 0 0 1303 1 2 3\n2 2 0 0 3030 4 5 6\n3 3 0 0 4040 1 2 3 4\n4 1 0 0 303404 5 6 7 8\n");
  EXPECT_EQ(
      mesh.boundaryFaces,
      (ElementList{
          {0, 1, 2, 0}, {3, 4, 5, 1}, {0, 1, 2, 2}, {2, 3, 0, 2}, {4, 5, 6, 0}, {6, 7, 4, 0}}));
  EXPECT_EQ(mesh.maxBoundaryId, 2);
}

// None of these lines holds a type with 303 or 404 in its fifth field, and the last is too short
// to have one. Their boundary numbers are not counted either, so maxBoundaryId keeps its starting
// value of -1.
TEST_F(BoundaryReading, OtherTypesYieldNothingSilently) {
  Read("1 1 0 0 202 1 2\n2 1 0 0 504 1 2 3 4\n\n1 2 3\n");
  EXPECT_TRUE(mesh.boundaryFaces.empty());
  EXPECT_EQ(mesh.maxBoundaryId, -1);
  EXPECT_TRUE(log.str().empty());
}

TEST_F(BoundaryReading, UndefinedNodesAreReportedOncePerNodeWithTheirLineAndTheFaceDropped) {
  // Node 22 would belong to both halves of the quadrilateral yet is reported once, and the whole
  // quadrilateral is dropped, not just one triangle. Node 0 fails at the lower end of the range.
  // The last line is good and becomes face 1.
  std::istringstream in(
      "1 1 0 0 303 1 2 3\n2 2 0 0 404 4 21 22 5\n3 1 0 0 303 0 2 3\n4 1 0 0 303 4 5 6\n");
  // A dropped face takes its boundary condition with it: the file is refused.
  EXPECT_TRUE(ReadBoundaryLines(in, mesh, log));
  const std::string code = "Problem in boundary mesh (code 5b): charge.bnd line ";
  const std::string tail =
      " of the face is not one of the 20 nodes of charge.pts; face not stored\n";
  EXPECT_EQ(log.str(),
            code + "2: node 21" + tail + code + "2: node 22" + tail + code + "3: node 0" + tail);
  EXPECT_EQ(mesh.boundaryFaces, (ElementList{{0, 1, 2, 0}, {3, 4, 5, 0}}));
  EXPECT_EQ(mesh.boundaryNodeSet.count(20), 0u);
  EXPECT_EQ(mesh.maxBoundaryId, 1);  // the dropped quadrilateral's boundary still counts
}

TEST_F(BoundaryReading, ShortLineDoesNotStoreThePreviousFaceAgain) {
  // A face line needs five leading fields plus its corners, so type 303 takes 8 and the second
  // line, with 6, is reported. The third line ends before the type field and is skipped silently;
  // its boundary 4 must not raise maxBoundaryId, which stays at 0.
  Read("1 1 0 0 303 1 2 3\n2 1 0 0 303 4\n3 4 0 0\n");
  EXPECT_EQ(mesh.boundaryFaces, (ElementList{{0, 1, 2, 0}}));
  EXPECT_EQ(log.str(), "charge.bnd line 2: face type 303 needs 8 fields, found 6; line skipped\n");
  EXPECT_EQ(mesh.maxBoundaryId, 0);
}

}  // namespace
