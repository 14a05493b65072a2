/*
 * Checks each step of the exchange with the METIS mesh partitioner through files: writing the
 * mesh, finding and running the program, reading the part files and removing what is left. Each
 * test works in a folder of its own, which the fixture empties first and deletes afterwards.
 * Single steps are compared with exact file and message text, while the round trip runs them in
 * their working order and feeds the parts into the partition maps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PartitionTestMesh.h"
#include "mesh/MetisExchange.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, in the test's working directory.
class MetisFiles : public testing::Test {
protected:
  void SetUp() override {
    // Named after the running test, for example metis_MissingPartFileIsReported, so tests sharing
    // a working directory do not touch each other's files.
    dir_ = fs::current_path() /
           (std::string("metis_") + testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left its folder; stale part files would upset the checks
    // that a file is absent.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) const {
    // Binary mode keeps the \r\n cases byte for byte. The temporary stream closes at the end of
    // the statement, so the text is on disk before the next call reads it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const { return ReadFile(dir_ / name); }

  fs::path dir_;
};

TEST_F(MetisFiles, MeshFileHasTheMetis4HeaderAndOneBasedNodes) {
  // Corners are 0-based here and 1-based in the file, so node 9 is written as 10. The header gives
  // the element count, then type 2 for tetrahedra.
  const std::vector<TetrahedronCorners> tets = {{0, 1, 2, 3}, {1, 2, 3, 9}};
  ASSERT_TRUE(WriteMetisMesh(dir_ / kMetisMeshFile, tets));
  EXPECT_EQ(Read(kMetisMeshFile), "2 2\n1 2 3 4\n2 3 4 10\n");
}

TEST_F(MetisFiles, MeshFileThatCannotBeCreatedIsReported) {
  std::ostringstream err;
  // SetUp does not create "missing", and the writer is expected to report that rather than create
  // the folder.
  EXPECT_FALSE(WriteMetisMesh(dir_ / "missing" / kMetisMeshFile, {}, err));
  const fs::path file = dir_ / "missing" / kMetisMeshFile;
  EXPECT_EQ(err.str(), "Error writing " + file.string() +
                           ", the mesh for the partitioner: No such file or directory (the mesh is "
                           "split in the case directory, which must be writable)\n");
}

TEST_F(MetisFiles, PartFilesAreCheckedLineByLine) {
  struct Case {
    const char* text;
    bool valid;
    const char* message;  // the tail of the message after the file name
  };
  // Every row is read as 3 nodes in 3 parts, so 0 to 2 are the valid numbers. Line endings,
  // surrounding blanks, trailing empty lines and a missing last newline are tolerated; a wrong
  // count or a line that is not one integer is refused.
  const std::vector<Case> cases = {
      {"0\n2\n1\n", true, ""},
      {"0\r\n2\r\n1\r\n\n\n", true, ""},
      {" 0\n2 \n1", true, ""},
      {"0\n2\n", false, "file: it holds 2 parts for 3 nodes.\n"},
      {"", false, "file: it holds 0 parts for 3 nodes.\n"},
      {"0\n2\n1\n1\n", false, "file: it holds more than 3 parts for 3 nodes.\n"},
      {"0\n3\n1\n", false, "file: part 3 on line 2 is outside 0 to 2.\n"},
      {"0\n-1\n1\n", false, "file: part -1 on line 2 is outside 0 to 2.\n"},
      {"0\nx\n1\n", false, "file: line 2 holds 'x', not one part number.\n"},
      {"0 1\n2\n1\n", false, "file: line 1 holds '0 1', not one part number.\n"},
      {"0\n1.5\n1\n", false, "file: line 2 holds '1.5', not one part number.\n"},
  };
  const std::string name = MetisNodePartFile(3);
  for (const Case& c : cases) {
    Write(name, c.text);
    // The old entry shows that a good read replaces the list and a failed one empties it.
    std::vector<int> parts = {7};
    std::ostringstream err;
    EXPECT_EQ(ReadPartFile(dir_ / name, 3, 3, "nodes", parts, err), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(parts, (std::vector<int>{0, 2, 1}));
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_TRUE(parts.empty());
      EXPECT_EQ(err.str(), "Error reading '" + (dir_ / name).string() + "' " + c.message);
    }
  }
}

TEST_F(MetisFiles, MissingPartFileIsReported) {
  std::vector<int> parts;
  std::ostringstream err;
  EXPECT_FALSE(ReadPartFile(MetisElementPartFile(4), 3, 4, "tetrahedra", parts, err));
  EXPECT_EQ(err.str(), "Error opening 'metis.mesh.epart.4' file.\n");
}

TEST_F(MetisFiles, CleanUpRemovesExactlyTheExchangeFiles) {
  const std::vector<std::string> exchange = {"metis.mesh", "mpmetis.out", "metis.mesh.npart.4",
                                             "metis.mesh.epart.4"};
  // Near misses in part count, suffix and prefix: removal has to go by whole names for the given
  // part count, not by a pattern.
  const std::vector<std::string> others = {"metis.mesh.npart.3", "metis.mesh.epart.4.keep",
                                           "metis.mesh2", "charge.pts"};
  for (const auto& name : exchange) Write(name, "x");
  for (const auto& name : others) Write(name, "x");
  EXPECT_TRUE(RemoveMetisFiles(dir_, 4));
  for (const auto& name : exchange) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(RemoveMetisFiles(dir_, 4));  // nothing left to remove is no failure
}

TEST_F(MetisFiles, PartitionerThatCannotRunIsReported) {
  std::ostringstream err;
  // An empty path is what LocatePartitioner returns when it finds nothing.
  EXPECT_FALSE(RunPartitioner({}, dir_, 2, err));
  EXPECT_EQ(err.str(),
            "Error running the mesh partitioner: partnmesh was found neither beside this program "
            "nor on PATH.\n");
  err.str("");
  EXPECT_FALSE(RunPartitioner(dir_ / "no-such-program", dir_, 2, err));
  EXPECT_NE(err.str().find("Error running the mesh partitioner '"), std::string::npos);
}

TEST_F(MetisFiles, PartitionerIsFoundOnPathWhenNotBesideTheProgram) {
  const char* oldPath = std::getenv("PATH");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  const std::string saved = oldPath ? oldPath : "";
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(LocatePartitioner(), fs::path());  // the test program has no partnmesh beside it
  fs::copy_file(PARTNMESH_PATH, bin / kPartitionerName);
  // The folder listed first does not exist, so the search must pass over it and go on to the next
  // entry.
  setenv("PATH", ((dir_ / "empty").string() + ":" + bin.string()).c_str(), 1);
  EXPECT_EQ(LocatePartitioner(), bin / kPartitionerName);
  // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches this
  // restore.
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(MetisFiles, PartnmeshRefusesBadInput) {
  struct Case {
    const char* mesh;
    int parts;
  };
  const std::vector<Case> cases = {
      {"2 2\n1 2 3 4\n", 2},    // fewer elements than the header gives
      {"1 2\n1 2 3 4 5\n", 2},  // more
      {"x 2\n1 2 3 4\n", 2},    // no header
      {"1 7\n1 2 3 4\n", 2},    // unknown element type
      {"1 2\n1 2 0 4\n", 2},    // node numbers are 1-based
      {"1 2\n1 2 a 4\n", 2},    // not a number
      {"0 2\n", 2},             // no elements
      {"1 2\n1 2 3 4\n", 0},    // no parts
  };
  for (const Case& c : cases) {
    Write(kMetisMeshFile, c.mesh);
    std::ostringstream err;
    EXPECT_FALSE(RunPartitioner(PARTNMESH_PATH, dir_, c.parts, err)) << c.mesh;
    EXPECT_NE(err.str().find("failed with exit status 1"), std::string::npos) << err.str();
    // A refused run must leave no part file that could be taken for a result.
    EXPECT_FALSE(fs::exists(dir_ / MetisNodePartFile(c.parts))) << c.mesh;
  }
  // The last row's mesh is well formed and was refused only for its 0 parts, so it has to go for
  // this run to fail.
  fs::remove(dir_ / kMetisMeshFile);
  std::ostringstream err;
  EXPECT_FALSE(RunPartitioner(PARTNMESH_PATH, dir_, 2, err));  // no mesh file at all
}

TEST_F(MetisFiles, PartnmeshRoundTripGivesAValidPartition) {
  const PartitionTestMesh mesh = MakeBoxMesh(5, 4, 3, false);
  for (const int partCount : {2, 3}) {
    SCOPED_TRACE(partCount);
    // Written anew in each round, since the clean-up at the end of the round deletes it.
    ASSERT_TRUE(WriteMetisMesh(dir_ / kMetisMeshFile, mesh.tets));
    ASSERT_TRUE(RunPartitioner(PARTNMESH_PATH, dir_, partCount));
    EXPECT_NE(Read(kMetisOutputFile).find("#Parts: " + std::to_string(partCount)),
              std::string::npos);
    std::vector<int> nodePart;
    std::vector<int> tetPart;
    ASSERT_TRUE(ReadPartFile(dir_ / MetisNodePartFile(partCount), mesh.nodeCount, partCount,
                             "nodes", nodePart));
    ASSERT_TRUE(ReadPartFile(dir_ / MetisElementPartFile(partCount), mesh.tets.size(), partCount,
                             "tetrahedra", tetPart));
    // Every part gets nodes.
    for (int p = 0; p < partCount; ++p) {
      EXPECT_NE(std::find(nodePart.begin(), nodePart.end(), p), nodePart.end()) << p;
    }
    std::vector<PartitionMaps> maps;
    // The maps of every part are derived in this one process, so the invariants can be checked
    // across the whole set.
    for (int p = 0; p < partCount; ++p) {
      maps.push_back(DerivePartitionMaps(mesh.nodeCount, mesh.elementNodes, mesh.nodeNeighbours,
                                         nodePart, mesh.tetElement, tetPart, {}, partCount, p,
                                         partCount));
    }
    ExpectPartitionInvariants(mesh, maps);
    EXPECT_TRUE(RemoveMetisFiles(dir_, partCount));
  }
}

TEST_F(MetisFiles, PartnmeshAcceptsEveryMetis4ElementType) {
  // Triangles, hexahedra and quadrilaterals besides the tetrahedra plexa writes.
  const std::vector<std::pair<std::string, int>> cases = {
      {"2 1\n1 2 3\n2 3 4\n", 4}, {"1 3\n1 2 3 4 5 6 7 8\n", 8}, {"2 4\n1 2 3 4\n2 5 6 3\n", 6}};
  // The second value is the highest node number in the mesh, hence the number of lines expected.
  // It differs from row to row (4, 8, 6), so a part file left by the row before would fail the
  // read.
  for (const auto& [text, nodes] : cases) {
    Write(kMetisMeshFile, text);
    ASSERT_TRUE(RunPartitioner(PARTNMESH_PATH, dir_, 2)) << text;
    std::vector<int> parts;
    EXPECT_TRUE(ReadPartFile(dir_ / MetisNodePartFile(2), nodes, 2, "nodes", parts)) << text;
  }
}

}  // namespace
