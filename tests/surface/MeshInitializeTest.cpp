// The surface mesh input: nodes.dat and mesh.dat into the whole vehicle's tables or a chassis
// object's, the "Clean True" renumbering, coordinate snapping, the reported mesh errors, the SEY
// form and the construction's log.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "SurfaceDecks.h"
#include "core/Log.h"
#include "core/ReadNew.h"
#include "core/SurfaceTables.h"
#include "plasma/EnvironmentClock.h"
#include "support/LogCapture.h"
#include "support/ScratchDirectory.h"
#include "surface/MeshInitialize.h"

namespace {

using namespace surface_decks;
using Triangles = std::vector<std::array<int, 3>>;
using ElementLists = std::map<int, std::vector<int>>;
using StringList = std::vector<std::string>;
// Held as a std::string so that it can stand beside literals in the expected line lists.
const std::string frame(logFrame);

// Gives elements 0 to `elements` - 1 to one chassis, replacing earlier entries. The number of
// entries matters as much as the chassis: ReadMesh reports an error once mesh.dat holds more
// elements than this table.
void Chassis(ReadNew& r, int elements, int chassis = 1) {
  r.surfaceTables.elementChassis.clear();
  for (int e = 0; e < elements; ++e) r.surfaceTables.elementChassis[e] = chassis;
}

// The size check comes first because the loop indexes both lists by the same n. A failed ASSERT
// leaves only this helper, so the calling test goes on with its other checks.
void ExpectNodes(const NodeList& actual, const NodeList& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t n = 0; n < actual.size(); ++n) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(actual[n][c], expected[n][c]) << n;
  }
}

// A sound square of two triangles with one material, for the reading constructor.
void Square(ReadNew& r) {
  ScratchDirectory::Write("environments.dat", "SEY 1\n");
  Nodes("Nodes", {"1 0 0 0 1 a", "2 1 0 0 1 a", "3 1 1 0 1 a", "4 0 1 0 1 a"});
  Mesh({"1 2 3", "1 3 4"});
  Materials({Block("Kapton", Dielectric())});
  // One line per element, in the order of mesh.dat.
  Lines("elements_materials.dat", {"Kapton 1 -1 0 0", "Kapton 1 -1 0 0"});
  Chassis(r, 2);
}

// The one-argument constructor reads no files, so no scratch directory is needed. meshValid starts
// false and has to be earned by ReadMesh, while filesOpened and materialsValid start true and are
// cleared by a failure.
TEST(SurfaceRecords, FreshRecordsAreEmpty) {
  const EnvironmentClock clock;
  EXPECT_EQ(clock.time, 0.0);
  EXPECT_EQ(clock.currentPeriod, 0);
  EXPECT_TRUE(clock.periodIntensity.empty() && clock.periodSteps.empty() &&
              clock.periodStart.empty() && clock.sunDirectionX.empty() &&
              clock.sunDirectionY.empty() && clock.sunDirectionZ.empty() &&
              clock.gridSteps.empty() && clock.gridNodes.empty());
  const SurfaceElement element;
  EXPECT_EQ(element.hitEnergyLimit, 0.5);  // [MeV]
  EXPECT_TRUE(element.normal.empty() && element.neighbours.empty());
  ReadNew r;
  const mesh_initialize m(r);
  EXPECT_FALSE(m.meshValid);
  EXPECT_TRUE(m.filesOpened && m.materialsValid);
  EXPECT_TRUE(r.surfaceTables.lowConductivityClamp);
}

