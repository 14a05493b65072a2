/*
 * Checks the text header that opens an Elmer result file. Boundary and element lines are parsed
 * into ElmerElementLists, which AppendElmerHeader combines with the nodes into a counts line, node
 * lines and an element group; another route takes the elements straight from a MeshView. Short
 * headers are compared in place and longer ones with golden files. The last test goes through real
 * files in a scratch directory, with one of the two mesh files absent.
 */
#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "output/ElmerPost.h"
#include "output/FemResults.h"

namespace {

struct KindCase {
  std::string golden;
  std::string bnd;
  std::string elmt;
};

class ElmerHeaderByKind : public testing::TestWithParam<KindCase> {};

// One header per element kind over the same nodes: the element line layout, the group name and
// the entry count are what differ.
TEST_P(ElmerHeaderByKind, MatchesGolden) {
  const KindCase& c = GetParam();
  std::istringstream bnd(c.bnd), elmt(c.elmt);
  std::ostringstream log;
  ElmerElementLists lists;
  ReadElmerBoundary(&bnd, lists, log);
  ReadElmerElements(&elmt, lists, log);
  // Neither a well-formed line nor an empty stream may log anything.
  EXPECT_EQ(log.str(), "");
  const auto nodes = CubeNodes();
  std::string out;
  AppendElmerHeader(out, nodes, lists, femElmerDofs, 3, FemElmerVariables());
  ExpectGolden(out, c.golden);
}

// The last two digits of an element code give its node count: 808 is followed by eight nodes, 706
// by six and 303 by three. The second number of a line is its group, which becomes the suffix in
// names such as w3 or bound5.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ElmerHeaderByKind,
    testing::Values(KindCase{"elmer_hexahedron.txt", "", "1 3 808 1 2 3 4 5 6 7 8\n"},
                    KindCase{"elmer_prism.txt", "", "1 2 706 1 2 3 5 6 7\n"},
                    KindCase{"elmer_tetrahedron.txt", "", "1 1 504 1 2 4 5\n2 1 504 2 3 4 7\n"},
                    KindCase{"elmer_quadrilateral.txt", "1 4 1 0 404 1 2 3 4\n", ""},
                    KindCase{"elmer_triangle.txt", "1 5 1 0 303 1 2 3\n", ""}),
    [](const auto& info) {
      // Drops the six characters of "elmer_" and then the extension, so "elmer_prism.txt" becomes
      // "prism"; a test name may not contain a dot.
      std::string name = info.param.golden.substr(6);
      return name.substr(0, name.find('.'));
    });

TEST(ElmerHeader, KindsAreWrittenHexPrismTetQuadTriWhateverTheFileOrder) {
  std::istringstream bnd(
      "7 2 1 0 303 1 2 3\n"
      "8 6 1 0 404 5 6 7 8\n"
      "9 3 1 0 303 2 3 4\n"
      "junk line\n");
  // The unknown code 999 and the junk line above are left out of both the elements and their
  // count: three faces and three elements make the 6 in the header. Node numbers start at 1 here
  // and at 0 in the output, so 1 2 4 5 is written as 0 1 3 4.
  std::istringstream elmt(
      "1 1 504 1 2 4 5\n"
      "2 4 706 1 2 3 5 6 7\n"
      "3 9 808 1 2 3 4 5 6 7 8\n"
      "4 1 999 1 2 3\n");
  std::ostringstream log;
  ElmerElementLists lists;
  ReadElmerBoundary(&bnd, lists, log);
  ReadElmerElements(&elmt, lists, log);
  std::string out;
  AppendElmerHeader(out, CubeNodes(), lists, radElmerDofs, 2, RadElmerVariables());
  const std::string head =
      "   10   6   8   2 scalar: Transport scalar: FluxDens  scalar: IDose  "
      "scalar: TotalIDose    scalar: NonIDose    scalar: TotalNonIDose  scalar: LET    "
      "scalar: TotalLET  \n#File started at: \n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  // Skips the node lines. Within one kind the file order remains, as bound2 before bound3 shows.
  const std::string elements = out.substr(out.find("#group all\n"));
  EXPECT_EQ(elements,
            "#group all\n"
            "w9   808    0         1         2         3         \n"
            "     4         5         6         7         \n"
            "w4   706    0         1         2         4         5         6         \n"
            "w1   504    0         1         3         4         \n"
            "bound6   404    4         5         6         7         \n"
            "bound2   303    0         1         2         \n"
            "bound3   303    1         2         3         \n"
            "#endgroup all\n");
}