TEST(SurfaceMesh, CleanTrueKeepsTheUsedNodesInTheOrderOfFirstUse) {
  ScratchDirectory dir;
  // Identifiers with gaps, a blank line, and node 7 above node 5 (corners at one place would
  // make the elements degenerate).
  Nodes("Nodes file Clean True version 2",
        {"10 0.1 0 0 1 a", "11 0.2 0 0 1 a", "", "13 0.3 0 0 1 a", "19 0.4 0 0 1 a",
         "20 0.5 0 0 1 a", "25 0.6 0 0 1 a", "30 0.5 1 0 1 a", "31 0.8 0 0 1 a", "40 0.9 0 0 1 a"});
  // Corners count the non-blank node lines from one and are not the identifiers: 5 is the line
  // with identifier 20 at x = 0.5, 7 is identifier 30, 9 is identifier 40 and 2 is identifier 11.
  Mesh({"5 7 9", "", "7 2 5"});
  ReadNew r;
  Chassis(r, 2);
  mesh_initialize m(r);
  LogCapture log;
  m.ReadMesh();
  EXPECT_EQ(log.Lines(), StringList{"mesh_initialize::CleanNodes()"});
  EXPECT_TRUE(m.meshValid);
  // Old to new position, both from zero. Corners 5, 7, 9 of the first element take 0, 1, 2; the
  // second element adds only corner 2, as 1 -> 3. Its corners 7 2 5 therefore become 2 4 1 in the
  // one-based triangles.
  EXPECT_EQ(m.nodeRenumbering, (std::unordered_map<int, int>{{4, 0}, {6, 1}, {8, 2}, {1, 3}}));
  ExpectNodes(r.surfaceTables.surfaceNodes, {{0.5, 0, 0}, {0.5, 1, 0}, {0.9, 0, 0}, {0.2, 0, 0}});
  EXPECT_EQ(r.surfaceTables.surfaceTriangles, (Triangles{{1, 2, 3}, {2, 4, 1}}));
  EXPECT_EQ(m.meshElementCount, 2);
  // Node keys count from one, element numbers from zero.
  EXPECT_EQ(m.nodeElementLists, (ElementLists{{1, {0, 1}}, {2, {0, 1}}, {3, {0}}, {4, {1}}}));
}

TEST(SurfaceMesh, WithoutCleanTheNodesFollowTheirLineOrder) {
  ScratchDirectory dir;
  // The identifiers are out of order on purpose. Blank lines, also those of spaces only, take no
  // number, so corner 3 is the line with identifier 100 and corner 4 the one with identifier 2.
  Nodes("Nodes", {"7 0 0 0 1 a", "", "3 1 0 0 1 a", "100 1 1 0 1 a", "  ", "2 0 1 0 1 a"});
  Mesh({"1 2 3", "", "3 4 1"});
  ReadNew r;
  Chassis(r, 2);
  mesh_initialize m(r);
  LogCapture log;
  m.ReadMesh();
  EXPECT_EQ(log.str(), "");
  EXPECT_TRUE(m.meshValid);
  EXPECT_TRUE(m.nodeRenumbering.empty());
  ExpectNodes(r.surfaceTables.surfaceNodes, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  EXPECT_EQ(r.surfaceTables.surfaceTriangles, (Triangles{{1, 2, 3}, {3, 4, 1}}));
  EXPECT_EQ(m.meshElementCount, 2);
}

// One x coordinate as written in nodes.dat and the value it must be stored as under the given
// tolerance.
struct SnapCase {
  double tolerance;
  const char* text;
  double expected;
  double slack;  // 0: exactly k times the tolerance
};

TEST(SurfaceMesh, CoordinatesSnapToTheToleranceGridHalvesAwayFromZero) {
  // In steps of 1e-5, 0.1234567 is 12345.67 and rounds to 12346; -0.000005 is half a step and goes
  // out to -1e-5; -0.0000049 is 0.49 of a step and goes to 0.
  const std::vector<SnapCase> cases{
      {1e-5, "0.1234567", 12346 * 1e-5, 0},
      {1e-5, "-0.000005", -1e-5, 0},
      {1e-5, "0.000005", 1e-5, 0},
      {1e-5, "-0.0000049", 0, 0},
      // Multiples beyond 2^31: 30 km at the default tolerance, 5 cm at 1e-11.
      {1e-5, "30000.000004", 30000, 1e-9},
      {1e-11, "0.05", 0.05, 1e-15},
      {1e-11, "-21.47483648123", -21.47483648123, 1e-13},
  };
  for (const SnapCase& c : cases) {
    ScratchDirectory dir;
    Nodes("Nodes", {std::string("1 ") + c.text + " 0 0 1 a"});
    // The single node serves as all three corners. Such an element is degenerate, so only the
    // stored coordinate is checked and not meshValid.
    Mesh({"1 1 1"});
    ReadNew r;
    r.surfaceMeshTolerance = c.tolerance;
    Chassis(r, 1);
    mesh_initialize m(r);
    m.ReadMesh();
    ASSERT_EQ(r.surfaceTables.surfaceNodes.size(), 1u);
    if (c.slack == 0) {
      // Exact equality holds because the expected value is formed as the same product, a whole
      // number times the tolerance.
      EXPECT_EQ(r.surfaceTables.surfaceNodes[0][0], c.expected) << c.text;
    } else {
      EXPECT_NEAR(r.surfaceTables.surfaceNodes[0][0], c.expected, c.slack) << c.text;
    }
  }
}

// The input files of one faulty (or just sound) mesh and what ReadMesh must leave behind.
// storedElements counts the triangles kept in the tables, which may be more than zero although the
// mesh is invalid.
struct MeshErrorCase {
  const char* name;
  std::string nodesFirst;
  StringList nodeLines;
  StringList elements;
  int chassisEntries;
  StringList log;
  std::size_t storedElements;
  bool meshValid;
};

// The corners of a unit square: any three of them span a real triangle, so a case fails only
// through the fault it sets up.
const StringList fourNodes{"1 0 0 0 1 a", "2 1 0 0 1 a", "3 1 1 0 1 a", "4 0 1 0 1 a"};

TEST(SurfaceMesh, MeshErrorsAreReportedAndRecorded) {
  const std::vector<MeshErrorCase> cases{
      {"CornersOutsideTheNodes",
       "Nodes",
       fourNodes,
       {"1 2 3", "0 1 2", "1 2 5", "2 3 4"},
       4,
       {"mesh initialize error 21z", "mesh initialize error 21z"},
       4,
       false},
      {"AsManyElementsAsChassisEntries", "Nodes", fourNodes, {"1 2 3", "1 3 4"}, 2, {}, 2, true},
      // The element past the chassis entries is stored; the rest of mesh.dat is not read.
      {"MoreElementsThanChassisEntries",
       "Nodes",
       fourNodes,
       {"1 2 3", "1 3 4", "2 3 4", "1 2 4"},
       2,
       {"mesh initialize error 31z",
        "Please ensure the number of elements in elements_chassis.dat matches mesh.dat"},
       3,
       false},
      {"CornerNotANumber",
       "Nodes",
       fourNodes,
       {"1 2 3", "1 x 4"},
       2,
       {"mesh.dat line 5: an element line holds six fields and then three corner node numbers",
        "mesh initialize error 21z"},
       2,
       false},
      {"CoordinateNotANumber",
       "Nodes",
       {"1 0 0 0 1 a", "2 1 nan 0 1 a", "3 1 1 0 1 a"},
       {"1 2 3"},
       1,
       {"nodes.dat line 4: a node line holds an identifier and then x, y, z as numbers"},
       1,
       false},
      {"UsedNodeMissingFromNodesDat",
       "Clean True",
       {"1 0 0 0 1 a", "2 1 0 0 1 a"},
       {"1 2 12", "2 1 12"},
       2,
       {"mesh_initialize::CleanNodes()",
        "nodes.dat: 1 node(s) that mesh.dat uses have no node line, the first node 12"},
       2,
       false},
  };
  for (const MeshErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    Nodes(c.nodesFirst, c.nodeLines);
    Mesh(c.elements);
    ReadNew r;
    Chassis(r, c.chassisEntries);
    mesh_initialize m(r);
    LogCapture log;
    m.ReadMesh();
    EXPECT_EQ(log.Lines(), c.log);
    EXPECT_EQ(r.surfaceTables.surfaceTriangles.size(), c.storedElements);
    EXPECT_EQ(m.meshValid, c.meshValid);
    // Faults in the content leave filesOpened true; a file that cannot be opened clears it.
    EXPECT_TRUE(m.filesOpened);
  }
}

TEST(SurfaceMesh, AChassisObjectHoldsEveryNodeButOnlyItsOwnElements) {
  ScratchDirectory dir;
  ScratchDirectory::Write("environments.dat", "SEY 1\n");
  Nodes("Nodes", fourNodes);
  // The fourth element has no chassis entry: it belongs to no chassis.
  Mesh({"1 2 3", "2 3 4", "1 3 4", "1 2 4"});
  Values conductor = Dielectric();
  conductor[2] = 1e7;
  Materials({Block("Kapton", Dielectric()), Block("Alu", conductor)});
  // The fourth line names a material that has no block. The construction still accepts the
  // materials, as that element is not part of chassis 1.
  Lines("elements_materials.dat",
        {"Kapton 3 -1 0 0", "Alu 4 -1 0 0", "Kapton 3 -1 0 0", "Nothing 5 -1 0 0"});
  ReadNew r;
  // Chassis 1 owns mesh elements 0 and 2, which become its local elements 0 and 1; all the local
  // lists below use the local numbers.
  r.surfaceTables.elementChassis = {{0, 1}, {1, 2}, {2, 1}};
  LogCapture log;
  const mesh_initialize m(1, r);
  EXPECT_TRUE(m.meshValid && m.filesOpened && m.materialsValid);
  ExpectNodes(m.localNodes, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  EXPECT_EQ(m.localTriangles, (Triangles{{1, 2, 3}, {1, 3, 4}}));
  // Counts the elements of mesh.dat, not the two that the object holds; materialLineCount likewise
  // counts all four lines.
  EXPECT_EQ(m.meshElementCount, 4);
  EXPECT_EQ(m.nodeElementLists, (ElementLists{{1, {0, 1}}, {2, {0}}, {3, {0, 1}}, {4, {1}}}));
  EXPECT_EQ(m.materialLineCount, 4);
  ASSERT_EQ(m.localElementMaterials.size(), 2u);
  EXPECT_EQ(m.localElementMaterials[0]->name, "Kapton");
  EXPECT_EQ(m.localElementMaterials[1]->name, "Kapton");
  // Keyed by the second field of the material line: both own elements carry 3, and the 4 and 5 of
  // the others do not appear.
  EXPECT_EQ(m.boundaryElementLists, (ElementLists{{3, {0, 1}}}));
  EXPECT_EQ(m.dielectricElementCount, 2);
  // Both material blocks are kept, although no element of this chassis uses Alu.
  EXPECT_EQ(m.materialList.size(), 2u);
  // The whole vehicle's tables are not touched.
  EXPECT_TRUE(r.surfaceTables.surfaceNodes.empty() && r.surfaceTables.surfaceTriangles.empty() &&
              r.surfaceTables.surfaceMaterials.empty());
}

TEST(SurfaceMesh, TheConstructionLogAndTheNoclSwitch) {
  ScratchDirectory dir;
  ReadNew r;
  Square(r);
  // NOCL is found here as the second word of its line.
  ScratchDirectory::Write("chargeLimit.dat", "Limits NOCL\n1\n");
  LogCapture log;
  const mesh_initialize m(-1, r);
  // The order of the lines is the order of the construction's stages: SEY form, mesh, materials,
  // then the chassis stage that reads the switch.
  EXPECT_EQ(log.Lines(), (StringList{frame, "Starting Surface Charging Simulation", frame, "",
                                     "mesh_initialize::ReadSEYForm()", "mesh_initialize:ReadMesh()",
                                     "mesh_initialize::ReadMaterials()",
                                     "mesh_initialize::ReadChassis() (NOCL: On)", ""}));
  EXPECT_FALSE(r.surfaceTables.lowConductivityClamp);
  EXPECT_TRUE(m.meshValid && m.filesOpened && m.materialsValid);
  EXPECT_EQ(m.meshElementCount, m.materialLineCount);
  EXPECT_FALSE(m.baseObjectWritten);
  EXPECT_FALSE(std::filesystem::exists("baseObject.xml"));

  // Without NOCL the line ends bare.
  ScratchDirectory other;
  // A fresh object is needed, since the first construction has switched the clamp off in the
  // tables of `r`.
  ReadNew plain;
  Square(plain);
  ScratchDirectory::Write("chargeLimit.dat", "NOC\n");
  log.Clear();
  const mesh_initialize again(-1, plain);
  // HasLine compares whole lines, so the line with the NOCL suffix would not pass. "NOC" is not
  // taken for the switch.
  EXPECT_TRUE(log.HasLine("mesh_initialize::ReadChassis()"));
  EXPECT_TRUE(plain.surfaceTables.lowConductivityClamp);
}

TEST(SurfaceMesh, AnInvalidMeshEndsTheConstructionBeforeTheMaterials) {
  ScratchDirectory dir;
  ReadNew r;
  Square(r);
  // Square wrote a complete set of files; taking one away leaves the missing nodes as the only
  // fault. With no nodes every corner is out of range, hence one 21z for each of the two elements.
  std::filesystem::remove("nodes.dat");
  ScratchDirectory::Write("chargeLimit.dat", "NOCL\n");
  LogCapture log;
  const mesh_initialize m(-1, r);
  EXPECT_EQ(log.Lines(), (StringList{frame, "Starting Surface Charging Simulation", frame, "",
                                     "mesh_initialize::ReadSEYForm()", "mesh_initialize:ReadMesh()",
                                     "error opening nodes.dat", "mesh initialize error 21z",
                                     "mesh initialize error 21z"}));
  EXPECT_FALSE(m.meshValid);
  EXPECT_FALSE(m.filesOpened);
  EXPECT_TRUE(m.materialList.empty());
  EXPECT_TRUE(r.surfaceTables.lowConductivityClamp);  // chargeLimit.dat not consulted
}

// The form number expected after reading, where 3 stands for "left as it was".
struct SeyFormCase {
  const char* name;
  const char* environments;  // nullptr: no file
  int form;
  bool filesOpened;
  StringList log;
};

// The number is the second field of the first line, whatever the first word is. Leaving it out is
// allowed and keeps the present form; a missing file or a value other than 1, 2 or 3 also keeps it
// but clears filesOpened.
TEST(SurfaceMesh, TheSeyFormNumberOfEnvironmentsDat) {
  const std::vector<SeyFormCase> cases{
      {"Two", "Environments 2\n2 0 0 0\n", 2, true, {}},
      {"NoSecondField", "Environments\n", 3, true, {}},
      {"Missing", nullptr, 3, false, {"Error opening environments.dat"}},
      {"NotANumber",
       "SEY two\n",
       3,
       false,
       {"environments.dat line 1: the SEY form number \"two\" is not 1, 2 or 3"}},
      {"OutOfRange",
       "SEY 4\n",
       3,
       false,
       {"environments.dat line 1: the SEY form number \"4\" is not 1, 2 or 3"}},
  };
  for (const SeyFormCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    if (c.environments) ScratchDirectory::Write("environments.dat", c.environments);
    ReadNew r;
    // Set beforehand to a value that none of the files gives, so an unchanged number can be told
    // from one that was read.
    r.surfaceTables.seyFormNumber = 3;
    mesh_initialize m(r);
    LogCapture log;
    m.ReadSEYForm();
    EXPECT_EQ(r.surfaceTables.seyFormNumber, c.form);
    EXPECT_EQ(m.filesOpened, c.filesOpened);
    EXPECT_EQ(log.Lines(), c.log);
  }
}

}  // namespace