TEST(ElmerHeader, FemCountsLineEndsWithThePaddedLastName) {
  ElmerElementLists lists;
  std::string out;
  const std::vector<std::array<double, 3>> nodes = {{-1.5, 0.5, 0}};
  // A vector takes three of the 14 values per node: three vectors make 9, and the five scalars
  // make up the rest. With empty lists the group lines are still written.
  AppendElmerHeader(out, nodes, lists, femElmerDofs, 4, FemElmerVariables());
  EXPECT_EQ(out,
            "   1   0   14   4 scalar: Potential vector: Efield vector: Bfield vector: JDens  "
            "scalar: Sigma  scalar: ArcNode   scalar: EnDens scalar: ChDens \n"
            "#File started at: \n"
            "  -1.500000e+00  5.000000e-01   0.000000e+00   \n"
            "#group all\n"
            "#endgroup all\n");
}

TEST(ElmerHeader, FinalHeaderFromMeshUsesFixedGroupsAndNoFaces) {
  const auto nodes = CubeNodes();
  // Each of the first three rows ends with one number after its zero-based nodes: 8 + 1, 6 + 1 and
  // 4 + 1 values. The row {8, 9} has the length of none of them.
  const std::vector<std::vector<int>> elements = {
      {0, 1, 2, 3, 4, 5, 6, 7, 4}, {0, 1, 2, 4, 5, 6, 2}, {0, 1, 3, 4, 0}, {8, 9}};
  const std::vector<std::vector<int>> faces = {{0, 1, 2, 0}};
  MeshView mesh;
  mesh.nodes = nodes;
  mesh.elements = elements;
  mesh.boundaryFaces = faces;
  std::string out;
  AppendElmerHeaderFromMesh(out, mesh, femElmerDofs, 1, FemElmerVariables());
  ExpectGolden(out, "elmer_final.txt");
}

TEST(ElmerHeader, RecordLine) {
  std::string out;
  // The step number is written twice, and the time with nine decimals.
  AppendElmerRecordLine(out, 12, 1.5e-6);
  EXPECT_EQ(out, "#time      12     12  1.500000000e-06\n");
}

class ElmerFiles : public ScratchDirTest {};

TEST_F(ElmerFiles, MissingMeshFilesAreLoggedAndTheHeaderStillWritten) {
  // Only the element file is created, so opening charge.bnd fails while the single tetrahedron can
  // still be read.
  std::ofstream("charge.elmt") << "1 1 504 1 2 3 4\n";
  const auto nodes = CubeNodes();
  MeshView mesh;
  mesh.nodes = nodes;
  OutputSettings settings;
  settings.transportOn = true;
  ResultStream fem, rad;
  fem.Open("femCHARGE_results.dat");
  rad.Open("radCHARGE_results.dat");
  FemOutputTargets targets;
  targets.fem = &fem;
  targets.rad = &rad;
  targets.log = &log;
  WriteFemElmerHeader(5, mesh, settings, targets);
  // Both streams are closed before their files are read back, so that no text is still waiting in
  // a buffer.
  fem.Close();
  rad.Close();
  EXPECT_EQ(log.str(), "Error opening charge.bnd \n");
  const std::string femText = ReadFile("femCHARGE_results.dat");
  const std::string radText = ReadFile("radCHARGE_results.dat");
  // Finding the text at position 0 means the file starts with it: 10 nodes, 1 element, 14 values
  // per node and the 5 passed in.
  EXPECT_EQ(femText.rfind("   10   1   14   5 ", 0), 0u);
  EXPECT_EQ(radText.rfind("   10   1   8   5 ", 0), 0u);
  // Same nodes and elements; only the counts line differs.
  EXPECT_EQ(femText.substr(femText.find('\n')), radText.substr(radText.find('\n')));
}

}  // namespace
